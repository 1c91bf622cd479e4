#include "ctl/remote/group_key.hpp"

#include <sodium.h>

#include <stdexcept>

#include "ctl/remote/key_file.hpp"
#include "ctl/remote/sodium_library.hpp"

namespace vantry::ctl {

static_assert(crypto_sign_SECRETKEYBYTES == 64 && crypto_sign_PUBLICKEYBYTES == 32 &&
              crypto_sign_BYTES == 64);

GroupKey GroupKey::generate() {
    requireSodium();
    GroupKey key;
    PublicKey ignored{};
    ::crypto_sign_keypair(ignored.data(), key._secret.data());
    return key;
}

GroupKey GroupKey::load(const std::filesystem::path& file) {
    requireSodium();
    std::vector<uint8_t> secret = KeyFile::read(file, "signingKey", 64, "a group key file");
    GroupKey key;
    std::copy(secret.begin(), secret.end(), key._secret.begin());
    ::sodium_memzero(secret.data(), secret.size());
    // The public half is kept beside the seed; a file whose halves disagree is damaged.
    unsigned char seed[crypto_sign_SEEDBYTES];
    ::crypto_sign_ed25519_sk_to_seed(seed, key._secret.data());
    PublicKey fromSeed{};
    std::array<uint8_t, 64> rebuilt{};
    ::crypto_sign_seed_keypair(fromSeed.data(), rebuilt.data(), seed);
    ::sodium_memzero(seed, sizeof seed);
    ::sodium_memzero(rebuilt.data(), rebuilt.size());
    if (fromSeed != key.publicKey()) throw std::runtime_error(file.string() + " is not a group key file");
    return key;
}

void GroupKey::save(const std::filesystem::path& file) const { KeyFile::write(file, "signingKey", _secret); }

GroupKey::~GroupKey() { ::sodium_memzero(_secret.data(), _secret.size()); }

GroupKey::PublicKey GroupKey::publicKey() const {
    PublicKey key{};
    ::crypto_sign_ed25519_sk_to_pk(key.data(), _secret.data());
    return key;
}

GroupKey::Signature GroupKey::sign(std::string_view message) const {
    Signature signature{};
    ::crypto_sign_detached(signature.data(), nullptr, reinterpret_cast<const unsigned char*>(message.data()),
                           message.size(), _secret.data());
    return signature;
}

bool GroupKey::verify(const PublicKey& key, std::string_view message, std::span<const uint8_t> signature) {
    requireSodium();
    if (signature.size() != crypto_sign_BYTES) return false;
    return ::crypto_sign_verify_detached(signature.data(),
                                         reinterpret_cast<const unsigned char*>(message.data()),
                                         message.size(), key.data()) == 0;
}

}  // namespace vantry::ctl
