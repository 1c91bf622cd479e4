// vantryctl: drives vantryd as the logged-in user, through the daemon's files.

#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include "core/calendar.hpp"
#include "core/moment.hpp"
#include "core/vantry_paths.hpp"
#include "ctl/vantryctl.hpp"
#include "system/wall_clock.hpp"

int main(int argc, char** argv) {
    using namespace vantry;
    ctl::Context context{VantryPaths::system(),
                         std::cin,
                         std::cout,
                         std::cerr,
                         wallClockNow,
                         Calendar::current(),
                         ::isatty(STDERR_FILENO) == 1,
                         ::getuid() == 0,
                         ::isatty(STDIN_FILENO) == 1};
    const int status = ctl::runVantryctl(std::vector<std::string>(argv + 1, argv + argc), context);
    std::cout.flush();
    return status;
}
