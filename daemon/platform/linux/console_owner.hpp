#pragma once

#include <filesystem>

#include "daemon/platform/console_user.hpp"

namespace vantry {

// The owner of the console device; nobody when it is root's or cannot be examined.
class ConsoleOwner final : public ConsoleUser {
public:
    explicit ConsoleOwner(std::filesystem::path consoleDevice) : _consoleDevice(std::move(consoleDevice)) {}
    std::optional<uid_t> current() const override;

private:
    std::filesystem::path _consoleDevice;
};

}  // namespace vantry
