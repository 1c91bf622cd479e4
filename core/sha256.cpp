/*
 * Feeds OpenSSL's digest from the gathering buffer, which is emptied when a piece does not fit and
 * again before the digest is taken, so bytes are hashed in the order they were added. An OpenSSL
 * failure throws.
 */
#include "core/sha256.hpp"

#include <openssl/evp.h>

#include <stdexcept>

namespace vantry {

void Sha256::Free::operator()(evp_md_ctx_st* context) const { EVP_MD_CTX_free(context); }

Sha256::Sha256() : _context(EVP_MD_CTX_new()) {
    if (!_context || EVP_DigestInit_ex(_context.get(), EVP_sha256(), nullptr) != 1) {
        throw std::runtime_error("SHA-256 failed");
    }
}

Sha256::~Sha256() = default;

void Sha256::addLong(std::string_view bytes) {
    flush();
    // The buffer is empty now, so add copies the piece and cannot come back here. With 16,380 of
    // 16,384 bytes held, a 10-byte piece takes this path.
    if (bytes.size() <= _gathered.size()) return add(bytes);
    if (EVP_DigestUpdate(_context.get(), bytes.data(), bytes.size()) != 1)
        throw std::runtime_error("SHA-256 failed");
}

void Sha256::flush() {
    if (_used == 0) return;
    if (EVP_DigestUpdate(_context.get(), _gathered.data(), _used) != 1)
        throw std::runtime_error("SHA-256 failed");
    _used = 0;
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
