#pragma once

// Takes the Encrypted Client Hello configurations out of a DNS reply: the `ech`
// parameter (SvcParamKey 5) of every HTTPS and SVCB record, in any section. A client
// that finds no configuration sends the name it connects to in clear, where the
// connection inspector reads it. Everything else stays byte for byte as it was: the
// records' lengths shrink by what was taken out, and compression pointers that
// pointed past it are moved back with it. Pure; any thread.

#include <cstdint>
#include <span>
#include <vector>

namespace vantry::ECHRemoval {

// True when the reply carried a configuration: `out` then holds the reply without
// any. False, `out` untouched, when there was none or the reply is not a DNS
// message this can walk (then it is passed on as it came).
bool withoutECH(std::span<const uint8_t> reply, std::vector<uint8_t>& out);

}  // namespace vantry::ECHRemoval
