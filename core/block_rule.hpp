#pragma once

// A custom blocking rule: further websites and applications blocked during
// focus, during breaks, always, or inside time windows of the rule's own.

#include <string>
#include <vector>

#include "core/blocked_app.hpp"
#include "core/break_window.hpp"
#include "core/hashing.hpp"
#include "core/json_coding.hpp"
#include "core/uuid.hpp"

namespace vantry {

// When a rule applies. Only the `windows` case carries a list (the rule's own
// windows, laid out like break windows but never moved by break overrides).
class RuleTiming {
  public:
    enum class Kind { windows, duringFocus, duringBreaks, always };

    RuleTiming() = default;  // duringFocus

    static RuleTiming windows(std::vector<BreakWindow> windows) {
        return RuleTiming(Kind::windows, std::move(windows));
    }
    static RuleTiming duringFocus() { return RuleTiming(Kind::duringFocus, {}); }
    static RuleTiming duringBreaks() { return RuleTiming(Kind::duringBreaks, {}); }
    static RuleTiming always() { return RuleTiming(Kind::always, {}); }

    Kind kind() const { return _kind; }
    // The rule's windows; empty for every other case.
    const std::vector<BreakWindow>& windowList() const { return _windows; }

    // {"kind": ...} plus "windows" for the windows case. A missing "kind" means
    // duringFocus; an unknown one fails decoding.
    static RuleTiming decode(const json::Json& value);
    json::Json encode() const;

    bool operator==(const RuleTiming&) const = default;

  private:
    RuleTiming(Kind kind, std::vector<BreakWindow> windows) : _kind(kind), _windows(std::move(windows)) {}

    Kind _kind = Kind::duringFocus;
    std::vector<BreakWindow> _windows;
};

struct BlockRule {
    Uuid id = Uuid::random();
    std::string name;
    bool enabled = true;
    RuleTiming timing;
    std::vector<std::string> websites;
    std::vector<BlockedApp> apps;

    // The trimmed name, or "Custom rule".
    std::string displayName() const;

    static BlockRule decode(const json::Json& value);
    json::Json encode() const;

    bool operator==(const BlockRule&) const = default;
};

}  // namespace vantry

template <>
struct std::hash<vantry::RuleTiming> {
    size_t operator()(const vantry::RuleTiming& timing) const noexcept {
        return vantry::hashFields(static_cast<int>(timing.kind()), timing.windowList());
    }
};

template <>
struct std::hash<vantry::BlockRule> {
    size_t operator()(const vantry::BlockRule& rule) const noexcept {
        return vantry::hashFields(rule.id, rule.name, rule.enabled, rule.timing, rule.websites, rule.apps);
    }
};
