#pragma once

// The per-user agent of a device in a group (`vantryctl remote run`): it listens on the
// group's command topic and the device's own, hands each message to a CommandTaker, and
// publishes the answers (QoS 1, kept until the broker acknowledges them, sent again after a
// reconnect) and the device's live state (retained; when it changes, checked every 2 s, and
// every 60 s). The session is persistent: what the broker received for the device while it
// was away is delivered when it is back.
//
// Messages arrive on the link's thread and are carried out one at a time on the thread that
// calls `run`, so that a slow daemon never holds up the connection.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/moment.hpp"
#include "core/vantry_paths.hpp"
#include "ctl/remote/command_taker.hpp"
#include "ctl/remote/mqtt_link.hpp"
#include "ctl/remote/remote_config.hpp"

namespace vantry::ctl {

class RemoteAgent {
  public:
    static constexpr std::chrono::seconds stateInterval{60};
    static constexpr std::chrono::seconds stateCheck{2};

    struct Parts {
        RemoteConfig config;
        // remote.json: when it is gone (the device left the group), the agent stops.
        std::filesystem::path configFile;
        VantryPaths paths;  // where the live state is read from
        CommandTaker::CarryOut carryOut;
        std::function<Moment()> now;
        CommandTaker::Log log;
    };

    // Reads the key files and the ids taken; throws std::runtime_error when one cannot be used.
    explicit RemoteAgent(Parts parts);

    // Serves until `stop` is set or the configuration file is gone.
    void run(const std::atomic<bool>& stop);

  private:
    struct Incoming {
        std::string topic;
        std::string payload;
    };
    struct Outgoing {
        std::string topic;
        std::string payload;
        std::optional<int> messageId;  // while the broker has not acknowledged it
    };

    void publishPending();
    void publishState(bool force);

    Parts _parts;
    GroupKey _groupKey;
    DeviceKey _deviceKey;
    ReplayWindow _taken;
    CommandTaker _taker;

    std::mutex _lock;  // guards the four below, shared with the link's thread
    std::condition_variable _arrived;
    std::deque<Incoming> _incoming;
    std::set<int> _acknowledged;
    bool _reconnected = false;

    std::vector<Outgoing> _pending;  // the agent's thread only
    std::string _lastState;          // the body last published, without its date
    std::chrono::steady_clock::time_point _lastStateCheck{};
    std::vector<std::pair<std::filesystem::file_time_type, uintmax_t>> _stateStamps;
    std::chrono::steady_clock::time_point _lastStatePublished{};
    std::unique_ptr<MqttLink> _link;
};

}  // namespace vantry::ctl
