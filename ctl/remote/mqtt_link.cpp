#include "ctl/remote/mqtt_link.hpp"

#include <mosquitto.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "core/secure_random.hpp"

namespace vantry::ctl {

namespace {

constexpr std::chrono::seconds firstPause{1};
constexpr std::chrono::seconds longestPause{30};
constexpr int keepAliveSeconds = 30;

void requireLibrary() {
    static const int started = ::mosquitto_lib_init();
    if (started != MOSQ_ERR_SUCCESS) throw std::runtime_error("libmosquitto cannot start");
}

const char* orNull(const std::optional<std::string>& text) { return text ? text->c_str() : nullptr; }

}  // namespace

MqttLink::Options MqttLink::options(const RemoteConfig& config, std::string clientId, bool persistentSession,
                                    std::vector<std::string> subscriptions) {
    Options options{BrokerAddress::parse(config.broker), std::move(clientId), persistentSession,
                    std::move(subscriptions)};
    if (config.caFile) options.caFile = config.caFile->string();
    options.username = config.username;
    options.password = config.password;
    if (config.certFile) options.certFile = config.certFile->string();
    if (config.keyFile) options.keyFile = config.keyFile->string();
    return options;
}

MqttLink::MqttLink(Options options, Callbacks callbacks)
    : _options(std::move(options)), _callbacks(std::move(callbacks)) {
    requireLibrary();
    _client = ::mosquitto_new(_options.clientId.c_str(), !_options.persistentSession, this);
    if (_client == nullptr) throw std::runtime_error("cannot make an MQTT client: " + _options.clientId);
    ::mosquitto_threaded_set(_client, true);
    ::mosquitto_int_option(_client, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    const auto check = [&](int result, const std::string& what) {
        if (result == MOSQ_ERR_SUCCESS) return;
        const std::string reason = ::mosquitto_strerror(result);
        ::mosquitto_destroy(_client);
        throw std::runtime_error(what + ": " + reason);
    };
    if (_options.username) {
        check(::mosquitto_username_pw_set(_client, _options.username->c_str(), orNull(_options.password)),
              "the broker login cannot be used");
    }
    if (_options.certFile && !_options.caFile) {
        ::mosquitto_destroy(_client);
        throw std::runtime_error("a client certificate needs the broker's certificate authority (--ca)");
    }
    if (_options.broker.tls) {
        if (_options.caFile) {
            check(::mosquitto_tls_set(_client, _options.caFile->c_str(), nullptr, orNull(_options.certFile),
                                      orNull(_options.keyFile), nullptr),
                  "the broker's certificate authority or the client certificate cannot be used");
        } else {
            check(::mosquitto_int_option(_client, MOSQ_OPT_TLS_USE_OS_CERTS, 1),
                  "the system's certificate authorities cannot be used");
        }
    }
    ::mosquitto_connect_callback_set(_client, onConnect);
    ::mosquitto_disconnect_callback_set(_client, onDisconnect);
    ::mosquitto_message_callback_set(_client, onMessage);
    ::mosquitto_publish_callback_set(_client, onPublish);
    ::mosquitto_subscribe_callback_set(_client, onSubscribe);
    _thread = std::thread([this] { run(); });
}

MqttLink::~MqttLink() {
    _stopping = true;
    ::mosquitto_disconnect(_client);
    _thread.join();
    ::mosquitto_destroy(_client);
}

void MqttLink::run() {
    std::chrono::seconds pause = firstPause;
    bool first = true;
    while (!_stopping) {
        // The asynchronous forms neither block on the TCP connect nor on the TLS handshake:
        // both go on in mosquitto_loop, which stopping can interrupt.
        int result = first ? ::mosquitto_connect_async(_client, _options.broker.host.c_str(),
                                                       _options.broker.port, keepAliveSeconds)
                           : ::mosquitto_reconnect_async(_client);
        first = false;
        bool wasUp = false;
        if (result == MOSQ_ERR_SUCCESS) {
            while (!_stopping && (result = ::mosquitto_loop(_client, 200, 1)) == MOSQ_ERR_SUCCESS) {
                wasUp = wasUp || _connected;
            }
            _connected = false;
        }
        if (_stopping) break;
        if (_callbacks.trouble) {
            const std::string reason = result == MOSQ_ERR_ERRNO ? std::string(std::strerror(errno))
                                                                : std::string(::mosquitto_strerror(result));
            _callbacks.trouble((wasUp ? "lost the connection to " : "cannot reach ") + _options.broker.url() +
                               ": " + reason);
        }
        if (wasUp) pause = firstPause;
        // Wait out the pause, and up to a quarter more drawn at random so that the devices of a
        // group do not all come back at the same moment after a broker restart, in short steps
        // so that stopping is not held up by it.
        const auto wait =
            std::chrono::milliseconds(pause) +
            std::chrono::milliseconds(secureRandomBelow(std::chrono::milliseconds(pause).count() / 4 + 1));
        for (auto waited = std::chrono::milliseconds(0); !_stopping && waited < wait;
             waited += std::chrono::milliseconds(100)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        pause = std::min(pause * 2, longestPause);
    }
}

bool MqttLink::waitConnected(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock hold(_lock);
    return _changed.wait_until(hold, deadline, [&] { return _connected.load(); });
}

bool MqttLink::waitSubscribed(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock hold(_lock);
    return _changed.wait_until(hold, deadline, [&] { return _connected.load() && _subscribed; });
}

std::optional<int> MqttLink::publish(const std::string& topic, const std::string& payload, bool retain) {
    if (!_connected) return std::nullopt;
    int id = 0;
    const int result = ::mosquitto_publish(_client, &id, topic.c_str(), static_cast<int>(payload.size()),
                                           payload.data(), 1, retain);
    if (result != MOSQ_ERR_SUCCESS) return std::nullopt;
    return id;
}

void MqttLink::onConnect(struct mosquitto* client, void* self, int result) {
    auto& link = *static_cast<MqttLink*>(self);
    if (result != 0) {
        if (link._callbacks.trouble) {
            link._callbacks.trouble(std::string("the broker refused the connection: ") +
                                    ::mosquitto_connack_string(result));
        }
        return;
    }
    {
        std::lock_guard hold(link._lock);
        link._subscribed = link._options.subscriptions.empty();
        link._subscribeId = -1;
        if (!link._options.subscriptions.empty()) {
            std::vector<char*> filters;
            for (std::string& filter : link._options.subscriptions) filters.push_back(filter.data());
            ::mosquitto_subscribe_multiple(client, &link._subscribeId, static_cast<int>(filters.size()),
                                           filters.data(), 1, 0, nullptr);
        }
        link._connected = true;
    }
    link._changed.notify_all();
    if (link._callbacks.connected) link._callbacks.connected();
}

void MqttLink::onDisconnect(struct mosquitto*, void* self, int) {
    auto& link = *static_cast<MqttLink*>(self);
    {
        std::lock_guard hold(link._lock);
        link._connected = false;
        link._subscribed = false;
    }
    link._changed.notify_all();
}

void MqttLink::onMessage(struct mosquitto*, void* self, const struct mosquitto_message* message) {
    auto& link = *static_cast<MqttLink*>(self);
    if (!link._callbacks.message || message->topic == nullptr) return;
    const std::string payload(static_cast<const char*>(message->payload),
                              message->payload ? static_cast<size_t>(message->payloadlen) : 0);
    link._callbacks.message(message->topic, payload, message->retain);
}

void MqttLink::onPublish(struct mosquitto*, void* self, int messageId) {
    auto& link = *static_cast<MqttLink*>(self);
    if (link._callbacks.published) link._callbacks.published(messageId);
}

void MqttLink::onSubscribe(struct mosquitto*, void* self, int messageId, int, const int*) {
    auto& link = *static_cast<MqttLink*>(self);
    {
        std::lock_guard hold(link._lock);
        if (messageId == link._subscribeId) link._subscribed = true;
    }
    link._changed.notify_all();
}

}  // namespace vantry::ctl
