#pragma once

// The per-domain resolver files that send a blocked domain and all of its
// sub-domains to the local forwarder: their exact content, how the daemon knows
// its own files, and which domains need one. The directory itself is
// VantryPaths::resolverDir().

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/domain_index.hpp"

namespace vantry {
namespace ResolverFiles {

// The first line of every file the daemon owns. The dash is an em dash.
inline constexpr std::string_view marker =
    "# Vantry managed — removed automatically when the block lifts. Do not edit.";
inline constexpr std::string_view localResolver = "127.0.0.1";
// The whole text of a managed file.
inline constexpr std::string_view content =
    "# Vantry managed — removed automatically when the block lifts. Do not edit.\n"
    "nameserver 127.0.0.1\n";

// Whether a file's text marks it as the daemon's own, whatever follows the marker.
bool isManaged(std::string_view text);

// The names that need a file: views into `domains`, which they keep alive, or
// into the names given alongside, which must outlive them.
struct NeededFiles {
    std::shared_ptr<const NameList> domains;
    std::vector<std::string_view> names;  // sorted ascending, each once
};

// The names of `domains` (the list of the index) and of `alongside` (names kept
// alive by the caller for as long as the result) that have no parent domain among
// them: a parent's file already covers its sub-domains.
NeededFiles neededFiles(const DomainIndex& domains, std::span<const std::string_view> alongside = {});

}  // namespace ResolverFiles
}  // namespace vantry
