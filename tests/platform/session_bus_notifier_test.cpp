// Notifications over a real, private session bus: a dbus-daemon and a listener that owns
// org.freedesktop.Notifications both run as an unprivileged user, as a desktop session would. The
// bus takes connections from its own user only, so a notification that arrives was sent as that
// user. Needs root (to become the user), dbus-daemon and libsystemd; skips itself otherwise.

#include "daemon/platform/linux/session_bus_notifier.hpp"

#include <dlfcn.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "support/temp_root.hpp"

namespace vantry {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* dbusDaemon = "/usr/bin/dbus-daemon";

// The server side of the Notify call, which the daemon itself never needs.
struct ListenerCalls {
    // The pointers are typed by hand to match libsystemd's C functions, because dlsym returns
    // untyped addresses the compiler cannot check.
    int (*requestName)(SdBusHandle* bus, const char* name, uint64_t flags) = nullptr;
    int (*process)(SdBusHandle* bus, SdBusMessage** message) = nullptr;
    int (*wait)(SdBusHandle* bus, uint64_t microseconds) = nullptr;
    int (*isMethodCall)(SdBusMessage* message, const char* interface, const char* member) = nullptr;
    int (*replyMethodReturn)(SdBusMessage* call, const char* types, ...) = nullptr;

    // Gives either a complete set of functions or nothing, so callers need no check of single
    // pointers. The library stays open on success because the pointers lead into it.
    static std::optional<ListenerCalls> load() {
        void* library = ::dlopen("libsystemd.so.0", RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) return std::nullopt;
        ListenerCalls calls;
        calls.requestName = reinterpret_cast<decltype(requestName)>(::dlsym(library, "sd_bus_request_name"));
        calls.process = reinterpret_cast<decltype(process)>(::dlsym(library, "sd_bus_process"));
        calls.wait = reinterpret_cast<decltype(wait)>(::dlsym(library, "sd_bus_wait"));
        calls.isMethodCall =
            reinterpret_cast<decltype(isMethodCall)>(::dlsym(library, "sd_bus_message_is_method_call"));
        calls.replyMethodReturn =
            reinterpret_cast<decltype(replyMethodReturn)>(::dlsym(library, "sd_bus_reply_method_return"));
        if (!calls.requestName || !calls.process || !calls.wait || !calls.isMethodCall ||
            !calls.replyMethodReturn) {
            return std::nullopt;
        }
        return calls;
    }
};

// Groups and group ids go first and the user id last: once root is given up, the process may no
// longer change the others. Setting the real, effective and saved ids leaves no way back to root.
// It runs in a forked child, so failure ends in _exit, without the test program's exit handlers.
void becomeUser(const passwd& user) {
    if (::setgroups(0, nullptr) != 0 || ::setresgid(user.pw_gid, user.pw_gid, user.pw_gid) != 0 ||
        ::setresuid(user.pw_uid, user.pw_uid, user.pw_uid) != 0) {
        ::_exit(120);
    }
}

// A line from `fd`, or nothing when none comes within `wait`.
std::optional<std::string> readLine(int fd, std::chrono::milliseconds wait) {
    // Reads one byte at a time so that nothing after the newline is taken from the pipe; the next
    // call then starts at the next line.
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (true) {
        // The remaining time is worked out again for each byte, so `wait` limits the whole line
        // and not the gap between two characters.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd watched{fd, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&watched, 1, int(left.count())) <= 0) return std::nullopt;
        char character = 0;
        // End of file, as when the child has exited, gives nothing, and a line begun without a
        // newline is dropped.
        if (::read(fd, &character, 1) != 1) return std::nullopt;
        if (character == '\n') return line;
        line += character;
    }
}

// A child process of the test, killed and reaped when it goes out of scope.
struct Child {
    // Minus one means no process. stop() signals positive ids only, because kill() takes 0 and -1
    // as whole groups of processes.
    pid_t pid = -1;
    int output = -1;  // what it writes, line by line

    Child() = default;
    // A copy would kill the same process and close the same descriptor a second time.
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child() { stop(); }
    void stop() {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
            // Once reaped, the id may be given to another process, so it is forgotten; this also
            // lets the destructor call stop() again after a test has done so.
            pid = -1;
        }
        if (output >= 0) ::close(output);
        output = -1;
    }
};

// Gives each test a runtime directory laid out as <runtime>/<uid>/bus. A test starts the bus, then
// the listener if it needs one, and hands the notifier only the runtime directory.
class SessionBusNotifierTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
        if (::access(dbusDaemon, X_OK) != 0) GTEST_SKIP() << "dbus-daemon is not installed";
        listenerCalls = ListenerCalls::load();
        if (!SdBus::system().loaded() || !listenerCalls) GTEST_SKIP() << "libsystemd (sd-bus) is missing";
        const passwd* nobody = ::getpwnam("nobody");
        ASSERT_NE(nobody, nullptr);
        // getpwnam returns static storage that a later call may overwrite, hence the copy. Its
        // string pointers still lead there, so only the numeric ids are used.
        user = *nobody;
        // The user must reach its runtime directory through the temporary root.
        fs::permissions(root.path(), fs::perms(0755));
        runtime = root.path() / "run" / "user";
        fs::create_directories(runtime / std::to_string(user.pw_uid));
        // The directory was created by root; the bus, running as the user, must be able to create
        // its socket in it.
        ASSERT_EQ(::chown((runtime / std::to_string(user.pw_uid)).c_str(), user.pw_uid, user.pw_gid), 0);
        fs::permissions(runtime / std::to_string(user.pw_uid), fs::perms(0700));
        // The modes are set explicitly because directories are created subject to the umask.
        fs::permissions(root.path() / "run", fs::perms(0755));
        fs::permissions(runtime, fs::perms(0755));
    }

    fs::path busSocket() const { return runtime / std::to_string(user.pw_uid) / "bus"; }

    // A session bus of the user's own, with no services to start on demand.
    void startBus() {
        const fs::path config = root.write("session.conf", R"(<!DOCTYPE busconfig PUBLIC
 "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=)" + busSocket().string() + R"(</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)");
        // dbus-daemon opens this file after the switch to the user, so others must be able to read
        // it.
        ASSERT_EQ(::chmod(config.c_str(), 0644), 0);
        int ends[2];
        // Close-on-exec closes both pipe ends when dbus-daemon starts; the copy that dup2 puts on
        // standard output does not inherit the flag and stays open.
        ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
        bus.pid = ::fork();
        if (bus.pid == 0) {
            ::dup2(ends[1], STDOUT_FILENO);
            // The switch comes before exec, so the bus and its socket belong to the user from the
            // start.
            becomeUser(user);
            // With --nofork the bus keeps the process id from fork(), which is the one stop()
            // kills.
            const std::string configOption = "--config-file=" + config.string();
            ::execl(dbusDaemon, dbusDaemon, configOption.c_str(), "--nofork", "--print-address",
                    static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(ends[1]);
        // With the parent's write end closed, a bus that dies early shows as end of file at once
        // instead of using up the five seconds.
        bus.output = ends[0];
        // The address is printed once the bus listens.
        ASSERT_TRUE(readLine(bus.output, 5s).has_value()) << "dbus-daemon did not start";
    }

    // A process of the user's that owns org.freedesktop.Notifications and writes the summary and
    // body of each Notify call as a line, "summary|body".
    void startListener() {
        int ends[2];
        ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
        listener.pid = ::fork();
        if (listener.pid == 0) {
            becomeUser(user);
            // The child must leave through _exit: it holds a copy of the fixture, and running its
            // destructors would kill the bus and remove the temporary root.
            listen(ends[1]);
            ::_exit(0);
        }
        ::close(ends[1]);
        listener.output = ends[0];
        // "ready" is written only after the name is owned, so a notification sent from here on
        // finds its receiver.
        ASSERT_EQ(readLine(listener.output, 5s), std::optional<std::string>("ready"));
    }

    // Runs in the child, where a test assertion would not reach the parent; each kind of failure
    // has its own exit code instead.
    void listen(int out) {
        const SdBus& api = SdBus::system();
        const ListenerCalls& calls = *listenerCalls;
        SdBusHandle* connection = nullptr;
        const std::string address = "unix:path=" + busSocket().string();
        // The address and the bus client setting must be in place before start(), and the name can
        // be requested only on a started connection.
        if (api.busNew(&connection) < 0 || api.setAddress(connection, address.c_str()) < 0 ||
            api.setBusClient(connection, 1) < 0 || api.start(connection) < 0 ||
            calls.requestName(connection, "org.freedesktop.Notifications", 0) < 0) {
            ::_exit(121);
        }
        const auto say = [out](const std::string& line) {
            const std::string text = line + "\n";
            if (::write(out, text.data(), text.size()) != ssize_t(text.size())) ::_exit(122);
        };
        say("ready");
        // The limit ends the listener by itself even if nobody kills it.
        const auto until = std::chrono::steady_clock::now() + 20s;
        while (std::chrono::steady_clock::now() < until) {
            SdBusMessage* message = nullptr;
            // A positive result without a message means the library did work of its own, so the
            // loop goes on without waiting.
            const int processed = calls.process(connection, &message);
            if (processed < 0) ::_exit(123);
            if (message != nullptr &&
                calls.isMethodCall(message, "org.freedesktop.Notifications", "Notify") > 0) {
                const char* application = nullptr;
                uint32_t replaces = 0;
                const char* icon = nullptr;
                const char* summary = nullptr;
                const char* body = nullptr;
                // Reads only the first five arguments of Notify; the actions, hints and timeout
                // that follow are left unread.
                if (api.read(message, "susss", &application, &replaces, &icon, &summary, &body) >= 0) {
                    // The strings belong to the message, so they are copied out before it is
                    // released below.
                    say(std::string(summary) + "|" + body);
                }
                // Notify returns the id of the notification; any number serves here.
                calls.replyMethodReturn(message, "u", uint32_t(1));
            }
            if (message != nullptr) api.messageUnref(message);
            // Waits only when nothing was left to process, and at most 0.2 seconds, so the time
            // limit above is checked regularly.
            if (processed == 0) calls.wait(connection, 200'000);
        }
    }

    // Members are destroyed in reverse order: the listener and then the bus are stopped before the
    // temporary root that holds their socket is removed.
    testing::TempRoot root;
    fs::path runtime;
    passwd user{};
    std::optional<ListenerCalls> listenerCalls;
    Child bus;
    Child listener;
};

TEST_F(SessionBusNotifierTest, ArrivesOnTheUsersBusAsThatUser) {
    startBus();
    startListener();
    SessionBusNotifier notifier(runtime);
    const NotifyOutcome outcome = notifier.notify(user.pw_uid, "Deep work starts in 5 minutes",
                                                  "Your break \u201cLunch\u201d ends at 12:30.");
    EXPECT_EQ(outcome.kind, NotifyOutcome::Kind::shown) << outcome.status.description();
    EXPECT_EQ(readLine(listener.output, 3s),
              std::optional<std::string>(
                  "Deep work starts in 5 minutes|Your break \u201cLunch\u201d ends at 12:30."));
    // Exactly once.
    EXPECT_EQ(readLine(listener.output, 300ms), std::nullopt);
}

TEST_F(SessionBusNotifierTest, NoSessionWithoutABusAndAFailureWithoutAListener) {
    SessionBusNotifier notifier(runtime);
    EXPECT_EQ(notifier.notify(user.pw_uid, "Break over", "").kind, NotifyOutcome::Kind::noSession);
    // A user who has no runtime directory at all.
    EXPECT_EQ(notifier.notify(user.pw_uid + 1, "Break over", "").kind, NotifyOutcome::Kind::noSession);

    startBus();
    const NotifyOutcome unowned = notifier.notify(user.pw_uid, "Break over", "");
    EXPECT_EQ(unowned.kind, NotifyOutcome::Kind::failed);
    EXPECT_NE(unowned.status.description().find("org.freedesktop.Notifications"), std::string::npos)
        << unowned.status.description();

    // A bus that stopped answering: its socket is left behind, refusing connections.
    bus.stop();
    ASSERT_TRUE(fs::exists(fs::symlink_status(busSocket())));
    const NotifyOutcome gone = notifier.notify(user.pw_uid, "Break over", "");
    EXPECT_EQ(gone.kind, NotifyOutcome::Kind::failed);
    EXPECT_NE(gone.status.description().find("cannot connect to the session bus"), std::string::npos)
        << gone.status.description();
}

}  // namespace
}  // namespace vantry
