#pragma once

// How many forwarded queries may wait for upstreams at once, and how they are shared. Beyond the
// bound in all, each source (a UDP client's address and port, a TCP client's owner) and each
// domain (see `queryZone`) may hold at most a share of it, and its last quarter is kept for sources
// that hold only a few: a client flooding names that never get an answer, from one port or many,
// cannot take the room every other client's lookups need. The counters are fixed tables of atomic
// words indexed by a keyed hash, taken without a lock or an allocation; two keys that fall on the
// same entry share it.

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>

namespace vantry {

class InFlightQuota {
  public:
    // The share of a source or a domain: this part of the whole.
    static constexpr size_t shareDivisor = 8;
    // A source holding at most this many may take the kept last quarter.
    static constexpr size_t lightLoad = 8;

    // Room for `total` queries at once; entries are placed by a hash keyed with `seed`.
    InFlightQuota(size_t total, uint64_t seed);
    InFlightQuota(const InFlightQuota&) = delete;
    InFlightQuota& operator=(const InFlightQuota&) = delete;

    size_t total() const { return _total.load(std::memory_order_relaxed); }
    size_t share() const { return std::max<size_t>(total() / shareDivisor, 1); }
    // Sets the bound in all; only while nothing is held.
    void setTotal(size_t total) { _total.store(total, std::memory_order_relaxed); }
    size_t inFlight() const { return _inFlight.load(std::memory_order_relaxed); }

    // One query's part of the quota, given back when it goes; empty when none was taken.
    class Hold {
      public:
        Hold() = default;
        Hold(Hold&& other) noexcept
            : _quota(std::exchange(other._quota, nullptr)), _source(other._source), _zone(other._zone) {}
        Hold& operator=(Hold&& other) noexcept {
            if (this != &other) {
                release();
                _quota = std::exchange(other._quota, nullptr);
                _source = other._source;
                _zone = other._zone;
            }
            return *this;
        }
        ~Hold() { release(); }
        explicit operator bool() const { return _quota != nullptr; }
        void release();

      private:
        friend class InFlightQuota;
        Hold(InFlightQuota* quota, size_t source, size_t zone)
            : _quota(quota), _source(source), _zone(zone) {}
        InFlightQuota* _quota = nullptr;
        size_t _source = 0;
        size_t _zone = 0;
    };

    // A place for one more query of `source` (any 64-bit key of the client) for a name of `zone`,
    // or an empty hold when the source, the domain or the whole is at its bound.
    Hold take(uint64_t source, uint64_t zone);

  private:
    static constexpr size_t entries = 16384;
    using Table = std::array<std::atomic<uint32_t>, entries>;

    size_t index(uint64_t key, uint64_t salt) const;
    void give(size_t source, size_t zone);

    std::atomic<size_t> _total;
    const uint64_t _seed;
    std::atomic<size_t> _inFlight{0};
    std::unique_ptr<Table> _sources;
    std::unique_ptr<Table> _zones;
};

}  // namespace vantry
