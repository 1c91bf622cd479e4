#pragma once

#include <filesystem>

#include "daemon/platform/dynamic_store.hpp"

namespace vantry {

// This system has no dynamic configuration store with per-service DNS entries.
// The stand-in exposes only the global DNS key, whose "ServerAddresses" are the
// nameserver lines of resolv.conf, and refuses every write. Where resolv.conf
// names only systemd-resolved's local stub, the servers are those of resolved's
// uplink file (`resolvedUplinks`), which lists the servers resolved itself asks.
class ResolvConfStore final : public DynamicStore {
  public:
    ResolvConfStore(std::filesystem::path resolvConf, std::filesystem::path resolvedUplinks)
        : _resolvConf(std::move(resolvConf)), _resolvedUplinks(std::move(resolvedUplinks)) {}
    std::unique_ptr<DynamicStoreConnection> connect(std::string_view name) override;

  private:
    std::filesystem::path _resolvConf;
    std::filesystem::path _resolvedUplinks;
};

}  // namespace vantry
