#include "ctl/remote/remote_agent.hpp"

#include "core/base64.hpp"
#include "ctl/remote/live_state_reader.hpp"
#include "ctl/remote/remote_topics.hpp"
#include "ctl/remote/signed_message.hpp"

namespace vantry::ctl {

namespace fs = std::filesystem;

namespace {

// Six bytes of the key: eight characters, no padding.
std::string keyPrefix(const DeviceKey& key) {
    const DeviceKey::PublicKey bytes = key.publicKey();
    return base64Encode(std::span<const uint8_t>(bytes).first(6));
}

// When each file the live state is read from was last changed, and its size.
std::vector<std::pair<std::filesystem::file_time_type, uintmax_t>> stamps(const VantryPaths& paths) {
    std::vector<std::pair<std::filesystem::file_time_type, uintmax_t>> result;
    for (const auto& file : {paths.stateFile(), paths.overridesFile(), paths.configFile()}) {
        std::error_code ignored;  // a missing file has a stamp of its own: the minimum
        result.emplace_back(std::filesystem::last_write_time(file, ignored),
                            std::filesystem::file_size(file, ignored));
    }
    return result;
}

}  // namespace

RemoteAgent::RemoteAgent(Parts parts)
    : _parts(std::move(parts)),
      _groupKey(GroupKey::load(_parts.config.groupKeyFile)),
      _deviceKey(DeviceKey::load(_parts.config.deviceKeyFile)),
      _taken(_parts.config.takenFile),
      _taker(_parts.config.group, _parts.config.device, _groupKey.publicKey(), _deviceKey, _taken,
             _parts.carryOut, _parts.log) {}

void RemoteAgent::run(const std::atomic<bool>& stop) {
    const RemoteConfig& config = _parts.config;
    MqttLink::Callbacks callbacks;
    callbacks.message = [this](const std::string& topic, const std::string& payload, bool) {
        {
            std::lock_guard hold(_lock);
            _incoming.push_back({topic, payload});
        }
        _arrived.notify_one();
    };
    callbacks.connected = [this] {
        {
            std::lock_guard hold(_lock);
            _reconnected = true;
        }
        _arrived.notify_one();
    };
    callbacks.published = [this](int id) {
        std::lock_guard hold(_lock);
        _acknowledged.insert(id);
    };
    callbacks.trouble = [this](const std::string& reason) { _parts.log("remote: " + reason); };
    _link = std::make_unique<MqttLink>(
        // The session is this installation's: the group and device names, and the beginning of
        // the device's own key, so that a namesake on the same broker does not take it over.
        MqttLink::options(config,
                          "vantry-" + config.group + "-" + config.device + "-" + keyPrefix(_deviceKey), true,
                          {RemoteTopics::groupCommands(config.group),
                           RemoteTopics::deviceCommands(config.group, config.device)}),
        std::move(callbacks));
    _parts.log("remote: device " + config.device + " of group " + config.group + " on " + config.broker);

    while (!stop) {
        std::deque<Incoming> arrived;
        bool reconnected = false;
        {
            std::unique_lock hold(_lock);
            _arrived.wait_for(hold, std::chrono::milliseconds(200),
                              [&] { return !_incoming.empty() || _reconnected; });
            arrived.swap(_incoming);
            reconnected = std::exchange(_reconnected, false);
        }
        if (reconnected) {
            _parts.log("remote: connected to " + config.broker);
            for (Outgoing& outgoing : _pending) outgoing.messageId.reset();
        }
        for (const Incoming& message : arrived) {
            if (std::optional<ResultMessage> result =
                    _taker.take(message.topic, message.payload, _parts.now())) {
                const std::string topic = RemoteTopics::results(config.group, config.device);
                _pending.push_back(
                    {topic, SignedMessage::wire(_groupKey, topic, result->body()), std::nullopt});
            }
        }
        publishPending();
        if (!fs::exists(_parts.configFile)) {
            _parts.log("remote: " + _parts.configFile.string() +
                       " is gone (the device left the group) — stopping");
            break;
        }
        publishState(reconnected);
    }
    _link.reset();
}

void RemoteAgent::publishPending() {
    for (Outgoing& outgoing : _pending) {
        if (!outgoing.messageId) outgoing.messageId = _link->publish(outgoing.topic, outgoing.payload, false);
    }
    // Acknowledgements are matched here, after the ids were noted, so that one that came
    // back before its id was noted is not lost.
    std::set<int> acknowledged;
    {
        std::lock_guard hold(_lock);
        acknowledged.swap(_acknowledged);
    }
    std::erase_if(_pending, [&](const Outgoing& outgoing) {
        return outgoing.messageId && acknowledged.contains(*outgoing.messageId);
    });
}

void RemoteAgent::publishState(bool force) {
    const auto now = std::chrono::steady_clock::now();
    if (!force && now - _lastStateCheck < stateCheck) return;
    _lastStateCheck = now;
    // Unchanged files give the same state: read them again only when one changed, or when the
    // state is due anyway (a blocklist may be long).
    auto fileStamps = stamps(_parts.paths);
    if (!force && fileStamps == _stateStamps && now - _lastStatePublished < stateInterval) return;
    _stateStamps = std::move(fileStamps);
    const RemoteConfig& config = _parts.config;
    const StateMessage message =
        LiveStateReader::read(_parts.paths, config.device, _deviceKey.publicKey(), _parts.now());
    StateMessage undated = message;
    undated.state.updatedAt = Moment{};
    std::string comparable = undated.body();
    if (!force && comparable == _lastState && now - _lastStatePublished < stateInterval) return;
    const std::string topic = RemoteTopics::state(config.group, config.device);
    if (_link->publish(topic, SignedMessage::wire(_groupKey, topic, message.body()), true)) {
        _lastState = std::move(comparable);
        _lastStatePublished = now;
    }
}

}  // namespace vantry::ctl
