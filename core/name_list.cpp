#include "core/name_list.hpp"

#include <algorithm>
#include <limits>
#include <numeric>
#include <stdexcept>

namespace vantry {

NameList::NameList(std::initializer_list<std::string_view> names) {
    Builder builder;
    for (const std::string_view name : names) builder.push_back(name);
    *this = std::move(builder).inOrder();
}

void NameList::Builder::reserve(size_t names, size_t characters) {
    _names._ends.reserve(names);
    _names._text.reserve(characters);
}

void NameList::Builder::push_back(std::string_view name) {
    if (name.size() > std::numeric_limits<uint32_t>::max() - _names._text.size())
        throw std::length_error("too many names for one list");
    _names._text += name;
    _names._ends.push_back(static_cast<uint32_t>(_names._text.size()));
}

NameList NameList::Builder::inOrder() && {
    // A list is kept for long; what the gathering reserved beyond it is given back.
    _names._text.shrink_to_fit();
    _names._ends.shrink_to_fit();
    return std::move(_names);
}

NameList NameList::Builder::sortedDistinct() && {
    // The places are sorted, not the names: four bytes each move instead of a name.
    std::vector<uint32_t> order(_names.size());
    std::iota(order.begin(), order.end(), uint32_t{0});
    std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return _names[a] < _names[b]; });
    order.erase(std::unique(order.begin(), order.end(),
                            [&](uint32_t a, uint32_t b) { return _names[a] == _names[b]; }),
                order.end());
    size_t characters = 0;
    for (const uint32_t index : order) characters += _names[index].size();
    Builder sorted;
    sorted.reserve(order.size(), characters);
    for (const uint32_t index : order) sorted.push_back(_names[index]);
    return std::move(sorted._names);
}

}  // namespace vantry
