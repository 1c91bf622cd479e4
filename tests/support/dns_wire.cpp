#include "support/dns_wire.hpp"

namespace vantry::testing {

std::vector<uint8_t> encodedName(const std::string& name) {
    std::vector<uint8_t> out;
    size_t start = 0;
    while (start < name.size()) {
        size_t dot = name.find('.', start);
        if (dot == std::string::npos) dot = name.size();
        // Each label is preceded by its length: "a.bc" becomes 1, 'a', 2, 'b', 'c', 0.
        out.push_back(uint8_t(dot - start));
        out.insert(out.end(), name.begin() + long(start), name.begin() + long(dot));
        start = dot + 1;
    }
    out.push_back(0);
    return out;
}

std::vector<uint8_t> dnsQuery(const std::string& name, uint16_t type, uint16_t id) {
    // The header: id, flags with recursion desired, one question, and zero for the other three
    // counts.
    std::vector<uint8_t> out = {
        uint8_t(id >> 8), uint8_t(id & 0xFF), 0x01, 0x00, 0x00, 0x01, 0, 0, 0, 0, 0, 0};
    const std::vector<uint8_t> wireName = encodedName(name);
    out.insert(out.end(), wireName.begin(), wireName.end());
    out.insert(out.end(), {uint8_t(type >> 8), uint8_t(type & 0xFF), 0x00, 0x01});
    return out;
}

std::vector<uint8_t> serviceData(const std::vector<std::pair<uint16_t, std::vector<uint8_t>>>& parameters,
                                 const std::string& target) {
    std::vector<uint8_t> data{0, 1};
    const std::vector<uint8_t> name = encodedName(target);
    data.insert(data.end(), name.begin(), name.end());
    for (const auto& [key, value] : parameters) {
        data.insert(data.end(),
                    {uint8_t(key >> 8), uint8_t(key), uint8_t(value.size() >> 8), uint8_t(value.size())});
        data.insert(data.end(), value.begin(), value.end());
    }
    return data;
}

std::vector<uint8_t> dnsReply(const std::string& name, uint16_t type,
                              const std::vector<WireRecord>& answers) {
    std::vector<uint8_t> out = dnsQuery(name, type);
    // These flags mark a response with recursion desired and available and response code 0.
    out[2] = 0x81;
    out[3] = 0x80;
    out[6] = uint8_t(answers.size() >> 8);
    out[7] = uint8_t(answers.size() & 0xFF);
    for (const WireRecord& record : answers) {
        // Explicit owner bytes go out untouched, so a test can supply compressed or malformed
        // names.
        const std::vector<uint8_t> owner =
            record.ownerBytes.empty() ? encodedName(record.owner) : record.ownerBytes;
        out.insert(out.end(), owner.begin(), owner.end());
        out.insert(out.end(),
                   {uint8_t(record.type >> 8), uint8_t(record.type & 0xFF), uint8_t(record.klass >> 8),
                    uint8_t(record.klass & 0xFF), uint8_t(record.ttl >> 24), uint8_t(record.ttl >> 16),
                    uint8_t(record.ttl >> 8), uint8_t(record.ttl), uint8_t(record.data.size() >> 8),
                    uint8_t(record.data.size() & 0xFF)});
        out.insert(out.end(), record.data.begin(), record.data.end());
    }
    return out;
}

// The message must hold at least four bytes here and eight in answerCount(); neither checks.
int rcodeOf(const std::vector<uint8_t>& message) { return message[3] & 0x0F; }
int answerCount(const std::vector<uint8_t>& message) { return (message[6] << 8) | message[7]; }

}  // namespace vantry::testing
