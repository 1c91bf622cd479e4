// vantryd: the enforcement daemon and its maintenance commands.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/vantry_paths.hpp"
#include "daemon/lifecycle/command_line.hpp"

int main(int argc, char** argv) {
    std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    return vantry::dispatch(arguments, ::getuid(), vantry::VantryPaths::system());
}
