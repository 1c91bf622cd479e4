#include "core/name_blocking.hpp"

#include <vector>

#include "core/joined.hpp"

namespace vantry {

namespace {

constexpr NameBlocking::Reach reaches[] = {NameBlocking::Reach::nothing, NameBlocking::Reach::everyLookup,
                                           NameBlocking::Reach::mostLookups, NameBlocking::Reach::routed,
                                           NameBlocking::Reach::listedNames};

}  // namespace

const char* NameBlocking::name(Reach reach) {
    switch (reach) {
        case Reach::everyLookup:
            return "everyLookup";
        case Reach::mostLookups:
            return "mostLookups";
        case Reach::routed:
            return "routed";
        case Reach::listedNames:
            return "listedNames";
        case Reach::nothing:
            break;
    }
    return "nothing";
}

std::string NameBlocking::line() const {
    std::string text;
    std::vector<std::string> shortfalls;
    switch (reach) {
        case Reach::nothing:
            return "nothing is blocked now";
        case Reach::everyLookup:
            return "every sub-domain of a blocked site, for every program (DNS capture)";
        case Reach::mostLookups:
            return "every sub-domain of a blocked site, for every program but those asking IPv6 "
                   "link-local servers, which meet the listed names only (DNS capture, hosts file)";
        case Reach::routed:
            if (routed >= domains) {
                text =
                    "every sub-domain of a blocked site, for the programs that ask the system's "
                    "resolver (DNS routing)";
            } else {
                text = "every sub-domain of " + std::to_string(routed) + " of " + std::to_string(domains) +
                       " blocked domains (DNS routing), the others by listed name only (hosts file)";
                if (routingShort) shortfalls.push_back(*routingShort);
            }
            break;
        case Reach::listedNames:
            text = "only the listed names, not their other sub-domains (hosts file)";
            if (routingShort) shortfalls.push_back("no DNS routing: " + *routingShort);
            break;
    }
    if (captureOff) shortfalls.push_back("no DNS capture: " + *captureOff);
    if (!shortfalls.empty()) text += " \u2014 " + joined(shortfalls, "; ");
    return text;
}

NameBlocking NameBlocking::decode(const json::Json& value) {
    json::requireObject(value);
    NameBlocking blocking;
    const std::string reach = json::required<std::string>(value, "reach");
    bool known = false;
    for (const Reach candidate : reaches) {
        if (reach == name(candidate)) {
            blocking.reach = candidate;
            known = true;
        }
    }
    if (!known) throw json::DecodeError("unknown reach \"" + reach + "\"");
    blocking.domains = json::optional<int64_t>(value, "domains").value_or(0);
    blocking.routed = json::optional<int64_t>(value, "routed").value_or(0);
    blocking.captureOff = json::optional<std::string>(value, "captureOff");
    blocking.routingShort = json::optional<std::string>(value, "routingShort");
    return blocking;
}

json::Json NameBlocking::encode() const {
    json::Json object = json::Json::object();
    object["reach"] = name(reach);
    if (reach == Reach::routed || reach == Reach::listedNames) {
        object["domains"] = domains;
        object["routed"] = routed;
    }
    if (captureOff) object["captureOff"] = *captureOff;
    if (routingShort) object["routingShort"] = *routingShort;
    return object;
}

}  // namespace vantry
