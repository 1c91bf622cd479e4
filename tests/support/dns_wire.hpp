#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vantry::testing {

// The wire form of a dotted name ("" is the root), without compression.
std::vector<uint8_t> encodedName(const std::string& name);

// A standard recursive query for one question of class IN.
std::vector<uint8_t> dnsQuery(const std::string& name, uint16_t type = 1, uint16_t id = 0x4242);

// The response code of a reply, and its number of answers.
int rcodeOf(const std::vector<uint8_t>& message);
int answerCount(const std::vector<uint8_t>& message);

}  // namespace vantry::testing
