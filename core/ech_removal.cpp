#include "core/ech_removal.hpp"

namespace vantry::ECHRemoval {
namespace {

constexpr size_t headerLength = 12;
constexpr size_t maxNameLength = 255;
constexpr uint16_t typeSVCB = 64;
constexpr uint16_t typeHTTPS = 65;
constexpr uint16_t echKey = 5;

// A stretch of the reply to leave out, and where the length of its record lies.
struct Cut {
    size_t begin = 0;
    size_t end = 0;
    size_t lengthAt = 0;
};

struct Walk {
    std::span<const uint8_t> message;
    std::vector<size_t> pointers;  // where each compression pointer lies
    std::vector<Cut> cuts;

    uint16_t u16(size_t at) const { return uint16_t((message[at] << 8) | message[at + 1]); }

    // Moves `at` past the name there (up to its first pointer), noting the pointer.
    bool skipName(size_t& at) {
        size_t length = 0;
        while (at < message.size()) {
            const uint8_t label = message[at];
            if (label == 0) {
                ++at;
                return true;
            }
            if ((label & 0xC0) == 0xC0) {
                if (at + 2 > message.size()) return false;
                pointers.push_back(at);
                at += 2;
                return true;
            }
            if (label > 63) return false;
            length += label + 1;
            if (length > maxNameLength) return false;
            at += 1 + label;
        }
        return false;
    }

    // The names inside the data of the record types whose names may be compressed.
    bool skipDataNames(uint16_t type, size_t at, size_t end) {
        switch (type) {
            case 2:   // NS
            case 5:   // CNAME
            case 12:  // PTR
            case 39:  // DNAME
                return skipName(at) && at <= end;
            case 15:  // MX
                at += 2;
                return skipName(at) && at <= end;
            case 6:  // SOA
                return skipName(at) && skipName(at) && at <= end;
            default:
                return true;
        }
    }

    // An HTTPS or SVCB record's data: priority, target name, then the parameters.
    bool findECH(size_t at, size_t end, size_t lengthAt) {
        at += 2;
        if (at > end || !skipName(at) || at > end) return false;
        while (at < end) {
            if (at + 4 > end) return false;
            const uint16_t key = u16(at);
            const size_t valueEnd = at + 4 + u16(at + 2);
            if (valueEnd > end) return false;
            if (key == echKey) cuts.push_back({at, valueEnd, lengthAt});
            at = valueEnd;
        }
        return true;
    }

    bool run() {
        if (message.size() < headerLength) return false;
        const size_t questions = u16(4);
        const size_t records = size_t(u16(6)) + u16(8) + u16(10);
        size_t at = headerLength;
        for (size_t i = 0; i < questions; ++i) {
            if (!skipName(at) || at + 4 > message.size()) return false;
            at += 4;
        }
        for (size_t i = 0; i < records; ++i) {
            if (!skipName(at) || at + 10 > message.size()) return false;
            const uint16_t type = u16(at);
            const size_t lengthAt = at + 8;
            const size_t begin = at + 10;
            const size_t end = begin + u16(lengthAt);
            if (end > message.size()) return false;
            const bool read = type == typeSVCB || type == typeHTTPS ? findECH(begin, end, lengthAt)
                                                                    : skipDataNames(type, begin, end);
            if (!read) return false;
            at = end;
        }
        return true;
    }

    // Where a byte of the reply lands once the cuts before it are left out.
    size_t moved(size_t offset) const {
        size_t removed = 0;
        for (const Cut& cut : cuts) {
            if (cut.end <= offset) removed += cut.end - cut.begin;
        }
        return offset - removed;
    }
};

}  // namespace

bool withoutECH(std::span<const uint8_t> reply, std::vector<uint8_t>& out) {
    Walk walk{reply, {}, {}};
    if (!walk.run() || walk.cuts.empty()) return false;
    out.clear();
    out.reserve(reply.size());
    size_t at = 0;
    for (const Cut& cut : walk.cuts) {
        out.insert(out.end(), reply.begin() + long(at), reply.begin() + long(cut.begin));
        at = cut.end;
    }
    out.insert(out.end(), reply.begin() + long(at), reply.end());
    for (const Cut& cut : walk.cuts) {
        const size_t lengthAt = walk.moved(cut.lengthAt);
        const uint16_t length = uint16_t(((out[lengthAt] << 8) | out[lengthAt + 1]) - (cut.end - cut.begin));
        out[lengthAt] = uint8_t(length >> 8);
        out[lengthAt + 1] = uint8_t(length);
    }
    for (const size_t pointer : walk.pointers) {
        const size_t at = walk.moved(pointer);
        const size_t target = walk.moved(walk.u16(pointer) & 0x3FFF);
        out[at] = uint8_t(0xC0 | (target >> 8));
        out[at + 1] = uint8_t(target);
    }
    return true;
}

}  // namespace vantry::ECHRemoval
