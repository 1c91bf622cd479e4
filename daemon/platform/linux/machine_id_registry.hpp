#pragma once

#include <filesystem>

#include "daemon/platform/device_registry.hpp"

namespace vantry {

// The machine's identifier from /etc/machine-id; the fallback lives in a
// root-only file that survives restarts.
class MachineIdRegistry final : public DeviceRegistry {
  public:
    MachineIdRegistry(std::filesystem::path machineIdFile, std::filesystem::path fallbackFile)
        : _machineIdFile(std::move(machineIdFile)), _fallbackFile(std::move(fallbackFile)) {}
    std::optional<std::string> hardwareIdentifier() const override;
    std::optional<std::string> storedFallbackIdentifier() const override;
    bool storeFallbackIdentifier(const std::string& identifier) override;

  private:
    std::filesystem::path _machineIdFile;
    std::filesystem::path _fallbackFile;
};

}  // namespace vantry
