#include "daemon/platform/linux/session_bus_notifier.hpp"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "core/unique_fd.hpp"

namespace vantry {

namespace {

// What the child reports back; a reason longer than this is cut.
constexpr size_t longestReason = 512;

// The user's primary group and every group the account database gives the user.
struct Account {
    gid_t gid = 0;
    std::vector<gid_t> groups;
};

std::optional<Account> accountOf(uid_t user) {
    const long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? size_t(suggested) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    while (::getpwuid_r(user, &entry, buffer.data(), buffer.size(), &found) == ERANGE) {
        buffer.resize(buffer.size() * 2);
    }
    if (found == nullptr) return std::nullopt;

    Account account{entry.pw_gid, std::vector<gid_t>(32)};
    int count = int(account.groups.size());
    while (::getgrouplist(entry.pw_name, entry.pw_gid, account.groups.data(), &count) < 0) {
        // `count` now says how many there are.
        if (size_t(count) <= account.groups.size()) return std::nullopt;
        account.groups.resize(size_t(count));
    }
    account.groups.resize(size_t(count));
    return account;
}

std::string errnoText(int error) { return std::strerror(error); }

// Runs in the forked child: becomes the user, then sends the notification. Returns what went
// wrong, or nothing when the service took it. The parent loaded the library and looked up the
// account before forking, so the child neither loads code nor asks the account database; it
// allocates (glibc's fork leaves the allocator usable) but never logs.
std::optional<std::string> sendAsUser(const SdBus& api, uid_t user, const Account& account,
                                      const std::string& address, const std::string& summary,
                                      const std::string& body, const std::vector<std::string>& actions,
                                      std::chrono::milliseconds timeout) {
    if (::setgroups(account.groups.size(), account.groups.data()) != 0)
        return "cannot take the user's groups: " + errnoText(errno);
    if (::setresgid(account.gid, account.gid, account.gid) != 0)
        return "cannot take the user's group: " + errnoText(errno);
    if (::setresuid(user, user, user) != 0) return "cannot become the user: " + errnoText(errno);

    SdBusHandle* bus = nullptr;
    int result = api.connect(address.c_str(), uint64_t(timeout.count()) * 1000, &bus);
    if (result < 0) return "cannot connect to the session bus: " + errnoText(-result);

    SdBusMessage* call = nullptr;
    SdBusMessage* reply = nullptr;
    SdBusError error;
    result = api.newMethodCall(bus, &call, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                               "org.freedesktop.Notifications", "Notify");
    // app_name, replaces_id, app_icon, summary, body, actions (key and label in turn), hints
    // (none), expire_timeout (the server's default).
    if (result >= 0)
        result = api.append(call, "susss", "Vantry", uint32_t(0), "", summary.c_str(), body.c_str());
    if (result >= 0) result = api.openContainer(call, 'a', "s");
    for (size_t index = 0; result >= 0 && index < actions.size(); ++index)
        result = api.append(call, "s", actions[index].c_str());
    if (result >= 0) result = api.closeContainer(call);
    if (result >= 0) result = api.append(call, "a{sv}i", 0u, int32_t(-1));
    if (result >= 0) result = api.call(bus, call, uint64_t(timeout.count()) * 1000, &error, &reply);
    std::optional<std::string> failure;
    if (result < 0) {
        failure = "the notification service did not take it: " +
                  std::string(error.message != nullptr ? error.message : errnoText(-result));
    }
    api.errorFree(&error);
    if (reply != nullptr) api.messageUnref(reply);
    if (call != nullptr) api.messageUnref(call);
    api.flushCloseUnref(bus);
    return failure;
}

// Writes all of `text`, cut to the longest reason; failures are the parent's to notice.
void writeReason(int fd, const std::string& text) {
    const std::string cut = text.substr(0, longestReason);
    size_t written = 0;
    while (written < cut.size()) {
        const ssize_t count = ::write(fd, cut.data() + written, cut.size() - written);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) return;
        written += size_t(count);
    }
}

// Reads what the child writes until it closes its end or the deadline passes; whether it closed.
bool readUntilClosed(int fd, std::chrono::steady_clock::time_point deadline, std::string& text) {
    char buffer[256];
    while (true) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd watched{fd, POLLIN, 0};
        const int ready = ::poll(&watched, 1, int(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return false;
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) return true;
        if (text.size() < longestReason) text.append(buffer, size_t(count));
    }
}

}  // namespace

NotifyOutcome SessionBusNotifier::notify(uid_t user, const std::string& summary, const std::string& body,
                                         const std::vector<NoticeAction>& actions) {
    // Without a session bus there is no graphical session to show anything in.
    const std::filesystem::path socket = _runtimeDirectories / std::to_string(user) / "bus";
    struct stat status {};
    if (::lstat(socket.c_str(), &status) != 0 || !S_ISSOCK(status.st_mode)) return NotifyOutcome::noSession();
    if (!_api.loaded()) return NotifyOutcome::failed("libsystemd (sd-bus) is not available");
    if (user == 0) return NotifyOutcome::failed("notifications are never sent as root");
    const std::optional<Account> account = accountOf(user);
    if (!account) return NotifyOutcome::failed("no account for user " + std::to_string(user));
    const std::string address = "unix:path=" + socket.string();
    // Built before the fork, so that the child only sends.
    std::vector<std::string> keysAndLabels;
    for (const NoticeAction& action : actions) {
        keysAndLabels.push_back(action.key());
        keysAndLabels.push_back(action.label());
    }

    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return NotifyOutcome::failed("cannot make a pipe: " + errnoText(errno));
    UniqueFd reading(ends[0]);
    UniqueFd writing(ends[1]);
    const auto deadline = std::chrono::steady_clock::now() + _timeout;
    const pid_t child = ::fork();
    if (child < 0) return NotifyOutcome::failed("cannot fork: " + errnoText(errno));
    if (child == 0) {
        reading.reset();
        // The child's own deadline is shorter than the parent's, so it can still say why.
        const std::optional<std::string> failure =
            sendAsUser(_api, user, *account, address, summary, body, keysAndLabels, _timeout * 3 / 4);
        if (failure) writeReason(writing.get(), *failure);
        ::_exit(failure ? 1 : 0);
    }
    writing.reset();

    std::string reason;
    const bool finished = readUntilClosed(reading.get(), deadline, reason);
    if (!finished) ::kill(child, SIGKILL);
    int childStatus = 0;
    while (::waitpid(child, &childStatus, 0) < 0 && errno == EINTR) {
    }
    if (!finished) return NotifyOutcome::failed("no answer from the session bus within the time allowed");
    if (WIFEXITED(childStatus) && WEXITSTATUS(childStatus) == 0) return NotifyOutcome::shown();
    return NotifyOutcome::failed(reason.empty() ? "the notifying process ended without a word" : reason);
}

}  // namespace vantry
