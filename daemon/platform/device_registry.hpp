#pragma once

// The machine's stable hardware identifier, and a stored fallback identifier for
// machines where it cannot be read. Failures are reported as absent values or false.

#include <optional>
#include <string>

namespace vantry {

class DeviceRegistry {
  public:
    virtual ~DeviceRegistry() = default;
    virtual std::optional<std::string> hardwareIdentifier() const = 0;
    virtual std::optional<std::string> storedFallbackIdentifier() const = 0;
    virtual bool storeFallbackIdentifier(const std::string& identifier) = 0;
};

}  // namespace vantry
