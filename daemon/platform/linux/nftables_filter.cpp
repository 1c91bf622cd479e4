#include "daemon/platform/linux/nftables_filter.hpp"

#include <dlfcn.h>
#include <nftables/libnftables.h>
#include <unistd.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "daemon/platform/linux/nftables_queue_target.hpp"

namespace vantry {
namespace {

using json = nlohmann::json;

// An inet table sees IPv4 and IPv6 alike, so one table and one output chain serve both.
constexpr const char* family = "inet";
constexpr const char* chainName = "output";
// Ahead of the usual filter chains; a verdict of another table never spares a packet
// this chain rejects.
constexpr int chainPriority = -10;
// The DNS capture: a NAT chain at the usual destination-NAT priority that sends
// DNS to the forwarder, and a filter chain refusing DNS over TLS.
constexpr const char* captureChain = "capture";
constexpr const char* captureTLSChain = "capture-tls";
// Lower priorities run first, so at the output hook the redirect (-100) precedes the filter chains
// (-10): a captured query reaches them with its destination already rewritten to loopback.
constexpr int natPriority = -100;
constexpr int dnsPort = 53;
constexpr int dnsOverTLSPort = 853;

// A set holds addresses of one type only, so each family has its own, even within an inet table.
const char* cutSet(IPAddress::Family addressFamily) {
    return addressFamily == IPAddress::Family::v4 ? "cut4" : "cut6";
}
const char* resolverSet(IPAddress::Family addressFamily) {
    return addressFamily == IPAddress::Family::v4 ? "resolvers4" : "resolvers6";
}
const char* payloadProtocol(IPAddress::Family addressFamily) {
    return addressFamily == IPAddress::Family::v4 ? "ip" : "ip6";
}

// In nlohmann's brace syntax a list made up entirely of pairs that start with a string becomes an
// object; other lists become arrays. Where a list must be an array, json::array says so.
json tableRef() { return {{"family", family}, {"name", NftablesFilter::tableName}}; }

json setRef(const char* name) {
    return {{"family", family}, {"table", NftablesFilter::tableName}, {"name", name}};
}

// The @ refers to a named set, looked up for each packet: addresses can come and go without the
// rules being touched.
json matchDestinationIn(IPAddress::Family addressFamily, const char* set) {
    return {{"match",
             {{"op", "=="},
              {"left", {{"payload", {{"protocol", payloadProtocol(addressFamily)}, {"field", "daddr"}}}}},
              {"right", std::string("@") + set}}}};
}

// Matches the transport protocol for both IP versions, also behind IPv6 extension headers.
json matchProtocol(const char* protocol) {
    return {{"match", {{"op", "=="}, {"left", {{"meta", {{"key", "l4proto"}}}}}, {"right", protocol}}}};
}

json rule(json expressions, const char* chain = chainName) {
    return {{"add",
             {{"rule",
               {{"family", family},
                {"table", NftablesFilter::tableName},
                {"chain", chain},
                {"expr", std::move(expressions)}}}}}};
}

json chainRef(const char* name) {
    return {{"family", family}, {"table", NftablesFilter::tableName}, {"name", name}};
}

// A packet that no rule decides is accepted, so these chains only affect what they name.
json outputChain(const char* name, const char* type, int priority) {
    json chain = chainRef(name);
    chain["type"] = type;
    chain["hook"] = "output";
    chain["prio"] = priority;
    chain["policy"] = "accept";
    return {{"add", {{"chain", std::move(chain)}}}};
}

json matchPort(const char* protocol, int port) {
    return {{"match",
             {{"op", "=="},
              {"left", {{"payload", {{"protocol", protocol}, {"field", "dport"}}}}},
              {"right", port}}}};
}

// Packets with the mark are exempt: "==" pairs with an early return in the capture chain, "!="
// narrows the single rule of the TLS chain. A forwarder sending its own queries to port 53
// elsewhere without the mark would have them redirected back to itself.
json matchMark(const char* op) {
    return {{"match",
             {{"op", op}, {"left", {{"meta", {{"key", "mark"}}}}}, {"right", PacketFilter::exemptMark}}}};
}

// The capture's two chains. IPv6 is redirected only when asked: a redirected
// IPv6 packet lands on ::1, where the forwarder may not listen. IPv6 DNS to a
// link-local server goes to `linkLocalPort` of the packet's own source address (a
// local address of the link it was to leave by, whose route that link's sockets
// find), or, without a port, is left alone.
json captureCommands(PacketFilter::Capture capture, uint16_t linkLocalPort) {
    const json skip = {{"return", nullptr}};
    const auto toPrefix = [](const char* protocol, const char* address, int length) {
        return json{{"match",
                     {{"op", "=="},
                      {"left", {{"payload", {{"protocol", protocol}, {"field", "daddr"}}}}},
                      {"right", {{"prefix", {{"addr", address}, {"len", length}}}}}}}};
    };
    const auto ofFamily = [](const char* name) {
        return json{{"match", {{"op", "=="}, {"left", {{"meta", {{"key", "nfproto"}}}}}, {"right", name}}}};
    };
    const json toForwarder = {{"redirect", {{"port", dnsPort}}}};
    const json toOwnAddress = {{"dnat",
                                {{"family", "ip6"},
                                 {"addr", {{"payload", {{"protocol", "ip6"}, {"field", "saddr"}}}}},
                                 {"port", linkLocalPort}}}};
    const json reset = {{"reject", {{"type", "tcp reset"}}}};

    json commands = json::array();
    commands.push_back(outputChain(captureChain, "nat", natPriority));
    commands.push_back(rule(json::array({matchMark("=="), skip}), captureChain));
    // Servers on this machine are left alone: the forwarder itself, and a local
    // resolver whose own queries out are captured in turn.
    commands.push_back(rule(json::array({toPrefix("ip", "127.0.0.0", 8), skip}), captureChain));
    commands.push_back(rule(json::array({toPrefix("ip6", "::1", 128), skip}), captureChain));
    std::vector<const char*> families = {"ipv4"};
    if (capture == PacketFilter::Capture::ipv4AndIPv6) {
        families.push_back("ipv6");
        const json linkLocal = toPrefix("ip6", "fe80::", 10);
        if (linkLocalPort == 0) {
            commands.push_back(rule(json::array({linkLocal, skip}), captureChain));
        } else {
            for (const char* protocol : {"udp", "tcp"}) {
                commands.push_back(
                    rule(json::array({linkLocal, matchPort(protocol, dnsPort), toOwnAddress}), captureChain));
            }
        }
    }
    for (const char* name : families) {
        for (const char* protocol : {"udp", "tcp"}) {
            commands.push_back(
                rule(json::array({ofFamily(name), matchPort(protocol, dnsPort), toForwarder}), captureChain));
        }
    }
    commands.push_back(outputChain(captureTLSChain, "filter", chainPriority));
    commands.push_back(
        rule(json::array({matchMark("!="), matchPort("tcp", dnsOverTLSPort), reset}), captureTLSChain));
    return commands;
}

// Both capture chains, flushed and deleted in one transaction (a chain goes only once empty).
json captureRemovalCommands() {
    json commands = json::array();
    for (const char* chain : {captureChain, captureTLSChain}) {
        commands.push_back({{"flush", {{"chain", chainRef(chain)}}}});
        commands.push_back({{"delete", {{"chain", chainRef(chain)}}}});
    }
    return commands;
}

// The connection inspector's chain: the opening packets of new outgoing flows (TCP to
// any port, UDP to 443) go to user space through `queue`, or pass when nothing listens
// there (bypass). The verdict comes back as a bit of the packet's mark, and the packet
// back through this chain (NF_REPEAT): the chain moves the bit into the flow's
// connection-tracking mark and takes it off the packet, so a judged flow's later
// packets stay in the kernel, and a refused one is refused to the end.
constexpr const char* inspectChain = "inspect";
constexpr int inspectPriority = 10;
constexpr uint32_t acceptedFlow = NftablesFilter::acceptedMark;
constexpr uint32_t refusedFlow = NftablesFilter::refusedMark;
// At most this many packets of a flow are queued; the inspector judges sooner.
constexpr int maxQueuedPackets = 12;

// Without `nativeQueue` the two queue rules at its end are left out, for
// NftablesQueueTarget to add.
json inspectCommands(uint16_t queue, bool nativeQueue) {
    const auto bitsOf = [](json left, uint32_t bits) {
        return json{
            {"match", {{"op", "!="}, {"left", {{"&", json::array({std::move(left), bits})}}}, {"right", 0}}}};
    };
    const json ctMark = {{"ct", {{"key", "mark"}}}};
    const json packetMark = {{"meta", {{"key", "mark"}}}};
    const auto markFlow = [&](uint32_t bits) {
        return json{{"mangle", {{"key", ctMark}, {"value", {{"|", json::array({ctMark, bits})}}}}}};
    };
    const auto unmarkPacket = [&](uint32_t bits) {
        return json{{"mangle", {{"key", packetMark}, {"value", {{"&", json::array({packetMark, ~bits})}}}}}};
    };
    const json reset = {{"reject", {{"type", "tcp reset"}}}};
    const json refused = {{"reject", {{"type", "icmpx"}, {"expr", "port-unreachable"}}}};
    const json accept = {{"accept", nullptr}};
    const json skip = {{"return", nullptr}};
    json commands = json::array();
    commands.push_back(outputChain(inspectChain, "filter", inspectPriority));
    commands.push_back(rule(json::array({matchMark("=="), skip}), inspectChain));
    // The machine talking to itself names nothing outside; a local proxy's own
    // connections out are inspected in their turn.
    commands.push_back(rule(
        json::array(
            {{{"match", {{"op", "=="}, {"left", {{"meta", {{"key", "oifname"}}}}}, {"right", "lo"}}}}, skip}),
        inspectChain));
    // Only flows this machine opened, not its answers to others (nor the resets the
    // rules below send back to a refused flow's socket).
    commands.push_back(rule(
        json::array(
            {{{"match", {{"op", "!="}, {"left", {{"ct", {{"key", "direction"}}}}}, {"right", "original"}}}},
             skip}),
        inspectChain));
    for (const char* protocol : {"tcp", "udp"}) {
        const json refusal = std::string_view(protocol) == "tcp" ? reset : refused;
        commands.push_back(
            rule(json::array({bitsOf(ctMark, refusedFlow), matchProtocol(protocol), refusal}), inspectChain));
        commands.push_back(rule(json::array({bitsOf(packetMark, refusedFlow), matchProtocol(protocol),
                                             markFlow(refusedFlow), unmarkPacket(refusedFlow), refusal}),
                                inspectChain));
    }
    commands.push_back(rule(json::array({bitsOf(ctMark, acceptedFlow), accept}), inspectChain));
    commands.push_back(rule(json::array({bitsOf(packetMark, acceptedFlow), markFlow(acceptedFlow),
                                         unmarkPacket(acceptedFlow), accept}),
                            inspectChain));
    // Only their first packets.
    commands.push_back(rule(json::array({{{"match",
                                           {{"op", ">"},
                                            {"left", {{"ct", {{"key", "packets"}, {"dir", "original"}}}}},
                                            {"right", maxQueuedPackets}}}},
                                         skip}),
                            inspectChain));
    if (nativeQueue) {
        const json toQueue = {{"queue", {{"num", queue}, {"flags", json::array({"bypass"})}}}};
        commands.push_back(rule(json::array({matchProtocol("tcp"), toQueue}), inspectChain));
        commands.push_back(rule(json::array({matchPort("udp", 443), toQueue}), inspectChain));
    }
    return commands;
}

// Whether nftables' own queue expression is there: a rule with it in a table made and
// removed in one transaction, which leaves nothing behind either way. (A kernel without
// it may still have the xtables target.)
std::string queueProbe(uint16_t queue) {
    const json table = {{"family", family}, {"name", "vantry-queue-probe"}};
    const json chain = {{"family", family}, {"table", "vantry-queue-probe"}, {"name", "probe"}};
    json commands = json::array();
    commands.push_back({{"add", {{"table", table}}}});
    commands.push_back({{"add", {{"chain", chain}}}});
    json probe = chain;
    probe.erase("name");
    probe["chain"] = "probe";
    probe["expr"] = json::array({{{"queue", {{"num", queue}, {"flags", json::array({"bypass"})}}}}});
    commands.push_back({{"add", {{"rule", probe}}}});
    commands.push_back({{"delete", {{"table", table}}}});
    return json{{"nftables", std::move(commands)}}.dump();
}

json inspectRemovalCommands() {
    return json::array({{{"flush", {{"chain", chainRef(inspectChain)}}}},
                        {{"delete", {{"chain", chainRef(inspectChain)}}}}});
}

// The whole table, replacing any table of that name (a previous run's).
json tableCommands(PacketFilter::Capture capture, uint16_t linkLocalPort, std::optional<uint16_t> queue,
                   bool nativeQueue) {
    json commands = json::array();
    commands.push_back({{"add", {{"table", tableRef()}}}});
    commands.push_back({{"delete", {{"table", tableRef()}}}});
    commands.push_back({{"add", {{"table", tableRef()}}}});
    for (const auto addressFamily : {IPAddress::Family::v4, IPAddress::Family::v6}) {
        const char* type = addressFamily == IPAddress::Family::v4 ? "ipv4_addr" : "ipv6_addr";
        json cut = setRef(cutSet(addressFamily));
        cut["type"] = type;
        cut["flags"] = json::array({"timeout"});
        commands.push_back({{"add", {{"set", cut}}}});
        json resolvers = setRef(resolverSet(addressFamily));
        resolvers["type"] = type;
        commands.push_back({{"add", {{"set", resolvers}}}});
    }
    commands.push_back({{"add",
                         {{"chain",
                           {{"family", family},
                            {"table", NftablesFilter::tableName},
                            {"name", chainName},
                            {"type", "filter"},
                            {"hook", "output"},
                            {"prio", chainPriority},
                            {"policy", "accept"}}}}}});
    const json reset = {{"reject", {{"type", "tcp reset"}}}};
    const json refused = {{"reject", {{"type", "icmpx"}, {"expr", "port-unreachable"}}}};
    for (const auto addressFamily : {IPAddress::Family::v4, IPAddress::Family::v6}) {
        commands.push_back(
            rule({matchDestinationIn(addressFamily, cutSet(addressFamily)), matchProtocol("tcp"), reset}));
        commands.push_back(
            rule({matchDestinationIn(addressFamily, cutSet(addressFamily)), matchProtocol("udp"), refused}));
        // DNS over HTTPS (443) and over TLS (853); over UDP, HTTP/3 and DNS over QUIC.
        for (const char* protocol : {"tcp", "udp"}) {
            const json encryptedPorts = {
                {"match",
                 {{"op", "=="},
                  {"left", {{"payload", {{"protocol", protocol}, {"field", "dport"}}}}},
                  {"right", {{"set", json::array({443, 853})}}}}}};
            commands.push_back(
                rule({matchDestinationIn(addressFamily, resolverSet(addressFamily)), matchProtocol(protocol),
                      encryptedPorts, std::string_view(protocol) == "tcp" ? reset : refused}));
        }
    }
    if (capture != PacketFilter::Capture::off) {
        for (json& command : captureCommands(capture, linkLocalPort)) commands.push_back(std::move(command));
    }
    if (queue) {
        for (json& command : inspectCommands(*queue, nativeQueue)) commands.push_back(std::move(command));
    }
    return commands;
}

// One element command per address family that has addresses.
void addElements(json& commands, const char* verb, const std::vector<IPAddress>& addresses,
                 const char* (*setOf)(IPAddress::Family), std::optional<std::chrono::seconds> timeout) {
    // Two IPv4 addresses and no IPv6 one, added to the cut sets, give a single command for cut4; a
    // family without addresses is left out.
    for (const auto addressFamily : {IPAddress::Family::v4, IPAddress::Family::v6}) {
        json elements = json::array();
        for (const IPAddress& address : addresses) {
            if (address.family != addressFamily) continue;
            if (timeout) {
                elements.push_back({{"elem", {{"val", address.text()}, {"timeout", timeout->count()}}}});
            } else {
                // An element is known by its address alone, so deleting needs no timeout.
                elements.push_back(address.text());
            }
        }
        if (elements.empty()) continue;
        json element = setRef(setOf(addressFamily));
        element["elem"] = std::move(elements);
        commands.push_back({{verb, {{"element", std::move(element)}}}});
    }
}

// libnftables expects the command list under this top-level key and applies it as one transaction.
std::string batch(json commands) { return json{{"nftables", std::move(commands)}}.dump(); }

}  // namespace

struct NftablesFilter::Library {
    // The types come from the library's header while the addresses are looked up by name, so the
    // program does not link against it.
    void* handle = nullptr;
    decltype(&::nft_ctx_new) ctxNew = nullptr;
    decltype(&::nft_ctx_free) ctxFree = nullptr;
    decltype(&::nft_ctx_output_set_flags) setOutputFlags = nullptr;
    decltype(&::nft_ctx_buffer_output) bufferOutput = nullptr;
    decltype(&::nft_ctx_buffer_error) bufferError = nullptr;
    decltype(&::nft_ctx_get_output_buffer) outputBuffer = nullptr;
    decltype(&::nft_ctx_get_error_buffer) errorBuffer = nullptr;
    decltype(&::nft_run_cmd_from_buffer) runCommands = nullptr;
    nft_ctx* context = nullptr;

    template <typename Function>
    bool bind(const char* name, Function& function) {
        function = reinterpret_cast<Function>(::dlsym(handle, name));
        return function != nullptr;
    }

    Library() {
        handle = ::dlopen("libnftables.so.1", RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) return;
        const bool bound =
            bind("nft_ctx_new", ctxNew) && bind("nft_ctx_free", ctxFree) &&
            bind("nft_ctx_output_set_flags", setOutputFlags) && bind("nft_ctx_buffer_output", bufferOutput) &&
            bind("nft_ctx_buffer_error", bufferError) && bind("nft_ctx_get_output_buffer", outputBuffer) &&
            bind("nft_ctx_get_error_buffer", errorBuffer) && bind("nft_run_cmd_from_buffer", runCommands);
        if (!bound) return;
        context = ctxNew(NFT_CTX_DEFAULT);
        if (context == nullptr) return;
        setOutputFlags(context, NFT_CTX_OUTPUT_JSON);
        bufferOutput(context);
        bufferError(context);
    }
    ~Library() {
        if (context != nullptr) ctxFree(context);
        // Nothing of the library outlives the call: its output is copied out, it starts no
        // thread and leaves no exit handler, and the memory functions it gives libgmp go with
        // libgmp, which nothing else in the process loads.
        if (handle != nullptr) ::dlclose(handle);
    }
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;
};

NftablesFilter::Run NftablesFilter::run(Library& library, const std::string& commands) {
    if (library.context == nullptr) {
        return {
            false,
            {},
            library.handle == nullptr ? "libnftables.so.1 cannot be loaded" : "libnftables cannot be used"};
    }
    const int status = library.runCommands(library.context, commands.c_str());
    Run result{status == 0, library.outputBuffer(library.context), library.errorBuffer(library.context)};
    while (!result.error.empty() && (result.error.back() == '\n' || result.error.back() == ' ')) {
        result.error.pop_back();
    }
    if (!result.ok && result.error.empty()) result.error = "nftables refused the change";
    return result;
}

PacketFilter::Outcome NftablesFilter::onTable(Library& library, const std::string& commands) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!_tableReady) {
            // The resolvers refused before go into a table built again.
            json creation = tableCommands(_capturing, _linkLocalPort, _queue, _nativeQueue);
            addElements(creation, "add", _resolvers, resolverSet, std::nullopt);
            const Run created = run(library, batch(std::move(creation)));
            if (!created.ok) return {false, created.error};
            if (_queue && !_nativeQueue) {
                const Outcome queued =
                    NftablesQueueTarget::appendQueueRules(tableName, inspectChain, *_queue);
                if (!queued.ok) return queued;
            }
            _tableReady = true;
        }
        const Run done = run(library, commands);
        if (done.ok) return {};
        // Someone may have removed the table under us: build it again, once.
        _tableReady = false;
        if (attempt == 1) return {false, done.error};
    }
    return {};
}

PacketFilter::Outcome NftablesFilter::cut(const std::vector<IPAddress>& addresses,
                                          std::chrono::seconds timeout) {
    if (addresses.empty()) return {};
    // Adding an element that is there keeps its old timeout: added, deleted and added
    // again in one transaction, each one starts its time afresh.
    json commands = json::array();
    addElements(commands, "add", addresses, cutSet, timeout);
    addElements(commands, "delete", addresses, cutSet, std::nullopt);
    addElements(commands, "add", addresses, cutSet, timeout);
    Library library;
    return onTable(library, batch(std::move(commands)));
}

PacketFilter::Outcome NftablesFilter::release(const std::vector<IPAddress>& addresses) {
    if (addresses.empty() || !_tableReady) return {};
    // Deleting an absent element fails the batch: each is added first (with no time
    // to speak of), so all are present when deleted.
    json commands = json::array();
    addElements(commands, "add", addresses, cutSet, std::chrono::seconds(1));
    addElements(commands, "delete", addresses, cutSet, std::nullopt);
    Library library;
    return onTable(library, batch(std::move(commands)));
}

PacketFilter::Outcome NftablesFilter::refuseEncryptedDNS(const std::vector<IPAddress>& resolvers) {
    _resolvers = resolvers;
    json commands = json::array();
    for (const auto addressFamily : {IPAddress::Family::v4, IPAddress::Family::v6}) {
        commands.push_back({{"flush", {{"set", setRef(resolverSet(addressFamily))}}}});
    }
    addElements(commands, "add", resolvers, resolverSet, std::nullopt);
    Library library;
    return onTable(library, batch(std::move(commands)));
}

PacketFilter::Outcome NftablesFilter::captureDNS(Capture capture, uint16_t linkLocalPort) {
    if (capture == _capturing && (capture == Capture::off || linkLocalPort == _linkLocalPort)) return {};
    Library library;
    if (capture != Capture::off) {
        // A change of families or port replaces the chains in the same transaction.
        json commands = _capturing == Capture::off ? json::array() : captureRemovalCommands();
        for (json& command : captureCommands(capture, linkLocalPort)) commands.push_back(std::move(command));
        const Outcome added = onTable(library, batch(std::move(commands)));
        if (added.ok) {
            _capturing = capture;
            _linkLocalPort = linkLocalPort;
        }
        return added;
    }
    if (_tableReady) {
        const Run removed = run(library, batch(captureRemovalCommands()));
        // Failing on a table someone removed is no failure: nothing is captured.
        if (!removed.ok && state(library).present) return {false, removed.error};
    }
    _capturing = Capture::off;
    return {};
}

PacketFilter::Outcome NftablesFilter::queueOpenings(std::optional<uint16_t> queue) {
    if (queue == _queue) return {};
    Library library;
    if (queue) {
        if (!_queueProbed) {
            _nativeQueue = run(library, queueProbe(*queue)).ok;
            _queueProbed = true;
        }
        json commands = _queue ? inspectRemovalCommands() : json::array();
        for (json& command : inspectCommands(*queue, _nativeQueue)) commands.push_back(std::move(command));
        Outcome added = onTable(library, batch(std::move(commands)));
        if (added.ok && !_nativeQueue)
            added = NftablesQueueTarget::appendQueueRules(tableName, inspectChain, *queue);
        if (added.ok) _queue = queue;
        return added;
    }
    if (_tableReady) {
        const Run removed = run(library, batch(inspectRemovalCommands()));
        if (!removed.ok && state(library).present) return {false, removed.error};
    }
    _queue.reset();
    return {};
}

PacketFilter::Outcome NftablesFilter::removeAll() {
    // Adding the table first makes deleting it succeed whether or not it was there.
    json commands = json::array();
    commands.push_back({{"add", {{"table", tableRef()}}}});
    commands.push_back({{"delete", {{"table", tableRef()}}}});
    Library library;
    const Run removed = run(library, batch(std::move(commands)));
    _tableReady = false;
    _resolvers.clear();
    if (!removed.ok) return {false, removed.error};
    _capturing = Capture::off;
    _queue.reset();
    return {};
}

PacketFilter::State NftablesFilter::state() {
    if (::geteuid() != 0) {
        State state;
        state.permitted = false;
        return state;
    }
    Library library;
    return state(library);
}

PacketFilter::State NftablesFilter::state(Library& library) {
    State state;
    const Run tables = run(library, batch(json::array({{{"list", {{"tables", nullptr}}}}})));
    if (!tables.ok) {
        state.available = false;
        return state;
    }
    const json listed = json::parse(tables.output, nullptr, false);
    if (!listed.is_object() || !listed.contains("nftables")) {
        state.available = false;
        return state;
    }
    for (const json& item : listed["nftables"]) {
        const json* table = item.contains("table") ? &item["table"] : nullptr;
        if (table != nullptr && table->value("family", "") == family &&
            table->value("name", "") == tableName) {
            state.present = true;
        }
    }
    if (!state.present) return state;
    const Run capture = run(library, batch(json::array({{{"list", {{"chain", chainRef(captureChain)}}}}})));
    state.capturing = capture.ok;
    state.inspecting = run(library, batch(json::array({{{"list", {{"chain", chainRef(inspectChain)}}}}}))).ok;
    if (capture.ok) {
        const json content = json::parse(capture.output, nullptr, false);
        if (content.is_object() && content.contains("nftables")) {
            for (const json& item : content["nftables"]) {
                if (!item.contains("rule") || !item["rule"].contains("expr")) continue;
                // The rule that lets link-local servers' DNS pass: their prefix, then a return.
                const json& expressions = item["rule"]["expr"];
                const auto linkLocal = [](const json& expression) {
                    return expression.contains("match") &&
                           expression["match"].value("/right/prefix/addr"_json_pointer, "") == "fe80::";
                };
                if (std::any_of(expressions.begin(), expressions.end(), linkLocal) &&
                    expressions.back().contains("return")) {
                    state.linkLocalLeftOut = true;
                }
            }
        }
    }
    for (const auto addressFamily : {IPAddress::Family::v4, IPAddress::Family::v6}) {
        const Run set =
            run(library, batch(json::array({{{"list", {{"set", setRef(cutSet(addressFamily))}}}}})));
        const json content = json::parse(set.output, nullptr, false);
        if (!set.ok || !content.is_object() || !content.contains("nftables")) continue;
        for (const json& item : content["nftables"]) {
            if (item.contains("set") && item["set"].contains("elem") && item["set"]["elem"].is_array()) {
                state.cutAddresses += item["set"]["elem"].size();
            }
        }
    }
    return state;
}

}  // namespace vantry
