// Runs the DNS forwarder alone in the foreground, for the DNS load scripts:
//
//   BLOCKLIST_FILE=blocked.txt UPSTREAM=192.0.2.53 [LISTEN=127.0.0.1] [PORT=53] dns_forwarder
//
// BLOCKLIST_FILE holds one blocked domain per line; UPSTREAM is the one upstream
// server. Stops on SIGINT or SIGTERM.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "core/domain_index.hpp"
#include "core/vantry_paths.hpp"
#include "daemon/dns/dns_forwarder.hpp"
#include "daemon/platform/platform.hpp"

using namespace vantry;

int main() {
    const char* blocklist = std::getenv("BLOCKLIST_FILE");
    const char* upstream = std::getenv("UPSTREAM");
    const char* listen = std::getenv("LISTEN");
    const char* port = std::getenv("PORT");
    if (blocklist == nullptr || upstream == nullptr) {
        std::fprintf(
            stderr,
            "usage: BLOCKLIST_FILE=file UPSTREAM=address [LISTEN=address] [PORT=port] dns_forwarder\n");
        return 2;
    }

    std::vector<std::string> blocked;
    std::ifstream in(blocklist);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", blocklist);
        return 1;
    }
    for (std::string line; std::getline(in, line);) {
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
        if (!line.empty()) blocked.push_back(line);
    }

    // Signals are taken synchronously below; block them before any thread starts.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    const Platform platform = Platform::system(VantryPaths::system());
    DNSForwarder forwarder(*platform.clock, port ? static_cast<uint16_t>(std::atoi(port)) : 53,
                           listen ? listen : "127.0.0.1");
    auto index = std::make_shared<const DomainIndex>(NameList::of(blocked));
    const size_t count = index->size();
    forwarder.setBlockedNames(std::move(index));
    forwarder.setUpstreams({{upstream, std::nullopt}});
    if (!forwarder.start()) {
        std::fprintf(stderr, "cannot listen on %s:%u (%s)\n", forwarder.listenAddress().c_str(),
                     unsigned(forwarder.listenPort()), forwarder.lastError().description().c_str());
        return 1;
    }
    std::printf("listening on %s:%u, %zu blocked domains, upstream %s\n", forwarder.listenAddress().c_str(),
                unsigned(forwarder.listenPort()), count, upstream);
    std::fflush(stdout);

    // The daemon drains the blocked queries once per tick; do the same so that the
    // pending list behaves as it does there.
    while (true) {
        timespec tick{2, 0};
        siginfo_t info;
        const int signal = sigtimedwait(&stopSignals, &info, &tick);
        if (signal == SIGINT || signal == SIGTERM) break;
        forwarder.drainBlocked();
    }
    forwarder.stop();
    return 0;
}
