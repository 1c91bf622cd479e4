/*
 * Reads the question out of a DNS query and builds replies in wire format: a blocked answer with
 * an all-zero address, or an error. Parsing checks each label length against the query and records
 * the byte range of the question, which the reply builders copy back instead of encoding the name
 * again. The append functions add to the caller's buffer, so they patch header counts relative to
 * where their message starts. Names are lower-cased on parsing and again in the test against the
 * blocked domains.
 */
#include "core/dns_message.hpp"

#include <unicode/ustring.h>
#include <unicode/utypes.h>

#include <algorithm>
#include <iterator>

namespace vantry::DNSMessage {
namespace {

constexpr size_t maxLabels = 127;  // 128 labels or more are refused
constexpr uint8_t maxLabelLength = 63;

// Network byte order, high byte first: 0x01 0x02 gives 258. There is no bounds check, so the
// caller must know that offset + 1 lies inside the message.
uint16_t readU16(Bytes bytes, size_t offset) {
    return static_cast<uint16_t>((uint16_t(bytes[offset]) << 8) | bytes[offset + 1]);
}

void appendU16(std::vector<uint8_t>& out, uint16_t value) {
    out.push_back(static_cast<uint8_t>(value >> 8));
    out.push_back(static_cast<uint8_t>(value & 0xFF));
}

void appendU32(std::vector<uint8_t>& out, uint32_t value) {
    out.push_back(static_cast<uint8_t>(value >> 24));
    out.push_back(static_cast<uint8_t>((value >> 16) & 0xFF));
    out.push_back(static_cast<uint8_t>((value >> 8) & 0xFF));
    out.push_back(static_cast<uint8_t>(value & 0xFF));
}

char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c; }

bool isAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// UTF-16 of `bytes` read as UTF-8, each invalid sequence replaced with U+FFFD.
void appendDecodedUTF8(std::u16string& out, std::string_view bytes) {
    if (bytes.empty()) return;
    const size_t start = out.size();
    out.resize(start + bytes.size());  // UTF-16 never needs more units than UTF-8 has bytes
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8WithSub(out.data() + start, static_cast<int32_t>(bytes.size()), &length, bytes.data(),
                         static_cast<int32_t>(bytes.size()), 0xFFFD, nullptr, &status);
    // Cuts the buffer to the units really written. When the conversion fails, only the new part is
    // dropped and the earlier text stays.
    out.resize(U_SUCCESS(status) ? start + static_cast<size_t>(length) : start);
}

// Full Unicode lower-casing (root locale) of UTF-16 text, returned as UTF-8.
std::string lowercasedUTF8(const std::u16string& text) {
    UErrorCode status = U_ZERO_ERROR;
    // The first call only measures: without a buffer ICU returns the length needed and sets an
    // overflow error. Lower-casing can change the length, so the input size would not do.
    const int32_t lowerLength =
        u_strToLower(nullptr, 0, text.data(), static_cast<int32_t>(text.size()), "", &status);
    std::u16string lower(static_cast<size_t>(std::max(lowerLength, 0)), u'\0');
    // ICU functions return at once when handed a failure status, so the overflow left by measuring
    // must be cleared before the real call.
    status = U_ZERO_ERROR;
    u_strToLower(lower.data(), lowerLength, text.data(), static_cast<int32_t>(text.size()), "", &status);
    // A failed mapping keeps the name in its original case rather than losing it.
    if (U_FAILURE(status)) lower = text;

    status = U_ZERO_ERROR;
    int32_t utf8Length = 0;
    u_strToUTF8(nullptr, 0, &utf8Length, lower.data(), static_cast<int32_t>(lower.size()), &status);
    std::string result(static_cast<size_t>(std::max(utf8Length, 0)), '\0');
    status = U_ZERO_ERROR;
    // The buffer fits exactly, with no room for a terminating zero. ICU reports that as a warning,
    // which U_SUCCESS accepts.
    u_strToUTF8(result.data(), utf8Length, nullptr, lower.data(), static_cast<int32_t>(lower.size()),
                &status);
    return U_SUCCESS(status) ? result : std::string();
}

// Lower-cases a text the way the rest of the system compares names: ASCII
// directly, anything else through the Unicode case mapping.
std::string lowercased(std::string_view text) {
    if (isAscii(text)) {
        std::string result(text);
        for (char& c : result) c = asciiLower(c);
        return result;
    }
    std::u16string utf16;
    appendDecodedUTF8(utf16, text);
    return lowercasedUTF8(utf16);
}

// Appends the response header for a query of at least 12 bytes; all four counts zero.
void appendResponseHeader(Bytes query, uint8_t rcode, bool authoritative, std::vector<uint8_t>& out) {
    // The id is copied so that the client can match the reply. A flag byte of 0x01 (RD alone)
    // becomes 0x81, or 0x85 when authoritative. Elements not listed are zero-initialised, which
    // leaves the counts at zero until setCount() fills them.
    const uint8_t header[headerLength] = {
        query[0], query[1],
        // Keep Opcode and RD; clear QR, AA and TC; then set QR and, if asked, AA.
        static_cast<uint8_t>((query[2] & 0x79) | 0x80 | (authoritative ? 0x04 : 0x00)),
        static_cast<uint8_t>(0x80 | (rcode & 0x0F)),  // RA; Z, AD and CD clear
    };
    out.insert(out.end(), std::begin(header), std::end(header));
}

// The offset counts from the start of the buffer, not of the message, and both bytes must already
// exist.
void setCount(std::vector<uint8_t>& message, size_t offset, uint16_t value) {
    message[offset] = static_cast<uint8_t>(value >> 8);
    message[offset + 1] = static_cast<uint8_t>(value & 0xFF);
}

}  // namespace

std::optional<uint16_t> id(Bytes message) {
    if (message.size() < 2) return std::nullopt;
    return readU16(message, 0);
}

std::optional<DNSQuestion> parseQuestion(Bytes query) {
    DNSQuestion question;
    if (!readQuestion(query, question)) return std::nullopt;
    return question;
}

// Reads only the first question, whatever the count says. On failure the name may be cleared or
// half filled, so the question must not be used after false.
bool readQuestion(Bytes query, DNSQuestion& question) {
    if (query.size() < headerLength || readU16(query, 4) == 0) return false;

    std::string& name = question.name;
    name.clear();
    size_t labels = 0;
    bool ascii = true;
    size_t offset = headerLength;
    while (offset < query.size()) {
        const uint8_t length = query[offset];
        if (length == 0) {
            // The zero byte, type and class take five bytes. For "example.com" the labels fill
            // offsets 12 to 23, the zero byte is at 24 and the section ends at 29.
            if (offset + 5 > query.size()) return false;
            question.type = readU16(query, offset + 1);
            question.klass = readU16(query, offset + 3);
            question.sectionRange = {headerLength, offset + 5};
            if (!ascii) {
                // Decode label by label, so that a broken sequence never spans a dot.
                std::u16string utf16;
                // The first pass has already checked these lengths, so this walk over the same
                // labels needs no bounds checks.
                size_t at = headerLength;
                for (size_t i = 0; i < labels; ++i) {
                    if (i > 0) utf16.push_back(u'.');
                    const uint8_t labelLength = query[at];
                    appendDecodedUTF8(
                        utf16, std::string_view(reinterpret_cast<const char*>(&query[at + 1]), labelLength));
                    at += 1 + size_t(labelLength);
                }
                name = lowercasedUTF8(utf16);
            }
            return true;
        }
        if (length > maxLabelLength) return false;  // compression pointer or reserved type
        if (offset + 1 + length > query.size()) return false;
        if (++labels > maxLabels) return false;
        if (labels > 1) name.push_back('.');
        const size_t at = name.size();
        name.resize(at + length);
        for (size_t i = 0; i < length; ++i) {
            const uint8_t byte = query[offset + 1 + i];
            if (byte >= 0x80) ascii = false;
            // Lower-casing byte by byte is final for an ASCII name; otherwise this text is
            // replaced once the last label has been read.
            name[at + i] = asciiLower(static_cast<char>(byte));
        }
        offset += 1 + size_t(length);
    }
    return false;  // ran off the end before the terminating zero byte
}

std::vector<uint8_t> blockedResponse(Bytes query, const DNSQuestion& question, uint32_t ttl) {
    std::vector<uint8_t> out;
    appendBlockedResponse(query, question, ttl, out);
    return out;
}

void appendBlockedResponse(Bytes query, const DNSQuestion& question, uint32_t ttl,
                           std::vector<uint8_t>& out) {
    const auto& range = question.sectionRange;
    // Only a question taken from these very bytes can be echoed; anything else
    // would read outside the query.
    if (query.size() < headerLength || range.lowerBound != headerLength || range.upperBound > query.size() ||
        range.upperBound < range.lowerBound + 5) {
        // The error reply parses the query again by itself, so the rejected range is not used.
        appendErrorResponse(query, ResponseCode::formatError, out);
        return;
    }

    // Only A and AAAA questions of class IN get an address. Others are answered without error but
    // with no record, which tells the client that the name has no data of that type.
    size_t answerLength = 0;
    if (question.klass == 1) {
        if (question.type == RecordType::aaaa)
            answerLength = 16;
        else if (question.type == RecordType::a)
            answerLength = 4;
    }

    const size_t start = out.size();
    // Name pointer, type, class, TTL and data length take 12 bytes, so an A record needs 16 and an
    // AAAA record 28.
    const size_t recordLength = answerLength > 0 ? 2 + 2 + 2 + 4 + 2 + answerLength : 0;
    out.reserve(start + headerLength + range.count() + recordLength);
    appendResponseHeader(query, ResponseCode::noError, true, out);
    // Header offsets 4 and 6 hold the question and answer counts.
    setCount(out, start + 4, 1);
    setCount(out, start + 6, answerLength > 0 ? 1 : 0);
    out.insert(out.end(), query.begin() + static_cast<std::ptrdiff_t>(range.lowerBound),
               query.begin() + static_cast<std::ptrdiff_t>(range.upperBound));
    if (answerLength > 0) {
        // The two top bits mark a pointer and the other 14 hold the offset, counted from the start
        // of the message. It stays right when the buffer already held data, and the range check
        // above ensures that the question starts there.
        out.push_back(0xC0);  // the name: a pointer to the question name at offset 12
        out.push_back(0x0C);
        appendU16(out, question.type);
        appendU16(out, 1);  // class IN
        appendU32(out, ttl);
        appendU16(out, static_cast<uint16_t>(answerLength));
        out.resize(out.size() + answerLength, 0);  // 0.0.0.0 or ::
    }
}

std::vector<uint8_t> errorResponse(Bytes query, uint8_t rcode) {
    std::vector<uint8_t> out;
    appendErrorResponse(query, rcode, out);
    return out;
}

void appendErrorResponse(Bytes query, uint8_t rcode, std::vector<uint8_t>& out) {
    const size_t start = out.size();
    // A query too short for a header still gets a bare one, with whatever id bytes it had and
    // zeros for the rest.
    if (query.size() < headerLength) {
        out.resize(start + headerLength, 0);
        if (!query.empty()) out[start] = query[0];
        if (query.size() > 1) out[start + 1] = query[1];
        out[start + 2] = 0x80;  // QR only
        out[start + 3] = static_cast<uint8_t>(rcode & 0x0F);
        return;
    }
    appendResponseHeader(query, rcode, false, out);
    const auto question = parseQuestion(query);
    // An unreadable question is left out, and the header already written stands as a complete
    // reply with all counts zero.
    if (!question) return;
    const auto& range = question->sectionRange;
    setCount(out, start + 4, 1);
    out.insert(out.end(), query.begin() + static_cast<std::ptrdiff_t>(range.lowerBound),
               query.begin() + static_cast<std::ptrdiff_t>(range.upperBound));
}

bool isBlocked(std::string_view name, const DomainSet& domains) {
    // The copy is lower-cased and loses its trailing root dots before the lookup: "Example.COM."
    // is looked up as "example.com".
    std::string host = lowercased(name);
    while (!host.empty() && host.back() == '.') host.pop_back();
    return coveringDomain(domains, host) != nullptr;
}

}  // namespace vantry::DNSMessage
