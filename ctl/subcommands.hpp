#pragma once

// The bodies of vantryctl's subcommands: each reads its parsed arguments from the
// session, talks to the daemon through its files and prints the outcome for a
// person, or as JSON for scripts. Each returns the exit status (see session.hpp)
// and throws UsageError for bad usage, NoAnswer when the daemon does not answer,
// and another exception for any other failure. The subcommand table checks the
// number of positional arguments before a body runs.

#include "ctl/session.hpp"

namespace vantry::ctl::subcommand {

int status(Session& session);
int setup(Session& session);
int pause(Session& session);
int lock(Session& session);
int delay(Session& session);
int cancel(Session& session);
int resume(Session& session);
int postpone(Session& session);
int endBreak(Session& session);
int use(Session& session);
int allowance(Session& session);
int add(Session& session);
int remove(Session& session);
int update(Session& session);
int allow(Session& session);
int verify(Session& session);
int deleteStats(Session& session);
int uninstall(Session& session);
int notifications(Session& session);
int browserDNS(Session& session);
int templates(Session& session);
int report(Session& session);

}  // namespace vantry::ctl::subcommand
