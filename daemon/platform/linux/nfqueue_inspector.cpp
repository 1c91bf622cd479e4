#include "daemon/platform/linux/nfqueue_inspector.hpp"

#include <arpa/inet.h>
#include <dlfcn.h>
#include <libnetfilter_queue/libnetfilter_queue.h>
#include <linux/netfilter.h>
#include <linux/netfilter/nfnetlink_queue.h>
#include <linux/netlink.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "core/flow_openings.hpp"
#include "core/ip_packet.hpp"
#include "daemon/platform/linux/libcrypto_cipher.hpp"
#include "daemon/platform/linux/systemd_library.hpp"

namespace vantry {

static_assert((PacketFilter::exemptMark & (NftablesFilter::acceptedMark | NftablesFilter::refusedMark)) == 0);

struct NfqueueInspector::Session {
    void* handle = nullptr;
    decltype(&::nfq_open) open = nullptr;
    decltype(&::nfq_close) close = nullptr;
    decltype(&::nfq_create_queue) createQueue = nullptr;
    decltype(&::nfq_destroy_queue) destroyQueue = nullptr;
    decltype(&::nfq_set_mode) setMode = nullptr;
    decltype(&::nfq_set_queue_maxlen) setMaxLength = nullptr;
    decltype(&::nfq_set_queue_flags) setFlags = nullptr;
    decltype(&::nfq_fd) descriptor = nullptr;
    decltype(&::nfq_handle_packet) handlePacket = nullptr;
    decltype(&::nfq_get_msg_packet_hdr) packetHeader = nullptr;
    decltype(&::nfq_get_payload) payload = nullptr;
    decltype(&::nfq_get_nfmark) mark = nullptr;
    decltype(&::nfq_set_verdict2) verdict = nullptr;
    nfq_handle* queueHandle = nullptr;
    nfq_q_handle* queue = nullptr;

    LibcryptoCipher cipher;
    FlowOpenings flows{cipher};
    NfqueueInspector* owner = nullptr;

    std::string load() {
        handle = ::dlopen("libnetfilter_queue.so.1", RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) return "libnetfilter_queue.so.1 cannot be loaded";
        const bool bound =
            bindSymbol(handle, "nfq_open", open) && bindSymbol(handle, "nfq_close", close) &&
            bindSymbol(handle, "nfq_create_queue", createQueue) &&
            bindSymbol(handle, "nfq_destroy_queue", destroyQueue) &&
            bindSymbol(handle, "nfq_set_mode", setMode) &&
            bindSymbol(handle, "nfq_set_queue_maxlen", setMaxLength) &&
            bindSymbol(handle, "nfq_set_queue_flags", setFlags) && bindSymbol(handle, "nfq_fd", descriptor) &&
            bindSymbol(handle, "nfq_handle_packet", handlePacket) &&
            bindSymbol(handle, "nfq_get_msg_packet_hdr", packetHeader) &&
            bindSymbol(handle, "nfq_get_payload", payload) && bindSymbol(handle, "nfq_get_nfmark", mark) &&
            bindSymbol(handle, "nfq_set_verdict2", verdict);
        if (!bound) return "libnetfilter_queue cannot be used";
        return {};
    }

    std::string bind(uint16_t number) {
        queueHandle = open();
        if (queueHandle == nullptr)
            return std::string("cannot open the netfilter queue: ") + std::strerror(errno);
        queue = createQueue(queueHandle, number, &Session::onPacket, this);
        if (queue == nullptr) {
            return "cannot bind netfilter queue " + std::to_string(number) + ": " + std::strerror(errno);
        }
        // The opening packets whole (a full-sized segment or datagram); a queue of
        // several thousand; and past that, packets pass rather than wait.
        constexpr uint32_t copyLength = 0xffff;
        constexpr uint32_t queueLength = 4096;
        if (setMode(queue, NFQNL_COPY_PACKET, copyLength) < 0 || setMaxLength(queue, queueLength) < 0 ||
            setFlags(queue, NFQA_CFG_F_FAIL_OPEN, NFQA_CFG_F_FAIL_OPEN) < 0) {
            return std::string("cannot set up the netfilter queue: ") + std::strerror(errno);
        }
        // A burst the socket cannot hold is no error: those packets are asked for again.
        const int on = 1;
        ::setsockopt(descriptor(queueHandle), SOL_NETLINK, NETLINK_NO_ENOBUFS, &on, sizeof on);
        return {};
    }

    ~Session() {
        if (queue != nullptr) destroyQueue(queue);
        if (queueHandle != nullptr) close(queueHandle);
        if (handle != nullptr) ::dlclose(handle);
    }

    static int onPacket(nfq_q_handle* queue, nfgenmsg*, nfq_data* data, void* context) {
        auto& session = *static_cast<Session*>(context);
        const nfqnl_msg_packet_hdr* header = session.packetHeader(data);
        if (header == nullptr) return 0;
        const uint32_t id = ntohl(header->packet_id);
        unsigned char* bytes = nullptr;
        const int length = session.payload(data, &bytes);
        const std::optional<IPPacket> packet =
            length > 0 ? IPPacket::read({bytes, size_t(length)}) : std::optional<IPPacket>();
        if (!packet) return session.verdict(queue, id, NF_ACCEPT, session.mark(data), 0, nullptr);
        const DestinationName name = session.flows.add(*packet);
        if (name.kind == DestinationName::Kind::needMoreBytes) {
            return session.verdict(queue, id, NF_ACCEPT, session.mark(data), 0, nullptr);
        }
        std::shared_ptr<const Judge> judge;
        {
            std::lock_guard guard(session.owner->_judgeLock);
            judge = session.owner->_judge;
        }
        const Flow flow{packet->protocol == IPPacket::Protocol::udp, packet->destination,
                        packet->destinationPort};
        const bool accepted = !judge || (*judge)(flow, name) == Verdict::accept;
        // Back through the table, which turns the bit into the flow's mark.
        const uint32_t mark =
            session.mark(data) | (accepted ? NftablesFilter::acceptedMark : NftablesFilter::refusedMark);
        return session.verdict(queue, id, NF_REPEAT, mark, 0, nullptr);
    }
};

NfqueueInspector::NfqueueInspector(NftablesFilter& filter, uint16_t queue) : _filter(filter), _queue(queue) {}

NfqueueInspector::~NfqueueInspector() { stop(); }

ConnectionInspector::Outcome NfqueueInspector::start(Judge judge) {
    {
        std::lock_guard guard(_judgeLock);
        _judge = std::make_shared<const Judge>(std::move(judge));
    }
    if (inspecting()) return {};
    auto session = std::make_unique<Session>();
    session->owner = this;
    std::string error = session->load();
    if (error.empty() && !session->cipher.available()) error = "libcrypto.so.3 cannot be loaded";
    if (error.empty()) error = session->bind(_queue);
    if (!error.empty()) return {false, error};
    _wake.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!_wake.valid()) return {false, std::string("cannot make an eventfd: ") + std::strerror(errno)};
    // The queue is read before anything is sent to it.
    _session = std::move(session);
    _thread = std::thread([this] { serve(); });
    const PacketFilter::Outcome queued = _filter.queueOpenings(_queue);
    if (!queued.ok) {
        stop();
        return {false, queued.error};
    }
    return {};
}

void NfqueueInspector::stop() {
    if (!inspecting()) return;
    // Nothing more is queued; what was is answered before the queue goes.
    _filter.queueOpenings(std::nullopt);
    const uint64_t one = 1;
    if (::write(_wake.get(), &one, sizeof one) < 0) {
        // An eventfd's counter cannot overflow from one write: the thread is woken.
    }
    _thread.join();
    _session.reset();
    _wake.reset();
}

void NfqueueInspector::serve() {
    Session& session = *_session;
    const int queueFd = session.descriptor(session.queueHandle);
    std::vector<char> buffer(0x10000 + 4096);
    pollfd descriptors[2] = {{queueFd, POLLIN, 0}, {_wake.get(), POLLIN, 0}};
    while (true) {
        if (::poll(descriptors, 2, -1) < 0 && errno != EINTR) return;
        if ((descriptors[1].revents & POLLIN) != 0) {
            // Answer what is already waiting, then go.
            while (true) {
                const ssize_t received = ::recv(queueFd, buffer.data(), buffer.size(), MSG_DONTWAIT);
                if (received <= 0) return;
                session.handlePacket(session.queueHandle, buffer.data(), int(received));
            }
        }
        if ((descriptors[0].revents & (POLLIN | POLLERR)) == 0) continue;
        const ssize_t received = ::recv(queueFd, buffer.data(), buffer.size(), MSG_DONTWAIT);
        if (received > 0) {
            session.handlePacket(session.queueHandle, buffer.data(), int(received));
        } else if (received < 0 && errno != EAGAIN && errno != EINTR && errno != ENOBUFS) {
            // A failing socket is not read in a busy loop; past the queue's length, packets pass.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
}

}  // namespace vantry
