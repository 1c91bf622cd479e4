#pragma once

// What the opening bytes of a connection say about where it goes: a host name, no
// name (an address, or a protocol that names none), a name hidden by Encrypted
// Client Hello, or not yet enough bytes to tell. The readers of each protocol
// (TLS, QUIC, HTTP, SOCKS) answer with this value. Pure.

#include <optional>
#include <string>
#include <string_view>

namespace vantry {

struct DestinationName {
    enum class Kind { name, none, hidden, needMoreBytes };

    Kind kind = Kind::none;
    // For `name`: the host, lower-cased, without a trailing dot. For `hidden`: the
    // outer name the hello shows in clear (the ECH provider's public name), which
    // may be empty.
    std::string name;

    static DestinationName of(std::string host) { return {Kind::name, std::move(host)}; }
    static DestinationName none() { return {Kind::none, {}}; }
    static DestinationName hidden(std::string outerName) { return {Kind::hidden, std::move(outerName)}; }
    static DestinationName needMoreBytes() { return {Kind::needMoreBytes, {}}; }

    // The host itself, "none", "hidden (ECH)" or "need more bytes".
    std::string text() const;

    // A host as a client wrote it, made comparable with the blocked domains: ASCII
    // lower-cased, trailing dots removed. Absent when it is empty, longer than 253
    // characters, holds anything but letters, digits, "-", "_" and ".", or is an
    // address (a dotted quad, or anything with ":"; brackets are not host names).
    static std::optional<std::string> normalizedHost(std::string_view host);

    bool operator==(const DestinationName&) const = default;
};

}  // namespace vantry
