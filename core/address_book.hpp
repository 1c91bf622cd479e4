#pragma once

// The addresses the forwarder saw answered for names of the configured site lists,
// each with when it was answered and its TTL: what to cut when a name becomes
// blocked. Bounded: past `capacity` entries the one answered longest ago goes
// first. Pure; the moment is always passed in.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <list>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/domain_index.hpp"
#include "core/ip_address.hpp"
#include "core/moment.hpp"

namespace vantry {

// One address answered for one name.
struct LearnedAddress {
    std::string name;  // the name asked, lower-cased, no trailing dot
    IPAddress address;
    Moment at;
    uint32_t ttl = 0;
    bool operator==(const LearnedAddress&) const = default;
};

class AddressBook {
  public:
    // Enough for 10,000 sites with a few names and addresses each.
    static constexpr size_t defaultCapacity = 65536;
    // How long an answer is worth cutting after it was given, unless its TTL is
    // longer: a connection opened from it can live for hours, while an address
    // kept longer may well serve someone else by then.
    static constexpr std::chrono::hours retention{6};

    explicit AddressBook(size_t capacity = defaultCapacity) : _capacity(capacity) {}

    // Records the answer, or renews the same name and address answered before.
    void learn(const LearnedAddress& learned);
    size_t size() const { return _entries.size(); }

    // What the cut must change when the blocked names go from `was` to `now`: the
    // addresses learned for a name that became blocked, and the addresses of
    // `cutting` that no blocked name accounts for any more. An address also
    // answered for a name that is not blocked is never cut. Only answers still
    // within their life (`retention`, or a longer TTL) count.
    struct CutChange {
        std::vector<IPAddress> cut;
        std::vector<IPAddress> release;
        bool operator==(const CutChange&) const = default;
    };
    CutChange change(const DomainIndex& was, const DomainIndex& now, const std::vector<IPAddress>& cutting,
                     Moment at) const;
    // What allow-list focus cuts when it starts: the live addresses answered only for names
    // that no name of `allowed` covers (an address an allowed name shares is spared), sorted.
    std::vector<IPAddress> outside(const DomainIndex& allowed, Moment at) const;

  private:
    struct Entry {
        LearnedAddress learned;
        bool liveAt(Moment at) const;
    };
    struct Key {
        std::string_view name;  // points into the entry
        IPAddress address;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        size_t operator()(const Key& key) const noexcept;
    };

    size_t _capacity;
    std::list<Entry> _entries;  // oldest answer first
    std::unordered_map<Key, std::list<Entry>::iterator, KeyHash> _byKey;
};

}  // namespace vantry
