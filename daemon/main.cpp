// vantryd: the enforcement daemon and its maintenance commands.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/vantry_paths.hpp"
#include "daemon/lifecycle/command_line.hpp"
#include "daemon/lifecycle/signal_watcher.hpp"

int main(int argc, char** argv) {
    // A stop asked for while the daemon starts is held from its first instruction,
    // not lost and not fatal: the daemon takes it up once its handler is in place.
    if (argc > 1 && std::string_view(argv[1]) == "run") vantry::SignalWatcher::blockTerminationSignals();
    std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    return vantry::dispatch(arguments, ::getuid(), vantry::VantryPaths::system());
}
