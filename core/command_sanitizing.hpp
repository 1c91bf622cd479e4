#pragma once

// Cleaning of the lists and labels the companion app sends before they enter the
// configuration: domains normalised, sorted and without duplicates; applications
// trimmed, without protected ones and without duplicates; rules with cleaned
// members; break windows whose times parse; names cut at whole characters.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/block_rule.hpp"
#include "core/blocked_app.hpp"
#include "core/break_window.hpp"

namespace vantry {

// Called with the trimmed name of each protected application that a list tried to block.
using ProtectedAppRefusal = std::function<void(const std::string& trimmedName)>;
// Called with the trimmed text of each IP address that a list tried to block.
using AddressRefusal = std::function<void(const std::string& trimmedText)>;

inline constexpr size_t longestRuleName = 60;
inline constexpr size_t longestAddedAppName = 60;

// Every text normalised to its canonical domain; texts without one dropped (IP
// addresses among them, reported to `refusedAddress`); no duplicates; sorted ascending.
std::vector<std::string> sanitizeBlocklist(const std::vector<std::string>& list,
                                           const AddressRefusal& refusedAddress = {});

// Reports `text` to `refusedAddress` when it is an IP address; the caller has
// found no domain in it.
void reportIfAddress(std::string_view text, const AddressRefusal& refusedAddress);

// Entries with a trimmed, non-empty name that is not protected, the first of each
// key (lower-cased bundle path, else lower-cased trimmed name); the name trimmed
// but not shortened, everything else unchanged.
std::vector<BlockedApp> sanitizeApps(const std::vector<BlockedApp>& list,
                                     const ProtectedAppRefusal& refused = {});

// Every rule, in order, with its name trimmed and cut to 60 characters, its
// websites and applications cleaned, and only the parsing windows of a windows timing.
std::vector<BlockRule> sanitizeRules(const std::vector<BlockRule>& list,
                                     const ProtectedAppRefusal& refused = {},
                                     const AddressRefusal& refusedAddress = {});

// The windows whose start and end both parse, in order.
std::vector<BreakWindow> validWindows(const std::vector<BreakWindow>& windows);

// Trimmed of spaces and tabs; nothing when that leaves nothing, otherwise at most
// `longest` user-perceived characters.
std::optional<std::string> trimmedLabel(std::string_view text, size_t longest);

// The key under which two applications count as the same: the lower-cased bundle
// path when there is one, otherwise the lower-cased name.
std::string applicationKey(const std::optional<std::string>& bundlePath, std::string_view name);

}  // namespace vantry
