#pragma once

// The signing key pair a group's devices share (Ed25519): every message on the group's
// topics is signed with it, and a device acts only on what verifies against its public
// key. The secret key is wiped from memory when the value goes.

#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace vantry::ctl {

class GroupKey {
  public:
    using PublicKey = std::array<uint8_t, 32>;
    using Signature = std::array<uint8_t, 64>;

    static GroupKey generate();
    // Reads a key file written by `save`: std::runtime_error when it is not one, or when
    // others may read it (PrivateFile), std::system_error when it cannot be read.
    static GroupKey load(const std::filesystem::path& file);
    // Writes the key file, readable by its owner alone.
    void save(const std::filesystem::path& file) const;

    GroupKey(const GroupKey&) = default;
    GroupKey& operator=(const GroupKey&) = default;
    ~GroupKey();

    PublicKey publicKey() const;
    Signature sign(std::string_view message) const;
    static bool verify(const PublicKey& key, std::string_view message, std::span<const uint8_t> signature);

  private:
    GroupKey() = default;
    std::array<uint8_t, 64> _secret{};  // libsodium's form: the seed, then the public key
};

}  // namespace vantry::ctl
