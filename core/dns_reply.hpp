#pragma once

// Reads what an upstream answered: the first question and the records of the
// answer section, with compressed names followed (a bounded number of jumps, only
// backwards). Addresses of A and AAAA records, CNAME targets, and the target names
// and address hints of HTTPS and SVCB records are decoded; every other record keeps
// only its owner, type and TTL. The chain of names from the question through its
// CNAMEs tells which records answer the question; every name the answers hold tells
// where the reply leads. Pure; any thread.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/domain_index.hpp"
#include "core/ip_address.hpp"

namespace vantry {

struct DNSRecord {
    std::string owner;  // lower-cased, no trailing dot
    uint16_t type = 0;
    uint32_t ttl = 0;
    std::optional<IPAddress> address;  // A and AAAA (class IN)
    std::string target;            // CNAME: the canonical name; HTTPS, SVCB: the target ("" for the owner)
    std::vector<IPAddress> hints;  // HTTPS and SVCB: ipv4hint and ipv6hint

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

    // Whether the answers may name anything but the question: a CNAME, HTTPS or SVCB
    // record, or a record whose owner is not a pointer to the question. Reads no name,
    // so the common reply (addresses of the question itself) costs a walk over its
    // records; true as well when a name or a record's header runs out of the message,
    // which `read` then judges.
    static bool mayNameOthers(std::span<const uint8_t> message);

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

    // The domain of `domains` that covers a name the answers lead to: the owner of
    // any record, on the chain or not, a CNAME's target, an HTTPS or SVCB record's
    // target name. Nothing when none does.
    std::optional<std::string_view> leadsInto(const DomainIndex& domains) const;
};

}  // namespace vantry
