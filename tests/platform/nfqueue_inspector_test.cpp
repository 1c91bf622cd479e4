#include "daemon/platform/linux/nfqueue_inspector.hpp"

#include <netinet/tcp.h>

#include <future>
#include <mutex>

#include "daemon/dns/forwarder_network.hpp"
#include "support/recorded_openings.hpp"

namespace vantry {
namespace {

using forwarder_test::Bytes;
using testing::recordedOpening;

constexpr uint16_t port = 443;

void setReceiveTimeout(int fd, timeval timeout) {
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
}

// A server in the far namespace at 10.53.0.2 port 443, TCP and UDP, that answers
// whatever comes with "ok".
class FarServer {
  public:
    explicit FarServer(int farNamespace) {
        std::promise<void> ready;
        _thread = std::thread([this, farNamespace, &ready] {
            setns(farNamespace, CLONE_NEWNET);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(port);
            inet_pton(AF_INET, "10.53.0.2", &address.sin_addr);
            _tcp.reset(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
            _udp.reset(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
            const int on = 1;
            setsockopt(_tcp.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
            bind(_tcp.get(), reinterpret_cast<sockaddr*>(&address), sizeof address);
            bind(_udp.get(), reinterpret_cast<sockaddr*>(&address), sizeof address);
            listen(_tcp.get(), 16);
            ready.set_value();
            serve();
        });
        ready.get_future().wait();
    }
    ~FarServer() {
        _stop = true;
        _thread.join();
    }

  private:
    // One connection at a time: the opening of a refused one never comes, so it is
    // waited for only briefly.
    void serve() {
        pollfd descriptors[2] = {{_tcp.get(), POLLIN, 0}, {_udp.get(), POLLIN, 0}};
        std::vector<UniqueFd> connections;
        while (!_stop) {
            if (poll(descriptors, 2, 50) <= 0) continue;
            if (descriptors[0].revents & POLLIN) {
                UniqueFd connection(accept(_tcp.get(), nullptr, nullptr));
                setReceiveTimeout(connection.get(), {0, 300000});
                char buffer[4096];
                // Answered a moment later, as a server would once the opening is complete.
                if (recv(connection.get(), buffer, sizeof buffer, 0) > 0) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
                    send(connection.get(), "ok", 2, MSG_NOSIGNAL);
                }
                connections.push_back(std::move(connection));  // kept open: more may come
            }
            if (descriptors[1].revents & POLLIN) {
                char buffer[2048];
                sockaddr_storage from{};
                socklen_t length = sizeof from;
                if (recvfrom(_udp.get(), buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from),
                             &length) > 0) {
                    sendto(_udp.get(), "ok", 2, 0, reinterpret_cast<sockaddr*>(&from), length);
                }
            }
        }
    }

    UniqueFd _tcp, _udp;
    std::atomic<bool> _stop = false;
    std::thread _thread;
};

// A socket connected to the far server.
UniqueFd connectedTo(int type) {
    UniqueFd fd(socket(AF_INET, type | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    inet_pton(AF_INET, "10.53.0.2", &address.sin_addr);
    const int on = 1;
    if (type == SOCK_STREAM) setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    forwarder_test::setReceiveTimeout(fd.get(), 2);
    if (connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) fd.reset();
    return fd;
}

// What a client sees after sending `pieces` one after the other: the server's
// answer, or the error its socket was given.
std::string exchange(int fd, const std::vector<Bytes>& pieces) {
    for (const Bytes& piece : pieces) {
        if (send(fd, piece.data(), piece.size(), MSG_NOSIGNAL) < 0) return std::strerror(errno);
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    char buffer[16];
    const ssize_t received = recv(fd, buffer, sizeof buffer, 0);
    if (received < 0) return std::strerror(errno);
    return std::string(buffer, size_t(received));
}

class NfqueueInspectorTest : public forwarder_test::ForwarderNetworkTest {
  protected:
    struct Judged {
        bool udp;
        std::string name;
    };
    std::vector<Judged> judged() {
        std::lock_guard guard(_lock);
        return _judged;
    }
    ConnectionInspector::Judge judge() {
        return [this](const ConnectionInspector::Flow& flow, const DestinationName& name) {
            std::lock_guard guard(_lock);
            _judged.push_back({flow.udp, name.text()});
            const bool refused = name.name == "news.example" || name.kind == DestinationName::Kind::hidden;
            return refused ? ConnectionInspector::Verdict::reject : ConnectionInspector::Verdict::accept;
        };
    }

  private:
    std::mutex _lock;
    std::vector<Judged> _judged;
};

TEST_F(NfqueueInspectorTest, NamesAreReadAndRefusedFlowsCut) {
    const UniqueFd far = farNamespace();
    ASSERT_TRUE(far.valid()) << "cannot make the far namespace";
    FarServer server(far.get());
    NftablesFilter filter;
    NfqueueInspector inspector(filter);
    const ConnectionInspector::Outcome started = inspector.start(judge());
    if (!started.ok) GTEST_SKIP() << "cannot inspect here: " << started.error;
    EXPECT_TRUE(filter.state().inspecting);

    const auto hello = recordedOpening("curl-tls13-sni.bin");
    const auto chromium = testing::segments(recordedOpening("chromium-tls-ech-off.bin"), 2);
    const std::string request = "GET / HTTP/1.1\r\nHost: free.example\r\n\r\n";
    const Bytes get(request.begin(), request.end());
    struct Case {
        const char* label;
        int type;
        std::vector<Bytes> pieces;
        std::string seen;  // what the client gets
        std::string judgedName;
    };
    const Case cases[] = {
        {"a blocked name in a ClientHello", SOCK_STREAM, {hello}, "Connection reset by peer", "news.example"},
        {"a ClientHello in two segments", SOCK_STREAM, chromium, "Connection reset by peer", "news.example"},
        {"an HTTP request for a free name", SOCK_STREAM, {get}, "ok", "free.example"},
        {"QUIC Initials for a blocked name",
         SOCK_DGRAM,
         {recordedOpening("chromium-quic-ech-off-1"), recordedOpening("chromium-quic-ech-off-2")},
         "Connection refused",
         "news.example"},
        {"a QUIC Initial for a free name",
         SOCK_DGRAM,
         {recordedOpening("rfc9001-client-initial")},
         "ok",
         "example.com"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const size_t before = judged().size();
        const UniqueFd client = connectedTo(c.type);
        ASSERT_TRUE(client.valid());
        EXPECT_EQ(exchange(client.get(), c.pieces), c.seen);
        const auto now = judged();
        ASSERT_EQ(now.size(), before + 1);
        EXPECT_EQ(now.back().name, c.judgedName);
        EXPECT_EQ(now.back().udp, c.type == SOCK_DGRAM);
        if (c.seen == "ok") {
            // An accepted flow's later packets stay in the kernel: nothing more is judged.
            const std::string more = "more";
            EXPECT_EQ(send(client.get(), more.data(), more.size(), MSG_NOSIGNAL), ssize_t(more.size()));
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            EXPECT_EQ(judged().size(), before + 1);
        }
    }

    // Stopped, nothing is read and everything passes.
    inspector.stop();
    EXPECT_FALSE(inspector.inspecting());
    EXPECT_FALSE(filter.state().inspecting);
    const UniqueFd after = connectedTo(SOCK_STREAM);
    ASSERT_TRUE(after.valid());
    EXPECT_EQ(exchange(after.get(), {hello}), "ok");
    EXPECT_EQ(judged().size(), std::size(cases));
}

TEST_F(NfqueueInspectorTest, QueuedFlowsPassWhenNobodyReadsTheQueue) {
    const UniqueFd far = farNamespace();
    ASSERT_TRUE(far.valid()) << "cannot make the far namespace";
    FarServer server(far.get());
    NftablesFilter filter;
    const PacketFilter::Outcome queued = filter.queueOpenings(NfqueueInspector::defaultQueue);
    if (!queued.ok) GTEST_SKIP() << "nftables unavailable: " << queued.error;
    const UniqueFd client = connectedTo(SOCK_STREAM);
    ASSERT_TRUE(client.valid());
    EXPECT_EQ(exchange(client.get(), {recordedOpening("curl-tls13-sni.bin")}), "ok");
    EXPECT_TRUE(filter.queueOpenings(std::nullopt).ok);
    EXPECT_TRUE(filter.removeAll().ok);
}

}  // namespace
}  // namespace vantry
