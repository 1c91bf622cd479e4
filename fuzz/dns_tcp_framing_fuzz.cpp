// Untrusted input: the byte stream of a TCP client (and of an upstream's TCP
// reply). Splits the stream into queries with the forwarder's framing rules, as
// the TCP front end does while bytes arrive in pieces, and checks that every
// query is a well-formed frame of the input and that replies framed back decode
// to the same messages.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "daemon/dns/dns_tcp_framing.hpp"

using namespace vantry;

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

class MemoryStream final : public DNSTCPFraming::ByteStream {
  public:
    explicit MemoryStream(std::span<const uint8_t> input) : _input(input) {}

    bool readExact(std::span<uint8_t> buffer) override {
        if (_input.size() - consumed < buffer.size()) {
            consumed = _input.size();
            return false;
        }
        std::copy_n(_input.begin() + long(consumed), buffer.size(), buffer.begin());
        consumed += buffer.size();
        return true;
    }

    bool writeAll(std::span<const uint8_t>) override { return false; }

    size_t consumed = 0;

  private:
    std::span<const uint8_t> _input;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    // The first byte chooses the size of the pieces the stream arrives in; the rest
    // is the client's stream.
    const size_t piece = size_t(data[0]) * 16 + 1;
    const std::span<const uint8_t> stream(data + 1, size - 1);

    std::vector<uint8_t> input;
    std::vector<uint8_t> framedBack;
    size_t received = 0;
    size_t taken = 0;  // bytes of the stream split off as queries
    bool ended = false;
    while (received < stream.size() && !ended) {
        const size_t count = std::min(piece, stream.size() - received);
        input.insert(input.end(), stream.begin() + long(received), stream.begin() + long(received + count));
        received += count;
        size_t consumed = 0;
        while (true) {
            const auto frame = DNSTCPFraming::nextQuery(std::span<const uint8_t>(input).subspan(consumed));
            if (frame.state == DNSTCPFraming::QueryFrame::State::invalid) {
                ended = true;
                break;
            }
            if (frame.state == DNSTCPFraming::QueryFrame::State::incomplete) {
                check(frame.consumed == 0 && frame.query.empty());
                break;
            }
            check(!frame.query.empty() && frame.query.size() <= DNSTCPFraming::maxQueryLength);
            check(frame.consumed == frame.query.size() + 2 && consumed + frame.consumed <= input.size());
            // The query is the stream's own bytes, right after its prefix.
            check(std::equal(frame.query.begin(), frame.query.end(), stream.begin() + long(taken + 2)));
            check(DNSTCPFraming::appendFramed(framedBack, frame.query));
            consumed += frame.consumed;
            taken += frame.consumed;
        }
        input.erase(input.begin(), input.begin() + long(consumed));
    }
    // Framing the queries back gives exactly the bytes they were split from.
    check(framedBack.size() == taken && std::equal(framedBack.begin(), framedBack.end(), stream.begin()));

    // The same bytes as an upstream's TCP reply.
    MemoryStream upstream(stream);
    if (const auto reply = DNSTCPFraming::readMessage(upstream)) {
        check(!reply->empty() && reply->size() <= DNSTCPFraming::maxFramedLength);
        check(reply->size() + 2 == upstream.consumed);
    }
    return 0;
}
