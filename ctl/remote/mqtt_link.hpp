#pragma once

// One connection to the MQTT broker (MQTT 3.1.1, libmosquitto), kept up on a thread of its
// own: connecting (TLS with the given or the system's certificate authorities, a login or a
// client certificate), re-subscribing after every connect, and reconnecting with a growing
// pause (1 s doubling to 30 s, each up to a quarter longer at random) while the broker is away. Messages and
// acknowledgements are handed to callbacks on that thread; publishing may be called from any thread.
// Construction fails with std::runtime_error on bad options; everything after that is
// retried rather than reported, and seen through `connected()` and the callbacks.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ctl/remote/remote_config.hpp"

struct mosquitto;
struct mosquitto_message;

namespace vantry::ctl {

class MqttLink {
  public:
    struct Options {
        BrokerAddress broker;
        std::string clientId;
        // false: the broker keeps the session (subscriptions and the QoS 1 messages for
        // them) while the client is away, under this client id.
        bool persistentSession = false;
        std::vector<std::string> subscriptions;  // QoS 1 each
        std::optional<std::string> caFile;
        std::optional<std::string> username;
        std::optional<std::string> password;
        std::optional<std::string> certFile;
        std::optional<std::string> keyFile;
    };
    struct Callbacks {
        std::function<void(const std::string& topic, const std::string& payload, bool retained)> message;
        // After each connect, once the subscriptions are asked for.
        std::function<void()> connected;
        // The broker acknowledged the QoS 1 message of this id.
        std::function<void(int messageId)> published;
        // A connect failed or the connection was lost, with the reason, for the log.
        std::function<void(const std::string& reason)> trouble;
    };

    // The options as remote.json gives them, and the client id and subscriptions.
    static Options options(const RemoteConfig& config, std::string clientId, bool persistentSession,
                           std::vector<std::string> subscriptions);

    MqttLink(Options options, Callbacks callbacks);
    ~MqttLink();
    MqttLink(const MqttLink&) = delete;
    MqttLink& operator=(const MqttLink&) = delete;

    bool connected() const { return _connected; }
    // Waits until connected (and subscribed) or `deadline`; whether it is.
    bool waitConnected(std::chrono::steady_clock::time_point deadline);
    // Waits until the broker acknowledged every subscription of the latest connect.
    bool waitSubscribed(std::chrono::steady_clock::time_point deadline);

    // Publishes with QoS 1; the id of the message, which `published` names once the broker
    // has it, or nothing when there is no connection now (publish again after `connected`).
    std::optional<int> publish(const std::string& topic, const std::string& payload, bool retain);

  private:
    void run();
    static void onConnect(struct mosquitto*, void* self, int result);
    static void onDisconnect(struct mosquitto*, void* self, int result);
    static void onMessage(struct mosquitto*, void* self, const struct mosquitto_message* message);
    static void onPublish(struct mosquitto*, void* self, int messageId);
    static void onSubscribe(struct mosquitto*, void* self, int messageId, int count, const int* granted);

    Options _options;
    Callbacks _callbacks;
    struct mosquitto* _client = nullptr;
    std::atomic<bool> _stopping{false};
    std::atomic<bool> _connected{false};
    std::mutex _lock;  // guards _subscribeId and _subscribed, waited on by the two waits
    std::condition_variable _changed;
    int _subscribeId = -1;
    bool _subscribed = false;
    std::thread _thread;
};

}  // namespace vantry::ctl
