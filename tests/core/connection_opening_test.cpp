#include "core/connection_opening.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/stream_prefix.hpp"
#include "support/recorded_openings.hpp"

namespace vantry {
namespace {

using testing::recordedOpening;
using testing::segments;

std::span<const uint8_t> bytesOf(std::string_view text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// What real clients sent first (recorded against a listener on the loopback).
TEST(ConnectionOpening, RecordedClientsNameTheirDestination) {
    struct Case {
        const char* file;
        const char* expected;
        // The answer needs the last byte: one byte less is not yet enough to tell.
        bool needsAll;
    };
    const Case cases[] = {
        {"openssl-tls13-sni.bin", "news.example", true},
        {"openssl-tls12-sni.bin", "news.example", true},
        {"openssl-tls13-no-sni.bin", "none", true},
        {"curl-tls13-sni.bin", "news.example", true},
        // Chromium with a post-quantum key share, 1730 and 1984 bytes; with ECH on it
        // sends the extension even without a configuration.
        {"chromium-tls-ech-off.bin", "news.example", true},
        {"chromium-tls-ech.bin", "hidden (ECH)", true},
        // Firefox ESR 153 (its first connection of a fresh profile) sends the extension,
        // without a configuration, by default.
        {"firefox-esr-tls-ech.bin", "hidden (ECH)", true},
        {"curl-host.bin", "news.example", false},
        {"curl-connect.bin", "news.example", false},
        {"curl-absolute-uri.bin", "news.example", false},
        {"curl-socks4a.bin", "news.example", true},
        {"curl-socks4.bin", "none", false},
        {"curl-socks5-hostname.bin", "news.example", false},
        {"curl-socks5-address.bin", "none", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::vector<uint8_t> stream = recordedOpening(c.file);
        EXPECT_EQ(ConnectionOpening::fromStream(stream).text(), c.expected);
        if (c.needsAll) {
            EXPECT_EQ(ConnectionOpening::fromStream(std::span(stream).first(stream.size() - 1)).text(),
                      "need more bytes");
        }
        // In two and three segments, arriving in reverse order: the first alone is not
        // enough for a hello, and all of them together say the same as the whole.
        for (const size_t count : {2, 3}) {
            const auto pieces = segments(stream, count);
            StreamPrefix prefix(stream.size());
            uint64_t offset = stream.size();
            for (auto piece = pieces.rbegin(); piece != pieces.rend(); ++piece) {
                offset -= piece->size();
                prefix.add(offset, *piece);
            }
            EXPECT_EQ(ConnectionOpening::fromStream(prefix.contiguous()).text(), c.expected);
            if (c.needsAll && stream[0] == 22) {
                EXPECT_EQ(ConnectionOpening::fromStream(pieces.front()).text(), "need more bytes");
            }
        }
    }
}

TEST(ConnectionOpening, HiddenNameKeepsTheOuterName) {
    const std::pair<const char*, const char*> cases[] = {
        {"chromium-tls-ech.bin", "news.example"},
        {"firefox-esr-tls-ech.bin", "location.services.mozilla.com"}};
    for (const auto& [file, outerName] : cases) {
        SCOPED_TRACE(file);
        const auto read = ConnectionOpening::fromStream(recordedOpening(file));
        EXPECT_EQ(read.kind, DestinationName::Kind::hidden);
        EXPECT_EQ(read.name, outerName);
    }
}

// The hello of one recording re-cut into handshake records of the given lengths.
std::vector<uint8_t> inRecords(const std::vector<uint8_t>& recorded, std::vector<size_t> lengths) {
    const std::vector<uint8_t> hello(recorded.begin() + 5, recorded.end());
    std::vector<uint8_t> stream;
    size_t at = 0;
    for (size_t length : lengths) {
        length = std::min(length, hello.size() - at);
        stream.insert(stream.end(), {22, 3, 1, uint8_t(length >> 8), uint8_t(length)});
        stream.insert(stream.end(), hello.begin() + long(at), hello.begin() + long(at + length));
        at += length;
    }
    return stream;
}

TEST(ConnectionOpening, HelloAcrossRecords) {
    const auto recorded = recordedOpening("chromium-tls-ech-off.bin");
    EXPECT_EQ(ConnectionOpening::fromStream(inRecords(recorded, {100, 900, 2000})).text(), "news.example");
    EXPECT_EQ(ConnectionOpening::fromStream(inRecords(recorded, {1, 3, 5000})).text(), "news.example");
    // The first two records alone, or a record header cut short.
    const auto split = inRecords(recorded, {100, 900, 2000});
    EXPECT_EQ(ConnectionOpening::fromStream(std::span(split).first(1010)).text(), "need more bytes");
    EXPECT_EQ(ConnectionOpening::fromStream(std::span(split).first(1012)).text(), "need more bytes");
}

TEST(ConnectionOpening, MalformedAndForeignStreams) {
    const auto recorded = recordedOpening("openssl-tls13-sni.bin");
    std::vector<uint8_t> applicationData = recorded;
    applicationData[0] = 23;
    std::vector<uint8_t> serverHello = recorded;
    serverHello[5] = 2;
    std::vector<uint8_t> oversized = {22, 3, 1, 0x40, 0x10, 1, 0x00, 0x40, 0x04};
    // The server_name extension's list claims more bytes than the extension holds.
    std::vector<uint8_t> badExtension = recorded;
    const std::string host = "news.example";
    const auto at = std::search(badExtension.begin(), badExtension.end(), host.begin(), host.end());
    ASSERT_NE(at, badExtension.end());
    *(at - 5) = 0x7f;
    struct Case {
        const char* label;
        std::vector<uint8_t> stream;
        const char* expected;
    };
    const auto text = [](std::string_view t) {
        const auto bytes = bytesOf(t);
        return std::vector<uint8_t>(bytes.begin(), bytes.end());
    };
    const Case cases[] = {
        {"nothing yet", {}, "need more bytes"},
        {"a record that is not a handshake", applicationData, "none"},
        {"a handshake that is not a ClientHello", serverHello, "none"},
        {"a hello longer than any read", oversized, "none"},
        {"a malformed server_name", badExtension, "none"},
        {"an SSH banner", text("SSH-2.0-OpenSSH_9.2\r\n"), "none"},
        {"a lower-case method", text("get / HTTP/1.1\r\nHost: news.example\r\n\r\n"), "none"},
        {"not HTTP/1.x", text("GET / HTTP/2.0\r\nHost: news.example\r\n\r\n"), "none"},
        {"headers not yet ended", text("GET / HTTP/1.1\r\nUser-Agent: x\r\n"), "need more bytes"},
        {"no Host at all", text("GET / HTTP/1.0\r\nUser-Agent: x\r\n\r\n"), "none"},
        {"Host in another case, a port, a dot", text("GET / HTTP/1.1\r\nhOsT:  News.Example.:8080 \r\n\r\n"),
         "news.example"},
        {"Host an IPv4 address", text("GET / HTTP/1.1\r\nHost: 192.0.2.7\r\n\r\n"), "none"},
        {"Host an IPv6 literal", text("GET / HTTP/1.1\r\nHost: [2001:db8::1]:80\r\n\r\n"), "none"},
        {"CONNECT to an address", text("CONNECT 192.0.2.7:443 HTTP/1.1\r\n"), "none"},
        {"CONNECT request line not ended", text("CONNECT news.exam"), "need more bytes"},
        {"an absolute URI with user information", text("GET http://u:p@Video.News.Example:81/x HTTP/1.1\r\n"),
         "video.news.example"},
        {"a request line longer than any read", text("GET /" + std::string(9000, 'a')), "none"},
        {"SOCKS5 greeting alone", {5, 1, 0}, "need more bytes"},
        {"SOCKS5 with a user name and password",
         {5, 2, 0, 2, 1, 1, 'u', 1, 'p', 5, 1, 0, 3, 4, 'a', '.', 'b', 'c', 1, 187},
         "a.bc"},
        {"SOCKS5 request cut in the name", {5, 1, 0, 5, 1, 0, 3, 12, 'n', 'e', 'w'}, "need more bytes"},
        {"SOCKS5 over GSSAPI", {5, 1, 1, 0x60, 0x10}, "none"},
        {"SOCKS5 for an IPv6 address", {5, 1, 0, 5, 1, 0, 4, 0x20, 1, 0xd, 0xb8}, "none"},
        {"SOCKS4a user name not ended", {4, 1, 0, 80, 0, 0, 0, 1, 'u', 's'}, "need more bytes"},
        {"SOCKS4a host not ended", {4, 1, 0, 80, 0, 0, 0, 1, 0, 'n', 'e'}, "need more bytes"},
        {"SOCKS4 with an unknown command", {4, 9, 0, 80, 0, 0, 0, 1, 0, 'a', '.', 'b', 0}, "none"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(ConnectionOpening::fromStream(c.stream).text(), c.expected);
    }
}

TEST(StreamPrefix, PiecesInAnyOrderUpToTheFirstGapAndTheLimit) {
    const std::vector<uint8_t> a = {1, 2, 3}, b = {4, 5}, c = {6, 7, 8, 9};
    struct Piece {
        uint64_t offset;
        std::vector<uint8_t> bytes;
    };
    struct Case {
        const char* label;
        std::vector<Piece> pieces;
        size_t limit;
        std::vector<uint8_t> expected;
        bool overflowed;
    };
    const Case cases[] = {
        {"in order", {{0, a}, {3, b}, {5, c}}, 64, {1, 2, 3, 4, 5, 6, 7, 8, 9}, false},
        {"reversed", {{5, c}, {3, b}, {0, a}}, 64, {1, 2, 3, 4, 5, 6, 7, 8, 9}, false},
        {"a gap", {{0, a}, {5, c}}, 64, {1, 2, 3}, false},
        {"nothing at the start", {{3, b}, {5, c}}, 64, {}, false},
        {"overlapping and repeated", {{0, a}, {2, {3, 4, 5}}, {0, a}}, 64, {1, 2, 3, 4, 5}, false},
        {"bridging two ranges", {{0, a}, {5, c}, {3, b}}, 64, {1, 2, 3, 4, 5, 6, 7, 8, 9}, false},
        {"cut at the limit", {{0, a}, {3, b}, {5, c}}, 6, {1, 2, 3, 4, 5, 6}, true},
        {"past the limit", {{0, a}, {1u << 30, c}}, 6, {1, 2, 3}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        StreamPrefix prefix(c.limit);
        for (const Piece& piece : c.pieces) prefix.add(piece.offset, piece.bytes);
        const auto got = prefix.contiguous();
        EXPECT_EQ(std::vector<uint8_t>(got.begin(), got.end()), c.expected);
        EXPECT_EQ(prefix.overflowed(), c.overflowed);
    }
}

TEST(DestinationName, NormalizedHost) {
    const std::pair<const char*, const char*> cases[] = {{"News.Example.", "news.example"},
                                                         {"a_b.example", "a_b.example"},
                                                         {"", nullptr},
                                                         {"...", nullptr},
                                                         {"192.0.2.1", nullptr},
                                                         {"::1", nullptr},
                                                         {"bad name.example", nullptr},
                                                         {"b\xc3\xa4"
                                                          "d.example",
                                                          nullptr}};
    for (const auto& [host, expected] : cases) {
        SCOPED_TRACE(host);
        const auto got = DestinationName::normalizedHost(host);
        if (expected == nullptr) {
            EXPECT_FALSE(got);
        } else {
            EXPECT_EQ(got.value_or("(none)"), expected);
        }
    }
    EXPECT_FALSE(DestinationName::normalizedHost(std::string(254, 'a')));
}

}  // namespace
}  // namespace vantry
