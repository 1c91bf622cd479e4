/*
 * Reduces a URL to its bare host and tests host names against the blocked set. isBlocked chains
 * the two steps: host() parses the URL, then matches() looks the name up. matchingDomain and
 * matches both go through withLowercasedHost, which hands coveringDomain a lower-case name; they
 * differ in answering with a copy of the domain or with a plain yes or no.
 */
#include "core/blocked_url.hpp"

#include <array>

#include "core/unicode_text.hpp"

namespace vantry::BlockedURL {

namespace {

// Calls `body` with the lower-cased host: in place when it is lower-case ASCII
// already, from a stack copy for a short ASCII host, from a fresh string only for
// the rare non-ASCII or overlong one (which needs full Unicode lower-casing).
template <typename Body>
auto withLowercasedHost(std::string_view host, Body body) {
    bool ascii = true;
    bool upper = false;
    for (char c : host) {
        if (static_cast<unsigned char>(c) >= 0x80) ascii = false;
        if (c >= 'A' && c <= 'Z') upper = true;
    }
    if (ascii && !upper) return body(host);
    std::array<char, 256> buffer;
    if (ascii && host.size() <= buffer.size()) {
        for (size_t i = 0; i < host.size(); ++i) {
            const char c = host[i];
            buffer[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        }
        // The view points into this stack frame, so `body` must not return it or anything
        // referring to it.
        return body(std::string_view(buffer.data(), host.size()));
    }
    const std::string lower = lowercased(host);
    return body(std::string_view(lower));
}

}  // namespace

std::optional<std::string> host(std::string_view url) {
    const std::string_view text = trimmingWhitespaceAndNewlines(url);
    const size_t separator = text.find("://");
    if (separator == std::string_view::npos) return std::nullopt;
    const std::string scheme = lowercased(text.substr(0, separator));
    if (scheme != "http" && scheme != "https") return std::nullopt;

    std::string_view authority = text.substr(separator + 3);
    if (const size_t cut = authority.find_first_of("/?#"); cut != std::string_view::npos) {
        authority = authority.substr(0, cut);
    }
    if (const size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);

    std::string_view name;
    // An IPv6 address has colons of its own, so the brackets, not the last colon, mark its end:
    // "[::1]:8080" gives "::1".
    if (authority.starts_with('[')) {
        const size_t close = authority.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        name = authority.substr(1, close - 1);
    } else if (const size_t colon = authority.rfind(':'); colon != std::string_view::npos) {
        name = authority.substr(0, colon);
    } else {
        name = authority;
    }

    std::string lower = lowercased(name);
    while (!lower.empty() && lower.back() == '.') lower.pop_back();
    if (lower.empty()) return std::nullopt;
    return lower;
}

std::optional<std::string> matchingDomain(std::string_view host, const DomainSet& domains) {
    return withLowercasedHost(host, [&](std::string_view lower) -> std::optional<std::string> {
        if (const std::string* domain = coveringDomain(domains, lower)) return *domain;
        return std::nullopt;
    });
}

bool matches(std::string_view host, const DomainSet& domains) {
    return withLowercasedHost(
        host, [&](std::string_view lower) { return coveringDomain(domains, lower) != nullptr; });
}

bool isBlocked(std::string_view url, const DomainSet& domains) {
    const std::optional<std::string> name = host(url);
    return name && matches(*name, domains);
}

}  // namespace vantry::BlockedURL
