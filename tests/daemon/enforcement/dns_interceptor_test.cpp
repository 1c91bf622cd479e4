#include "daemon/enforcement/dns_interceptor.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>

#include "support/fake_platform.hpp"
#include "support/log_recorder.hpp"
#include "support/temp_root.hpp"

namespace vantry {
namespace {

namespace fs = std::filesystem;
using testing::FakeDynamicStore;
using testing::inodeOf;
using testing::LogRecorder;
using testing::TempRoot;
using Upstream = DNSUpstream;
using Json = json::Json;

// Log lines name a resolver by the first eight characters of its service identifier, so these two
// appear as 0A1B2C3D and 99887766.
const std::string vpnKey = "State:/Network/Service/0A1B2C3D-4E5F-6789-ABCD-EF0123456789/DNS";
const std::string otherKey = "State:/Network/Service/99887766-5544-3322-1100-FFEEDDCCBBAA/DNS";

// Pushes onto an explicit array, so the result is a JSON array whatever the number of texts, a
// single one included.
Json list(std::initializer_list<const char*> texts) {
    Json array = Json::array();
    for (const char* text : texts) array.push_back(text);
    return array;
}

// The defaults give an entry that reconcile captures; a case overrides one argument to move away
// from that. Passing std::nullopt leaves InterfaceName out altogether, which log and status lines
// show as "?".
Json resolver(Json servers, Json matchDomains = list({""}),
              std::optional<std::string> interfaceName = "utun4") {
    Json entry = {{"ServerAddresses", std::move(servers)},
                  {"SupplementalMatchDomains", std::move(matchDomains)}};
    if (interfaceName) entry["InterfaceName"] = *interfaceName;
    return entry;
}

// `paths` refers into `root`, so `root` has to stay declared before it. The constructor's body
// runs after the members are set up, which is why it can already use `paths`.
class DNSInterceptorTest : public ::testing::Test {
  protected:
    DNSInterceptorTest() { fs::create_directories(paths.supportDir()); }

    // Reads the file afresh, so comparing this with capturedResolvers() shows whether disk and
    // memory agree.
    DNSInterceptor::CapturedMap fileContent() const { return DNSInterceptor::loadCaptured(paths); }

    TempRoot root;
    const VantryPaths& paths = root.paths();
    FakeDynamicStore store;
    LogRecorder logs;
};

TEST_F(DNSInterceptorTest, CapturesACatchAllResolverOnce) {
    Json entry = resolver(list({"10.8.0.1", "10.8.0.2"}));
    // A field the interceptor has no use for, there to show that a rewrite carries the rest of the
    // entry along.
    entry["DomainName"] = "corp.example";
    store.entries[vpnKey] = entry;
    DNSInterceptor interceptor(store, paths);
    // The connection is made on construction, before the first pass.
    EXPECT_EQ(store.connectionNames, std::vector<std::string>{"vantryd"});

    EXPECT_TRUE(interceptor.reconcile());

    Json rewritten = entry;
    rewritten["ServerAddresses"] = list({"127.0.0.1"});
    EXPECT_EQ(store.entries[vpnKey], rewritten);  // only the server list changed
    const CapturedResolver expected{{"10.8.0.1", "10.8.0.2"}, "utun4"};
    EXPECT_EQ(interceptor.capturedResolvers(), (DNSInterceptor::CapturedMap{{vpnKey, expected}}));
    EXPECT_EQ(interceptor.upstreams(), (std::vector<Upstream>{{"10.8.0.1", "utun4"}, {"10.8.0.2", "utun4"}}));
    EXPECT_EQ(fileContent(), interceptor.capturedResolvers());
    // 0644 lets other users read the record while only its owner may write it.
    EXPECT_EQ(testing::modeOf(paths.dnsUpstreamFile()), 0644u);
    EXPECT_EQ(logs.lines(),
              std::vector<std::string>{
                  "VPN resolver 0A1B2C3D on utun4 redirected through Vantry (upstream 10.8.0.1, 10.8.0.2)"});

    // Replacing the file, even with the same text, would normally give it a new inode. An equal
    // inode after the second pass therefore shows that a pass without news leaves the file alone.
    const ino_t written = inodeOf(paths.dnsUpstreamFile());
    EXPECT_FALSE(interceptor.reconcile());
    EXPECT_EQ(store.writes.size(), 1u);
    EXPECT_EQ(inodeOf(paths.dnsUpstreamFile()), written);
    EXPECT_EQ(logs.lines().size(), 1u);
}

// Each case must pass without a store write, an upstream, a file or a log line. A list holding
// anything but texts disqualifies the entry as a whole; its valid elements are not picked out.
TEST_F(DNSInterceptorTest, LeavesEverythingButCatchAllResolversAlone) {
    struct Case {
        std::string label;
        std::string key;
        Json value;
    };
    const std::vector<Case> cases = {
        {"split DNS", vpnKey, resolver(list({"10.8.0.1"}), list({"corp.example", "vpn.example"}))},
        {"no match domains", vpnKey, Json{{"ServerAddresses", list({"10.8.0.1"})}}},
        {"match domains not a list", vpnKey, resolver(list({"10.8.0.1"}), Json(""))},
        {"match domains not all texts", vpnKey, resolver(list({"10.8.0.1"}), Json::array({"", 3}))},
        {"no servers", vpnKey, resolver(Json::array())},
        {"servers not all texts", vpnKey, resolver(Json::array({"10.8.0.1", 7}))},
        {"not a dictionary", vpnKey, list({"10.8.0.1"})},
        {"empty dictionary", vpnKey, Json::object()},
        {"global settings", "State:/Network/Global/DNS", resolver(list({"10.8.0.1"}))},
        {"another entry of the service", "State:/Network/Service/0A1B2C3D/IPv4",
         resolver(list({"10.8.0.1"}))},
    };
    // The store is new for each case but the directory is shared, which works because no case may
    // leave an upstream file behind for the next one to load.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        FakeDynamicStore fresh;
        fresh.entries[c.key] = c.value;
        DNSInterceptor interceptor(fresh, paths);
        EXPECT_FALSE(interceptor.reconcile());
        EXPECT_TRUE(fresh.writes.empty());
        EXPECT_TRUE(interceptor.upstreams().empty());
        EXPECT_FALSE(fs::exists(paths.dnsUpstreamFile()));
    }
    EXPECT_TRUE(logs.lines().empty());
}

TEST_F(DNSInterceptorTest, LoopbackAmongOtherServersIsRewrittenLikeAnyList) {
    store.entries[vpnKey] =
        resolver(list({"127.0.0.1", "10.8.0.1"}), list({"corp.example", ""}), std::nullopt);
    DNSInterceptor interceptor(store, paths);
    EXPECT_TRUE(interceptor.reconcile());
    EXPECT_EQ(store.entries[vpnKey]["ServerAddresses"], list({"127.0.0.1"}));
    EXPECT_EQ(interceptor.capturedResolvers().at(vpnKey),
              (CapturedResolver{{"127.0.0.1", "10.8.0.1"}, std::nullopt}));
    EXPECT_TRUE(
        logs.contains("VPN resolver 0A1B2C3D on ? redirected through Vantry (upstream 127.0.0.1, 10.8.0.1)"));
}

TEST_F(DNSInterceptorTest, RestartRecognisesItsOwnRewriteSilently) {
    store.entries[vpnKey] = resolver(list({"10.8.0.1", "10.8.0.2"}));
    DNSInterceptor(store, paths).reconcile();
    logs.clear();

    DNSInterceptor restarted(store, paths);
    // The upstreams are there before any pass, loaded from the file by the constructor.
    EXPECT_EQ(restarted.upstreams(), (std::vector<Upstream>{{"10.8.0.1", "utun4"}, {"10.8.0.2", "utun4"}}));
    EXPECT_FALSE(restarted.reconcile());
    EXPECT_EQ(store.writes.size(), 1u);
    EXPECT_TRUE(logs.lines().empty());
}

TEST_F(DNSInterceptorTest, LostFileWarnsOnceAndFallsBackToTheSystemServers) {
    // A rewritten entry with no file beside it: the real servers are known nowhere.
    store.entries[vpnKey] = resolver(list({"127.0.0.1"}));
    const std::string warning =
        "WARNING: VPN resolver 0A1B2C3D already points at the local forwarder but its upstream is unknown "
        "\u2014 reconnect the VPN";
    DNSInterceptor interceptor(store, paths);

    // True although the store is not written to: the result reports a change in the captured map,
    // here the new record without servers.
    EXPECT_TRUE(interceptor.reconcile());
    // The empty server list marks the upstream as unknown. Because this record is saved as well, a
    // restarted interceptor finds the key in it and does not warn again.
    EXPECT_EQ(interceptor.capturedResolvers().at(vpnKey), (CapturedResolver{{}, "utun4"}));
    EXPECT_TRUE(interceptor.upstreams().empty());
    EXPECT_EQ(fileContent(), interceptor.capturedResolvers());
    EXPECT_TRUE(store.writes.empty());

    EXPECT_FALSE(interceptor.reconcile());
    EXPECT_FALSE(DNSInterceptor(store, paths).reconcile());  // nor after a restart
    EXPECT_EQ(logs.count(warning), 1u);

    // The VPN reconnects and publishes real servers: captured again with them.
    store.entries[vpnKey] = resolver(list({"10.8.0.9"}), list({""}), "utun5");
    // The entry no longer points at loopback, so the placeholder record gives way to the new
    // server and the new interface, utun5.
    EXPECT_TRUE(interceptor.reconcile());
    EXPECT_EQ(interceptor.upstreams(), (std::vector<Upstream>{{"10.8.0.9", "utun5"}}));
}

TEST_F(DNSInterceptorTest, ReleasesResolversThatWentAway) {
    store.entries[vpnKey] = resolver(list({"10.8.0.1"}));
    store.entries[otherKey] = resolver(list({"10.9.0.1"}), list({""}), "utun7");
    DNSInterceptor interceptor(store, paths);
    ASSERT_TRUE(interceptor.reconcile());
    ASSERT_EQ(fileContent().size(), 2u);

    // Dropping one key must release that resolver alone; the other one's record stays in memory
    // and in the file.
    store.entries.erase(vpnKey);
    EXPECT_TRUE(interceptor.reconcile());
    EXPECT_TRUE(logs.contains("VPN resolver 0A1B2C3D gone \u2014 interception released"));
    EXPECT_EQ(interceptor.upstreams(), (std::vector<Upstream>{{"10.9.0.1", "utun7"}}));
    EXPECT_EQ(fileContent(), interceptor.capturedResolvers());

    // No longer a catch-all resolver counts as gone too; the last release deletes the file.
    store.entries[otherKey]["SupplementalMatchDomains"] = list({"corp.example"});
    EXPECT_TRUE(interceptor.reconcile());
    EXPECT_TRUE(logs.contains("VPN resolver 99887766 gone \u2014 interception released"));
    EXPECT_TRUE(interceptor.upstreams().empty());
    EXPECT_FALSE(fs::exists(paths.dnsUpstreamFile()));
    EXPECT_FALSE(interceptor.reconcile());
}

TEST_F(DNSInterceptorTest, AFailedReadKeepsTheCaptureForALaterRestore) {
    struct Case {
        std::string label;
        // The flag turns the failure on or off, so one function both breaks the store and mends
        // it.
        std::function<void(FakeDynamicStore&, bool)> failReads;
    };
    const std::vector<Case> cases = {
        {"listing fails", [](FakeDynamicStore& s, bool fail) { s.keysNotAList = fail; }},
        {"captured key unreadable",
         [](FakeDynamicStore& s, bool fail) {
             // Clearing first makes a call with false a full repair.
             s.unreadableKeys.clear();
             if (fail) s.unreadableKeys.insert(vpnKey);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // The cases share one directory; a record left there would be loaded by the next
        // interceptor. Removing a file that does not exist is no error.
        fs::remove(paths.dnsUpstreamFile());
        logs.clear();
        FakeDynamicStore fresh;
        const Json entry = resolver(list({"10.8.0.1", "10.8.0.2"}));
        fresh.entries[vpnKey] = entry;
        DNSInterceptor interceptor(fresh, paths);
        ASSERT_TRUE(interceptor.reconcile());
        const DNSInterceptor::CapturedMap capturedBefore = interceptor.capturedResolvers();

        c.failReads(fresh, true);
        EXPECT_FALSE(interceptor.reconcile());
        EXPECT_EQ(interceptor.capturedResolvers(), capturedBefore);
        EXPECT_EQ(fileContent(), capturedBefore);

        // Once the store answers again the rewrite is recognised as its own, silently.
        c.failReads(fresh, false);
        EXPECT_FALSE(interceptor.reconcile());
        EXPECT_EQ(logs.lines().size(), 1u);  // the capture's own line only
        // restoreAll gives one text for each resolver handed back, with its servers joined by a
        // comma and a space.
        EXPECT_EQ(interceptor.restoreAll(), std::vector<std::string>{"10.8.0.1, 10.8.0.2"});
        EXPECT_EQ(fresh.entries[vpnKey], entry);
    }
}

TEST_F(DNSInterceptorTest, RejectedRewriteIsLoggedAndRetried) {
    store.entries[vpnKey] = resolver(list({"10.8.0.1"}));
    store.failWrites = true;
    DNSInterceptor interceptor(store, paths);

    // Nothing is recorded for a rewrite the store rejected. The entry still shows its real
    // servers, so the next pass meets it as a new capture and tries again.
    EXPECT_FALSE(interceptor.reconcile());
    EXPECT_TRUE(
        logs.contains("ERROR: could not rewrite VPN resolver 0A1B2C3D \u2014 hosts block may be bypassed"));
    EXPECT_TRUE(interceptor.capturedResolvers().empty());
    EXPECT_FALSE(fs::exists(paths.dnsUpstreamFile()));

    store.failWrites = false;
    EXPECT_TRUE(interceptor.reconcile());
    EXPECT_EQ(store.entries[vpnKey]["ServerAddresses"], list({"127.0.0.1"}));
}

TEST_F(DNSInterceptorTest, FileWriteFailureIsLoggedAndMemoryStaysAuthoritative) {
    // A plain file in place of the directory makes every write beneath it fail, even when the
    // tests run as root, whom permission bits would not stop.
    fs::remove_all(paths.supportDir());
    root.write(paths.supportDir(), "not a directory");
    store.entries[vpnKey] = resolver(list({"10.8.0.1"}));
    DNSInterceptor interceptor(store, paths);

    EXPECT_TRUE(interceptor.reconcile());
    EXPECT_EQ(logs.count("ERROR writing dns-upstream.json: ", true), 1u);
    EXPECT_EQ(interceptor.upstreams(), (std::vector<Upstream>{{"10.8.0.1", "utun4"}}));
    // The record in memory is enough to recognise the rewrite, so the second pass reports no
    // change although the file was never written.
    EXPECT_FALSE(interceptor.reconcile());
}

// Four entries end differently: one still points here and is restored, one was rewritten by the
// VPN, one has gone, and one has no known servers to go back to.
TEST_F(DNSInterceptorTest, RestoreAllHandsBackOnlyWhatStillPointsHere) {
    const std::string changedKey = "State:/Network/Service/CCCCCCCC-0000/DNS";
    const std::string goneKey = "State:/Network/Service/DDDDDDDD-0000/DNS";
    const std::string unknownKey = "State:/Network/Service/EEEEEEEE-0000/DNS";
    Json entry = resolver(list({"10.8.0.1", "10.8.0.2"}));
    entry["DomainName"] = "corp.example";
    store.entries[vpnKey] = entry;
    store.entries[changedKey] = resolver(list({"10.7.0.1"}));
    store.entries[goneKey] = resolver(list({"10.6.0.1"}));
    store.entries[unknownKey] = resolver(list({"127.0.0.1"}));
    DNSInterceptor interceptor(store, paths);
    ASSERT_TRUE(interceptor.reconcile());
    store.entries[changedKey]["ServerAddresses"] = list({"10.7.0.99"});  // the VPN rewrote it meanwhile
    store.entries.erase(goneKey);
    // Counted after the three rewrites of the first pass, so the one write expected below belongs
    // to the restore of the first entry.
    const size_t writesBefore = store.writes.size();

    EXPECT_EQ(interceptor.restoreAll(), std::vector<std::string>{"10.8.0.1, 10.8.0.2"});
    EXPECT_EQ(store.entries[vpnKey], entry);
    EXPECT_EQ(store.entries[changedKey]["ServerAddresses"], list({"10.7.0.99"}));
    EXPECT_EQ(store.entries[unknownKey]["ServerAddresses"], list({"127.0.0.1"}));
    EXPECT_EQ(store.writes.size(), writesBefore + 1);
    // The file goes although three entries were not restored: an entry that changed, vanished or
    // never had known servers leaves nothing worth keeping, unlike a restore that failed.
    EXPECT_FALSE(fs::exists(paths.dnsUpstreamFile()));
    EXPECT_TRUE(interceptor.upstreams().empty());

    EXPECT_TRUE(interceptor.restoreAll().empty());
    // Retired: a later pass captures nothing.
    EXPECT_FALSE(interceptor.reconcile());
    EXPECT_EQ(store.entries[vpnKey], entry);
}

// Three failures in turn (a rejected write, an unreadable entry, no connection) must each leave
// the file as it was, because it holds the only copy of 10.8.0.1.
TEST_F(DNSInterceptorTest, RestoreKeepsTheRecordOfResolversItCouldNotHandBack) {
    store.entries[vpnKey] = resolver(list({"10.8.0.1"}));
    {
        DNSInterceptor interceptor(store, paths);
        ASSERT_TRUE(interceptor.reconcile());
        // Set after the pass, so that the capture succeeds and just the restore is rejected.
        store.failWrites = true;
        EXPECT_TRUE(interceptor.restoreAll().empty());
    }
    EXPECT_EQ(fileContent().at(vpnKey).servers, std::vector<std::string>{"10.8.0.1"});

    // Nor while its entry cannot be read.
    store.unreadableKeys.insert(vpnKey);
    EXPECT_TRUE(DNSInterceptor(store, paths).restoreAll().empty());
    EXPECT_EQ(fileContent().size(), 1u);
    store.unreadableKeys.clear();

    // Without a store connection nothing can be handed back either.
    store.failConnect = true;
    EXPECT_TRUE(DNSInterceptor(store, paths).restoreAll().empty());
    EXPECT_EQ(fileContent().size(), 1u);

    // A later restore (restore-dns) still knows the servers.
    store.failWrites = false;
    store.failConnect = false;
    // A new interceptor that has made no pass restores from the file alone.
    EXPECT_EQ(DNSInterceptor(store, paths).restoreAll(), std::vector<std::string>{"10.8.0.1"});
    EXPECT_EQ(store.entries[vpnKey]["ServerAddresses"], list({"10.8.0.1"}));
    EXPECT_FALSE(fs::exists(paths.dnsUpstreamFile()));
}

TEST_F(DNSInterceptorTest, WithoutAStoreOnlyTheFileCounts) {
    store.entries[vpnKey] = resolver(list({"10.8.0.1"}));
    store.entries["State:/Network/Global/DNS"] = Json{{"ServerAddresses", list({"10.0.0.1"})}};
    // The record's key, "k", does not look like a store key; loading takes it as it stands.
    root.write(paths.dnsUpstreamFile(), R"({"k": {"servers": ["10.8.0.5"], "interfaceName": "utun3"}})");
    store.failConnect = true;
    DNSInterceptor interceptor(store, paths);

    EXPECT_FALSE(interceptor.reconcile());
    EXPECT_TRUE(store.writes.empty());
    EXPECT_EQ(interceptor.upstreams(), (std::vector<Upstream>{{"10.8.0.5", "utun3"}}));
    EXPECT_TRUE(interceptor.systemUpstreams().empty());
}

// Loopback is left out because the forwarder itself is reached there, and passing lookups on to it
// would send them round in a circle.
TEST_F(DNSInterceptorTest, SystemUpstreamsLeaveOutLoopback) {
    struct Case {
        std::string label;
        std::optional<Json> global;
        std::vector<Upstream> expected;
    };
    const std::vector<Case> cases = {
        {"mixed",
         Json{{"ServerAddresses", list({"127.0.0.1", "10.0.0.1", "127.0.0.53", "::1", "fe80::1%en0",
                                        "::FFFF:127.0.0.1", "1.1.1.1"})}},
         {{"10.0.0.1", std::nullopt}, {"fe80::1%en0", std::nullopt}, {"1.1.1.1", std::nullopt}}},
        {"no entry", std::nullopt, {}},
        {"no list", Json{{"SearchDomains", list({"example"})}}, {}},
        {"not texts", Json{{"ServerAddresses", Json::array({1, 2})}}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        FakeDynamicStore fresh;
        if (c.global) fresh.entries["State:/Network/Global/DNS"] = *c.global;
        EXPECT_EQ(DNSInterceptor(fresh, paths).systemUpstreams(), c.expected);
    }
}

TEST_F(DNSInterceptorTest, OnThisSystemTheInterceptorIdlesAndUsesResolvConf) {
    root.write(
        paths.resolvConf(),
        "# managed\nnameserver 127.0.0.53\nnameserver 10.0.0.1\nsearch example\nnameserver 2001:db8::1\n");
    // The interceptor works on the platform's store by reference, so the platform has to outlive
    // it.
    Platform platform = Platform::system(paths);
    DNSInterceptor interceptor(*platform.dynamicStore, paths);
    EXPECT_FALSE(interceptor.reconcile());
    EXPECT_TRUE(interceptor.upstreams().empty());
    EXPECT_EQ(interceptor.systemUpstreams(),
              (std::vector<Upstream>{{"10.0.0.1", std::nullopt}, {"2001:db8::1", std::nullopt}}));
    EXPECT_EQ(DNSInterceptor::statusLine(*platform.dynamicStore, paths),
              "no catch-all VPN resolver active (hosts file applies directly)");
    EXPECT_TRUE(interceptor.restoreAll().empty());
}

TEST_F(DNSInterceptorTest, StatusLine) {
    root.write(
        paths.dnsUpstreamFile(),
        Json{{vpnKey, {{"servers", list({"10.8.0.1", "10.8.0.2"})}, {"interfaceName", "utun4"}}}}.dump());
    struct Case {
        std::string label;
        std::map<std::string, Json> entries;
        std::string expected;
    };
    // With two resolvers the line follows the order of their keys, 0000 before 0A1B2C3D. An entry
    // with an empty server list is reported here although reconcile leaves it alone.
    const std::vector<Case> cases = {
        {"nothing", {}, "no catch-all VPN resolver active (hosts file applies directly)"},
        {"intercepting",
         {{vpnKey, resolver(list({"127.0.0.1"}))}},
         "intercepting VPN resolver on utun4 \u2192 10.8.0.1, 10.8.0.2"},
        {"intercepting, not on record",
         {{otherKey, resolver(list({"127.0.0.1"}), list({""}), std::nullopt)}},
         "intercepting VPN resolver on ? \u2192 unknown upstream"},
        {"not intercepted, then intercepting",
         {{vpnKey, resolver(list({"127.0.0.1"}))},
          {"State:/Network/Service/0000/DNS",
           resolver(list({"10.9.0.1", "10.9.0.2"}), list({"", "corp"}), "utun9")}},
         "VPN resolver on utun9 (10.9.0.1, 10.9.0.2) NOT intercepted; "
         "intercepting VPN resolver on utun4 \u2192 10.8.0.1, 10.8.0.2"},
        {"an empty server list counts",
         {{otherKey, resolver(Json::array())}},
         "VPN resolver on utun4 () NOT intercepted"},
        {"split DNS is not listed",
         {{otherKey, resolver(list({"10.9.0.1"}), list({"corp"}))}},
         "no catch-all VPN resolver active (hosts file applies directly)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        FakeDynamicStore fresh;
        for (const auto& [key, value] : c.entries) fresh.entries[key] = value;
        EXPECT_EQ(DNSInterceptor::statusLine(fresh, paths), c.expected);
        // The status query connects under a name of its own, apart from the daemon's "vantryd",
        // and writes nothing.
        EXPECT_EQ(fresh.connectionNames, std::vector<std::string>{"vantryd-status"});
        EXPECT_TRUE(fresh.writes.empty());
    }
    FakeDynamicStore unreachable;
    unreachable.failConnect = true;
    // The file still has a record at this point, yet without a connection the answer is neither
    // "intercepting" nor "no catch-all".
    EXPECT_EQ(DNSInterceptor::statusLine(unreachable, paths), "unavailable");
}

TEST(DNSInterceptorShortNameTest, TakesTheServiceIdentifier) {
    struct Case {
        std::string key;
        std::string expected;
    };
    // Empty parts between slashes do not count, so the doubled slashes still lead to 12345678901,
    // cut to 12345678. The cut goes by character, not by byte: nine two-byte letters become eight,
    // never half a letter. A key with too few parts comes back as it is, slashes included.
    const std::vector<Case> cases = {
        {"State:/Network/Service/0A1B2C3D-4E5F-6789-ABCD-EF0123456789/DNS", "0A1B2C3D"},
        {"State:/Network/Service/abc/DNS", "abc"},
        {"State://Network//Service/12345678901//DNS//", "12345678"},
        {"State:/Network/Service/\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9/DNS",
         "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9"},
        {"single", "single"},
        {"/single/", "/single/"},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(DNSInterceptor::shortName(c.key), c.expected);
    }
}

TEST(CapturedResolverTest, JSON) {
    const CapturedResolver full{{"10.8.0.1", "10.8.0.2"}, "utun4"};
    // The exact text matters because it is the stored form: keys in alphabetical order, indented
    // by two spaces.
    EXPECT_EQ(
        json::encode(full.encode()),
        "{\n  \"interfaceName\": \"utun4\",\n  \"servers\": [\n    \"10.8.0.1\",\n    \"10.8.0.2\"\n  ]\n}");
    EXPECT_EQ(CapturedResolver::decode(full.encode()), full);
    const CapturedResolver bare{{}, std::nullopt};
    // A missing interface is left out when encoding, while decoding also accepts an explicit null
    // for it. An empty server list is valid, as the record of an unknown upstream needs it.
    EXPECT_EQ(bare.encode(), (Json{{"servers", Json::array()}}));
    EXPECT_EQ(CapturedResolver::decode(Json{{"servers", Json::array()}, {"interfaceName", nullptr}}), bare);

    // The servers must be present as a list of texts, the interface must be a text or null, and
    // the record itself must be an object.
    for (const Json& bad : {Json{{"interfaceName", "utun4"}}, Json{{"servers", "10.8.0.1"}},
                            Json{{"servers", Json::array({1})}},
                            Json{{"servers", Json::array()}, {"interfaceName", 4}}, Json::array()}) {
        SCOPED_TRACE(bad.dump());
        EXPECT_THROW(CapturedResolver::decode(bad), json::DecodeError);
    }
}

TEST_F(DNSInterceptorTest, UnreadableFileGivesAnEmptyMap) {
    for (const std::string& content :
         {std::string("{not json"), std::string(R"({"a": {"servers": ["1.1.1.1"]}, "b": {}})"),
          std::string("[]")}) {
        SCOPED_TRACE(content);
        root.write(paths.dnsUpstreamFile(), content);
        EXPECT_TRUE(DNSInterceptor::loadCaptured(paths).empty());
        // The constructor must not throw on such a file; it starts out as if nothing had been
        // captured.
        EXPECT_TRUE(DNSInterceptor(store, paths).upstreams().empty());
    }
}

}  // namespace
}  // namespace vantry
