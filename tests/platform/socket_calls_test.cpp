// The owner of the far end of a connection made on this machine.

#include "daemon/platform/socket_calls.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/fsuid.h>
#include <unistd.h>

#include <optional>
#include <thread>

namespace vantry {
namespace {

TEST(SocketCallsTest, TheOwnerOfALocalPeerIsTheUserWhoMadeItsSocket) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root: makes a socket as another user";
    UniqueFd listener(::socket(AF_INET, SOCK_STREAM, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener.get(), 4), 0);
    ASSERT_EQ(::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &length), 0);

    for (const uid_t user : {uid_t(0), uid_t(1001)}) {
        SCOPED_TRACE(user);
        UniqueFd client;
        // The file-system user is the thread's own: only the client's socket is the other user's.
        std::thread([&] {
            setfsuid(user);
            client.reset(::socket(AF_INET, SOCK_STREAM, 0));
            setfsuid(0);
        }).join();
        ASSERT_EQ(::connect(client.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        UniqueFd accepted(::accept(listener.get(), nullptr, nullptr));
        ASSERT_TRUE(accepted.valid());
        EXPECT_EQ(localPeerOwner(accepted.get()), std::optional<uint32_t>(user));
    }
    // A socket that is not connected has no peer.
    EXPECT_EQ(localPeerOwner(listener.get()), std::nullopt);
}

}  // namespace
}  // namespace vantry
