#include "daemon/platform/socket_calls.hpp"

#include <linux/filter.h>
#include <sys/socket.h>

#include <array>

namespace vantry {

UniqueFd openSocket(int family, int type, bool nonBlocking) {
    return UniqueFd(::socket(family, type | SOCK_CLOEXEC | (nonBlocking ? SOCK_NONBLOCK : 0), 0));
}

UniqueFd acceptConnection(int listener) {
    return UniqueFd(::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
}

bool bindToInterface(int fd, int /*family*/, unsigned interfaceIndex) {
    const int value = static_cast<int>(interfaceIndex);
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

}  // namespace vantry
