// Untrusted input: a reply arriving from an upstream. Reads the answer section and
// checks that what comes out has the shape the reader promises: names within the
// length limit, addresses only where the record type carries them, a bounded chain,
// and no name beside the question's that the cheap look before reading missed.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "core/dns_message.hpp"
#include "core/dns_reply.hpp"

using namespace vantry;

namespace {
void check(bool condition) {
    if (!condition) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> message(data, size);
    const auto reply = DNSReply::read(message);
    if (!reply) return 0;
    const bool namesOthers = DNSReply::mayNameOthers(message);
    check(size >= 12 && (data[2] & 0x80) != 0);
    check(reply->questionName.size() <= 255);
    for (const DNSRecord& record : reply->answers) {
        check(record.owner.size() <= 255 && record.target.size() <= 255);
        if (record.address) {
            check(record.type == DNSMessage::RecordType::a || record.type == DNSMessage::RecordType::aaaa);
            check((record.type == DNSMessage::RecordType::a) ==
                  (record.address->family == IPAddress::Family::v4));
        }
        const bool naming = record.type == DNSMessage::RecordType::cname ||
                            record.type == DNSMessage::RecordType::https ||
                            record.type == DNSMessage::RecordType::svcb;
        if (!record.target.empty()) check(naming);
        if (naming || record.owner != reply->questionName) check(namesOthers);
        if (!record.hints.empty())
            check(record.type == DNSMessage::RecordType::https ||
                  record.type == DNSMessage::RecordType::svcb);
    }
    const auto chain = reply->chain();
    check(!chain.empty() && chain.size() <= DNSReply::maxChain && chain.front() == reply->questionName);
    for (const auto& answered : reply->addresses()) (void)answered.address.text();
    return 0;
}
