// Untrusted input: a datagram arriving at the forwarder. Parses the question and
// builds both replies, checking that they have the shape the codec promises and
// never draw on bytes past the question.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "core/dns_message.hpp"

using namespace vantry;

namespace {
void check(bool condition) {
    if (!condition) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> query(data, size);
    (void)DNSMessage::id(query);

    for (uint8_t rcode :
         {DNSMessage::ResponseCode::formatError, DNSMessage::ResponseCode::serverFailure, uint8_t(0xFF)}) {
        const auto reply = DNSMessage::errorResponse(query, rcode);
        check(reply.size() >= DNSMessage::headerLength);
        check((reply[2] & 0x80) != 0 && (reply[3] & 0x0F) == (rcode & 0x0F));
        check(reply[6] == 0 && reply[7] == 0 && reply[8] == 0 && reply[9] == 0 && reply[10] == 0 &&
              reply[11] == 0);
    }

    const auto question = DNSMessage::parseQuestion(query);
    if (!question) return 0;
    const auto& range = question->sectionRange;
    check(range.lowerBound == DNSMessage::headerLength && range.upperBound <= size && range.count() >= 5);
    check(question->name.empty() == (range.count() == 5));
    (void)DNSMessage::isBlocked(question->name, DomainSet{"example.com", "a"});

    const auto blocked = DNSMessage::blockedResponse(query, *question, 5);
    const bool answered = question->klass == 1 && (question->type == 1 || question->type == 28);
    const size_t answerLength = !answered ? 0 : (question->type == 28 ? 16 : 4);
    check(blocked.size() == DNSMessage::headerLength + range.count() + (answered ? 12 + answerLength : 0));
    check(blocked[4] == 0 && blocked[5] == 1 && blocked[7] == (answered ? 1 : 0));
    for (size_t i = range.lowerBound; i < range.upperBound; ++i) check(blocked[i] == data[i]);

    // The same question against a shorter copy of the message must not read past it.
    if (size > range.upperBound) {
        const auto shortened = DNSMessage::blockedResponse(query.first(range.upperBound), *question, 5);
        check(shortened == blocked);
    }
    const auto refused = DNSMessage::blockedResponse(query.first(range.upperBound - 1), *question, 5);
    check((refused[3] & 0x0F) == DNSMessage::ResponseCode::formatError);
    return 0;
}
