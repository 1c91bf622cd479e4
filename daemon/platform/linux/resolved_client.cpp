#include "daemon/platform/linux/resolved_client.hpp"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <functional>

namespace vantry {

namespace {

constexpr const char* resolvedName = "org.freedesktop.resolve1";
constexpr const char* resolvedPath = "/org/freedesktop/resolve1";
constexpr const char* managerInterface = "org.freedesktop.resolve1.Manager";
constexpr const char* linkInterface = "org.freedesktop.resolve1.Link";
// A tick must not wait long for a resolver that hangs.
constexpr uint64_t callTimeoutMicroseconds = 1'000'000;

}  // namespace

// A reply message, released with it.
struct ResolvedClient::Reply {
    const SdBus& api;
    SdBusMessage* message = nullptr;
    ~Reply() {
        if (message != nullptr) api.messageUnref(message);
    }
};

// One method call: built by appending to `message`, then sent once.
class ResolvedClient::Call {
  public:
    Call(ResolvedClient& client, const char* destination, const char* path, const char* interface,
         const char* member)
        : _client(client), _api(client._api) {
        // Opens the bus if needed, so constructing a call can already fail; the failure surfaces
        // in `send`.
        SdBusHandle* bus = client.connection();
        if (bus == nullptr) {
            _failure = "the system bus cannot be reached";
            return;
        }
        const int made = _api.newMethodCall(bus, &_message, destination, path, interface, member);
        if (made < 0) _failure = std::strerror(-made);
    }
    ~Call() {
        if (_message != nullptr) _api.messageUnref(_message);
    }
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;

    // Runs `build` on the message (its appends' results are checked together), unless the call
    // already failed.
    Call& with(const std::function<int(const SdBus&, SdBusMessage*)>& build) {
        // This check also keeps `build` from being handed a null message. `build` runs right here,
        // so what it captures need only outlive this call.
        if (!_failure) {
            const int built = build(_api, _message);
            if (built < 0) _failure = std::strerror(-built);
        }
        return *this;
    }

    // Sends the call and waits for the answer; the error text on failure.
    std::optional<std::string> send(Reply* reply = nullptr) {
        if (_failure) return _failure;
        SdBusError error;
        SdBusMessage* answer = nullptr;
        // `_bus` is set here: without a connection `_failure` would have returned above.
        const int sent = _api.call(_client._bus, _message, callTimeoutMicroseconds, &error, &answer);
        std::optional<std::string> failure;
        if (sent < 0) {
            // The service's own text says more than the errno. It is copied because `errorFree`
            // below releases the original.
            failure =
                error.message != nullptr ? std::string(error.message) : std::string(std::strerror(-sent));
            // The failed request is not repeated; only a later call opens a new connection.
            _client.dropIfClosed();
        }
        _api.errorFree(&error);
        if (reply != nullptr) {
            // Ownership passes to the caller's `Reply`, which unreferences it; the pointer stays
            // null when no answer came.
            reply->message = answer;
        } else if (answer != nullptr) {
            _api.messageUnref(answer);
        }
        return failure;
    }

  private:
    ResolvedClient& _client;
    const SdBus& _api;
    SdBusMessage* _message = nullptr;
    std::optional<std::string> _failure;
};

ResolvedClient::~ResolvedClient() {
    if (_bus != nullptr) _api.flushCloseUnref(_bus);
}

SdBusHandle* ResolvedClient::connection() {
    if (_bus == nullptr) _bus = _api.connectSystem(callTimeoutMicroseconds);
    return _bus;
}

void ResolvedClient::dropIfClosed() {
    // A negative result, an error from the check itself, counts as closed too.
    if (_bus != nullptr && _api.isOpen(_bus) <= 0) {
        _api.flushCloseUnref(_bus);
        _bus = nullptr;
    }
}

std::optional<std::string> ResolvedClient::owner() {
    Reply reply{_api};
    const auto failure =
        Call(*this, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetNameOwner")
            .with([](const SdBus& api, SdBusMessage* m) { return api.append(m, "s", resolvedName); })
            .send(&reply);
    if (failure || reply.message == nullptr) return std::nullopt;
    const char* name = nullptr;
    if (_api.read(reply.message, "s", &name) < 0 || name == nullptr) return std::nullopt;
    // The copy is needed because `name` points into the message that `reply` releases on return.
    return std::string(name);
}

// Sends seven calls in a fixed order: default route, four protocol switches, server, domains. The
// first failure returns at once and leaves the earlier settings in place, so a retry has to start
// from the beginning, as this method does. The timeout applies per call: a resolver that hangs
// costs about one second, but one that answers each call slowly can take up to about seven.
std::optional<std::string> ResolvedClient::configureLink(int ifindex,
                                                         const std::vector<std::string>& domains) {
    const auto linkCall = [&](const char* member,
                              const std::function<int(const SdBus&, SdBusMessage*)>& build) {
        return Call(*this, resolvedName, resolvedPath, managerInterface, member).with(build).send();
    };
    const auto text = [ifindex](const char* value) {
        return [ifindex, value](const SdBus& api, SdBusMessage* m) {
            return api.append(m, "is", ifindex, value);
        };
    };
    // Turned off before the server and the domains are given, so that the link never takes
    // lookups of anything else, not even for an instant.
    if (auto failure = linkCall("SetLinkDefaultRoute", [ifindex](const SdBus& api, SdBusMessage* m) {
            // D-Bus type `b` is passed as an int through the variable arguments, so 0 is false.
            return api.append(m, "ib", ifindex, 0);
        })) {
        return failure;
    }
    for (const auto& [member, value] :
         {std::pair{"SetLinkLLMNR", "no"}, std::pair{"SetLinkMulticastDNS", "no"},
          std::pair{"SetLinkDNSSEC", "no"}, std::pair{"SetLinkDNSOverTLS", "no"}}) {
        if (auto failure = linkCall(member, text(value))) return failure;
    }
    if (auto failure = linkCall("SetLinkDNS", [ifindex](const SdBus& api, SdBusMessage* m) {
            in_addr forwarder{};
            ::inet_pton(AF_INET, "127.0.0.1", &forwarder);
            // Each step runs only if the one before succeeded, so the first negative errno is what
            // comes back.
            int result = api.append(m, "i", ifindex);
            if (result >= 0) result = api.openContainer(m, 'a', "(iay)");
            // One array element: the address family followed by the address as four raw bytes in
            // network order, which is how `inet_pton` stores it.
            if (result >= 0) result = api.openContainer(m, 'r', "iay");
            if (result >= 0) result = api.append(m, "i", AF_INET);
            if (result >= 0) result = api.appendArray(m, 'y', &forwarder, sizeof forwarder);
            if (result >= 0) result = api.closeContainer(m);
            if (result >= 0) result = api.closeContainer(m);
            return result;
        })) {
        return failure;
    }
    // The whole list goes in one message, and the 1 beside each name marks it routing-only. For
    // two domains the array is [(first, true), (second, true)]; for none it is an empty array.
    return linkCall("SetLinkDomains", [ifindex, &domains](const SdBus& api, SdBusMessage* m) {
        int result = api.append(m, "i", ifindex);
        if (result >= 0) result = api.openContainer(m, 'a', "(sb)");
        for (const std::string& domain : domains) {
            if (result >= 0) result = api.append(m, "(sb)", domain.c_str(), 1);
        }
        if (result >= 0) result = api.closeContainer(m);
        return result;
    });
}

std::optional<std::string> ResolvedClient::unitState() {
    Reply property{_api};
    if (Call(*this, "org.freedesktop.systemd1", "/org/freedesktop/systemd1/unit/systemd_2dresolved_2eservice",
             "org.freedesktop.DBus.Properties", "Get")
            .with([](const SdBus& api, SdBusMessage* m) {
                return api.append(m, "ss", "org.freedesktop.systemd1.Unit", "ActiveState");
            })
            .send(&property)) {
        return std::nullopt;
    }
    const char* state = nullptr;
    if (property.message == nullptr || _api.enterContainer(property.message, 'v', "s") < 0 ||
        _api.read(property.message, "s", &state) < 0 || state == nullptr) {
        return std::nullopt;
    }
    return std::string(state);
}

// Takes two calls: the manager translates the interface index into an object path, then the
// `Domains` property is read from that object.
std::optional<size_t> ResolvedClient::linkDomainCount(int ifindex) {
    Reply link{_api};
    if (Call(*this, resolvedName, resolvedPath, managerInterface, "GetLink")
            .with([ifindex](const SdBus& api, SdBusMessage* m) { return api.append(m, "i", ifindex); })
            .send(&link)) {
        return std::nullopt;
    }
    // `linkPath` points into the message held by `link`, which therefore has to stay alive until
    // the second call has been built.
    const char* linkPath = nullptr;
    if (link.message == nullptr || _api.read(link.message, "o", &linkPath) < 0 || linkPath == nullptr) {
        return std::nullopt;
    }
    Reply property{_api};
    if (Call(*this, resolvedName, linkPath, "org.freedesktop.DBus.Properties", "Get")
            .with([](const SdBus& api, SdBusMessage* m) {
                return api.append(m, "ss", linkInterface, "Domains");
            })
            .send(&property)) {
        return std::nullopt;
    }
    SdBusMessage* m = property.message;
    // A property arrives wrapped in a variant, so that is entered first and the array inside it
    // second.
    if (m == nullptr || _api.enterContainer(m, 'v', "a(sb)") < 0 || _api.enterContainer(m, 'a', "(sb)") < 0) {
        return std::nullopt;
    }
    size_t count = 0;
    while (true) {
        const char* domain = nullptr;
        int routingOnly = 0;
        // Zero marks the end of the array, a negative value a malformed or unexpected message.
        // With entries (a, true) and (b, false) the loop counts 1, since b is a search domain and
        // not a routing one.
        const int read = _api.read(m, "(sb)", &domain, &routingOnly);
        if (read < 0) return std::nullopt;
        if (read == 0) break;
        if (routingOnly != 0) ++count;
    }
    return count;
}

}  // namespace vantry
