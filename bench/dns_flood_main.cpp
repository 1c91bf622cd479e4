// A paced UDP query flood for overload measurements (not a benchmark by itself):
//
//   dns_flood ADDRESS PORT QPS SECONDS [SUFFIX]
//
// Sends A queries for unique names "f<N>.<SUFFIX>" (default "up.test") at QPS for
// SECONDS, in batches, from 4 sockets, reading whatever replies come back without
// waiting for them. Prints the counts of queries sent and replies received.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

std::vector<uint8_t> query(uint64_t number, const std::string& suffix) {
    std::vector<uint8_t> out = {
        uint8_t(number >> 8), uint8_t(number), 0x01, 0x00, 0x00, 0x01, 0, 0, 0, 0, 0, 0};
    const std::string name = "f" + std::to_string(number) + "." + suffix;
    size_t start = 0;
    while (start < name.size()) {
        size_t dot = name.find('.', start);
        if (dot == std::string::npos) dot = name.size();
        out.push_back(uint8_t(dot - start));
        out.insert(out.end(), name.begin() + long(start), name.begin() + long(dot));
        start = dot + 1;
    }
    out.insert(out.end(), {0x00, 0x00, 0x01, 0x00, 0x01});
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: dns_flood ADDRESS PORT QPS SECONDS [SUFFIX]\n");
        return 2;
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(uint16_t(std::atoi(argv[2])));
    if (inet_pton(AF_INET, argv[1], &to.sin_addr) != 1) return 2;
    const double qps = std::atof(argv[3]);
    const double seconds = std::atof(argv[4]);
    const std::string suffix = argc > 5 ? argv[5] : "up.test";

    constexpr size_t socketCount = 4;
    constexpr size_t batch = 32;
    std::array<int, socketCount> sockets{};
    for (int& fd : sockets) {
        fd = socket(AF_INET, SOCK_DGRAM, 0);
        const int size = 4 << 20;
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
        connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    }

    using Clock = std::chrono::steady_clock;
    const auto begin = Clock::now();
    const auto end =
        begin + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    uint64_t sent = 0;
    uint64_t received = 0;
    std::array<std::array<uint8_t, 512>, batch> replies{};
    std::array<iovec, batch> replyParts{};
    std::array<mmsghdr, batch> replyMessages{};
    for (size_t i = 0; i < batch; ++i) {
        replyParts[i] = {replies[i].data(), replies[i].size()};
        replyMessages[i] = {};
        replyMessages[i].msg_hdr.msg_iov = &replyParts[i];
        replyMessages[i].msg_hdr.msg_iovlen = 1;
    }
    while (Clock::now() < end) {
        const double elapsed = std::chrono::duration<double>(Clock::now() - begin).count();
        const auto due = uint64_t(elapsed * qps);
        if (sent < due) {
            const size_t count = std::min<uint64_t>(batch, due - sent);
            std::vector<std::vector<uint8_t>> queries;
            queries.reserve(count);
            std::array<iovec, batch> parts{};
            std::array<mmsghdr, batch> messages{};
            for (size_t i = 0; i < count; ++i) {
                queries.push_back(query(sent + i, suffix));
                parts[i] = {queries.back().data(), queries.back().size()};
                messages[i] = {};
                messages[i].msg_hdr.msg_iov = &parts[i];
                messages[i].msg_hdr.msg_iovlen = 1;
            }
            const int done =
                sendmmsg(sockets[(sent / batch) % socketCount], messages.data(), unsigned(count), 0);
            if (done > 0) sent += uint64_t(done);
        } else {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        for (int fd : sockets) {
            const int got = recvmmsg(fd, replyMessages.data(), unsigned(batch), MSG_DONTWAIT, nullptr);
            if (got > 0) received += uint64_t(got);
        }
    }
    std::printf("sent %llu replies %llu\n", static_cast<unsigned long long>(sent),
                static_cast<unsigned long long>(received));
    return 0;
}
