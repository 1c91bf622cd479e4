#include "daemon/platform/socket_calls.hpp"

#include <linux/filter.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <span>
#include <utility>

namespace vantry {

UniqueFd openSocket(int family, int type, bool nonBlocking) {
    return UniqueFd(::socket(family, type | SOCK_CLOEXEC | (nonBlocking ? SOCK_NONBLOCK : 0), 0));
}

UniqueFd acceptConnection(int listener) {
    return UniqueFd(::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
}

bool bindToInterface(int fd, int /*family*/, unsigned interfaceIndex) {
    const int value = static_cast<int>(interfaceIndex);
    // One option serves both address families, so the family goes unused here; index 0 would
    // remove an existing binding.
    return ::setsockopt(fd, SOL_SOCKET, SO_BINDTOIFINDEX, &value, sizeof value) == 0;
}

bool markSocket(int fd, uint32_t mark) {
    return ::setsockopt(fd, SOL_SOCKET, SO_MARK, &mark, sizeof mark) == 0;
}

bool acceptOnlyFromOwnAddress(int fd) {
    // A socket filter over the IPv6 header: the source address (at 8) and the destination (at
    // 24) compared a word at a time; the first difference drops the packet.
    constexpr uint32_t source = SKF_NET_OFF + 8;
    constexpr uint32_t destination = SKF_NET_OFF + 24;
    constexpr uint8_t words = 4;
    constexpr uint8_t drop = 4 * words + 1;
    std::array<sock_filter, drop + 1> program{};
    for (uint8_t word = 0; word < words; ++word) {
        const uint8_t at = 4 * word;
        program[at] = BPF_STMT(BPF_LD | BPF_W | BPF_ABS, destination + 4u * word);
        program[at + 1] = BPF_STMT(BPF_MISC | BPF_TAX, 0);
        program[at + 2] = BPF_STMT(BPF_LD | BPF_W | BPF_ABS, source + 4u * word);
        program[at + 3] = BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_X, 0, 0, static_cast<uint8_t>(drop - (at + 4)));
    }
    program[drop - 1] = BPF_STMT(BPF_RET | BPF_K, 0xffffffffu);  // the whole packet
    program[drop] = BPF_STMT(BPF_RET | BPF_K, 0);
    const sock_fprog filter{static_cast<unsigned short>(program.size()), program.data()};
    return ::setsockopt(fd, SOL_SOCKET, SO_ATTACH_FILTER, &filter, sizeof filter) == 0;
}

bool sharePort(int fd) {
    const int on = 1;
    return ::setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on) == 0;
}

namespace {

// The address's bytes and its port (in network order), IPv4 or IPv6.
std::pair<std::span<const uint8_t>, uint16_t> addressAndPort(const sockaddr_storage& address) {
    if (address.ss_family == AF_INET) {
        const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
        return {{reinterpret_cast<const uint8_t*>(&v4.sin_addr), sizeof v4.sin_addr}, v4.sin_port};
    }
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
    return {{reinterpret_cast<const uint8_t*>(&v6.sin6_addr), sizeof v6.sin6_addr}, v6.sin6_port};
}

}  // namespace

std::optional<uint32_t> localPeerOwner(int fd) {
    sockaddr_storage local{};
    sockaddr_storage peer{};
    socklen_t localLength = sizeof local;
    socklen_t peerLength = sizeof peer;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localLength) < 0 ||
        ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLength) < 0 ||
        local.ss_family != peer.ss_family || (local.ss_family != AF_INET && local.ss_family != AF_INET6))
        return std::nullopt;

    // The socket diagnostics ask for the one socket whose own end is the peer's and whose
    // far end is ours: the peer's socket, if it is on this machine.
    struct {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } message{};
    message.header.nlmsg_len = sizeof message;
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    message.header.nlmsg_flags = NLM_F_REQUEST;
    inet_diag_req_v2& request = message.request;
    request.sdiag_family = uint8_t(local.ss_family);
    request.sdiag_protocol = IPPROTO_TCP;
    request.idiag_states = ~0u;
    request.id.idiag_cookie[0] = request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    const auto [theirAddress, theirPort] = addressAndPort(peer);
    const auto [ourAddress, ourPort] = addressAndPort(local);
    request.id.idiag_sport = theirPort;
    request.id.idiag_dport = ourPort;
    std::memcpy(request.id.idiag_src, theirAddress.data(), theirAddress.size());
    std::memcpy(request.id.idiag_dst, ourAddress.data(), ourAddress.size());

    UniqueFd diagnostics(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
    if (!diagnostics.valid()) return std::nullopt;
    const timeval timeout{0, 100000};
    ::setsockopt(diagnostics.get(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(diagnostics.get(), &message, sizeof message, 0, reinterpret_cast<const sockaddr*>(&kernel),
                 sizeof kernel) != ssize_t(sizeof message))
        return std::nullopt;
    alignas(nlmsghdr) std::array<uint8_t, 1024> answer;
    const ssize_t received = ::recv(diagnostics.get(), answer.data(), answer.size(), 0);
    if (received < ssize_t(NLMSG_LENGTH(sizeof(inet_diag_msg)))) return std::nullopt;
    const auto* header = reinterpret_cast<const nlmsghdr*>(answer.data());
    if (header->nlmsg_type != SOCK_DIAG_BY_FAMILY || header->nlmsg_len > size_t(received) ||
        header->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
        return std::nullopt;
    const auto* socket = static_cast<const inet_diag_msg*>(NLMSG_DATA(header));
    return socket->idiag_uid;
}

size_t raiseDescriptorLimit(size_t wanted) {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
    if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < wanted) {
        rlimit raised = limit;
        raised.rlim_cur =
            limit.rlim_max == RLIM_INFINITY ? rlim_t(wanted) : std::min<rlim_t>(wanted, limit.rlim_max);
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
    }
    return limit.rlim_cur == RLIM_INFINITY ? wanted : size_t(limit.rlim_cur);
}

}  // namespace vantry
