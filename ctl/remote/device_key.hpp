#pragma once

// A device's own encryption key pair (X25519): a sender seals the password of a command
// that loosens the block to the device's public key, which the device publishes with its
// live state, so that only that device can open it. The secret key is wiped from memory
// when the value goes.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vantry::ctl {

class DeviceKey {
  public:
    using PublicKey = std::array<uint8_t, 32>;

    static DeviceKey generate();
    // Reads a key file written by `save`; fails as GroupKey::load does.
    static DeviceKey load(const std::filesystem::path& file);
    void save(const std::filesystem::path& file) const;

    DeviceKey(const DeviceKey&) = default;
    DeviceKey& operator=(const DeviceKey&) = default;
    ~DeviceKey();

    PublicKey publicKey() const { return _public; }

    // An anonymous sealed box of `text` that only the holder of `recipient`'s secret key opens.
    static std::vector<uint8_t> seal(const PublicKey& recipient, std::string_view text);
    // The text of a box sealed to this key; nothing when it was sealed to another key or altered.
    std::optional<std::string> open(std::span<const uint8_t> sealed) const;

  private:
    DeviceKey() = default;
    PublicKey _public{};
    std::array<uint8_t, 32> _secret{};
};

}  // namespace vantry::ctl
