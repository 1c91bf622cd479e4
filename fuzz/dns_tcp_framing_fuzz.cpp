// Untrusted input: the byte stream of a TCP client (and of an upstream's TCP
// reply). Serves the stream with the forwarder's framing rules over memory and
// checks that every reply written is one well-formed frame per answered query.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "core/dns_message.hpp"
#include "daemon/dns/dns_tcp_framing.hpp"

using namespace vantry;

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

class MemoryStream final : public DNSTCPFraming::ByteStream {
  public:
    MemoryStream(std::span<const uint8_t> input, size_t writeBudget)
        : _input(input), _writeBudget(writeBudget) {}

    bool readExact(std::span<uint8_t> buffer) override {
        if (_input.size() - consumed < buffer.size()) {
            consumed = _input.size();
            return false;
        }
        std::copy_n(_input.begin() + long(consumed), buffer.size(), buffer.begin());
        consumed += buffer.size();
        return true;
    }

    bool writeAll(std::span<const uint8_t> bytes) override {
        if (writes == _writeBudget) return false;
        ++writes;
        output.insert(output.end(), bytes.begin(), bytes.end());
        return true;
    }

    size_t consumed = 0;
    size_t writes = 0;
    std::vector<uint8_t> output;

  private:
    std::span<const uint8_t> _input;
    size_t _writeBudget;
};

std::vector<uint8_t> respond(std::span<const uint8_t> query) {
    const auto question = DNSMessage::parseQuestion(query);
    if (!question) return DNSMessage::errorResponse(query, DNSMessage::ResponseCode::formatError);
    if (DNSMessage::isBlocked(question->name, DomainSet{"example.com"})) {
        return DNSMessage::blockedResponse(query, *question, 5);
    }
    return DNSMessage::errorResponse(query, DNSMessage::ResponseCode::serverFailure);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    // The first byte chooses the limits, the rest is the client's stream.
    const size_t maxQueries = (data[0] & 0x3F);
    const size_t writeBudget = (data[0] & 0x40) ? maxQueries / 2 : SIZE_MAX;
    const bool deadlineSoon = (data[0] & 0x80) != 0;
    const std::span<const uint8_t> stream(data + 1, size - 1);

    MemoryStream memory(stream, writeBudget);
    size_t deadlineChecks = 0;
    const auto result = DNSTCPFraming::serve(
        memory, maxQueries, [&] { return deadlineSoon && ++deadlineChecks > 3; }, respond);
    check(result.answered <= maxQueries);
    check(memory.consumed <= stream.size());
    check(result.answered == memory.writes);

    // The output is exactly `answered` frames, each a reply to a query of at most 4096 bytes.
    size_t at = 0;
    size_t frames = 0;
    while (at < memory.output.size()) {
        check(memory.output.size() - at >= 2);
        const size_t length = (size_t(memory.output[at]) << 8) | memory.output[at + 1];
        check(length >= DNSMessage::headerLength && memory.output.size() - at - 2 >= length);
        at += 2 + length;
        ++frames;
    }
    check(frames == result.answered);

    // The same bytes as an upstream's TCP reply.
    MemoryStream upstream(stream, SIZE_MAX);
    if (const auto reply = DNSTCPFraming::readMessage(upstream)) {
        check(!reply->empty() && reply->size() <= DNSTCPFraming::maxFramedLength);
        check(reply->size() + 2 == upstream.consumed);
    }
    return 0;
}
