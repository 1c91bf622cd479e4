#include "daemon/dns/tcp_front_end.hpp"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <array>
#include <cerrno>
#include <chrono>

#include "daemon/dns/dns_tcp_framing.hpp"
#include "daemon/dns/socket_stream.hpp"
#include "daemon/platform/socket_calls.hpp"
#include "daemon/platform/thread_name.hpp"

namespace vantry {
namespace {

using namespace std::chrono_literals;
using Monotonic = std::chrono::steady_clock;

constexpr auto slotWait = 200ms;
constexpr auto loopErrorPause = 50ms;

Monotonic::time_point after(double seconds) {
    return Monotonic::now() +
           std::chrono::duration_cast<Monotonic::duration>(std::chrono::duration<double>(seconds));
}

// Ends a connection whose client may still have queries in flight. Closing with
// unread input makes the system reset the connection and throw away replies not
// yet sent, so the write side is shut first (the replies go out, then the end of
// stream) and input is discarded until the client closes too, for at most the
// client timeout.
void closeGracefully(int connection) {
    if (::shutdown(connection, SHUT_WR) < 0) return;
    const auto until = after(TCPFrontEnd::clientTimeout);
    std::array<uint8_t, 4096> discard;
    while (true) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Monotonic::now());
        if (left.count() <= 0) return;
        pollfd entry{connection, POLLIN, 0};
        const int ready = ::poll(&entry, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return;
        const ssize_t count = ::recv(connection, discard.data(), discard.size(), MSG_DONTWAIT);
        if (count < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
        if (count <= 0) return;
    }
}

}  // namespace

TCPFrontEnd::TCPFrontEnd(Respond respond) : _respond(std::move(respond)) {}

void TCPFrontEnd::start(UniqueFd listener) {
    _listener = std::move(listener);
    _stopping.store(false);
    _acceptThread = std::thread([this] { acceptLoop(); });
}

void TCPFrontEnd::stop() {
    if (!_acceptThread.joinable()) return;
    _stopping.store(true);
    // Wakes the loop out of its blocking accept.
    ::shutdown(_listener.get(), SHUT_RD);
    _acceptThread.join();
    _clients.waitUntilIdle();
    _listener.reset();
}

void TCPFrontEnd::acceptLoop() {
    nameCurrentThread("vantry.dns.tcp");
    while (!_stopping.load(std::memory_order_relaxed)) {
        UniqueFd connection = acceptConnection(_listener.get());
        if (_stopping.load(std::memory_order_relaxed)) break;
        if (!connection.valid()) {
            if (errno != EINTR) std::this_thread::sleep_for(loopErrorPause);
            continue;
        }
        if (!_slots.acquire(slotWait)) continue;  // overloaded: turn the client away
        _clients.submit([this, fd = connection.release()] {
            UniqueFd owned(fd);
            struct SlotRelease {
                CountingSemaphore& slots;
                ~SlotRelease() { slots.release(); }
            } release{_slots};
            serve(owned.get());
        });
    }
}

void TCPFrontEnd::serve(int connection) {
    setSocketTimeouts(connection, clientTimeout);
    const auto deadline = after(connectionLifetime);
    // Every reply is written whole in one call; holding back small segments would
    // only delay pipelined answers.
    const int on = 1;
    setsockopt(connection, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    SocketStream stream(connection);
    const auto result = DNSTCPFraming::serve(
        stream, maxQueriesPerConnection, [&] { return Monotonic::now() >= deadline; }, _respond);
    if (result.end == DNSTCPFraming::End::queryLimit || result.end == DNSTCPFraming::End::deadlinePassed) {
        closeGracefully(connection);
    }
}

}  // namespace vantry
