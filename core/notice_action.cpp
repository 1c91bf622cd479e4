#include "core/notice_action.hpp"

#include <charconv>

namespace vantry {

namespace {

constexpr std::string_view postponePrefix = "vantry.postpone-break.";
constexpr std::string_view endBreakKey = "vantry.end-break";
constexpr std::string_view endUsePrefix = "vantry.end-use:";
constexpr std::string_view whyClosedPrefix = "vantry.why-closed:";

// The rest of `key` after `prefix`, when it starts so and something follows.
std::optional<std::string_view> after(std::string_view key, std::string_view prefix) {
    if (key.size() <= prefix.size() || key.substr(0, prefix.size()) != prefix) return std::nullopt;
    return key.substr(prefix.size());
}

}  // namespace

std::string NoticeAction::key() const {
    switch (kind) {
        case Kind::postponeBreak:
            return std::string(postponePrefix) + std::to_string(minutes);
        case Kind::endBreak:
            return std::string(endBreakKey);
        case Kind::endUse:
            return std::string(endUsePrefix) + subject;
        case Kind::whyClosed:
            return std::string(whyClosedPrefix) + subject;
    }
    return {};
}

std::string NoticeAction::label() const {
    switch (kind) {
        case Kind::postponeBreak:
            return "Postpone " + std::to_string(minutes) + " min";
        case Kind::endBreak:
            return "End break now";
        case Kind::endUse:
            return "End now";
        case Kind::whyClosed:
            return "Why?";
    }
    return {};
}

std::optional<NoticeAction> NoticeAction::parse(std::string_view key) {
    if (key == endBreakKey) return endBreak();
    if (const auto minutes = after(key, postponePrefix)) {
        int64_t value = 0;
        const auto [end, error] = std::from_chars(minutes->data(), minutes->data() + minutes->size(), value);
        if (error != std::errc() || end != minutes->data() + minutes->size() || value < 1)
            return std::nullopt;
        return NoticeAction{Kind::postponeBreak, {}, value};
    }
    if (const auto name = after(key, endUsePrefix)) return endUse(std::string(*name));
    if (const auto name = after(key, whyClosedPrefix)) return whyClosed(std::string(*name));
    return std::nullopt;
}

std::optional<CommandEnvelope> NoticeAction::command() const {
    CommandEnvelope envelope;
    switch (kind) {
        case Kind::postponeBreak:
            envelope.action = CommandAction::postponeBreak;
            envelope.postponeMinutes = minutes;
            return envelope;
        case Kind::endBreak:
            envelope.action = CommandAction::endBreak;
            return envelope;
        case Kind::endUse:
            envelope.action = CommandAction::use;
            envelope.target = subject;
            envelope.endUse = true;
            return envelope;
        case Kind::whyClosed:
            return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace vantry
