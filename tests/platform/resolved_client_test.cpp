// A system bus that lets a client in and then answers nothing, not even its greeting (Hello):
// the resolver's client gives up within its own short wait instead of sd-bus's 25 s, so that a
// tick is never held up by a bus that is slow to answer.

#include "daemon/platform/linux/resolved_client.hpp"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "core/unique_fd.hpp"
#include "support/temp_root.hpp"

namespace vantry {
namespace {

// Accepts one client, agrees to its authentication (AUTH, DATA, NEGOTIATE_UNIX_FD) and then reads
// whatever it sends without a word back, until told to stop.
class SilentBus {
  public:
    explicit SilentBus(const std::string& path) {
        _listener.reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        path.copy(address.sun_path, sizeof address.sun_path - 1);
        if (::bind(_listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(_listener.get(), 4) != 0) {
            throw std::runtime_error("cannot listen on " + path);
        }
        _thread = std::thread([this] { serve(); });
    }
    ~SilentBus() {
        _stop = true;
        _thread.join();
    }

  private:
    bool readable(int fd) const {
        pollfd watched{fd, POLLIN, 0};
        return ::poll(&watched, 1, 50) > 0;
    }
    void serve() {
        while (!_stop && !readable(_listener.get())) {
        }
        if (_stop) return;
        const UniqueFd client(::accept(_listener.get(), nullptr, nullptr));
        std::string seen;
        bool agreed = false;
        while (!_stop) {
            if (!readable(client.get())) continue;
            char buffer[512];
            const ssize_t count = ::read(client.get(), buffer, sizeof buffer);
            if (count <= 0) return;
            seen.append(buffer, size_t(count));
            if (!agreed && seen.find("AUTH") != std::string::npos) {
                agreed = true;
                // EXTERNAL without an initial response: a challenge, then the client's empty DATA
                // (sent with it) is accepted.
                const std::string ok = "DATA\r\nOK 0123456789abcdef0123456789abcdef\r\n";
                if (::write(client.get(), ok.data(), ok.size()) < 0) return;
            }
            if (seen.find("NEGOTIATE_UNIX_FD") != std::string::npos) {
                const std::string agree = "AGREE_UNIX_FD\r\n";
                if (::write(client.get(), agree.data(), agree.size()) < 0) return;
                seen.clear();  // answered once; BEGIN and the greeting get no answer
                agreed = true;
            }
        }
    }

    UniqueFd _listener;
    std::atomic<bool> _stop{false};
    std::thread _thread;
};

TEST(ResolvedClientTest, ABusThatAnswersNothingHoldsNoCallerForLong) {
    if (!SdBus::system().loaded()) GTEST_SKIP() << "libsystemd (sd-bus) is missing";
    if (SdBus::system().setMethodCallTimeout == nullptr) GTEST_SKIP() << "libsystemd before 240";
    testing::TempRoot root;
    const std::string socket = (root.path() / "system_bus_socket").string();
    SilentBus bus(socket);
    const char* previous = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
    const std::string kept = previous != nullptr ? previous : "";
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + socket).c_str(), 1);

    ResolvedClient client;
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(client.owner(), std::nullopt);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // Its own second (and a margin for a loaded machine), never sd-bus's 25.
    EXPECT_LT(seconds, 10.0);

    if (previous != nullptr) {
        ::setenv("DBUS_SYSTEM_BUS_ADDRESS", kept.c_str(), 1);
    } else {
        ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    }
}

}  // namespace
}  // namespace vantry
