#include "core/unicode_text.hpp"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/uidna.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <memory>
#include <vector>

namespace vantry {

namespace {

constexpr char32_t invalid = 0xFFFFFFFF;

// Decodes the well-formed UTF-8 sequence starting at `offset` and moves past it;
// gives `invalid` (and moves one byte) for an ill-formed one.
char32_t decodeNext(std::string_view text, size_t& offset) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(offset);
    size_t length;
    char32_t value;
    char32_t minimum;
    if (lead < 0x80) {
        ++offset;
        return lead;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, value = lead & 0x1F, minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, value = lead & 0x0F, minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, value = lead & 0x07, minimum = 0x10000;
    } else {
        ++offset;
        return invalid;
    }
    if (text.size() - offset < length) {
        ++offset;
        return invalid;
    }
    for (size_t i = 1; i < length; ++i) {
        const unsigned char next = byte(offset + i);
        if ((next & 0xC0) != 0x80) {
            ++offset;
            return invalid;
        }
        value = (value << 6) | (next & 0x3F);
    }
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        ++offset;
        return invalid;
    }
    offset += length;
    return value;
}

// The start of the UTF-8 sequence that ends just before `end` (at most four
// bytes back), and its value, or `invalid` when those bytes are ill-formed.
char32_t decodePrevious(std::string_view text, size_t begin, size_t& end) {
    size_t start = end - 1;
    while (start > begin && end - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
        --start;
    size_t offset = start;
    const char32_t value = decodeNext(text, offset);
    if (value == invalid || offset != end) return invalid;
    end = start;
    return value;
}

bool isWhitespaceOrNewline(char32_t c) {
    if ((c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85) return true;
    return c > 0x7F && c != invalid && u_charType(static_cast<UChar32>(c)) == U_SPACE_SEPARATOR;
}

bool isASCII(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::string asciiLowercased(std::string_view text) {
    std::string result(text);
    for (char& c : result) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return result;
}

// Plain ASCII without a carriage return: every byte is a character of its own
// (a carriage return followed by a line feed is one character).
bool isSimpleASCII(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80 && c != '\r'; });
}

// Calls `visit` with the byte offset just past each grapheme cluster in turn
// until it returns false or the text ends.
template <class Visit>
void forEachCharacterEnd(std::string_view text, Visit visit) {
    if (text.empty()) return;
    if (isSimpleASCII(text)) {
        for (size_t end = 1; end <= text.size(); ++end) {
            if (!visit(end)) return;
        }
        return;
    }
    UErrorCode status = U_ZERO_ERROR;
    UText* utext = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
    const std::unique_ptr<UText, decltype(&utext_close)> owner(utext, &utext_close);
    std::unique_ptr<icu::BreakIterator> iterator;
    if (U_SUCCESS(status)) {
        iterator.reset(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    }
    if (U_SUCCESS(status) && iterator) iterator->setText(utext, status);
    if (U_FAILURE(status) || !iterator || text.size() > static_cast<size_t>(INT32_MAX)) {
        // Without ICU's break data fall back to code points, which still never
        // cuts a UTF-8 sequence in half.
        size_t offset = 0;
        while (offset < text.size()) {
            decodeNext(text, offset);
            if (!visit(offset)) return;
        }
        return;
    }
    for (int32_t next = iterator->next(); next != icu::BreakIterator::DONE; next = iterator->next()) {
        if (!visit(static_cast<size_t>(next))) return;
    }
}

}  // namespace

size_t characterCount(std::string_view text) {
    size_t counted = 0;
    forEachCharacterEnd(text, [&](size_t) {
        ++counted;
        return true;
    });
    return counted;
}

std::string_view prefixCharacters(std::string_view text, size_t count) {
    size_t boundary = 0;
    size_t counted = 0;
    if (count == 0) return text.substr(0, 0);
    forEachCharacterEnd(text, [&](size_t end) {
        boundary = end;
        return ++counted < count;
    });
    return text.substr(0, boundary);
}

std::vector<std::string_view> characters(std::string_view text) {
    std::vector<std::string_view> result;
    size_t start = 0;
    forEachCharacterEnd(text, [&](size_t end) {
        result.push_back(text.substr(start, end - start));
        start = end;
        return true;
    });
    return result;
}

std::string_view trimmingWhitespaceAndNewlines(std::string_view text) {
    size_t start = 0;
    while (start < text.size()) {
        size_t next = start;
        if (!isWhitespaceOrNewline(decodeNext(text, next))) break;
        start = next;
    }
    size_t end = text.size();
    while (end > start) {
        size_t previous = end;
        if (!isWhitespaceOrNewline(decodePrevious(text, start, previous))) break;
        end = previous;
    }
    return text.substr(start, end - start);
}

std::string lowercased(std::string_view text) {
    // ICU measures strings in 32-bit lengths; nothing this system lower-cases
    // comes near that, but a giant text must not wrap around.
    if (isASCII(text) || text.size() > static_cast<size_t>(INT32_MAX)) return asciiLowercased(text);
    icu::UnicodeString unicode =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    unicode.toLower(icu::Locale::getRoot());
    std::string result;
    unicode.toUTF8String(result);
    return result;
}

std::optional<std::string> asciiDomainName(std::string_view name) {
    // One converter for the process: ICU's IDNA objects are safe to share once made.
    static UIDNA* const idna = [] {
        UErrorCode status = U_ZERO_ERROR;
        UIDNA* made = uidna_openUTS46(
            UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ, &status);
        return U_SUCCESS(status) ? made : nullptr;
    }();
    if (idna == nullptr || name.size() > INT32_MAX) return std::nullopt;
    // A domain name is at most 253 characters; a longer result is refused below.
    char ascii[256];
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = uidna_nameToASCII_UTF8(idna, name.data(), static_cast<int32_t>(name.size()), ascii,
                                                  sizeof ascii, &info, &status);
    if (U_FAILURE(status) || info.errors != 0 || length < 0 || length >= int32_t(sizeof ascii)) {
        return std::nullopt;
    }
    return std::string(ascii, static_cast<size_t>(length));
}

bool isValidUTF8(std::string_view text) {
    size_t offset = 0;
    while (offset < text.size()) {
        if (decodeNext(text, offset) == invalid) return false;
    }
    return true;
}

}  // namespace vantry
