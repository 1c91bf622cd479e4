#pragma once

// An immutable index over a shared list of normalised host names (lower case,
// no trailing dot): finds a listed name, or the listed domain that covers a host,
// without a second copy of the names. The list of a large block is held once, by
// the decision that made it, and read by everyone who needs it; the index adds
// four bytes a slot, at most half of them taken.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "core/name_list.hpp"

namespace vantry {

class DomainIndex {
  public:
    using Names = std::shared_ptr<const NameList>;

    DomainIndex() = default;
    explicit DomainIndex(Names names);
    explicit DomainIndex(NameList names) : DomainIndex(std::make_shared<const NameList>(std::move(names))) {}

    // The listed name equal to `name` (a view into the list), or nothing.
    std::optional<std::string_view> find(std::string_view name) const;
    // Where in the list `name` is first listed, or nothing.
    std::optional<size_t> position(std::string_view name) const;
    // The longest listed name that covers `host`: the host itself, or a domain the
    // host ends with after a dot. Nothing when none does.
    std::optional<std::string_view> covering(std::string_view host) const;

    // The list the index is over.
    const Names& names() const { return _names; }
    // How many different names are listed.
    size_t size() const { return _count; }
    bool empty() const { return _count == 0; }

  private:
    // A listed name's place in the list plus one (0: the slot is free) in the low 24
    // bits, and the top byte of its hash in the high 8, which turns all but one in 256
    // other names away without reading them.
    using Slot = uint32_t;
    static constexpr size_t mostNames = (size_t{1} << 24) - 1;

    static Slot tagOf(size_t hash) { return static_cast<Slot>(hash >> 56) << 24; }
    static size_t placeOf(Slot slot) { return slot & 0xFFFFFF; }

    Names _names;
    std::vector<Slot> _slots;  // a power of two long, linearly probed
    size_t _count = 0;
};

}  // namespace vantry
