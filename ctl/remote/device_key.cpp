#include "ctl/remote/device_key.hpp"

#include <sodium.h>

#include <stdexcept>

#include "ctl/remote/key_file.hpp"
#include "ctl/remote/sodium_library.hpp"

namespace vantry::ctl {

static_assert(crypto_box_PUBLICKEYBYTES == 32 && crypto_box_SECRETKEYBYTES == 32);

DeviceKey DeviceKey::generate() {
    requireSodium();
    DeviceKey key;
    ::crypto_box_keypair(key._public.data(), key._secret.data());
    return key;
}

DeviceKey DeviceKey::load(const std::filesystem::path& file) {
    requireSodium();
    std::vector<uint8_t> secret = KeyFile::read(file, "boxKey", 32, "a device key file");
    DeviceKey key;
    std::copy(secret.begin(), secret.end(), key._secret.begin());
    ::sodium_memzero(secret.data(), secret.size());
    ::crypto_scalarmult_base(key._public.data(), key._secret.data());
    return key;
}

void DeviceKey::save(const std::filesystem::path& file) const { KeyFile::write(file, "boxKey", _secret); }

DeviceKey::~DeviceKey() { ::sodium_memzero(_secret.data(), _secret.size()); }

std::vector<uint8_t> DeviceKey::seal(const PublicKey& recipient, std::string_view text) {
    requireSodium();
    std::vector<uint8_t> sealed(text.size() + crypto_box_SEALBYTES);
    if (::crypto_box_seal(sealed.data(), reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                          recipient.data()) != 0) {
        throw std::runtime_error("the password cannot be sealed to that device's key");
    }
    return sealed;
}

std::optional<std::string> DeviceKey::open(std::span<const uint8_t> sealed) const {
    if (sealed.size() < crypto_box_SEALBYTES) return std::nullopt;
    std::string text(sealed.size() - crypto_box_SEALBYTES, '\0');
    if (::crypto_box_seal_open(reinterpret_cast<unsigned char*>(text.data()), sealed.data(), sealed.size(),
                               _public.data(), _secret.data()) != 0) {
        return std::nullopt;
    }
    return text;
}

}  // namespace vantry::ctl
