/*
 * Picks the nameserver addresses out of resolv.conf text word by word, and recognises a list made
 * up of systemd-resolved's stub addresses alone.
 */
#include "daemon/platform/resolv_conf.hpp"

#include <algorithm>
#include <sstream>

namespace vantry {

std::vector<std::string> parseResolvConfNameservers(std::string_view text) {
    std::vector<std::string> servers;
    std::istringstream lines{std::string(text)};
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string keyword, address;
        if (!(words >> keyword) || keyword != "nameserver" || !(words >> address)) continue;
        // In "nameserver # none" the second word starts a comment and must not be taken as an
        // address.
        if (address.front() == '#' || address.front() == ';') continue;
        servers.push_back(address);
    }
    return servers;
}

bool onlyResolvedStub(const std::vector<std::string>& servers) {
    // all_of holds for an empty list, hence the separate check.
    return !servers.empty() && std::all_of(servers.begin(), servers.end(), [](const std::string& server) {
        return server == "127.0.0.53" || server == "127.0.0.54";
    });
}

}  // namespace vantry
