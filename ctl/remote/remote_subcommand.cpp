#include "ctl/remote/remote_subcommand.hpp"

#include <unistd.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <map>
#include <mutex>

#include "core/app/remote_command_policy.hpp"
#include "core/json_coding.hpp"
#include "core/uuid.hpp"
#include "ctl/agent_service.hpp"
#include "ctl/command_channel.hpp"
#include "ctl/remote/device_key.hpp"
#include "ctl/remote/group_key.hpp"
#include "ctl/remote/group_view.hpp"
#include "ctl/remote/remote_agent.hpp"
#include "ctl/remote/remote_config.hpp"
#include "ctl/remote/remote_topics.hpp"
#include "ctl/remote/signed_message.hpp"

namespace vantry::ctl::subcommand {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string requireName(const std::string& name, const std::string& what) {
    if (!RemoteTopics::isValidName(name)) {
        throw UsageError(what + " \"" + name +
                         "\" may hold only letters, digits, \".\", \"_\" and \"-\" (at most 64)");
    }
    return name;
}

// This machine's host name, as far as it makes a device name.
std::string hostDeviceName() {
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) != 0) return "device";
    std::string name = host;
    name = name.substr(0, name.find('.'));
    std::erase_if(name, [](char c) { return !RemoteTopics::isValidName(std::string(1, c)); });
    return name.empty() ? "device" : name.substr(0, 64);
}

fs::path absoluteFile(const std::string& file) { return fs::absolute(file).lexically_normal(); }

void ensureUnused(const fs::path& file) {
    if (fs::exists(file))
        throw std::runtime_error(file.string() + " exists: leave the group first (vantryctl remote leave)");
}

int join(Session& session) {
    const Arguments& arguments = session.arguments;
    if (arguments.positional().size() != 2) throw UsageError("remote join takes the broker's address");
    const std::optional<std::string> group = arguments.value("group");
    if (!group) throw UsageError("remote join needs --group NAME");
    RemoteConfig config;
    try {
        config.broker = BrokerAddress::parse(arguments.positional()[1]).url();
    } catch (const std::runtime_error& error) {
        throw UsageError(error.what());
    }
    config.group = requireName(*group, "the group");
    config.device = requireName(arguments.value("device").value_or(hostDeviceName()), "the device");
    const fs::path directory = RemoteConfig::directory();
    config.groupKeyFile = directory / "remote-group.key";
    config.deviceKeyFile = directory / "remote-device.key";
    config.takenFile = directory / "remote-taken.json";
    if (auto file = arguments.value("ca")) config.caFile = absoluteFile(*file);
    if (auto file = arguments.value("cert")) config.certFile = absoluteFile(*file);
    if (auto file = arguments.value("key")) config.keyFile = absoluteFile(*file);
    if (config.certFile.has_value() != config.keyFile.has_value())
        throw UsageError("--cert and --key go together");
    config.username = arguments.value("username");
    if (arguments.has("broker-password-stdin")) {
        if (!config.username) throw UsageError("--broker-password-stdin needs --username");
        config.password = PasswordInput(true, session.context.in).current();
    }
    const fs::path configFile = RemoteConfig::file();
    ensureUnused(configFile);

    // The group's key: handed over from a device of the group, or made for a new group.
    const std::optional<std::string> pairing = arguments.value("group-key");
    const GroupKey groupKey = pairing ? GroupKey::load(*pairing) : GroupKey::generate();
    // A broker that cannot be reached now is most likely a typing error: nothing is written.
    {
        GroupView view(config, groupKey.publicKey());
        view.waitReady(Clock::now() + session.timeout());
        for (const auto& [device, state] : view.states()) {
            if (device == config.device) {
                throw std::runtime_error("a device named " + device +
                                         " is already in the group: choose another with --device");
            }
        }
    }
    groupKey.save(config.groupKeyFile);
    DeviceKey::generate().save(config.deviceKeyFile);
    config.save(configFile);

    Context& context = session.context;
    if (!BrokerAddress::parse(config.broker).tls) {
        context.err
            << "vantryctl: warning: " << config.broker
            << " is without TLS: the broker login and what the devices publish cross the network in the "
               "clear (commands stay signed, passwords sealed)\n";
    }
    context.out << "Joined group " << config.group << " as device " << config.device << " on "
                << config.broker << ".\n";
    if (!pairing) {
        context.out << "To add another device, copy " << config.groupKeyFile.string()
                    << " to it by a way you trust (it is the group's key: whoever holds it can steer every "
                       "device of the group) and run there:\n  vantryctl remote join "
                    << config.broker << " --group " << config.group << " --group-key FILE\n";
    }
    if (arguments.has("no-service")) return exitSuccess;
    if (const std::optional<std::string> failure = AgentService::enable()) {
        context.err << "vantryctl: " << *failure
                    << ": this device takes no command until vantryctl remote run runs\n";
        return exitFailure;
    }
    return exitSuccess;
}

int leave(Session& session) {
    const fs::path configFile = RemoteConfig::file();
    const RemoteConfig config = RemoteConfig::load(configFile);
    Context& context = session.context;
    int status = exitSuccess;
    // Gone first: an agent still running stops when it misses the file.
    fs::remove(configFile);
    if (!session.arguments.has("no-service")) {
        if (const std::optional<std::string> failure = AgentService::disable()) {
            context.err << "vantryctl: " << *failure << '\n';
            status = exitFailure;
        }
    }
    // The device's retained state goes from the broker, so that the others stop counting on it.
    try {
        GroupView view(config, GroupKey::load(config.groupKeyFile).publicKey());
        view.publish(RemoteTopics::state(config.group, config.device), "", true,
                     Clock::now() + session.timeout());
    } catch (const std::exception& error) {
        context.err << "vantryctl: the device's state stays on the broker: " << error.what() << '\n';
        status = exitFailure;
    }
    for (const fs::path& file : {config.groupKeyFile, config.deviceKeyFile, config.takenFile}) {
        std::error_code ignored;  // a file already gone is what leaving wants
        fs::remove(file, ignored);
    }
    context.out << "Left group " << config.group << ".\n";
    return status;
}

RemoteCommand commandFrom(Session& session, RemoteAction action) {
    const Arguments& arguments = session.arguments;
    RemoteCommand command;
    command.id = Uuid::random().string();
    command.action = action;
    command.createdAt = session.context.now();
    const std::optional<std::string> minutes = arguments.value("minutes");
    const auto number = [&] { return Session::positiveNumber(*minutes, "--minutes"); };
    std::vector<BlockedApp> apps;
    for (const std::string& name : arguments.values("app")) apps.push_back(BlockedApp{Uuid::random(), name});
    const std::vector<std::string> sites = arguments.values("site");
    switch (action) {
        case RemoteAction::postponeBreak:
            if (minutes) command.postponeMinutes = number();
            break;
        case RemoteAction::pause:
            if (minutes) command.pauseMinutes = number();
            break;
        case RemoteAction::addBlocked:
            if (sites.empty() && apps.empty()) throw UsageError("addBlocked needs --site or --app");
            if (!sites.empty()) command.addSites = sites;
            if (!apps.empty()) command.addApps = apps;
            break;
        case RemoteAction::update: {
            // The parts to replace, in the configuration's own form; what is not named stays.
            json::Json parts = json::Json::object();
            if (const std::optional<std::string> file = arguments.value("file")) {
                try {
                    parts = json::parseFile(*file);
                    json::requireObject(parts);
                } catch (const std::exception& error) {
                    throw UsageError("cannot read " + *file + ": " + error.what());
                }
            }
            if (!sites.empty()) parts["blocklist"] = sites;
            if (!apps.empty()) parts["appBlocklist"] = json::encodedList(apps);
            if (parts.empty()) throw UsageError("update needs --file, --site or --app");
            json::Json whole = command.encode();
            for (const auto& [key, value] : parts.items()) {
                if (key != "blocklist" && key != "appBlocklist" && key != "breaks" && key != "rules" &&
                    key != "focusName" && key != "autoAddWWW") {
                    throw UsageError(
                        "an update may replace blocklist, appBlocklist, breaks, rules, focusName and "
                        "autoAddWWW, not \"" +
                        key + "\"");
                }
                whole[key] = value;
            }
            try {
                command = RemoteCommand::decode(whole);
            } catch (const json::DecodeError& error) {
                throw UsageError(std::string("the update's parts do not read: ") + error.what());
            }
            break;
        }
        case RemoteAction::endBreak:
        case RemoteAction::resume:
            break;
    }
    return command;
}

int send(Session& session) {
    const Arguments& arguments = session.arguments;
    if (arguments.positional().size() != 2) throw UsageError("remote send takes one action");
    const std::optional<RemoteAction> action = remoteAction(arguments.positional()[1]);
    if (!action) {
        throw UsageError("unknown action \"" + arguments.positional()[1] +
                         "\": one of postponeBreak, endBreak, resume, addBlocked, pause, update");
    }
    const std::optional<std::string> device = arguments.value("device");
    if (device) requireName(*device, "the device");
    CommandMessage message{commandFrom(session, *action), {}};
    const RemoteConfig config = RemoteConfig::load(RemoteConfig::file());
    const GroupKey groupKey = GroupKey::load(config.groupKeyFile);
    const Clock::time_point deadline = Clock::now() + session.timeout();

    GroupView view(config, groupKey.publicKey());
    view.waitReady(deadline);
    std::map<std::string, StateMessage> states = view.states();
    std::vector<std::string> devices;  // the devices an answer is awaited from
    if (device) {
        devices.push_back(*device);
    } else {
        for (const auto& [name, state] : states) devices.push_back(name);
    }
    if (RemoteCommandPolicy::requiresPassword(*action)) {
        if (devices.empty())
            throw std::runtime_error(
                "no device of the group has published its state yet: its key for the password is unknown");
        std::string password = session.passwords().current();
        for (const std::string& name : devices) {
            const auto state = states.find(name);
            if (state == states.end()) {
                throw std::runtime_error("device " + name +
                                         " has published no state yet: its key for the password is unknown");
            }
            message.sealedPasswords[name] = DeviceKey::seal(state->second.boxPublicKey, password);
        }
        std::fill(password.begin(), password.end(), '\0');
    }
    const std::string topic = device ? RemoteTopics::deviceCommands(config.group, *device)
                                     : RemoteTopics::groupCommands(config.group);
    view.publish(topic, SignedMessage::wire(groupKey, topic, message.body()), false, deadline);

    const std::string& id = message.command.id;
    view.waitForResults(id, deadline, [&](const std::map<std::string, ResultMessage>& results) {
        return !devices.empty() && std::all_of(devices.begin(), devices.end(), [&](const std::string& name) {
            return results.contains(name);
        });
    });
    const std::map<std::string, ResultMessage> results = view.results(id);
    Context& context = session.context;
    bool allOk = !results.empty();
    json::Json list = json::Json::array();
    for (const auto& [name, result] : results) {
        allOk = allOk && result.result.ok;
        if (session.json()) {
            json::Json entry = result.result.encode();
            entry["device"] = name;
            list.push_back(std::move(entry));
        } else {
            (result.result.ok ? context.out : context.err) << name << ": " << result.result.message << '\n';
        }
    }
    if (session.json()) context.out << json::encode(list) << '\n';
    std::string missing;
    for (const std::string& name : devices) {
        if (!results.contains(name)) missing += (missing.empty() ? "" : ", ") + name;
    }
    if (!missing.empty() || results.empty()) {
        context.err << "vantryctl: no answer within " << session.timeout().count() / 1000 << " s from "
                    << (missing.empty() ? std::string("any device") : missing) << '\n';
        return exitNoAnswer;
    }
    return allOk ? exitSuccess : exitFailure;
}

int status(Session& session) {
    const RemoteConfig config = RemoteConfig::load(RemoteConfig::file());
    GroupView view(config, GroupKey::load(config.groupKeyFile).publicKey());
    view.waitReady(Clock::now() + session.timeout());
    const std::map<std::string, StateMessage> states = view.states();
    Context& context = session.context;
    const Moment now = context.now();
    if (session.json()) {
        json::Json list = json::Json::array();
        for (const auto& [name, message] : states) {
            json::Json entry = json::Json::object();
            entry["device"] = name;
            entry["liveState"] = message.state.encode();
            entry["blocklist"] = message.blocklist;
            list.push_back(std::move(entry));
        }
        context.out << json::encode(list) << '\n';
        return exitSuccess;
    }
    context.out << "Group " << config.group << " on " << config.broker << ", this device " << config.device
                << ":\n";
    if (states.empty()) context.out << "  no device has published its state\n";
    for (const auto& [name, message] : states) {
        const LiveState& state = message.state;
        context.out << "  " << name << ": " << state.phase;
        if (state.phaseEndsAt) context.out << " until " << dateDescription(*state.phaseEndsAt);
        if (state.pausedUntil) context.out << ", paused until " << dateDescription(*state.pausedUntil);
        context.out << ", " << message.blocklist.size()
                    << (message.blocklist.size() == 1 ? " site" : " sites") << " blocked; seen "
                    << dateDescription(state.updatedAt) << " ("
                    << static_cast<int64_t>(secondsBetween(state.updatedAt, now)) << " s ago)\n";
    }
    return exitSuccess;
}

std::atomic<bool> stopRequested{false};

extern "C" void requestStop(int) { stopRequested = true; }

int run(Session& session) {
    session.requireUser();
    Context& context = session.context;
    const RemoteConfig config = RemoteConfig::load(RemoteConfig::file());
    const CommandChannel channel(context.paths);
    // The agent's thread and the broker connection's both log: one line at a time.
    std::mutex logLock;
    RemoteAgent agent({config, RemoteConfig::file(), context.paths,
                       [&](const CommandEnvelope& envelope) { return channel.send(envelope); }, context.now,
                       [&](const std::string& line) {
                           std::lock_guard hold(logLock);
                           context.err << "[" << formatISO8601(context.now()) << "] " << line << std::endl;
                       }});
    std::signal(SIGTERM, requestStop);
    std::signal(SIGINT, requestStop);
    agent.run(stopRequested);
    return exitSuccess;
}

}  // namespace

int remote(Session& session) {
    const std::string& verb = session.arguments.positional().front();
    if ((verb == "leave" || verb == "status" || verb == "run") && session.arguments.positional().size() > 1) {
        throw UsageError("remote " + verb + " takes no further operand");
    }
    if (verb == "join") return join(session);
    if (verb == "leave") return leave(session);
    if (verb == "send") return send(session);
    if (verb == "status") return status(session);
    if (verb == "run") return run(session);
    throw UsageError("unknown remote subcommand \"" + verb + "\": join, leave, send, status or run");
}

}  // namespace vantry::ctl::subcommand
