/*
 * Derives keys from passwords and wraps them in records that can be checked later. makeRecord and
 * verify both go through pbkdf2, so a password is checked by the derivation that made the record,
 * with the salt and count stored there. pbkdf2 chooses between two OpenSSL interfaces by the size
 * of its inputs; both compute the same function, so the choice does not affect the key. Failed
 * derivations throw, which makeRecord passes on and verify turns into false.
 */
#include "core/password_hasher.hpp"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/params.h>

#include <climits>
#include <memory>
#include <stdexcept>

#include "core/base64.hpp"
#include "core/secure_random.hpp"

namespace vantry::PasswordHasher {

namespace {

// OpenSSL wants a non-null pointer even for empty inputs.
const uint8_t emptyInput[1] = {0};

// An empty view may hold a null pointer. The length passed beside it stays 0, so the substitute's
// content plays no part in the key.
const char* passwordPointer(std::string_view password) { return password.empty() ? "" : password.data(); }
const uint8_t* saltPointer(std::span<const uint8_t> salt) { return salt.empty() ? emptyInput : salt.data(); }

}  // namespace

// The unique_ptrs free both OpenSSL objects on every way out, the throws included.
Key detail::pbkdf2WithKdf(std::string_view password, std::span<const uint8_t> salt, uint64_t iterations) {
    std::unique_ptr<EVP_KDF, decltype(&EVP_KDF_free)> kdf(EVP_KDF_fetch(nullptr, "PBKDF2", nullptr),
                                                          EVP_KDF_free);
    if (!kdf) throw std::runtime_error("PBKDF2 is not available");
    std::unique_ptr<EVP_KDF_CTX, decltype(&EVP_KDF_CTX_free)> context(EVP_KDF_CTX_new(kdf.get()),
                                                                      EVP_KDF_CTX_free);
    if (!context) throw std::runtime_error("PBKDF2 context could not be created");
    char digest[] = "SHA256";
    int pkcs5 = 1;  // plain RFC 8018: no SP 800-132 minimums on salt or count
    // These entries hold addresses, not copies, so the count, digest name and flag must outlive
    // the derive call. A length of 0 makes OpenSSL measure the digest name itself.
    const OSSL_PARAM params[] = {
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_PASSWORD,
                                          const_cast<char*>(passwordPointer(password)), password.size()),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, const_cast<uint8_t*>(saltPointer(salt)),
                                          salt.size()),
        OSSL_PARAM_construct_uint64(OSSL_KDF_PARAM_ITER, &iterations),
        OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
        OSSL_PARAM_construct_int(OSSL_KDF_PARAM_PKCS5, &pkcs5),
        OSSL_PARAM_construct_end(),
    };
    Key key{};
    if (EVP_KDF_derive(context.get(), key.data(), key.size(), params) != 1) {
        throw std::runtime_error("PBKDF2 derivation failed");
    }
    return key;
}

Key pbkdf2(std::string_view password, std::span<const uint8_t> salt, uint32_t iterations) {
    if (iterations == 0) throw std::invalid_argument("PBKDF2 needs at least one iteration");
    // PKCS5_PBKDF2_HMAC takes these three as int: 2147483647 iterations still fit, while
    // 2147483648 would turn negative in the cast below.
    if (iterations > uint32_t(INT_MAX) || password.size() > size_t(INT_MAX) ||
        salt.size() > size_t(INT_MAX)) {
        return detail::pbkdf2WithKdf(password, salt, iterations);
    }
    Key key{};
    if (PKCS5_PBKDF2_HMAC(passwordPointer(password), int(password.size()), saltPointer(salt),
                          int(salt.size()), int(iterations), EVP_sha256(), int(key.size()),
                          key.data()) != 1) {
        throw std::runtime_error("PBKDF2 derivation failed");
    }
    return key;
}

PasswordRecord makeRecord(std::string_view password, uint32_t iterations) {
    const std::vector<uint8_t> salt = secureRandomBytes(saltLength);
    const Key hash = pbkdf2(password, salt, iterations);
    return PasswordRecord{base64Encode(salt), base64Encode(hash), int64_t(iterations)};
}

bool verify(std::string_view password, const PasswordRecord& record) {
    // Refused before any decoding, so even a record made from an empty password does not match
    // one.
    if (password.empty()) return false;
    const auto salt = base64Decode(record.saltBase64);
    const auto stored = base64Decode(record.hashBase64);
    if (!salt || !stored) return false;
    // Must come before the cast to 32 bits, where 4294967297 would wrap to 1 and derive with a
    // single iteration.
    if (record.iterations <= 0 || record.iterations > int64_t(UINT32_MAX)) return false;
    try {
        const Key computed = pbkdf2(password, *salt, uint32_t(record.iterations));
        // A stored hash of any length other than 32 bytes gives false here.
        return constantTimeEquals(computed, *stored);
    } catch (const std::exception&) {
        return false;
    }
}

bool constantTimeEquals(std::span<const uint8_t> a, std::span<const uint8_t> b) {
    if (a.size() != b.size()) return false;
    uint8_t difference = 0;
    // Differing bits gather in the result and are never cleared, so one unequal byte is enough to
    // leave it nonzero. Leaving at the first difference would let the time taken show how many
    // leading bytes matched.
    for (size_t i = 0; i < a.size(); ++i) difference |= uint8_t(a[i] ^ b[i]);
    return difference == 0;
}

}  // namespace vantry::PasswordHasher
