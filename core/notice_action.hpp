#pragma once

// The actions a desktop notification offers, and how each travels: the daemon puts an action's
// key and label into the notification; the notification service hands the key of the one chosen
// to the person's panel indicator, which turns it back into an ordinary command of that person
// (never one that needs the password) or, for "Why?", into an explanation.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/command_envelope.hpp"

namespace vantry {

struct NoticeAction {
    enum class Kind {
        postponeBreak,  // the next break starts `minutes` later
        endBreak,       // the running break ends now
        endUse,         // the opening of the allowance named `subject` ends now
        whyClosed,      // why the application named `subject` was closed
    };
    // How long "Postpone" puts the next break off.
    static constexpr int64_t postponeMinutes = 5;

    Kind kind = Kind::endBreak;
    std::string subject;
    int64_t minutes = 0;

    static NoticeAction postponeBreak() { return {Kind::postponeBreak, {}, postponeMinutes}; }
    static NoticeAction endBreak() { return {Kind::endBreak, {}, 0}; }
    static NoticeAction endUse(std::string allowance) { return {Kind::endUse, std::move(allowance), 0}; }
    static NoticeAction whyClosed(std::string app) { return {Kind::whyClosed, std::move(app), 0}; }

    // "vantry.postpone-break.5", "vantry.end-break", "vantry.end-use:" + name, "vantry.why-closed:" + name.
    std::string key() const;
    // "Postpone 5 min", "End break now", "End now", "Why?".
    std::string label() const;
    // The action of a key, or nothing for one that is not ours or not well formed.
    static std::optional<NoticeAction> parse(std::string_view key);
    // The command the action stands for, never one that needs the password; nothing for "Why?",
    // which only explains.
    std::optional<CommandEnvelope> command() const;

    bool operator==(const NoticeAction&) const = default;
};

}  // namespace vantry
