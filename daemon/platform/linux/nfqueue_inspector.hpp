#pragma once

// The connection inspector on Linux: our nftables table queues the opening packets
// of new outgoing flows (NftablesFilter::queueOpenings) to libnetfilter_queue, a
// thread of ours reads their names (core's FlowOpenings, QUIC's cipher from
// libcrypto) and answers each packet: a packet of a flow still opening passes at
// once, and the packet that completes the opening carries the verdict back into the
// table, which marks the flow so that none of its later packets is queued. The
// queue rule has `bypass` and the queue fails open: with the daemon gone or behind,
// packets pass. libnetfilter_queue and libcrypto are loaded only while inspecting.

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

#include "core/unique_fd.hpp"
#include "daemon/platform/connection_inspector.hpp"
#include "daemon/platform/linux/nftables_filter.hpp"

namespace vantry {

class NfqueueInspector final : public ConnectionInspector {
  public:
    static constexpr uint16_t defaultQueue = 30326;

    explicit NfqueueInspector(NftablesFilter& filter, uint16_t queue = defaultQueue);
    ~NfqueueInspector() override;
    NfqueueInspector(const NfqueueInspector&) = delete;
    NfqueueInspector& operator=(const NfqueueInspector&) = delete;

    Outcome start(Judge judge) override;
    void stop() override;
    bool inspecting() const override { return _thread.joinable(); }

  private:
    struct Session;  // the libraries and the queue, for one run
    void serve();

    NftablesFilter& _filter;
    uint16_t _queue;
    std::unique_ptr<Session> _session;
    std::mutex _judgeLock;
    std::shared_ptr<const Judge> _judge;
    UniqueFd _wake;
    std::thread _thread;
};

}  // namespace vantry
