#include "core/domain_index.hpp"

#include <bit>
#include <functional>
#include <stdexcept>

#include "core/domain_set.hpp"

namespace vantry {

namespace {

size_t hashOf(std::string_view name) { return std::hash<std::string_view>{}(name); }

}  // namespace

DomainIndex::DomainIndex(Names names) : _names(std::move(names)) {
    const NameList& list = *_names;
    if (list.size() > mostNames) throw std::length_error("too many names to index");
    if (list.empty()) return;
    _slots.resize(std::bit_ceil(list.size() * 2));
    const size_t mask = _slots.size() - 1;
    for (size_t position = 0; position < list.size(); ++position) {
        const std::string_view name = list[position];
        const size_t hash = hashOf(name);
        const Slot tag = tagOf(hash);
        for (size_t at = hash & mask;; at = (at + 1) & mask) {
            Slot& slot = _slots[at];
            if (slot == 0) {
                slot = tag | static_cast<Slot>(position + 1);
                ++_count;
                break;
            }
            if ((slot & ~0xFFFFFFu) == tag && list[placeOf(slot) - 1] == name) break;  // listed twice
        }
    }
}

std::optional<size_t> DomainIndex::position(std::string_view name) const {
    if (_slots.empty()) return std::nullopt;
    const NameList& list = *_names;
    const size_t mask = _slots.size() - 1;
    const size_t hash = hashOf(name);
    const Slot tag = tagOf(hash);
    for (size_t at = hash & mask;; at = (at + 1) & mask) {
        const Slot slot = _slots[at];
        if (slot == 0) return std::nullopt;
        if ((slot & ~0xFFFFFFu) == tag && list[placeOf(slot) - 1] == name) return placeOf(slot) - 1;
    }
}

std::optional<std::string_view> DomainIndex::find(std::string_view name) const {
    const std::optional<size_t> at = position(name);
    if (!at) return std::nullopt;
    return (*_names)[*at];
}

std::optional<std::string_view> DomainIndex::covering(std::string_view host) const {
    if (_slots.empty()) return std::nullopt;
    return longestCovering(host, [this](std::string_view name) { return find(name); });
}

}  // namespace vantry
