#pragma once

// An immutable list of names kept in one block of text. A name costs its
// characters and four bytes, where a std::string would cost a string object and,
// past fifteen characters, an allocation of its own: a blocklist of a hundred
// thousand sites, with their "www." twins, fits in a few megabytes instead of
// fifteen, and is built with one allocation instead of two hundred thousand.

#include <compare>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace vantry {

class NameList {
  public:
    class Builder;

    // The names in order, each a view into the list (valid while the list lives).
    class const_iterator {
      public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = std::string_view;
        using difference_type = std::ptrdiff_t;
        using reference = std::string_view;
        using pointer = void;

        const_iterator() = default;
        std::string_view operator*() const { return (*_list)[_index]; }
        std::string_view operator[](difference_type offset) const { return (*_list)[_index + offset]; }
        const_iterator& operator++() { return ++_index, *this; }
        const_iterator operator++(int) { return {_list, _index++}; }
        const_iterator& operator--() { return --_index, *this; }
        const_iterator operator--(int) { return {_list, _index--}; }
        const_iterator& operator+=(difference_type offset) { return _index += offset, *this; }
        const_iterator& operator-=(difference_type offset) { return _index -= offset, *this; }
        friend const_iterator operator+(const_iterator at, difference_type offset) { return at += offset; }
        friend const_iterator operator+(difference_type offset, const_iterator at) { return at += offset; }
        friend const_iterator operator-(const_iterator at, difference_type offset) { return at -= offset; }
        friend difference_type operator-(const const_iterator& a, const const_iterator& b) {
            return static_cast<difference_type>(a._index) - static_cast<difference_type>(b._index);
        }
        friend bool operator==(const const_iterator& a, const const_iterator& b) {
            return a._index == b._index;
        }
        friend auto operator<=>(const const_iterator& a, const const_iterator& b) {
            return a._index <=> b._index;
        }

      private:
        friend class NameList;
        const_iterator(const NameList* list, size_t index) : _list(list), _index(index) {}
        const NameList* _list = nullptr;
        size_t _index = 0;
    };
    using iterator = const_iterator;
    using value_type = std::string_view;
    using size_type = size_t;

    NameList() = default;
    // The names in the order given.
    NameList(std::initializer_list<std::string_view> names);
    template <typename Names>
    static NameList of(const Names& names);

    size_t size() const { return _ends.size(); }
    bool empty() const { return _ends.empty(); }
    std::string_view operator[](size_t index) const {
        const uint32_t start = index == 0 ? 0 : _ends[index - 1];
        return std::string_view(_text).substr(start, _ends[index] - start);
    }
    std::string_view front() const { return (*this)[0]; }
    std::string_view back() const { return (*this)[size() - 1]; }
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size()}; }

    // The names as strings, for callers that need to own them.
    std::vector<std::string> strings() const { return {begin(), end()}; }

    // The same names in the same order.
    bool operator==(const NameList& other) const = default;

  private:
    std::string _text;            // the names back to back
    std::vector<uint32_t> _ends;  // where each name ends in `_text`
};

// Gathers names, then hands them over as a list: in the order they came, or sorted
// and each once.
class NameList::Builder {
  public:
    using value_type = std::string_view;

    void reserve(size_t names, size_t characters);
    // Appends a name (std::back_inserter takes a builder too).
    void push_back(std::string_view name);

    size_t size() const { return _names.size(); }
    std::string_view operator[](size_t index) const { return _names[index]; }

    NameList inOrder() &&;
    // Sorted by byte order (as std::string compares), every name once.
    NameList sortedDistinct() &&;

  private:
    NameList _names;
};

template <typename Names>
NameList NameList::of(const Names& names) {
    Builder builder;
    for (const auto& name : names) builder.push_back(name);
    return std::move(builder).inOrder();
}

}  // namespace vantry
