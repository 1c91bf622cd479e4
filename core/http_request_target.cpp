#include "core/http_request_target.hpp"

#include <string_view>

namespace vantry::HTTPRequestTarget {
namespace {

constexpr size_t maxMethodLength = 16;

bool isUpper(char c) { return c >= 'A' && c <= 'Z'; }

char lower(char c) { return isUpper(c) ? char(c + ('a' - 'A')) : c; }

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// An authority, "host", "host:port", "[v6]:port" or with user information before
// "@": the host as a name, or none for an address or nothing usable.
DestinationName fromAuthority(std::string_view authority) {
    const size_t at = authority.rfind('@');
    if (at != std::string_view::npos) authority.remove_prefix(at + 1);
    if (!authority.empty() && authority.front() == '[') return DestinationName::none();
    const size_t colon = authority.find(':');
    if (colon != std::string_view::npos) authority = authority.substr(0, colon);
    const auto host = DestinationName::normalizedHost(authority);
    return host ? DestinationName::of(*host) : DestinationName::none();
}

// The line ending at the first CRLF (or LF) from `from`, and where the next begins;
// absent while there is no line end.
struct Line {
    std::string_view text;
    size_t next = 0;
};
std::optional<Line> lineAt(std::string_view stream, size_t from) {
    const size_t end = stream.find('\n', from);
    if (end == std::string_view::npos) return std::nullopt;
    std::string_view text = stream.substr(from, end - from);
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    return Line{text, end + 1};
}

}  // namespace

bool mayBeRequest(std::span<const uint8_t> stream) {
    const std::string_view text(reinterpret_cast<const char*>(stream.data()), stream.size());
    for (size_t i = 0; i < text.size() && i <= maxMethodLength; ++i) {
        if (text[i] == ' ') return i > 0;
        if (!isUpper(text[i])) return false;
    }
    return text.size() <= maxMethodLength;
}

DestinationName read(std::span<const uint8_t> stream) {
    if (!mayBeRequest(stream)) return DestinationName::none();
    std::string_view text(reinterpret_cast<const char*>(stream.data()), stream.size());
    if (text.size() > maxHeaderLength) text = text.substr(0, maxHeaderLength);
    const auto requestLine = lineAt(text, 0);
    if (!requestLine) {
        return stream.size() > maxHeaderLength ? DestinationName::none() : DestinationName::needMoreBytes();
    }
    // METHOD SP target SP HTTP/1.x
    const std::string_view line = requestLine->text;
    const size_t firstSpace = line.find(' ');
    const size_t lastSpace = line.rfind(' ');
    if (firstSpace == lastSpace || !line.substr(lastSpace + 1).starts_with("HTTP/1.")) {
        return DestinationName::none();
    }
    const std::string_view method = line.substr(0, firstSpace);
    const std::string_view target = line.substr(firstSpace + 1, lastSpace - firstSpace - 1);
    if (method == "CONNECT") return fromAuthority(target);
    const size_t scheme = target.find("://");
    if (scheme != std::string_view::npos && target.front() != '/') {
        std::string_view authority = target.substr(scheme + 3);
        const size_t end = authority.find_first_of("/?#");
        if (end != std::string_view::npos) authority = authority.substr(0, end);
        return fromAuthority(authority);
    }
    for (size_t at = requestLine->next;;) {
        const auto header = lineAt(text, at);
        if (!header) {
            return stream.size() > maxHeaderLength ? DestinationName::none()
                                                   : DestinationName::needMoreBytes();
        }
        if (header->text.empty()) return DestinationName::none();  // the end of the headers
        const size_t colon = header->text.find(':');
        if (colon != std::string_view::npos && equalsIgnoringCase(header->text.substr(0, colon), "host")) {
            return fromAuthority(trimmed(header->text.substr(colon + 1)));
        }
        at = header->next;
    }
}

}  // namespace vantry::HTTPRequestTarget
