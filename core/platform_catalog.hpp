#pragma once

// Large platforms and the extra domains (content networks, short links, sister
// and former domains) that are blocked together with each of them.

#include <span>
#include <string>
#include <string_view>
#include <vector>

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

// `domains` in order, each followed by its companions, every name once (the
// first time it is seen). Input names are kept as given.
std::vector<std::string> withCompanions(const std::vector<std::string>& domains);

}  // namespace PlatformCatalog
}  // namespace vantry
