/*
 * Checks the DNS wire format handling: reading the first question of a query, building blocked and
 * error replies, and matching names against a set of blocked domains. Helpers assemble queries
 * byte by byte, so a test can break one chosen part. The usual path is to build a query, parse its
 * question, pass both to the reply builder and compare the reply's bytes. Malformed input must
 * lead to no question or to a short error reply. Offsets throughout rest on the 12-byte DNS header
 * with the question right behind it.
 */
#include "core/dns_message.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/dns_wire.hpp"

namespace vantry {
namespace {

using Bytes = std::vector<uint8_t>;

// Defaults describe an ordinary query with one question and recursion desired. Tests override
// single fields by name, and the counts needn't agree with what actually follows the header.
struct QueryHeader {
    uint16_t id = 0x1234;
    uint8_t flags1 = 0x01;  // RD
    uint8_t flags2 = 0x00;
    uint16_t qdcount = 1;
    uint16_t ancount = 0;
    uint16_t nscount = 0;
    uint16_t arcount = 0;
};

// Network byte order, high byte first: 0x1234 is written as 0x12, 0x34.
void put16(Bytes& out, uint16_t value) {
    out.push_back(uint8_t(value >> 8));
    out.push_back(uint8_t(value & 0xFF));
}

Bytes header(const QueryHeader& h = {}) {
    Bytes out;
    put16(out, h.id);
    out.push_back(h.flags1);
    out.push_back(h.flags2);
    put16(out, h.qdcount);
    put16(out, h.ancount);
    put16(out, h.nscount);
    put16(out, h.arcount);
    return out;
}

using testing::encodedName;

// Writes one question whatever count the header claims, which lets a test pair a real question
// with a QDCOUNT of zero. An empty name encodes as the single zero byte of the root.
Bytes query(const std::string& name, uint16_t type = 1, uint16_t klass = 1, const QueryHeader& h = {}) {
    Bytes out = header(h);
    const Bytes encoded = encodedName(name);
    out.insert(out.end(), encoded.begin(), encoded.end());
    put16(out, type);
    put16(out, klass);
    return out;
}

// An EDNS OPT record as a resolver appends it in the additional section.
Bytes withEDNS(Bytes message) {
    // Low byte of the last header field, so the message must already hold a full header.
    message[11] = 1;  // ARCOUNT
    // Eleven bytes, starting with the root name and type 41 and ending with a data length of zero.
    const Bytes opt = {0x00, 0x00, 0x29, 0x10, 0x00, 0x00, 0x00, 0x80, 0x00, 0x00, 0x00};
    message.insert(message.end(), opt.begin(), opt.end());
    return message;
}

// Reads two bytes without a bounds check; callers pass offsets within the 12-byte header.
uint16_t get16(const Bytes& bytes, size_t offset) {
    return uint16_t((bytes[offset] << 8) | bytes[offset + 1]);
}

// Gives single-letter labels joined by dots: labels(3) is "a.a.a".
std::string labels(size_t count) {
    std::string name;
    for (size_t i = 0; i < count; ++i) name += (i ? ".a" : "a");
    return name;
}

// The id can be read from the first two bytes alone, without a complete header, so that even a
// truncated query can get a reply that carries its id.
TEST(DNSMessageTest, IdNeedsTwoBytes) {
    EXPECT_EQ(DNSMessage::id(Bytes{}), std::nullopt);
    EXPECT_EQ(DNSMessage::id(Bytes{0xAB}), std::nullopt);
    EXPECT_EQ(DNSMessage::id(Bytes{0xAB, 0xCD}), 0xABCD);
    EXPECT_EQ(DNSMessage::id(query("example.com", 1, 1, {.id = 0xBEEF})), 0xBEEF);
}

TEST(DNSMessageTest, ParsesTheFirstQuestion) {
    struct Case {
        std::string label;
        Bytes bytes;
        std::optional<std::string> name;  // absent: no question
        uint16_t type = 1;
        uint16_t klass = 1;
    };
    // The pointer targets offset 12, the very place where this name starts, so following it would
    // never end. Pointers in a question are refused outright.
    Bytes pointer = header();
    pointer.insert(pointer.end(), {0xC0, 0x0C, 0x00, 0x01, 0x00, 0x01});
    // A label holds at most 63 bytes. The length 64 is 0x40, which sets one of the two top bits
    // that mark the kind of label, so this can't be read as a length even though all 64 bytes are
    // there.
    Bytes label64 = header();
    label64.push_back(64);
    label64.insert(label64.end(), 64, 'a');
    label64.insert(label64.end(), {0x00, 0x00, 0x01, 0x00, 0x01});
    Bytes label63 = header();
    label63.push_back(63);
    label63.insert(label63.end(), 63, 'B');
    label63.insert(label63.end(), {0x00, 0x00, 0x01, 0x00, 0x01});
    Bytes reserved = header();
    reserved.insert(reserved.end(), {0x40, 'a', 0x00, 0x00, 0x01, 0x00, 0x01});
    // Announces five bytes but brings two.
    Bytes shortLabel = header();
    shortLabel.insert(shortLabel.end(), {0x05, 'a', 'b'});
    // The message ends where the next length byte should be.
    Bytes noTerminator = header();
    noTerminator.insert(noTerminator.end(), {0x01, 'a'});
    Bytes truncatedClass = query("example.com");
    truncatedClass.pop_back();
    // The second name has no type or class after it, so reading past the first question would run
    // off the end.
    Bytes twoQuestions = query("first.example", 28);
    const Bytes second = encodedName("second.example");
    twoQuestions.insert(twoQuestions.end(), second.begin(), second.end());
    // Low byte of QDCOUNT.
    twoQuestions[5] = 2;
    Bytes garbageAfter = query("tail.example");
    garbageAfter.insert(garbageAfter.end(), {0xC0, 0xFF, 0xFF});
    // The byte 0xFF can't occur in UTF-8 and becomes the replacement character U+FFFD. The
    // expected text below is split into two literals because the letter a would otherwise be read
    // as another hex digit of the escape.
    Bytes invalidUTF8 = header();
    invalidUTF8.insert(invalidUTF8.end(),
                       {0x02, 0xFF, 'A', 0x03, 'C', 'O', 'M', 0x00, 0x00, 0x01, 0x00, 0x01});
    Bytes kelvin = header();  // KELVIN SIGN lower-cases to an ASCII "k"
    kelvin.insert(kelvin.end(), {0x04, 0xE2, 0x84, 0xAA, 'X', 0x00, 0x00, 0x01, 0x00, 0x01});

    // 127 one-letter labels take 127 * 2 + 1 = 255 bytes, the longest name DNS allows, and 128
    // would need 257. Names come back in lower case without a final dot, while type and class pass
    // through unchecked.
    const std::vector<Case> cases = {
        {"plain", query("www.example.com"), "www.example.com"},
        {"upper case lowered", query("WWW.ExAmPlE.COM", 28), "www.example.com", 28},
        {"root name", query(""), ""},
        {"type and class as sent", query("example.com", 65, 3), "example.com", 65, 3},
        {"ANY in class 255", query("example.com", 255, 255), "example.com", 255, 255},
        {"127 labels", query(labels(127)), labels(127)},
        {"128 labels", query(labels(128)), std::nullopt},
        {"label of 63", label63, std::string(63, 'b')},
        {"label of 64", label64, std::nullopt},
        {"compression pointer", pointer, std::nullopt},
        {"reserved label type 0x40", reserved, std::nullopt},
        {"label past the end", shortLabel, std::nullopt},
        {"no terminating zero", noTerminator, std::nullopt},
        {"QCLASS cut short", truncatedClass, std::nullopt},
        {"header only", header(), std::nullopt},
        {"11 bytes", Bytes(11, 0), std::nullopt},
        {"QDCOUNT zero", query("example.com", 1, 1, {.qdcount = 0}), std::nullopt},
        {"only the first of two questions", twoQuestions, "first.example", 28},
        {"bytes after the question ignored", garbageAfter, "tail.example"},
        {"invalid UTF-8 replaced", invalidUTF8,
         "\xEF\xBF\xBD"
         "a.com"},
        {"Unicode lower-casing", kelvin, "kx"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const auto question = DNSMessage::parseQuestion(c.bytes);
        ASSERT_EQ(question.has_value(), c.name.has_value());
        // Absence was expected here, as the check above has shown, so there is nothing more to
        // compare.
        if (!question) continue;
        EXPECT_EQ(question->name, *c.name);
        EXPECT_EQ(question->type, c.type);
        EXPECT_EQ(question->klass, c.klass);
        EXPECT_EQ(question->sectionRange.lowerBound, 12u);
    }
}

TEST(DNSMessageTest, SectionRangeEndsJustPastQClass) {
    // The extra record makes the message 40 bytes long, so a range that simply ran to the end
    // would be caught.
    const Bytes bytes = withEDNS(query("Example.COM", 28));
    const auto question = DNSMessage::parseQuestion(bytes);
    ASSERT_TRUE(question);
    // 12 + 1+7 + 1+3 + 1 (root) + 4
    EXPECT_EQ(question->sectionRange, (DNSQuestion::Range{12, 29}));
    const auto root = DNSMessage::parseQuestion(query(""));
    ASSERT_TRUE(root);
    // The root name is one zero byte: 12 + 1 + 4 = 17.
    EXPECT_EQ(root->sectionRange, (DNSQuestion::Range{12, 17}));
}

TEST(DNSMessageTest, BlockedResponseAnswersAddressQueriesInClassIN) {
    struct Case {
        std::string label;
        uint16_t type;
        uint16_t klass;
        size_t answerLength;  // 0: no answer record
    };
    // Only A and AAAA in class IN get a record, with 4 or 16 bytes of address. Other types and
    // classes get a successful reply without answers, not an error.
    const std::vector<Case> cases = {
        {"A", 1, 1, 4},      {"AAAA", 28, 1, 16}, {"MX", 15, 1, 0},     {"TXT", 16, 1, 0},
        {"HTTPS", 65, 1, 0}, {"ANY", 255, 1, 0},  {"A in CH", 1, 3, 0}, {"AAAA in ANY class", 28, 255, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const Bytes q = query("Ads.Example.COM", c.type, c.klass, {.id = 0xA1B2});
        const auto question = DNSMessage::parseQuestion(q);
        ASSERT_TRUE(question);
        const Bytes reply = DNSMessage::blockedResponse(q, *question, 5);

        EXPECT_EQ(get16(reply, 0), 0xA1B2);
        EXPECT_EQ(reply[3] & 0x0F, DNSMessage::ResponseCode::noError);
        EXPECT_EQ(get16(reply, 4), 1);                       // QDCOUNT
        EXPECT_EQ(get16(reply, 6), c.answerLength ? 1 : 0);  // ANCOUNT
        EXPECT_EQ(get16(reply, 8), 0);                       // NSCOUNT
        EXPECT_EQ(get16(reply, 10), 0);                      // ARCOUNT
        // The question comes back exactly as the client wrote it, case included.
        ASSERT_GE(reply.size(), q.size());
        // These queries end with the question, so q.size() is also where the answer begins in the
        // reply. Mixed case has to survive although the parsed name is lower case.
        EXPECT_EQ(Bytes(reply.begin() + 12, reply.begin() + long(q.size())), Bytes(q.begin() + 12, q.end()));

        if (c.answerLength == 0) {
            EXPECT_EQ(reply.size(), q.size());
            continue;
        }
        // A compression pointer to offset 12, where the reply repeats the question's name, so the
        // answer needn't spell it out again.
        Bytes expected = {0xC0, 0x0C};
        put16(expected, c.type);
        expected.insert(expected.end(), {0x00, 0x01, 0x00, 0x00, 0x00, 0x05});
        put16(expected, uint16_t(c.answerLength));
        expected.insert(expected.end(), c.answerLength, 0);
        EXPECT_EQ(Bytes(reply.begin() + long(q.size()), reply.end()), expected);
    }
}

TEST(DNSMessageTest, ResponseHeaderBits) {
    struct Case {
        std::string label;
        uint8_t flags1;
        uint8_t flags2;
        bool blocked;  // blocked reply (authoritative) or server failure
        uint8_t expected1;
        uint8_t expected2;
    };
    // The first byte keeps only the bits 0x79 of the query, then gains 0x80, and 0x04 if blocked:
    // 0x87 becomes 0x01 and ends as 0x85, and 0x78 ends as 0xF8 in a failure. The second byte
    // takes nothing from the query; it is 0x80 for recursion available plus the response code, so
    // server failure gives 0x82.
    const std::vector<Case> cases = {
        // Opcode and RD kept; QR set; AA only on the blocked reply; TC cleared.
        {"RD, blocked", 0x01, 0x00, true, 0x85, 0x80},
        {"no RD, blocked", 0x00, 0x00, true, 0x84, 0x80},
        {"QR, AA, TC from client cleared", 0x87, 0x00, true, 0x85, 0x80},
        {"opcode 2 kept", 0x11, 0x00, true, 0x95, 0x80},
        {"Z, AD, CD and a client RCODE dropped", 0x01, 0x7F, true, 0x85, 0x80},
        {"server failure not authoritative", 0x05, 0x30, false, 0x81, 0x82},
        {"server failure keeps opcode", 0x78, 0x00, false, 0xF8, 0x82},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const Bytes q = query("x.example", 1, 1, {.flags1 = c.flags1, .flags2 = c.flags2});
        const auto question = DNSMessage::parseQuestion(q);
        ASSERT_TRUE(question);
        const Bytes reply = c.blocked ? DNSMessage::blockedResponse(q, *question, 5)
                                      : DNSMessage::errorResponse(q, DNSMessage::ResponseCode::serverFailure);
        EXPECT_EQ(reply[2], c.expected1);
        EXPECT_EQ(reply[3], c.expected2);
    }
}

TEST(DNSMessageTest, RepliesCopyNothingAfterTheQuestion) {
    // The query announces one additional record. A reply that copied the header count but not the
    // record would be malformed, so the count has to return to zero.
    const Bytes q = withEDNS(query("blocked.example", 1));
    const auto question = DNSMessage::parseQuestion(q);
    ASSERT_TRUE(question);
    const Bytes blocked = DNSMessage::blockedResponse(q, *question, 5);
    EXPECT_EQ(get16(blocked, 10), 0);
    // The record takes 2 + 2 + 2 + 4 + 2 + 4 = 16 bytes.
    EXPECT_EQ(blocked.size(), question->sectionRange.upperBound + 16);  // the question and one A record

    // An error reply repeats the question too when it can be parsed, and then reports one
    // question.
    const Bytes failure = DNSMessage::errorResponse(q, DNSMessage::ResponseCode::serverFailure);
    EXPECT_EQ(get16(failure, 4), 1);
    EXPECT_EQ(get16(failure, 10), 0);
    EXPECT_EQ(Bytes(failure.begin() + 12, failure.end()),
              Bytes(q.begin() + 12, q.begin() + long(question->sectionRange.upperBound)));
}

TEST(DNSMessageTest, TTLIsBigEndian) {
    const Bytes q = query("t.example", 28);
    const auto question = DNSMessage::parseQuestion(q);
    ASSERT_TRUE(question);
    const Bytes reply = DNSMessage::blockedResponse(q, *question, 0x01020304);
    // Skips the name pointer, the type and the class of the answer, two bytes each. The six bytes
    // compared are the TTL and the data length of 16.
    const size_t ttlOffset = q.size() + 6;
    EXPECT_EQ(Bytes(reply.begin() + long(ttlOffset), reply.begin() + long(ttlOffset) + 6),
              (Bytes{0x01, 0x02, 0x03, 0x04, 0x00, 0x10}));
}

TEST(DNSMessageTest, ErrorResponseToMalformedQueries) {
    struct Case {
        std::string label;
        Bytes bytes;
        Bytes expected;
    };
    // Both have a complete header but a question that can't be parsed, so there is nothing to echo
    // and the reply sets all counts to zero, although the query claims one question.
    Bytes pointer = header({.id = 0x0102, .flags1 = 0x01});
    pointer.insert(pointer.end(), {0xC0, 0x0C, 0x00, 0x01, 0x00, 0x01});
    Bytes label64 = header({.id = 0x0304, .flags1 = 0x00});
    label64.push_back(64);
    label64.insert(label64.end(), 64, 'a');
    label64.insert(label64.end(), {0x00, 0x00, 0x01, 0x00, 0x01});
    // Below 12 bytes the header isn't trusted: missing id bytes become zero and the flags are a
    // fixed 0x80, 0x01, so the 5-byte query loses its RD bit. With a full header RD is kept and
    // recursion available is set, which gives 0x81, 0x81 for the pointer case.
    const std::vector<Case> cases = {
        {"5-byte datagram", {0xAB, 0xCD, 0x01, 0x00, 0x01}, {0xAB, 0xCD, 0x80, 0x01, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"1 byte", {0xAB}, {0xAB, 0x00, 0x80, 0x01, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"empty", {}, {0x00, 0x00, 0x80, 0x01, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"compression pointer: bare header", pointer, {0x01, 0x02, 0x81, 0x81, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"label of 64: bare header", label64, {0x03, 0x04, 0x80, 0x81, 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(DNSMessage::errorResponse(c.bytes, DNSMessage::ResponseCode::formatError), c.expected);
    }
}

TEST(DNSMessageTest, ErrorResponseKeepsOnlyTheLowFourBitsOfTheCode) {
    const Bytes q = query("x.example");
    // 0x14 is cut to 4 and joined with 0x80. Uncut, the extra bit would land in the flags beside
    // the code.
    EXPECT_EQ(DNSMessage::errorResponse(q, 0x14)[3], 0x84);
    // Three bytes make no full header, so the recursion available bit stays off here.
    EXPECT_EQ(DNSMessage::errorResponse(Bytes{1, 2, 3}, 0x14)[3], 0x04);
}

TEST(DNSMessageTest, BlockedResponseRefusesAQuestionFromOtherBytes) {
    const Bytes longQuery = query("a-rather-long-name.example");
    const auto question = DNSMessage::parseQuestion(longQuery);
    ASSERT_TRUE(question);
    const Bytes shortQuery = query("a.example");
    // The long question ends at offset 44 but this query has only 27 bytes, so copying by that
    // range would read past its end. The builder has to notice and answer with a format error
    // instead.
    const Bytes reply = DNSMessage::blockedResponse(shortQuery, *question, 5);
    EXPECT_EQ(reply[3] & 0x0F, DNSMessage::ResponseCode::formatError);
    EXPECT_EQ(get16(reply, 6), 0);
    EXPECT_LE(reply.size(), shortQuery.size());
}

TEST(DNSMessageTest, IsBlockedIgnoresCaseAndTrailingDots) {
    // A name is blocked if it equals a listed domain or lies below one.
    const DomainSet domains = {"example.com", "ads.other.org"};
    struct Case {
        std::string name;
        bool blocked;
    };
    // The match has to start at a label: "notexample.com" ends in a listed domain's text but is a
    // different domain. Listing a subdomain doesn't block its parent, so "other.org" stays free.
    const std::vector<Case> cases = {
        {"example.com", true},
        {"EXAMPLE.Com.", true},
        {"www.example.com..", true},
        {"Deep.Sub.Example.COM", true},
        {"notexample.com", false},
        {"other.org", false},
        {"x.ads.other.org", true},
        {"com", false},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DNSMessage::isBlocked(c.name, domains), c.blocked);
    }
    EXPECT_FALSE(DNSMessage::isBlocked("example.com", DomainSet{}));
}

}  // namespace
}  // namespace vantry
