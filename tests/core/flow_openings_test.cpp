#include "core/flow_openings.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "daemon/platform/linux/libcrypto_cipher.hpp"
#include "support/recorded_openings.hpp"

namespace vantry {
namespace {

using testing::recordedOpening;
using testing::segments;
using Bytes = std::vector<uint8_t>;

// An IPv4 packet from 10.0.0.1 to 10.0.0.2 port 443 (TCP with `flags` and
// `sequence`, or UDP), from `sourcePort`, carrying `payload`.
Bytes packet(bool udp, uint16_t sourcePort, uint32_t sequence, uint8_t flags, const Bytes& payload) {
    const size_t transport = udp ? 8 : 20;
    const size_t total = 20 + transport + payload.size();
    Bytes bytes = {0x45,
                   0,
                   uint8_t(total >> 8),
                   uint8_t(total),
                   0,
                   0,
                   0x40,
                   0,
                   64,
                   uint8_t(udp ? 17 : 6),
                   0,
                   0,
                   10,
                   0,
                   0,
                   1,
                   10,
                   0,
                   0,
                   2};
    bytes.insert(bytes.end(), {uint8_t(sourcePort >> 8), uint8_t(sourcePort), 1, 187});
    if (udp) {
        bytes.insert(bytes.end(), {uint8_t((8 + payload.size()) >> 8), uint8_t(8 + payload.size()), 0, 0});
    } else {
        bytes.insert(bytes.end(), {uint8_t(sequence >> 24), uint8_t(sequence >> 16), uint8_t(sequence >> 8),
                                   uint8_t(sequence), 0, 0, 0, 0, 0x50, flags, 0xff, 0xff, 0, 0, 0, 0});
    }
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    return bytes;
}

struct Sent {
    bool udp;
    uint16_t sourcePort;
    uint32_t sequence;
    uint8_t flags;
    Bytes payload;
};

TEST(FlowOpenings, FlowsPutTogetherAndForgottenOnceRead) {
    LibcryptoCipher cipher;
    ASSERT_TRUE(cipher.available());
    const auto hello = segments(recordedOpening("chromium-tls-ech-off.bin"), 3);
    const uint32_t isn = 0xfffffff0;  // the stream's offsets wrap past 2^32
    const uint32_t first = isn + 1;
    const uint32_t second = first + uint32_t(hello[0].size());
    const uint32_t third = second + uint32_t(hello[1].size());
    const uint8_t syn = 0x02, ack = 0x10;
    struct Case {
        const char* label;
        std::vector<Sent> packets;
        std::vector<std::string> expected;  // what each packet's flow reads after it
    };
    const Case cases[] = {
        {"segments in order after the SYN",
         {{false, 1000, isn, syn, {}},
          {false, 1000, first, ack, hello[0]},
          {false, 1000, second, ack, hello[1]},
          {false, 1000, third, ack, hello[2]}},
         {"need more bytes", "need more bytes", "need more bytes", "news.example"}},
        {"segments out of order, one sent twice",
         {{false, 1000, isn, syn, {}},
          {false, 1000, third, ack, hello[2]},
          {false, 1000, first, ack, hello[0]},
          {false, 1000, first, ack, hello[0]},
          {false, 1000, second, ack, hello[1]}},
         {"need more bytes", "need more bytes", "need more bytes", "need more bytes", "news.example"}},
        {"two flows interleaved",
         {{false, 1000, first, ack, hello[0]},
          {false, 2000, 7, ack, recordedOpening("curl-host.bin")},
          {false, 1000, second, ack, hello[1]},
          {false, 1000, third, ack, hello[2]}},
         {"need more bytes", "news.example", "need more bytes", "news.example"}},
        {"a flow whose SYN went by: it starts at its first data",
         {{false, 1000, first, ack, hello[0]},
          {false, 1000, second, ack, hello[1]},
          {false, 1000, third, ack, hello[2]}},
         {"need more bytes", "need more bytes", "news.example"}},
        {"an empty ACK says nothing", {{false, 1000, first, ack, {}}}, {"need more bytes"}},
        {"QUIC over two datagrams",
         {{true, 3000, 0, 0, recordedOpening("chromium-quic-ech-off-1")},
          {true, 3000, 0, 0, recordedOpening("chromium-quic-ech-off-2")}},
         {"need more bytes", "news.example"}},
        {"a flow that never names anything is let go",
         {{false, 1000, first, ack, {22, 3, 1, 0x10, 0}},
          {false, 1000, first + 5, ack, {1}},
          {false, 1000, first + 6, ack, {0}},
          {false, 1000, first + 7, ack, {0x0f}},
          {false, 1000, first + 8, ack, {0}},
          {false, 1000, first + 9, ack, {3}},
          {false, 1000, first + 10, ack, {3}},
          {false, 1000, first + 11, ack, {0}}},
         {"need more bytes", "need more bytes", "need more bytes", "need more bytes", "need more bytes",
          "need more bytes", "need more bytes", "none"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        FlowOpenings flows(cipher);
        std::vector<std::string> read;
        for (const Sent& sent : c.packets) {
            const Bytes bytes = packet(sent.udp, sent.sourcePort, sent.sequence, sent.flags, sent.payload);
            const auto parsed = IPPacket::read(bytes);
            ASSERT_TRUE(parsed);
            read.push_back(flows.add(*parsed).text());
        }
        EXPECT_EQ(read, c.expected);
        EXPECT_EQ(flows.held(),
                  read.back() == "need more bytes" && !c.packets.back().payload.empty() ? 1u : 0u);
    }
}

TEST(FlowOpenings, HoldsAtMostMaxFlows) {
    LibcryptoCipher cipher;
    FlowOpenings flows(cipher);
    const Bytes partial = {22, 3, 1, 0x10, 0};
    for (uint32_t i = 0; i < FlowOpenings::maxFlows + 10; ++i) {
        const Bytes bytes = packet(false, uint16_t(i), 1, 0x10, partial);
        flows.add(*IPPacket::read(bytes));
    }
    EXPECT_EQ(flows.held(), FlowOpenings::maxFlows);
}

TEST(IPPacket, HeadersOfBothFamilies) {
    const Bytes v4 = packet(true, 5353, 0, 0, {1, 2, 3});
    const auto read = IPPacket::read(v4);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->protocol, IPPacket::Protocol::udp);
    EXPECT_EQ(read->source.text(), "10.0.0.1");
    EXPECT_EQ(read->destination.text(), "10.0.0.2");
    EXPECT_EQ(read->sourcePort, 5353);
    EXPECT_EQ(read->destinationPort, 443);
    EXPECT_EQ(Bytes(read->payload.begin(), read->payload.end()), (Bytes{1, 2, 3}));

    Bytes v6 = {0x60, 0, 0, 0, 0, 24, 6, 64};
    for (int i = 0; i < 15; ++i) v6.push_back(0);
    v6.push_back(1);
    v6.insert(v6.end(), {0x20, 0x01, 0x0d, 0xb8});
    for (int i = 0; i < 11; ++i) v6.push_back(0);
    v6.push_back(2);
    v6.insert(v6.end(), {0x30, 0x39, 0x01, 0xbb, 0, 0, 0, 9, 0, 0, 0, 0, 0x50, 0x12, 0xff, 0xff, 0, 0, 0, 0});
    v6.insert(v6.end(), {'h', 'i', '!', '!'});
    const auto six = IPPacket::read(v6);
    ASSERT_TRUE(six);
    EXPECT_EQ(six->protocol, IPPacket::Protocol::tcp);
    EXPECT_EQ(six->source.text(), "::1");
    EXPECT_EQ(six->destination.text(), "2001:db8::2");
    EXPECT_EQ(six->sequence, 9u);
    EXPECT_EQ(six->tcpFlags, 0x12);
    EXPECT_EQ(six->payload.size(), 4u);

    Bytes fragment = v4;
    fragment[7] = 1;  // a later fragment
    Bytes icmp = v4;
    icmp[9] = 1;
    Bytes shortLength = v4;
    shortLength[3] = 10;
    for (const Bytes& refused :
         {fragment, icmp, shortLength, Bytes(v4.begin(), v4.begin() + 24), Bytes{0x45}}) {
        EXPECT_FALSE(IPPacket::read(refused));
    }
}

}  // namespace
}  // namespace vantry
