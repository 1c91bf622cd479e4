#include "ctl/remote/group_view.hpp"

#include <thread>

#include "core/atomic_file.hpp"
#include "ctl/command_channel.hpp"
#include "ctl/remote/remote_topics.hpp"
#include "ctl/remote/signed_message.hpp"

namespace vantry::ctl {

namespace {

// Retained states follow the subscription's acknowledgement at once; this long without a
// new one, they are all in.
constexpr std::chrono::milliseconds statesSettled{300};

}  // namespace

GroupView::GroupView(const RemoteConfig& config, const GroupKey::PublicKey& groupKey)
    : _config(config), _groupKey(groupKey) {
    MqttLink::Callbacks callbacks;
    callbacks.message = [this](const std::string& topic, const std::string& payload, bool) {
        received(topic, payload);
    };
    callbacks.connected = [this] {
        {
            std::lock_guard hold(_lock);
            ++_connects;
        }
        _changed.notify_all();
    };
    callbacks.published = [this](int id) {
        {
            std::lock_guard hold(_lock);
            _acknowledgedIds.insert(id);
        }
        _changed.notify_all();
    };
    callbacks.trouble = [this](const std::string& reason) {
        std::lock_guard hold(_lock);
        _trouble = reason;
    };
    _link = std::make_unique<MqttLink>(
        MqttLink::options(config, "vantryctl-" + randomHexDigits(16), false,
                          {RemoteTopics::everyState(config.group), RemoteTopics::everyResults(config.group)}),
        std::move(callbacks));
}

void GroupView::received(const std::string& topic, const std::string& payload) {
    const std::optional<std::string> device = RemoteTopics::deviceOf(topic, _config.group);
    if (!device) return;
    std::lock_guard hold(_lock);
    if (payload.empty() && topic == RemoteTopics::state(_config.group, *device)) {
        _states.erase(*device);  // a device that left clears its state
        return;
    }
    const std::optional<std::string> body = SignedMessage::verifiedBody(payload, topic, _groupKey);
    if (!body) return;
    try {
        if (topic == RemoteTopics::state(_config.group, *device)) {
            StateMessage state = StateMessage::fromBody(*body);
            if (state.device != *device) return;
            _states.insert_or_assign(*device, std::move(state));
            _lastState = Clock::now();
        } else {
            ResultMessage result = ResultMessage::fromBody(*body);
            if (result.device != *device) return;
            _results[result.result.commandID].insert_or_assign(*device, std::move(result));
        }
    } catch (const json::DecodeError&) {
        return;  // signed by the group but not a record of this version: nothing to show
    }
    _changed.notify_all();
}

void GroupView::waitReady(Clock::time_point deadline) {
    if (!_link->waitSubscribed(deadline)) {
        std::lock_guard hold(_lock);
        throw NoAnswer("the broker " + _config.broker + " did not answer" +
                       (_trouble.empty() ? std::string() : " (" + _trouble + ")"));
    }
    const Clock::time_point subscribed = Clock::now();
    while (Clock::now() < deadline) {
        {
            std::lock_guard hold(_lock);
            if (Clock::now() - std::max(subscribed, _lastState) >= statesSettled) return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

std::map<std::string, StateMessage> GroupView::states() const {
    std::lock_guard hold(_lock);
    return _states;
}

std::map<std::string, ResultMessage> GroupView::results(const std::string& commandID) const {
    std::lock_guard hold(_lock);
    const auto found = _results.find(commandID);
    return found == _results.end() ? std::map<std::string, ResultMessage>{} : found->second;
}

void GroupView::waitForResults(const std::string& commandID, Clock::time_point deadline,
                               const std::function<bool(const std::map<std::string, ResultMessage>&)>& done) {
    std::unique_lock hold(_lock);
    _changed.wait_until(hold, deadline, [&] { return done(_results[commandID]); });
}

void GroupView::publish(const std::string& topic, const std::string& payload, bool retain,
                        Clock::time_point deadline) {
    int connectsSeen = -1;
    const auto acknowledged = [&] { return _awaited && _acknowledgedIds.contains(*_awaited); };
    while (Clock::now() < deadline) {
        _link->waitConnected(deadline);
        int connects = 0;
        {
            std::lock_guard hold(_lock);
            if (acknowledged()) return;
            connects = _connects;
        }
        if (connects != connectsSeen) {
            // Published on this connection: a message in flight when a connection drops is
            // published again on the next one.
            const std::optional<int> id = _link->publish(topic, payload, retain);
            std::lock_guard hold(_lock);
            if (id) {
                _awaited = id;
                connectsSeen = connects;
            }
        }
        std::unique_lock hold(_lock);
        _changed.wait_until(hold, std::min(deadline, Clock::now() + std::chrono::milliseconds(200)),
                            [&] { return acknowledged() || _connects != connectsSeen; });
        if (acknowledged()) return;
    }
    std::lock_guard hold(_lock);
    throw NoAnswer("the broker " + _config.broker + " did not take the message" +
                   (_trouble.empty() ? std::string() : " (" + _trouble + ")"));
}

}  // namespace vantry::ctl
