#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace vantry::testing {

// The wire form of a dotted name ("" is the root), without compression.
std::vector<uint8_t> encodedName(const std::string& name);

// A standard recursive query for one question of class IN.
std::vector<uint8_t> dnsQuery(const std::string& name, uint16_t type = 1, uint16_t id = 0x4242);

// One resource record of a reply: the owner written out in full (no compression)
// unless `ownerBytes` is given, class IN unless said otherwise.
struct WireRecord {
    std::string owner;
    uint16_t type = 1;
    uint32_t ttl = 300;
    std::vector<uint8_t> data;
    uint16_t klass = 1;
    std::vector<uint8_t> ownerBytes;
};

// An HTTPS/SVCB record's data: priority 1, the target ("", the root: the owner
// itself), then the parameters (key, value) in the order given.
std::vector<uint8_t> serviceData(const std::vector<std::pair<uint16_t, std::vector<uint8_t>>>& parameters,
                                 const std::string& target = "");

// The reply to `dnsQuery(name, type)` with these records in its answer section.
std::vector<uint8_t> dnsReply(const std::string& name, uint16_t type, const std::vector<WireRecord>& answers);

// The response code of a reply, and its number of answers.
int rcodeOf(const std::vector<uint8_t>& message);
int answerCount(const std::vector<uint8_t>& message);

}  // namespace vantry::testing
