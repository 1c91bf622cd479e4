// What the hosts block costs every other lookup on the machine: writes the hosts
// file the daemon would write for a number of blocked sites, and times
// getaddrinfo of a name that file does not hold (glibc's files source reads the
// whole file for it). bench/hosts_lookup.sh runs it in a mount namespace with the
// file bound over /etc/hosts.
//   hosts_lookup write SITES ROUTED CAPTURED FILE
//       SITES generated sites, each with its www. twin, the first ROUTED of them
//       routed to the forwarder, the machine's DNS captured when CAPTURED is 1;
//       prints how many names the block carries
//   hosts_lookup time NAME COUNT
//       COUNT lookups of NAME; prints the median and mean in microseconds

#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "core/atomic_file.hpp"
#include "core/hosts_block_choice.hpp"
#include "core/hosts_file.hpp"

namespace {

using namespace vantry;

int write(size_t sites, size_t routed, bool captured, const char* file) {
    const char* endings[] = {"com", "net", "org", "io", "de", "co.uk"};
    std::vector<std::string> typed;
    for (size_t i = 0; i < sites; ++i) {
        char name[96];
        std::snprintf(name, sizeof name, "site%06zu.example-%zu.%s", i, i % 97, endings[i % 6]);
        typed.emplace_back(name);
    }
    const std::vector<std::string> routes(typed.begin(), typed.begin() + std::min(routed, sites));
    const DomainList blocked = std::make_shared<const NameList>(HostsFile::expanded(typed, true));
    const DomainList names = HostsBlockChoice::names(blocked, routes, captured);
    const std::string base = "127.0.0.1\tlocalhost\n::1\tlocalhost ip6-localhost ip6-loopback\n";
    writeFileAtomically(
        file,
        HostsFile::updating(base, names->empty() ? std::nullopt : std::optional(HostsFile::section(*names))),
        {.mode = 0644});
    std::printf("%zu\n", names->size());
    return 0;
}

int time(const char* name, long count) {
    std::vector<double> micros;
    micros.reserve(static_cast<size_t>(count));
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    for (long i = 0; i < count; ++i) {
        addrinfo* result = nullptr;
        const auto began = std::chrono::steady_clock::now();
        const int status = ::getaddrinfo(name, nullptr, &hints, &result);
        micros.push_back(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - began).count());
        if (status == 0) ::freeaddrinfo(result);
    }
    std::sort(micros.begin(), micros.end());
    double sum = 0;
    for (const double value : micros) sum += value;
    std::printf("median_us=%.1f mean_us=%.1f\n", micros[micros.size() / 2], sum / double(micros.size()));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "write" && argc == 6) {
        return write(std::strtoul(argv[2], nullptr, 10), std::strtoul(argv[3], nullptr, 10),
                     std::string_view(argv[4]) == "1", argv[5]);
    }
    if (mode == "time" && argc == 4 && std::atol(argv[3]) > 0) return time(argv[2], std::atol(argv[3]));
    std::fprintf(stderr, "usage: hosts_lookup write SITES ROUTED CAPTURED FILE | time NAME COUNT\n");
    return 2;
}
