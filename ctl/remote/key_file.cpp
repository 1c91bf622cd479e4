#include "ctl/remote/key_file.hpp"

#include <sodium.h>

#include <optional>
#include <stdexcept>
#include <string>

#include "core/base64.hpp"
#include "core/json_coding.hpp"
#include "ctl/remote/private_file.hpp"

namespace vantry::ctl::KeyFile {

std::vector<uint8_t> read(const std::filesystem::path& file, std::string_view member, size_t size,
                          std::string_view kind) {
    std::string text = PrivateFile::read(file);
    std::optional<std::vector<uint8_t>> secret;
    try {
        json::Json document = json::parse(text);
        std::string encoded = json::required<std::string>(document, member);
        secret = base64Decode(encoded);
        ::sodium_memzero(encoded.data(), encoded.size());
    } catch (const json::DecodeError&) {
        secret.reset();  // not a key file: said below, as for a key of the wrong size
    }
    ::sodium_memzero(text.data(), text.size());
    if (!secret || secret->size() != size) {
        if (secret) ::sodium_memzero(secret->data(), secret->size());
        throw std::runtime_error(file.string() + " is not " + std::string(kind));
    }
    return std::move(*secret);
}

void write(const std::filesystem::path& file, std::string_view member, std::span<const uint8_t> secret) {
    json::Json document = json::Json::object();
    document[std::string(member)] = base64Encode(secret);
    std::string text = json::encode(document);
    PrivateFile::write(file, text);
    ::sodium_memzero(text.data(), text.size());
}

}  // namespace vantry::ctl::KeyFile
