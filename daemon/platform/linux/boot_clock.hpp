#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "daemon/platform/boot_clock.hpp"

namespace vantry {

// CLOCK_BOOTTIME, the boot id the kernel publishes under <proc>/sys/kernel/random/boot_id,
// and the STA_UNSYNC flag of adjtimex.
class LinuxBootClock final : public BootClock {
  public:
    explicit LinuxBootClock(std::filesystem::path procDir)
        : _bootIDFile(procDir / "sys/kernel/random/boot_id") {}
    Seconds sinceBoot() const override;
    std::string bootID() const override;
    bool wallClockSynchronised() const override;

    // The boot id in the file's text (a UUID and a line break), upper-cased; empty when it is none.
    static std::string parseBootID(std::string_view text);

  private:
    std::filesystem::path _bootIDFile;
};

}  // namespace vantry
