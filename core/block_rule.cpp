/*
 * Translates blocking rules and their timing to and from JSON. Decoding a rule hands the timing,
 * windows and apps to their own decoders, and encoding mirrors that. Absent fields fall back to
 * defaults, while an unknown timing kind throws and so fails the whole rule.
 */
#include "core/block_rule.hpp"

#include "core/display_text.hpp"

namespace vantry {

RuleTiming RuleTiming::decode(const json::Json& value) {
    json::requireObject(value);
    const auto kind = json::optional<std::string>(value, "kind");
    if (!kind || *kind == "duringFocus") return duringFocus();
    if (*kind == "duringBreaks") return duringBreaks();
    if (*kind == "always") return always();
    if (*kind == "windows") {
        const json::Json* list = json::field(value, "windows");
        // A "windows" timing without a list is accepted and becomes one with no windows.
        return windows(list ? json::asList(*list, BreakWindow::decode) : std::vector<BreakWindow>{});
    }
    throw json::DecodeError("unknown rule timing " + *kind);
}

// The kind strings must match those decode compares against, or a saved rule could not be read
// back.
json::Json RuleTiming::encode() const {
    json::Json object = json::Json::object();
    switch (_kind) {
        case Kind::windows: {
            object["kind"] = "windows";
            json::Json list = json::Json::array();
            for (const BreakWindow& window : _windows) list.push_back(window.encode());
            object["windows"] = std::move(list);
            break;
        }
        case Kind::duringFocus:
            object["kind"] = "duringFocus";
            break;
        case Kind::duringBreaks:
            object["kind"] = "duringBreaks";
            break;
        case Kind::always:
            object["kind"] = "always";
            break;
    }
    return object;
}

// The fallback is for display only; encode writes the name as it is stored, even when empty.
std::string BlockRule::displayName() const { return displayText(name, "Custom rule"); }

BlockRule BlockRule::decode(const json::Json& value) {
    json::requireObject(value);
    BlockRule rule;
    // Without an "id" the rule keeps the random one from its initializer, so decoding the same
    // text twice gives rules that compare unequal.
    if (auto id = json::optional<Uuid>(value, "id")) rule.id = *id;
    rule.name = json::optional<std::string>(value, "name").value_or("");
    rule.enabled = json::optional<bool>(value, "enabled").value_or(true);
    // Without a "timing" the default stays, which is duringFocus.
    if (const json::Json* timing = json::field(value, "timing")) rule.timing = RuleTiming::decode(*timing);
    if (const json::Json* websites = json::field(value, "websites")) {
        rule.websites = json::asList<std::string>(*websites);
    }
    if (const json::Json* apps = json::field(value, "apps"))
        rule.apps = json::asList(*apps, BlockedApp::decode);
    return rule;
}

// Writes every field, defaults included, so the generated id is kept once the rule is saved.
json::Json BlockRule::encode() const {
    json::Json object = json::Json::object();
    object["id"] = json::fromUuid(id);
    object["name"] = name;
    object["enabled"] = enabled;
    object["timing"] = timing.encode();
    object["websites"] = websites;
    json::Json list = json::Json::array();
    for (const BlockedApp& app : apps) list.push_back(app.encode());
    object["apps"] = std::move(list);
    return object;
}

}  // namespace vantry
