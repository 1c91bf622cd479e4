#include "core/sha256.hpp"

#include <openssl/evp.h>

#include <stdexcept>

namespace vantry {

namespace {
constexpr size_t gatheredBytes = 16 * 1024;
}  // namespace

void Sha256::Free::operator()(evp_md_ctx_st* context) const { EVP_MD_CTX_free(context); }

Sha256::Sha256() : _context(EVP_MD_CTX_new()) {
    _gathered.reserve(gatheredBytes);
    if (!_context || EVP_DigestInit_ex(_context.get(), EVP_sha256(), nullptr) != 1) {
        throw std::runtime_error("SHA-256 failed");
    }
}

Sha256::~Sha256() = default;

void Sha256::add(std::string_view bytes) {
    if (_gathered.size() + bytes.size() > gatheredBytes) flush();
    if (bytes.size() >= gatheredBytes) {
        if (EVP_DigestUpdate(_context.get(), bytes.data(), bytes.size()) != 1)
            throw std::runtime_error("SHA-256 failed");
        return;
    }
    _gathered += bytes;
}

void Sha256::flush() {
    if (_gathered.empty()) return;
    if (EVP_DigestUpdate(_context.get(), _gathered.data(), _gathered.size()) != 1) {
        throw std::runtime_error("SHA-256 failed");
    }
    _gathered.clear();
}

void Sha256::add(uint64_t number) {
    std::array<char, 8> bytes;
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(number >> (8 * i));
    add(std::string_view(bytes.data(), bytes.size()));
}

Sha256::Digest Sha256::finish() {
    flush();
    Digest digest{};
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(_context.get(), digest.data(), &length) != 1 || length != digest.size()) {
        throw std::runtime_error("SHA-256 failed");
    }
    return digest;
}

}  // namespace vantry
