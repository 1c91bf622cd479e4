#pragma once

#include <algorithm>

// Hand-written, stateful fakes of the platform layer. They record what was done
// to them so tests assert on effects (signals sent, keys written, programs run).

#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <utility>
#include <vector>

#include "daemon/platform/platform.hpp"
#include "support/fake_app_identity.hpp"
#include "support/fake_browser_policies.hpp"
#include "support/fake_connection_inspector.hpp"
#include "support/fake_notifier.hpp"
#include "support/fake_packet_filter.hpp"

namespace vantry::testing {

// The wall clock, and the boot clock's reading that FakeBootClock reports: sleeping and
// advancing move both, setting (a step of the wall clock) moves the wall clock only.
class FakeClock final : public Clock {
  public:
    explicit FakeClock(Moment start = momentFromSeconds(1'741'075'200))
        : current(start) {}  // 2025-03-04 08:00Z
    Moment now() const override;
    // Sleeping moves the fake time on instead of blocking.
    void sleep(Seconds duration) override;
    void advance(double seconds);
    void set(Moment moment);

    mutable std::mutex lock;
    Moment current;
    double sinceBoot = 3600;  // seconds since the fake boot
    std::vector<double> sleeps;
};

class FakeBootClock final : public BootClock {
  public:
    explicit FakeBootClock(const FakeClock& clock) : _clock(clock) {}
    Seconds sinceBoot() const override;
    std::string bootID() const override { return id; }
    bool wallClockSynchronised() const override { return synchronised; }

    std::string id = "00000000-0000-4000-8000-000000000001";
    bool synchronised = false;

  private:
    const FakeClock& _clock;
};

class FakeConsoleUser final : public ConsoleUser {
  public:
    std::optional<uid_t> current() const override { return uid; }
    std::optional<uid_t> uid;
};

class FakeProcessTable final : public ProcessTable {
  public:
    std::vector<RunningProcess> list() const override {
        ++listings;
        if (failure) throw std::runtime_error(*failure);
        return processes;
    }
    bool sendSignal(pid_t pid, int signal) override;

    std::vector<RunningProcess> processes;
    mutable size_t listings = 0;                 // how often the processes were listed
    std::optional<std::string> failure;          // when set, listing throws this (an unforeseen fault)
    std::vector<std::pair<pid_t, int>> signals;  // every signal sent, in order
    std::set<pid_t> unsignallable;               // pids whose signals fail
};

class FakeDynamicStore final : public DynamicStore {
  public:
    std::unique_ptr<DynamicStoreConnection> connect(std::string_view name) override;

    // Shared by every connection.
    std::mutex lock;
    std::map<std::string, json::Json, std::less<>> entries;
    std::vector<std::pair<std::string, json::Json>> writes;  // successful writes, in order
    std::vector<std::string> connectionNames;
    bool failConnect = false;
    bool failWrites = false;
    bool keysNotAList = false;
    std::set<std::string, std::less<>> unreadableKeys;  // listed, but reading their values fails
};

class FakeProcessRunner final : public ProcessRunner {
  public:
    // Mirrors the three cache-flush programs of the system the daemon was designed for.
    FakeProcessRunner();
    int run(const ProgramCall& call) override;
    std::vector<ProgramCall> dnsFlushCalls() const override { return flushCalls; }

    std::vector<ProgramCall> flushCalls;
    std::vector<ProgramCall> calls;     // every program run, in order
    std::set<std::string> unstartable;  // paths that fail to start
};

class FakeDeviceRegistry final : public DeviceRegistry {
  public:
    std::optional<std::string> hardwareIdentifier() const override { return hardware; }
    std::optional<std::string> storedFallbackIdentifier() const override { return fallback; }
    bool storeFallbackIdentifier(const std::string& identifier) override;

    std::optional<std::string> hardware = std::string("12345678-ABCD-4EF0-9876-0123456789AB");
    std::optional<std::string> fallback;
    bool failStore = false;
};

// Records the routes asked for; the status line and whether resolver files route are set by the test.
class FakeDomainRouting final : public DomainRouting {
  public:
    News route(const std::vector<std::string>& domains) override;
    News keep() override;
    size_t removeAll() override;
    std::string statusLine() override { return status; }
    bool resolverFilesRoute() const override { return filesRoute; }
    size_t routedCount() const override { return std::min(routesHeld, routed.size()); }
    std::string hindrance() const override { return hindranceText; }
    size_t capacity() const override { return routable; }

    std::vector<std::string> routed;                 // what is routed now
    std::vector<std::vector<std::string>> routings;  // every `route` call's list, in order
    size_t keeps = 0;
    size_t removals = 0;
    size_t leftLinks = 0;  // links a stopped daemon left, counted by the next `removeAll`
    News news;             // handed back by the next `route` or `keep`, then cleared
    std::string status = "resolver files";
    bool filesRoute = true;
    size_t routesHeld = 0;  // how many routed domains, from the front, the machine's lookups follow
    size_t routable = SIZE_MAX;
    std::string hindranceText;  // what `hindrance` says
};

// Arrivals the test announces; a wait with none passes its whole timeout on the fake clock.
class FakeFileEvents final : public FileEvents {
  public:
    explicit FakeFileEvents(FakeClock& clock) : _clock(clock) {}
    bool watch(const std::filesystem::path& directory, const std::string& prefix) override;
    bool watching() const override { return watched.has_value(); }
    bool wait(Seconds timeout) override;

    std::optional<std::filesystem::path> watched;
    bool watchable = true;
    size_t arrivals = 0;  // announced and not yet consumed by a wait
    size_t waits = 0;

  private:
    FakeClock& _clock;
};

// One fake of each service, bundled as a Platform.
class FakePlatform {
  public:
    FakePlatform();
    Platform& platform() { return _platform; }

    FakeClock* clock;
    FakeBootClock* bootClock;
    FakeConsoleUser* consoleUser;
    FakeProcessTable* processTable;
    FakeAppIdentity* appIdentity;
    FakeDynamicStore* dynamicStore;
    FakeProcessRunner* processRunner;
    FakeDeviceRegistry* deviceRegistry;
    FakeDomainRouting* domainRouting;
    FakeNotifier* notifier;
    FakeFileEvents* inboxEvents;
    FakePacketFilter* packetFilter;
    FakeConnectionInspector* connectionInspector;
    FakeBrowserPolicies* browserPolicies;

  private:
    Platform _platform;
};

}  // namespace vantry::testing
