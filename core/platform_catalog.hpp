#pragma once

// Large platforms and the extra domains (content networks, short links, sister
// and former domains) that are blocked together with each of them.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/name_list.hpp"

namespace vantry {
namespace PlatformCatalog {

struct Entry {
    std::string_view key;                          // the platform's main domain
    std::span<const std::string_view> companions;  // in a fixed order
};

// The whole catalogue, in its fixed order. No key is a sub-domain of another.
std::span<const Entry> entries();

// The companions of the entry whose key is `domain` (lower-cased) or a parent of
// it; empty when no entry covers it.
std::vector<std::string> companions(std::string_view domain);

// Adds the companions of every name gathered so far, after them.
void addCompanions(NameList::Builder& names);

}  // namespace PlatformCatalog
}  // namespace vantry
