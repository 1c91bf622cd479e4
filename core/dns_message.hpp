#pragma once

// Just enough of the DNS wire format for the local forwarder: the first question
// of a query, the reply to a blocked name and the error reply. Answers are never
// parsed, compression is never followed, and a reply is only ever built from the
// query it answers. Everything here is pure and may be used from any thread.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/domain_set.hpp"

namespace vantry {

// The first question of a query.
struct DNSQuestion {
    // Half-open range of byte offsets into the query.
    struct Range {
        size_t lowerBound = 0;
        size_t upperBound = 0;
        size_t count() const { return upperBound - lowerBound; }
        bool operator==(const Range&) const = default;
    };

    std::string name;    // labels joined with ".", lower-cased, no trailing dot; "" for the root
    uint16_t type = 0;   // QTYPE as sent
    uint16_t klass = 0;  // QCLASS as sent
    Range sectionRange;  // the encoded name, QTYPE and QCLASS: from 12 up to just past QCLASS

    bool operator==(const DNSQuestion&) const = default;
};

namespace DNSMessage {

using Bytes = std::span<const uint8_t>;

inline constexpr size_t headerLength = 12;

namespace RecordType {
inline constexpr uint16_t a = 1;
inline constexpr uint16_t cname = 5;
inline constexpr uint16_t aaaa = 28;
inline constexpr uint16_t svcb = 64;
inline constexpr uint16_t https = 65;
}  // namespace RecordType

namespace ResponseCode {
inline constexpr uint8_t noError = 0;
inline constexpr uint8_t formatError = 1;
inline constexpr uint8_t serverFailure = 2;
inline constexpr uint8_t nameError = 3;
inline constexpr uint8_t notImplemented = 4;
}  // namespace ResponseCode

// Bytes 0-1 as a big-endian number; absent for fewer than 2 bytes.
std::optional<uint16_t> id(Bytes message);

// The first question, or absent when the query is malformed: shorter than the
// header, QDCOUNT 0, a compression pointer or reserved label type, a label or the
// QTYPE/QCLASS running past the end, or 128 labels or more. Nothing after the
// first question is read.
std::optional<DNSQuestion> parseQuestion(Bytes query);
// The same into `question`, whose name keeps its storage from one query to the
// next; false when the query is malformed (and `question` is then unspecified).
bool readQuestion(Bytes query, DNSQuestion& question);

// The authoritative NOERROR reply to a blocked name: 0.0.0.0 for A, :: for AAAA
// (class IN only, with `ttl` seconds), no answer for any other type or class. The
// question is echoed as the client sent it. `question` must come from
// parseQuestion of the same bytes; a question that does not fit the query gets a
// format-error reply instead of reading outside it.
std::vector<uint8_t> blockedResponse(Bytes query, const DNSQuestion& question, uint32_t ttl);
// The same reply appended to `out`.
void appendBlockedResponse(Bytes query, const DNSQuestion& question, uint32_t ttl, std::vector<uint8_t>& out);

// An error reply with `rcode`, echoing the question when there is one. Never fails,
// whatever the query holds.
std::vector<uint8_t> errorResponse(Bytes query, uint8_t rcode);
// The same reply appended to `out`.
void appendErrorResponse(Bytes query, uint8_t rcode, std::vector<uint8_t>& out);

// Whether a blocked domain of `domains` equals the name or is a parent of it,
// ignoring letter case and trailing dots.
bool isBlocked(std::string_view name, const DomainSet& domains);

}  // namespace DNSMessage
}  // namespace vantry
