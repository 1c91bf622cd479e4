#pragma once

#include <filesystem>

#include "daemon/platform/dynamic_store.hpp"

namespace vantry {

// This system has no dynamic configuration store with per-service DNS entries.
// The stand-in exposes only the global DNS key, whose "ServerAddresses" are the
// nameserver lines of resolv.conf, and refuses every write.
class ResolvConfStore final : public DynamicStore {
  public:
    explicit ResolvConfStore(std::filesystem::path resolvConf) : _resolvConf(std::move(resolvConf)) {}
    std::unique_ptr<DynamicStoreConnection> connect(std::string_view name) override;

  private:
    std::filesystem::path _resolvConf;
};

}  // namespace vantry
