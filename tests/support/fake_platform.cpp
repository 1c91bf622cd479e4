#include "support/fake_platform.hpp"

#include <regex>
#include <system_error>

namespace vantry::testing {

Moment FakeClock::now() const {
    std::lock_guard guard(lock);
    return current;
}

void FakeClock::sleep(Seconds duration) {
    std::lock_guard guard(lock);
    sleeps.push_back(duration.count());
    // Both readings move under one lock, so no reader gets in between the two steps.
    current = adding(current, duration.count());
    sinceBoot += duration.count();
}

void FakeClock::advance(double seconds) {
    std::lock_guard guard(lock);
    current = adding(current, seconds);
    sinceBoot += seconds;
}

void FakeClock::set(Moment moment) {
    std::lock_guard guard(lock);
    current = moment;
}

Seconds FakeBootClock::sinceBoot() const {
    std::lock_guard guard(_clock.lock);
    return Seconds(_clock.sinceBoot);
}

bool FakeProcessTable::sendSignal(pid_t pid, int signal) {
    // A refused signal is not recorded. An accepted one leaves `processes` as it was, so a killed
    // process stays listed until the test takes it out.
    if (unsignallable.count(pid) != 0) return false;
    signals.emplace_back(pid, signal);
    return true;
}

namespace {

class FakeConnection final : public DynamicStoreConnection {
  public:
    explicit FakeConnection(FakeDynamicStore& store) : _store(store) {}

    std::optional<std::vector<std::string>> keys(std::string_view pattern) override {
        std::lock_guard guard(_store.lock);
        if (_store.keysNotAList) return std::nullopt;
        const std::regex expression{std::string(pattern)};
        std::vector<std::string> result;
        for (const auto& [key, value] : _store.entries) {
            // The pattern must match the whole key: "State:/Net" does not find "State:/Network".
            // Keys come out sorted, as the map holds them.
            if (std::regex_match(key, expression)) result.push_back(key);
        }
        return result;
    }

    std::optional<json::Json> value(std::string_view key) override {
        std::lock_guard guard(_store.lock);
        const auto found = _store.entries.find(key);
        if (found == _store.entries.end() || _store.unreadableKeys.contains(key)) return std::nullopt;
        return found->second;
    }

    bool setValue(std::string_view key, const json::Json& value) override {
        std::lock_guard guard(_store.lock);
        if (_store.failWrites) return false;
        _store.entries[std::string(key)] = value;
        _store.writes.emplace_back(std::string(key), value);
        return true;
    }

  private:
    // A plain reference, so the store must outlive its connections.
    FakeDynamicStore& _store;
};

}  // namespace

std::unique_ptr<DynamicStoreConnection> FakeDynamicStore::connect(std::string_view name) {
    std::lock_guard guard(lock);
    // Noted before the failure check, so refused attempts are listed too.
    connectionNames.emplace_back(name);
    if (failConnect) return nullptr;
    return std::make_unique<FakeConnection>(*this);
}

FakeProcessRunner::FakeProcessRunner()
    : flushCalls{{"/usr/bin/dscacheutil", {"-flushcache"}},
                 {"/usr/bin/killall", {"-HUP", "mDNSResponder"}},
                 {"/usr/bin/notifyutil", {"-p", "com.apple.system.config.network_change"}}} {}

int FakeProcessRunner::run(const ProgramCall& call) {
    if (unstartable.count(call.path) != 0) {
        // Thrown before the call is recorded, so `calls` holds only programs that started. The
        // error is the one for a missing file.
        throw std::system_error(ENOENT, std::generic_category(), call.path);
    }
    calls.push_back(call);
    return 0;
}

bool FakeDeviceRegistry::storeFallbackIdentifier(const std::string& identifier) {
    if (failStore) return false;
    fallback = identifier;
    return true;
}

DomainRouting::News FakeDomainRouting::route(const std::vector<std::string>& domains) {
    routed = domains;
    routings.push_back(domains);
    return std::exchange(news, {});
}

DomainRouting::News FakeDomainRouting::keep() {
    ++keeps;
    return std::exchange(news, {});
}

size_t FakeDomainRouting::removeAll() {
    ++removals;
    // The current routes count as one together, however many domains they cover: 2 left links and
    // 3 routed domains give 3, and a second call straight after gives 0. The sum needs `routed` as
    // it was, so it comes before the clearing.
    const size_t removed = std::exchange(leftLinks, 0) + (routed.empty() ? 0 : 1);
    routed.clear();
    return removed;
}

// The prefix is ignored here: an announced arrival counts whatever its file would be called.
bool FakeFileEvents::watch(const std::filesystem::path& directory, const std::string&) {
    if (!watchable) return false;
    watched = directory;
    return true;
}

bool FakeFileEvents::wait(Seconds timeout) {
    ++waits;
    // One wait takes all pending arrivals: with 3 announced, the first returns true and leaves the
    // clock alone, and the next passes its timeout. With no directory watched, arrivals stay
    // pending.
    if (watched && arrivals > 0) {
        arrivals = 0;
        return true;
    }
    _clock.sleep(timeout);
    return false;
}

FakePlatform::FakePlatform() {
    auto fakeClock = std::make_unique<FakeClock>();
    auto fakeBootClock = std::make_unique<FakeBootClock>(*fakeClock);
    auto fakeConsole = std::make_unique<FakeConsoleUser>();
    auto fakeProcesses = std::make_unique<FakeProcessTable>();
    auto fakeIdentity = std::make_unique<FakeAppIdentity>();
    auto fakeStore = std::make_unique<FakeDynamicStore>();
    auto fakeRunner = std::make_unique<FakeProcessRunner>();
    auto fakeRegistry = std::make_unique<FakeDeviceRegistry>();
    auto fakeRouting = std::make_unique<FakeDomainRouting>();
    auto fakeNotifier = std::make_unique<FakeNotifier>();
    auto fakeInboxEvents = std::make_unique<FakeFileEvents>(*fakeClock);
    auto fakeFilter = std::make_unique<FakePacketFilter>();
    auto fakeInspector = std::make_unique<FakeConnectionInspector>();
    auto fakePolicies = std::make_unique<FakeBrowserPolicies>();
    clock = fakeClock.get();
    bootClock = fakeBootClock.get();
    consoleUser = fakeConsole.get();
    processTable = fakeProcesses.get();
    appIdentity = fakeIdentity.get();
    dynamicStore = fakeStore.get();
    processRunner = fakeRunner.get();
    deviceRegistry = fakeRegistry.get();
    domainRouting = fakeRouting.get();
    notifier = fakeNotifier.get();
    inboxEvents = fakeInboxEvents.get();
    packetFilter = fakeFilter.get();
    connectionInspector = fakeInspector.get();
    browserPolicies = fakePolicies.get();
    _platform.clock = std::move(fakeClock);
    _platform.bootClock = std::move(fakeBootClock);
    _platform.consoleUser = std::move(fakeConsole);
    _platform.processTable = std::move(fakeProcesses);
    _platform.appIdentity = std::move(fakeIdentity);
    _platform.dynamicStore = std::move(fakeStore);
    _platform.processRunner = std::move(fakeRunner);
    _platform.deviceRegistry = std::move(fakeRegistry);
    _platform.domainRouting = std::move(fakeRouting);
    _platform.desktopNotifier = std::move(fakeNotifier);
    _platform.inboxEvents = std::move(fakeInboxEvents);
    _platform.packetFilter = std::move(fakeFilter);
    _platform.connectionInspector = std::move(fakeInspector);
    _platform.browserPolicies = std::move(fakePolicies);
}

}  // namespace vantry::testing
