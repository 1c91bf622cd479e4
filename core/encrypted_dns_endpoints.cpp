/*
 * Parses a list of host names and addresses, and joins its names with the built-in canary names.
 * parse never stops at a bad entry: it notes the line and goes on, then sorts both lists and drops
 * repeats. read feeds a file to parse and turns a system error into an empty result that carries
 * the error code.
 */
#include "core/encrypted_dns_endpoints.hpp"

#include <algorithm>
#include <system_error>

#include "core/atomic_file.hpp"
#include "core/dns_canaries.hpp"
#include "core/hosts_file.hpp"

namespace vantry {
namespace {

// The line break is absent because parse splits on it first; the carriage return makes CRLF files
// work.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

template <typename T>
void sortUnique(std::vector<T>& values) {
    std::sort(values.begin(), values.end());
    values.erase(std::unique(values.begin(), values.end()), values.end());
}

}  // namespace

EncryptedDNSEndpoints EncryptedDNSEndpoints::parse(std::string_view text) {
    EncryptedDNSEndpoints endpoints;
    size_t lineNumber = 0;
    while (!text.empty()) {
        ++lineNumber;
        // The last line may lack a line break: find then gives npos, and the minimum takes the
        // rest of the text.
        const size_t end = std::min(text.find('\n'), text.size());
        std::string_view line = text.substr(0, end);
        text.remove_prefix(std::min(end + 1, text.size()));
        line = line.substr(0, line.find('#'));
        bool rejected = false;
        while (true) {
            while (!line.empty() && isSpace(line.front())) line.remove_prefix(1);
            if (line.empty()) break;
            size_t length = 0;
            while (length < line.size() && !isSpace(line[length])) ++length;
            const std::string_view entry = line.substr(0, length);
            line.remove_prefix(length);
            // An address is tried first, so an entry that parses as one is never taken for a name.
            if (const std::optional<IPAddress> address = IPAddress::parse(entry)) {
                if (address->isLoopback() || address->isUnspecified()) {
                    rejected = true;
                } else {
                    endpoints.addresses.push_back(*address);
                }
            } else if (std::optional<std::string> name = HostsFile::normalizeDomain(entry)) {
                endpoints.names.push_back(std::move(*name));
            } else {
                rejected = true;
            }
        }
        // Added once per line, however many of its entries are bad; the good entries on that line
        // are kept.
        if (rejected) endpoints.rejectedLines.push_back(lineNumber);
    }
    sortUnique(endpoints.names);
    sortUnique(endpoints.addresses);
    return endpoints;
}

EncryptedDNSEndpoints EncryptedDNSEndpoints::read(const std::filesystem::path& file) {
    try {
        return parse(readFile(file));
    } catch (const std::system_error& error) {
        EncryptedDNSEndpoints endpoints;
        endpoints.unreadable = error.code();
        return endpoints;
    }
}

std::vector<std::string> EncryptedDNSEndpoints::bypassNames() const {
    std::vector<std::string> all(names);
    all.insert(all.end(), dnsCanaryNames.begin(), dnsCanaryNames.end());
    sortUnique(all);
    return all;
}

}  // namespace vantry
