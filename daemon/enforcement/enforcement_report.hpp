#pragma once

// What one enforcement pass found and did, as a value: how the DNS capture and allow-list focus
// stand after it, how far the block reaches, what it changed on the machine and what failed. The heartbeat
// and the status read it; the log lines were written as it went.

#include <string>
#include <vector>

#include "core/name_blocking.hpp"
#include "daemon/base/status.hpp"
#include "daemon/enforcement/allow_list_focus.hpp"
#include "daemon/enforcement/dns_capture.hpp"

namespace vantry {

struct EnforcementReport {
    struct Changes {
        bool blockedNames = false;   // the forwarder was handed another list of blocked names
        bool watchedNames = false;   // ... or of watched names
        bool routing = false;        // the domain routing was given another list
        bool hostsFile = false;      // the hosts file was rewritten
        bool resolverFiles = false;  // a resolver file was created, changed or removed
        bool cachesFlushed = false;  // the system's DNS caches were flushed
        bool apps = false;           // the process blocker was given another list of applications
        bool operator==(const Changes&) const = default;
    };

    DNSCapture::Status capture = DNSCapture::Status::off;
    AllowListFocus::Status allowListFocus = AllowListFocus::Status::off;
    // How lookups of blocked names meet the block after the pass, and why less than every one does.
    NameBlocking names;
    Changes changed;
    // A mechanism that could not be brought in line, and why; the next pass tries again.
    struct Failure {
        std::string mechanism;
        Status status;
        bool operator==(const Failure&) const = default;
    };
    // In the pass's order.
    std::vector<Failure> failures;
};

}  // namespace vantry
