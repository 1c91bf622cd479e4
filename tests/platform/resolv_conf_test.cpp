/*
 * Checks how the daemon learns its DNS servers on Linux, and two small readers of system state.
 * The parser turns the text of resolv.conf into a list of addresses, and the store offers that
 * list as one read-only entry under a configuration key. When resolv.conf names only the local
 * stub of systemd-resolved, the servers come from its uplink file instead. The last test covers
 * the console's owner and the process list, the latter against the real /proc.
 */
#include "daemon/platform/resolv_conf.hpp"

#include <gtest/gtest.h>

#include "daemon/platform/linux/console_owner.hpp"
#include "daemon/platform/linux/proc_process_table.hpp"
#include "daemon/platform/linux/resolv_conf_store.hpp"
#include "support/temp_root.hpp"

namespace vantry {
namespace {

TEST(ResolvConfTest, NameserverLinesInOrder) {
    // The lines cover a comment, other keywords, leading blanks, a tab as separator, a trailing
    // comment and a nameserver without an address, which is skipped. Three addresses remain, in
    // file order.
    const char* text =
        "# generated\n"
        "search example.com\n"
        "nameserver 192.0.2.1\n"
        "  nameserver\t2001:db8::1   # second\n"
        "nameserver\n"
        "options edns0\n"
        "nameserver 127.0.0.53\n";
    EXPECT_EQ(parseResolvConfNameservers(text),
              (std::vector<std::string>{"192.0.2.1", "2001:db8::1", "127.0.0.53"}));
    EXPECT_TRUE(parseResolvConfNameservers("").empty());
}

TEST(ResolvConfTest, StoreOffersOnlyTheGlobalEntryAndRefusesWrites) {
    testing::TempRoot root;
    root.write("etc/resolv.conf", "nameserver 192.0.2.1\nnameserver 127.0.0.1\n");
    // The uplink path names a file this test does not create, so the servers can come from
    // resolv.conf alone.
    ResolvConfStore store(root.paths().resolvConf(), root.paths().under("/run/systemd/resolve/resolv.conf"));
    auto connection = store.connect("vantryd");
    ASSERT_NE(connection, nullptr);
    EXPECT_EQ(connection->keys("State:/Network/Service/.*/DNS"), std::vector<std::string>{});
    EXPECT_EQ(connection->keys("State:/Network/Global/.*"),
              std::vector<std::string>{"State:/Network/Global/DNS"});
    const auto global = connection->value("State:/Network/Global/DNS");
    ASSERT_TRUE(global.has_value());
    EXPECT_EQ((*global)["ServerAddresses"], json::Json::array({"192.0.2.1", "127.0.0.1"}));
    // The store is read-only: a write is refused by returning false.
    EXPECT_FALSE(connection->setValue("State:/Network/Global/DNS", json::Json::object()));
    EXPECT_FALSE(connection->value("State:/Network/Service/x/DNS").has_value());
    std::filesystem::remove(root.paths().resolvConf());
    // The same connection notices the removal, so the file is read on each request and a missing
    // file gives no value rather than an empty list.
    EXPECT_FALSE(connection->value("State:/Network/Global/DNS").has_value());
}

TEST(ResolvConfTest, BehindResolvedsStubTheServersComeFromItsUplinkFile) {
    struct Case {
        const char* name;
        const char* resolvConf;
        // Without a value, the uplink file is not created at all.
        std::optional<const char*> uplinks;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"stub only",
         "nameserver 127.0.0.53\noptions edns0 trust-ad\nsearch .\n",
         "nameserver 192.0.2.1\nnameserver 2001:db8::1\n",
         {"192.0.2.1", "2001:db8::1"}},
        {"proxy stub", "nameserver 127.0.0.54\n", "nameserver 192.0.2.1\n", {"192.0.2.1"}},
        {"stub without an uplink file", "nameserver 127.0.0.53\n", std::nullopt, {"127.0.0.53"}},
        {"stub beside a real server",
         "nameserver 127.0.0.53\nnameserver 192.0.2.9\n",
         "nameserver 192.0.2.1\n",
         {"127.0.0.53", "192.0.2.9"}},
        {"no server", "", "nameserver 192.0.2.1\n", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TempRoot root;
        root.write("etc/resolv.conf", c.resolvConf);
        const auto uplinks = root.paths().under("/run/systemd/resolve/resolv.conf");
        if (c.uplinks) root.write("run/systemd/resolve/resolv.conf", *c.uplinks);
        ResolvConfStore store(root.paths().resolvConf(), uplinks);
        const auto global = store.connect("vantryd")->value("State:/Network/Global/DNS");
        // Even the row without servers must yield an entry, whose list is then empty.
        ASSERT_TRUE(global.has_value());
        EXPECT_EQ((*global)["ServerAddresses"], json::Json(c.expected));
    }
}

TEST(LinuxPlatformTest, ConsoleOwnerAndProcessTable) {
    testing::TempRoot root;
    ConsoleOwner console(root.paths().consoleDevice());
    EXPECT_FALSE(console.current().has_value());  // no console device
    const auto device = root.write("dev/console", "");
    // Only root may give a file to another user; for others this part is left out and the rest
    // still runs.
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(device.c_str(), 0, 0), 0);
        EXPECT_FALSE(console.current().has_value());  // root at the console counts as nobody
        // The number needs no account behind it, since chown takes any numeric id.
        ASSERT_EQ(::chown(device.c_str(), 4242, 0), 0);
        EXPECT_EQ(console.current(), 4242u);
    }
    const auto processes = ProcProcessTable().list();
    // The test's own process is the one entry certain to be in the list.
    const auto self = std::find_if(processes.begin(), processes.end(),
                                   [](const RunningProcess& process) { return process.pid == ::getpid(); });
    ASSERT_NE(self, processes.end());
    EXPECT_EQ(self->executablePath, std::filesystem::read_symlink("/proc/self/exe").string());
    // Process 1 must be left out of the list.
    for (const RunningProcess& process : processes) EXPECT_GT(process.pid, 1);
}

}  // namespace
}  // namespace vantry
