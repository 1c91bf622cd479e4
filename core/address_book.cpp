#include "core/address_book.hpp"

#include <algorithm>
#include <unordered_map>

namespace vantry {

bool AddressBook::Entry::liveAt(Moment at) const {
    const auto life = std::max<std::chrono::microseconds>(retention, std::chrono::seconds(learned.ttl));
    return at < learned.at + life;
}

size_t AddressBook::KeyHash::operator()(const Key& key) const noexcept {
    return std::hash<std::string_view>{}(key.name) ^ (IPAddressHash{}(key.address) << 1);
}

void AddressBook::learn(const LearnedAddress& learned) {
    if (_capacity == 0) return;
    if (const auto found = _byKey.find(Key{learned.name, learned.address}); found != _byKey.end()) {
        // The name in the key points into the entry, which moves without being copied.
        found->second->learned.at = learned.at;
        found->second->learned.ttl = learned.ttl;
        _entries.splice(_entries.end(), _entries, found->second);
        return;
    }
    if (_entries.size() >= _capacity) {
        const Entry& oldest = _entries.front();
        _byKey.erase(Key{oldest.learned.name, oldest.learned.address});
        _entries.pop_front();
    }
    _entries.push_back(Entry{learned});
    const auto placed = std::prev(_entries.end());
    _byKey.emplace(Key{placed->learned.name, placed->learned.address}, placed);
}

AddressBook::CutChange AddressBook::change(const DomainIndex& was, const DomainIndex& now,
                                           const std::vector<IPAddress>& cutting, Moment at) const {
    struct Seen {
        bool newlyBlocked = false;
        bool blocked = false;
        bool unblocked = false;
    };
    std::unordered_map<IPAddress, Seen, IPAddressHash> seen;
    for (const Entry& entry : _entries) {
        if (!entry.liveAt(at)) continue;
        Seen& address = seen[entry.learned.address];
        if (now.covering(entry.learned.name)) {
            address.blocked = true;
            if (!was.covering(entry.learned.name)) address.newlyBlocked = true;
        } else {
            address.unblocked = true;
        }
    }
    CutChange result;
    for (const auto& [address, flags] : seen) {
        if (flags.newlyBlocked && !flags.unblocked) result.cut.push_back(address);
    }
    for (const IPAddress& address : cutting) {
        const auto found = seen.find(address);
        if (found == seen.end() || !found->second.blocked || found->second.unblocked) {
            result.release.push_back(address);
        }
    }
    std::sort(result.cut.begin(), result.cut.end());
    std::sort(result.release.begin(), result.release.end());
    return result;
}

std::vector<IPAddress> AddressBook::outside(const DomainIndex& allowed, Moment at) const {
    std::unordered_map<IPAddress, bool, IPAddressHash> spared;  // address → an allowed name has it
    for (const Entry& entry : _entries) {
        if (!entry.liveAt(at)) continue;
        bool& allowedHere = spared[entry.learned.address];
        if (allowed.covering(entry.learned.name)) allowedHere = true;
    }
    std::vector<IPAddress> result;
    for (const auto& [address, allowedHere] : spared) {
        if (!allowedHere) result.push_back(address);
    }
    std::sort(result.begin(), result.end());
    return result;
}

}  // namespace vantry
