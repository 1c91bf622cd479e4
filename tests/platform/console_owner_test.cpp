#include "daemon/platform/linux/console_owner.hpp"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "daemon/platform/linux/logind_seat.hpp"
#include "support/temp_root.hpp"

namespace vantry {
namespace {

TEST(ConsoleOwnerTest, DeviceOwnerFirstThenSeatUser) {
    struct Case {
        const char* label;
        std::optional<uid_t> deviceOwner;  // nothing: no console device at all
        std::optional<uid_t> seatUser;
        std::optional<uid_t> expected;
        // Whether the fallback may be called at all: a device owner other than root must settle
        // the matter without it.
        bool seatAsked;
    };
    const Case cases[] = {
        {"user owns the console", 4242, 1000, 4242, false},
        {"root console, user session", 0, 1000, 1000, true},
        {"root console, no session", 0, std::nullopt, std::nullopt, true},
        {"root console, root session", 0, 0, std::nullopt, true},
        {"no console device, user session", std::nullopt, 1000, 1000, true},
        {"no console device, no session", std::nullopt, std::nullopt, std::nullopt, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        testing::TempRoot root;
        if (c.deviceOwner) {
            // Skips just this case; those without a device still run for an ordinary user.
            if (::geteuid() != 0) continue;  // giving the device away needs root
            const auto device = root.write("dev/console", "");
            ASSERT_EQ(::chown(device.c_str(), *c.deviceOwner, 0), 0);
        }
        int asked = 0;
        ConsoleOwner console(root.paths().consoleDevice(), [&] {
            ++asked;
            return c.seatUser;
        });
        EXPECT_EQ(console.current(), c.expected);
        EXPECT_EQ(asked > 0, c.seatAsked);
    }
}

// Stand-ins for libsystemd's calls. Function pointers cannot capture, so they read one scenario.
struct Scenario {
    // The defaults describe an ordinary user session that is accepted, so each case names only
    // what differs. Negative results stand for errno values, as in libsystemd.
    int seatResult = 0;
    const char* session = "c2";
    uid_t uid = 1000;
    int classResult = 0;
    const char* sessionClass = "user";
    std::string seatAsked;
    std::string sessionAsked;
};
Scenario scenario;

// The strings are handed out as strdup copies because libsystemd's callers own and free what they
// receive. On failure the outputs stay untouched.
int fakeSeatGetActive(const char* seat, char** session, uid_t* uid) {
    scenario.seatAsked = seat == nullptr ? "(null)" : seat;
    if (scenario.seatResult < 0) return scenario.seatResult;
    *session = scenario.session == nullptr ? nullptr : ::strdup(scenario.session);
    *uid = scenario.uid;
    return scenario.seatResult;
}

int fakeSessionGetClass(const char* session, char** sessionClass) {
    scenario.sessionAsked = session;
    if (scenario.classResult < 0) return scenario.classResult;
    *sessionClass = scenario.sessionClass == nullptr ? nullptr : ::strdup(scenario.sessionClass);
    return scenario.classResult;
}

TEST(LogindSeatTest, OnlyAnOrdinaryUserSessionCounts) {
    const SdLogin api{fakeSeatGetActive, fakeSessionGetClass};
    struct Case {
        const char* label;
        Scenario scenario;
        std::optional<uid_t> expected;
    };
    const Case cases[] = {
        {"user session", {}, 1000},
        {"no active session", {.seatResult = -ENODATA}, std::nullopt},
        {"seat unknown to logind", {.seatResult = -ENXIO}, std::nullopt},
        {"greeter at the login screen", {.uid = 115, .sessionClass = "greeter"}, std::nullopt},
        {"lock screen", {.uid = 115, .sessionClass = "lock-screen"}, std::nullopt},
        {"class lookup fails", {.classResult = -ENXIO}, std::nullopt},
        {"no session name", {.session = nullptr}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Copying the whole scenario also clears the names recorded by the previous case.
        scenario = c.scenario;
        EXPECT_EQ(LogindSeat::activeUser(api), c.expected);
        EXPECT_EQ(scenario.seatAsked, "seat0");
        // Rejected cases may end before the class lookup, so the session name is compared only for
        // accepted ones.
        if (c.expected) {
            EXPECT_EQ(scenario.sessionAsked, c.scenario.session);
        }
    }
    EXPECT_EQ(LogindSeat::activeUser(SdLogin{}), std::nullopt);  // libsystemd missing
}

TEST(LogindSeatTest, LoadsBothCallsWhereLibsystemdExists) {
    // Only a probe for the library, closed again before the real loader is tried.
    void* library = ::dlopen("libsystemd.so.0", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) GTEST_SKIP() << "libsystemd.so.0 is not installed here";
    ::dlclose(library);
    EXPECT_NE(SdLogin::system().seatGetActive, nullptr);
    EXPECT_NE(SdLogin::system().sessionGetClass, nullptr);
}

}  // namespace
}  // namespace vantry
