#include "ctl/remote/group_key.hpp"

#include <sodium.h>

#include <stdexcept>

#include "core/base64.hpp"
#include "core/json_coding.hpp"
#include "ctl/remote/private_file.hpp"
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
    const std::string text = PrivateFile::read(file);
    std::optional<std::vector<uint8_t>> secret;
    try {
        secret = base64Decode(json::required<std::string>(json::parse(text), "signingKey"));
    } catch (const json::DecodeError&) {
    }
    if (!secret || secret->size() != 64) throw std::runtime_error(file.string() + " is not a group key file");
    GroupKey key;
    std::copy(secret->begin(), secret->end(), key._secret.begin());
    ::sodium_memzero(secret->data(), secret->size());
    // The public half is stored beside the seed; a file whose halves disagree is damaged.
    PublicKey derived{};
    ::crypto_sign_ed25519_sk_to_pk(derived.data(), key._secret.data());
    unsigned char seed[32];
    ::crypto_sign_ed25519_sk_to_seed(seed, key._secret.data());
    PublicKey fromSeed{};
    std::array<uint8_t, 64> rebuilt{};
    ::crypto_sign_seed_keypair(fromSeed.data(), rebuilt.data(), seed);
    ::sodium_memzero(seed, sizeof seed);
    ::sodium_memzero(rebuilt.data(), rebuilt.size());
    if (fromSeed != derived) throw std::runtime_error(file.string() + " is not a group key file");
    return key;
}

void GroupKey::save(const std::filesystem::path& file) const {
    json::Json document = json::Json::object();
    document["signingKey"] = base64Encode(_secret);
    std::string text = json::encode(document);
    PrivateFile::write(file, text);
    ::sodium_memzero(text.data(), text.size());
}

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
