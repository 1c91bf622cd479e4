#pragma once

#include <filesystem>
#include <functional>
#include <optional>

#include "daemon/platform/console_user.hpp"

namespace vantry {

// The owner of the console device. On Linux the device usually stays root's while someone is
// logged in at the screen, so when it is root's (or cannot be examined) the seat's user is asked
// for instead. Root counts as nobody either way.
class ConsoleOwner final : public ConsoleUser {
  public:
    // The user of the seat's active session, or nothing.
    using SeatUser = std::function<std::optional<uid_t>()>;

    explicit ConsoleOwner(std::filesystem::path consoleDevice, SeatUser seatUser = {})
        : _consoleDevice(std::move(consoleDevice)), _seatUser(std::move(seatUser)) {}
    std::optional<uid_t> current() const override;

  private:
    std::filesystem::path _consoleDevice;
    SeatUser _seatUser;
};

}  // namespace vantry
