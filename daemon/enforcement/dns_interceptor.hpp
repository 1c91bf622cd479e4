#pragma once

// Keeps catch-all VPN resolvers from bypassing the block. A VPN service whose DNS
// entry claims every domain would send lookups past the hosts block and the
// resolver files; its server list in the dynamic configuration store is rewritten
// to the local forwarder, and the VPN's own servers, with its interface, become
// the forwarder's upstreams. What each resolver pointed at before is kept in
// dns-upstream.json, so that a restarted daemon still knows it and every resolver
// can be handed back.

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_coding.hpp"
#include "core/vantry_paths.hpp"
#include "daemon/dns/dns_upstream.hpp"
#include "daemon/platform/dynamic_store.hpp"

namespace vantry {

// A resolver rewritten to point at the forwarder, and what it pointed at before.
struct CapturedResolver {
    std::vector<std::string> servers;          // empty when the daemon never saw them
    std::optional<std::string> interfaceName;  // the entry's interface at capture time

    bool operator==(const CapturedResolver&) const = default;

    static CapturedResolver decode(const json::Json& value);  // throws json::DecodeError
    json::Json encode() const;
};

class DNSInterceptor {
  public:
    using CapturedMap = std::map<std::string, CapturedResolver>;

    // Opens the store connection "vantryd" and reads back the captured resolvers
    // (none on any failure).
    DNSInterceptor(DynamicStore& store, const VantryPaths& paths);

    // Captures new catch-all VPN resolvers and releases the ones that went away.
    // True when it captured, re-captured or released at least one. A resolver the
    // store fails to list or read is kept. Does nothing after `restoreAll()`.
    bool reconcile();

    // The captured resolvers' servers, each with its resolver's interface.
    std::vector<DNSUpstream> upstreams() const;

    // The system's own DNS servers, loopback left out, without interfaces.
    std::vector<DNSUpstream> systemUpstreams() const;

    // Writes the captured servers back into every resolver still pointing at the
    // forwarder and retires the interceptor; resolvers it could not read or write
    // stay on record for a later restore. One text per restored resolver: its
    // servers joined with ", ".
    std::vector<std::string> restoreAll();

    // The one-line interception status of the `status` subcommand, read from the
    // store and dns-upstream.json without an interceptor.
    static std::string statusLine(DynamicStore& store, const VantryPaths& paths);

    // The first 8 characters of the service identifier in a store key, for log lines.
    static std::string shortName(std::string_view key);

    // The file's captured map; empty when it is missing or malformed.
    static CapturedMap loadCaptured(const VantryPaths& paths);

    CapturedMap capturedResolvers() const;

  private:
    // Writes `captured` to dns-upstream.json (removes it when empty); outside `_lock`.
    void persist(const CapturedMap& captured) const;

    const VantryPaths _paths;
    std::unique_ptr<DynamicStoreConnection> _store;
    // Guards `_captured` and `_retired`, and is held only to read or change them and
    // the store entries they describe: log lines and the file are written after it.
    // The tick and the shutdown never run at once, so two writes never race.
    mutable std::mutex _lock;
    CapturedMap _captured;
    bool _retired = false;
};

}  // namespace vantry
