#include "core/dns_reply.hpp"

#include <algorithm>

#include "core/dns_message.hpp"

namespace vantry {
namespace {

constexpr size_t headerLength = 12;
constexpr size_t maxNameLength = 255;
constexpr uint16_t classIN = 1;
constexpr uint16_t hintV4 = 4;
constexpr uint16_t hintV6 = 6;

// A view of a message, not a copy, so the bytes must outlive it. u16 and u32 check no bounds: the
// caller must know from fits or a size test that the bytes are there.
class Reader {
  public:
    explicit Reader(std::span<const uint8_t> message) : _message(message) {}

    uint16_t u16(size_t at) const { return uint16_t((_message[at] << 8) | _message[at + 1]); }
    uint32_t u32(size_t at) const { return (uint32_t(u16(at)) << 16) | u16(at + 2); }
    // Compares count with what is left instead of adding it to at, so a huge count cannot wrap
    // round.
    bool fits(size_t at, size_t count) const {
        return at <= _message.size() && count <= _message.size() - at;
    }

    // Reads the name at `offset` into `name`; `offset` moves past the name as it
    // lies there (past the first pointer). Pointers must point backwards, which
    // also bounds the jumps.
    bool name(size_t& offset, std::string& name) const {
        name.clear();
        size_t at = offset;
        bool jumped = false;
        size_t length = 0;
        while (true) {
            if (!fits(at, 1)) return false;
            const uint8_t label = _message[at];
            if (label == 0) {
                // After a jump, offset already stands past the first pointer, and at lies
                // somewhere else in the message.
                if (!jumped) offset = at + 1;
                return true;
            }
            if ((label & 0xC0) == 0xC0) {
                if (!fits(at, 2)) return false;
                const size_t pointer = u16(at) & 0x3FFF;
                // Pointers that follow each other directly move strictly towards the start. A loop
                // through labels, such as a label at 12 with a pointer back to 12 behind it, adds
                // to length on each round and ends at the limit below.
                if (pointer >= at) return false;
                if (!jumped) offset = at + 2;
                jumped = true;
                at = pointer;
                continue;
            }
            if (label > 63 || !fits(at + 1, label)) return false;
            length += label + 1;
            if (length > maxNameLength) return false;
            if (!name.empty()) name += '.';
            for (size_t i = 0; i < label; ++i) {
                const uint8_t byte = _message[at + 1 + i];
                name += char(byte >= 'A' && byte <= 'Z' ? byte + ('a' - 'A') : byte);
            }
            at += 1 + label;
        }
    }

    // Moves `offset` past the name there without reading it; false when it runs out.
    bool skipName(size_t& offset) const {
        while (fits(offset, 1)) {
            const uint8_t label = _message[offset];
            if (label == 0) {
                offset += 1;
                return true;
            }
            // A pointer ends the name where it lies; its target is not looked at here.
            if ((label & 0xC0) == 0xC0) {
                offset += 2;
                return fits(offset, 0);
            }
            if (label > 63) return false;
            offset += 1 + label;
        }
        return false;
    }

  private:
    std::span<const uint8_t> _message;
};

// The ipv4hint and ipv6hint of an HTTPS or SVCB record's parameters.
void readHints(std::span<const uint8_t> data, size_t targetEnd, std::vector<IPAddress>& hints) {
    size_t at = targetEnd;
    while (at + 4 <= data.size()) {
        const uint16_t key = uint16_t((data[at] << 8) | data[at + 1]);
        const size_t length = size_t((data[at + 2] << 8) | data[at + 3]);
        at += 4;
        if (length > data.size() - at) return;
        const size_t width = key == hintV4 ? 4 : key == hintV6 ? 16 : 0;
        // A hint is a run of whole addresses: 8 bytes under hintV4 give two. Other keys get width
        // 0 and are stepped over, as is a length that is no multiple of the width.
        if (width != 0 && length % width == 0) {
            for (size_t i = at; i < at + length; i += width) {
                hints.push_back(width == 4
                                    ? IPAddress::v4(std::span<const uint8_t, 4>(data.data() + i, 4))
                                    : IPAddress::v6(std::span<const uint8_t, 16>(data.data() + i, 16)));
            }
        }
        at += length;
    }
}

}  // namespace

std::optional<DNSReply> DNSReply::read(std::span<const uint8_t> message) {
    const Reader reader(message);
    if (message.size() < headerLength || (message[2] & 0x80) == 0) return std::nullopt;
    const uint16_t questions = reader.u16(4);
    const uint16_t answers = reader.u16(6);
    if (questions == 0) return std::nullopt;

    DNSReply reply;
    reply.rcode = message[3] & 0x0F;
    size_t offset = headerLength;
    std::string scratch;
    // All questions are walked, because the answers begin after the last one, but only the first
    // is kept.
    for (uint16_t i = 0; i < questions; ++i) {
        if (!reader.name(offset, i == 0 ? reply.questionName : scratch) || !reader.fits(offset, 4)) {
            return std::nullopt;
        }
        if (i == 0) reply.questionType = reader.u16(offset);
        offset += 4;
    }
    for (uint16_t i = 0; i < answers; ++i) {
        DNSRecord record;
        if (!reader.name(offset, record.owner) || !reader.fits(offset, 10)) return std::nullopt;
        record.type = reader.u16(offset);
        const uint16_t klass = reader.u16(offset + 2);
        record.ttl = reader.u32(offset + 4);
        const size_t length = reader.u16(offset + 8);
        offset += 10;
        if (!reader.fits(offset, length)) return std::nullopt;
        const std::span<const uint8_t> data = message.subspan(offset, length);
        // An address needs class IN and the exact length; otherwise the record is kept without
        // one.
        if (klass == classIN && record.type == DNSMessage::RecordType::a && length == 4) {
            record.address = IPAddress::v4(std::span<const uint8_t, 4>(data.data(), 4));
        } else if (klass == classIN && record.type == DNSMessage::RecordType::aaaa && length == 16) {
            record.address = IPAddress::v6(std::span<const uint8_t, 16>(data.data(), 16));
        } else if (record.type == DNSMessage::RecordType::cname) {
            // Read through the whole message, not just the record's data, because the target may
            // point back to an earlier name. at is a copy, so offset stays at the start of the
            // data, within which the target must end.
            size_t at = offset;
            if (!reader.name(at, record.target) || at > offset + length) return std::nullopt;
        } else if ((record.type == DNSMessage::RecordType::https ||
                    record.type == DNSMessage::RecordType::svcb) &&
                   length >= 2) {
            // The target name follows the priority, uncompressed; the parameters follow it.
            const Reader inside(data);
            size_t at = 2;
            // A target that cannot be read costs the record its hints, but does not make the whole
            // reply absent as a bad CNAME does.
            if (inside.name(at, record.target)) readHints(data, at, record.hints);
        }
        offset += length;
        reply.answers.push_back(std::move(record));
    }
    return reply;
}

bool DNSReply::mayNameOthers(std::span<const uint8_t> message) {
    const Reader reader(message);
    if (message.size() < headerLength) return true;
    const uint16_t questions = reader.u16(4);
    const uint16_t answers = reader.u16(6);
    size_t at = headerLength;
    for (uint16_t i = 0; i < questions; ++i) {
        if (!reader.skipName(at) || !reader.fits(at, 4)) return true;
        at += 4;
    }
    for (uint16_t i = 0; i < answers; ++i) {
        const size_t owner = at;
        if (!reader.skipName(at) || !reader.fits(at, 10)) return true;
        const uint16_t type = reader.u16(at);
        if (type == DNSMessage::RecordType::cname || type == DNSMessage::RecordType::https ||
            type == DNSMessage::RecordType::svcb)
            return true;
        // Only the two bytes C0 0C count as the question's name; an owner spelled out in full
        // gives true even when it is the same name.
        if (at - owner != 2 || reader.u16(owner) != uint16_t(0xC000 | headerLength)) return true;
        // With the single question a.com, the first owner is at 23 and its type at 25, so 4 bytes
        // of address put the next record at 25 + 10 + 4 = 39. If the length leads past the end,
        // skipName fails for the next record.
        at += 10 + reader.u16(at + 8);
    }
    return false;
}

std::vector<std::string> DNSReply::chain() const {
    std::vector<std::string> names{questionName};
    bool extended = true;
    // Each round searches the answers from the start for a CNAME owned by the last name, so their
    // order does not matter. Given a.com to b.net and b.net to c.org, two rounds add a name and
    // the third stops. The question's name counts towards maxChain.
    while (extended && names.size() < maxChain) {
        extended = false;
        for (const DNSRecord& record : answers) {
            if (record.type != DNSMessage::RecordType::cname || record.owner != names.back()) continue;
            // A target already on the chain would loop, so the walk ends here with extended still
            // false.
            if (std::find(names.begin(), names.end(), record.target) != names.end()) break;
            names.push_back(record.target);
            extended = true;
            break;
        }
    }
    return names;
}

std::vector<DNSReply::Answered> DNSReply::addresses() const {
    const std::vector<std::string> names = chain();
    std::vector<Answered> found;
    // A repeated address keeps its first place and takes the longer TTL: 60 and then 300 leave one
    // entry with 300.
    const auto add = [&](const IPAddress& address, uint32_t ttl) {
        for (Answered& known : found) {
            if (known.address == address) {
                known.ttl = std::max(known.ttl, ttl);
                return;
            }
        }
        found.push_back({address, ttl});
    };
    for (const DNSRecord& record : answers) {
        if (std::find(names.begin(), names.end(), record.owner) == names.end()) continue;
        if (record.address) add(*record.address, record.ttl);
        for (const IPAddress& hint : record.hints) add(hint, record.ttl);
    }
    return found;
}

std::optional<std::string_view> DNSReply::leadsInto(const DomainIndex& domains) const {
    if (domains.empty()) return std::nullopt;
    for (const DNSRecord& record : answers) {
        if (const auto domain = domains.covering(record.owner)) return domain;
        if (record.target.empty()) continue;
        if (const auto domain = domains.covering(record.target)) return domain;
    }
    return std::nullopt;
}

}  // namespace vantry
