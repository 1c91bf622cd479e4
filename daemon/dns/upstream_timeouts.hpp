#pragma once

// How long an attempt waits for its upstream. The full upstream timeout is for upstreams and
// domains that answer. A domain whose lookups go unanswered (its servers drop packets) waits half
// as long after each timeout in a row, down to an eighth, so that a flood of names under it holds
// little while the others are answered as before; an upstream that answered nothing since an
// attempt that timed out is given an eighth, so that the next upstream is asked soon. An answer
// restores the full timeout for its domain and its upstream, and so does a quiet spell without
// timeouts. Every forwarding thread shares the state, a fixed table of atomic words taken without
// a lock or an allocation; two domains that fall on the same entry share it.

#include <sys/socket.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace vantry {

class UpstreamTimeouts {
  public:
    using Monotonic = std::chrono::steady_clock;
    // Timeouts of the full upstream timeout halved 0 to 3 times.
    static constexpr size_t levelCount = 4;
    // A domain's or an upstream's timeouts are forgotten after this long without another.
    static constexpr std::chrono::seconds memory{30};

    // The full timeout is `full`; entries are placed by a hash keyed with `seed`.
    UpstreamTimeouts(Monotonic::duration full, uint64_t seed);

    Monotonic::duration duration(size_t level) const { return _full / (1 << level); }

    // The level of an attempt for a name of `zone` (see `queryZone`) to `server`, at `now`.
    size_t levelFor(uint64_t zone, const sockaddr_storage& server, Monotonic::time_point now) const;
    // An acceptable answer came.
    void answered(uint64_t zone, const sockaddr_storage& server, Monotonic::time_point now);
    // An attempt sent at `sentAt`, of `level`, went unanswered until `now`.
    void timedOut(uint64_t zone, const sockaddr_storage& server, size_t level, Monotonic::time_point sentAt,
                  Monotonic::time_point now);

  private:
    static constexpr size_t zoneEntries = 16384;
    static constexpr size_t serverEntries = 64;
    struct ServerEntry {
        std::atomic<int64_t> lastAnswer{0};   // milliseconds on the monotonic clock; 0: never
        std::atomic<int64_t> silentSince{0};  // 0: not silent
    };

    size_t zoneIndex(uint64_t zone) const;
    size_t serverIndex(const sockaddr_storage& server) const;

    const Monotonic::duration _full;
    const uint64_t _seed;
    // A domain's level in the low byte, above it the millisecond of its last timeout; 0: none.
    std::unique_ptr<std::array<std::atomic<uint64_t>, zoneEntries>> _zones;
    std::unique_ptr<std::array<ServerEntry, serverEntries>> _servers;
};

}  // namespace vantry
