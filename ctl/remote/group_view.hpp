#pragma once

// A short-lived look at a group from vantryctl: connected to the broker with a session of
// its own, it collects the devices' live states (retained) and answers, keeping only what
// verifies against the group's key on the topic of the device it names, and publishes a
// command until the broker acknowledges it.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "ctl/remote/group_key.hpp"
#include "ctl/remote/mqtt_link.hpp"
#include "ctl/remote/remote_config.hpp"
#include "ctl/remote/remote_messages.hpp"

namespace vantry::ctl {

class GroupView {
  public:
    using Clock = std::chrono::steady_clock;

    GroupView(const RemoteConfig& config, const GroupKey::PublicKey& groupKey);

    // Waits until subscribed and the retained states have come (no new one for a moment).
    // Throws NoAnswer, with the last connection trouble, when the broker cannot be reached by `deadline`.
    void waitReady(Clock::time_point deadline);

    // The devices' latest live states, by device name.
    std::map<std::string, StateMessage> states() const;
    // The answers to the command of this id that came so far, by device name.
    std::map<std::string, ResultMessage> results(const std::string& commandID) const;
    // Waits until `done` holds for the results, or `deadline`.
    void waitForResults(const std::string& commandID, Clock::time_point deadline,
                        const std::function<bool(const std::map<std::string, ResultMessage>&)>& done);

    // Publishes (QoS 1) until the broker acknowledges, publishing again after a reconnect;
    // throws NoAnswer when it has not by `deadline`.
    void publish(const std::string& topic, const std::string& payload, bool retain,
                 Clock::time_point deadline);

  private:
    void received(const std::string& topic, const std::string& payload);

    RemoteConfig _config;
    GroupKey::PublicKey _groupKey;
    mutable std::mutex _lock;  // guards everything below, shared with the link's thread
    std::condition_variable _changed;
    std::map<std::string, StateMessage> _states;
    std::map<std::string, std::map<std::string, ResultMessage>> _results;  // command id → device → answer
    std::optional<int> _awaited;
    std::set<int> _acknowledgedIds;
    int _connects = 0;
    Clock::time_point _lastState{};
    std::string _trouble;
    std::unique_ptr<MqttLink> _link;
};

}  // namespace vantry::ctl
