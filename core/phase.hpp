#pragma once

// Whether the user is in focus time (with the next break, when one is known) or
// on a break (with the running break).

#include <optional>
#include <variant>

#include "core/concrete_break.hpp"

namespace vantry {

struct Phase {
    struct Focus {
        std::optional<ConcreteBreak> nextBreak;
        bool operator==(const Focus&) const = default;
    };
    struct OnBreak {
        ConcreteBreak current;
        bool operator==(const OnBreak&) const = default;
    };

    std::variant<Focus, OnBreak> state;

    static Phase focus(std::optional<ConcreteBreak> nextBreak = std::nullopt) {
        return Phase{Focus{std::move(nextBreak)}};
    }
    static Phase onBreak(ConcreteBreak current) { return Phase{OnBreak{std::move(current)}}; }

    bool isFocus() const { return std::holds_alternative<Focus>(state); }
    // The running break, or nullptr in focus.
    const ConcreteBreak* currentBreak() const {
        const auto* onBreak = std::get_if<OnBreak>(&state);
        return onBreak ? &onBreak->current : nullptr;
    }
    // The next break in focus, or nullptr (on a break, or none known).
    const ConcreteBreak* nextBreak() const {
        const auto* focus = std::get_if<Focus>(&state);
        return focus && focus->nextBreak ? &*focus->nextBreak : nullptr;
    }

    bool operator==(const Phase&) const = default;
};

}  // namespace vantry
