#pragma once

// Reads what an upstream answered: the first question and the records of the
// answer section, with compressed names followed (a bounded number of jumps, only
// backwards). Addresses of A and AAAA records, CNAME targets, and the address
// hints of HTTPS and SVCB records are decoded; every other record keeps only its
// owner, type and TTL. The chain of names from the question through its CNAMEs
// tells which records answer the question. Pure; any thread.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/ip_address.hpp"

namespace vantry {

struct DNSRecord {
    std::string owner;  // lower-cased, no trailing dot
    uint16_t type = 0;
    uint32_t ttl = 0;
    std::optional<IPAddress> address;  // A and AAAA (class IN)
    std::string target;                // CNAME: the canonical name, lower-cased
    std::vector<IPAddress> hints;      // HTTPS and SVCB: ipv4hint and ipv6hint

    bool operator==(const DNSRecord&) const = default;
};

struct DNSReply {
    // The longest CNAME chain followed from the question.
    static constexpr size_t maxChain = 16;

    std::string questionName;  // lower-cased, no trailing dot
    uint16_t questionType = 0;
    uint8_t rcode = 0;
    std::vector<DNSRecord> answers;

    // The reply's question and answer section; absent when the message is not a
    // response, has no question, or a name or record runs out of bounds.
    static std::optional<DNSReply> read(std::span<const uint8_t> message);

    // The question's name, then each CNAME target in turn as the answers give it,
    // without repeats and at most `maxChain` names.
    std::vector<std::string> chain() const;

    // An address the reply gives for its question, with the TTL it came with.
    struct Answered {
        IPAddress address;
        uint32_t ttl = 0;
        bool operator==(const Answered&) const = default;
    };
    // The addresses of A and AAAA records and the hints of HTTPS and SVCB records
    // whose owner is on the chain, each address once (with its longest TTL).
    std::vector<Answered> addresses() const;
};

}  // namespace vantry
