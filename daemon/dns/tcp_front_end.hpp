#pragma once

// The forwarder's TCP side: one thread accepts connections, and each client is
// served on a worker of its own, one framed query at a time, within the
// connection rules (query count, lifetime, silence).

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <thread>
#include <vector>

#include "core/unique_fd.hpp"
#include "daemon/dns/worker_pool.hpp"

namespace vantry {

class TCPFrontEnd {
  public:
    static constexpr size_t slotCount = 16;
    static constexpr double connectionLifetime = 10.0;
    static constexpr size_t maxQueriesPerConnection = 32;
    static constexpr double clientTimeout = 2.0;

    // The reply to one query; may block while upstreams are asked.
    using Respond = std::function<std::vector<uint8_t>(std::span<const uint8_t>)>;

    explicit TCPFrontEnd(Respond respond);
    ~TCPFrontEnd() { stop(); }
    TCPFrontEnd(const TCPFrontEnd&) = delete;
    TCPFrontEnd& operator=(const TCPFrontEnd&) = delete;

    // Serves the listening socket: starts the accept loop.
    void start(UniqueFd listener);
    // Ends the accept loop, waits for the clients being served and closes the socket.
    void stop();

  private:
    void acceptLoop();
    void serve(int connection);

    const Respond _respond;
    UniqueFd _listener;
    std::atomic<bool> _stopping{false};
    std::thread _acceptThread;
    CountingSemaphore _slots{slotCount};

    // Declared last: destroyed first, so no client outlives what it uses.
    WorkerPool _clients{"vantry.dns.workers", slotCount};
};

}  // namespace vantry
