#pragma once

// The administrator's one-shot commands of vantryd: status, verify, clean-hosts
// and restore-dns. Each runs in its own short process over the daemon's files and
// the platform's services, never talks to a running daemon, prints plain lines
// without timestamps and returns the process's exit status. The root checks are
// the command line's.

#include <iosfwd>

#include "core/calendar.hpp"
#include "core/vantry_paths.hpp"
#include "daemon/enforcement/hosts_writer.hpp"
#include "daemon/platform/platform.hpp"

namespace vantry {

// The configuration, what is enforced right now and whether the daemon is alive.
// Days and the schedule are taken in `calendar` (the machine's by default). Always 0.
int statusCommand(const VantryPaths& paths, Platform& platform, std::istream& in, std::ostream& out,
                  std::ostream& err, const Calendar& calendar = Calendar::current());

// Checks the password on the first line of `in`: 0 correct or unconfigured,
// 1 incorrect, 2 no readable password record.
int verifyCommand(const VantryPaths& paths, Platform& platform, std::istream& in, std::ostream& out,
                  std::ostream& err);

// Removes the managed hosts block, the managed resolver files, the domain routing's
// links, the packet filter's table and the browser policies. 0 when the hosts file
// holds no block any more (or there is no hosts file); 1 when it could not be read or
// written, which is said on `err` (everything else is removed all the same).
int cleanHostsCommand(const VantryPaths& paths, Platform& platform, std::istream& in, std::ostream& out,
                      std::ostream& err);

// Hands captured VPN resolvers back to their VPN. Always 0.
int restoreDNSCommand(const VantryPaths& paths, Platform& platform, std::istream& in, std::ostream& out,
                      std::ostream& err);

// Takes the managed block out of the hosts file, if it holds one, through the
// HostsWriter, and says what happened. Shared by clean-hosts and the uninstall.
HostsUpdate removeHostsBlock(const VantryPaths& paths);

}  // namespace vantry
