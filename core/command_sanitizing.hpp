#pragma once

// Cleaning of the lists and labels the companion app sends before they enter the
// configuration: domains normalised (international names in their ASCII form),
// sorted and without duplicates; applications trimmed, without protected ones and
// without duplicates; rules with cleaned members; break windows whose times parse;
// names cut at whole characters. Every name left out is reported with its reason,
// so that a command can say what it did not take and why.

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

// What a list of sites is for: the reasons say "cannot be blocked" or "cannot be allowed".
enum class SiteUse { block, allow };

// A name a command gave that is not taken, and why.
struct DroppedName {
    enum class Kind {
        notAHostName,
        wildcard,       // "*.example": a site's sub-domains come with it anyway
        address,        // an IP address is never looked up by name
        topLevel,       // a single label such as "com"
        ownName,        // localhost
        tooLong,        // a label over 63 bytes or a name over 253
        protectedApp,   // see ProtectedApps
        noAppName,      // empty after trimming
        siteNotListed,  // asked to be taken off a list that does not hold it
        appNotListed,
    };
    std::string text;  // as given, trimmed
    Kind kind = Kind::notAHostName;
    SiteUse use = SiteUse::block;

    // "an IP address cannot be blocked", "not a host name", ...
    std::string reason() const;
    // The reason, ": " and the text ("\"\"" for an empty one).
    std::string described() const;

    bool operator==(const DroppedName&) const = default;
};

using NameRefusal = std::function<void(DroppedName)>;

// The names a command left out: the first few kept, all counted.
class DroppedNames {
  public:
    static constexpr size_t shown = 10;

    void add(DroppedName name);
    // A callback that adds to this, which must outlive it.
    NameRefusal collector();
    size_t count() const { return _count; }
    bool empty() const { return _count == 0; }
    // `described()` of the first `shown` names.
    std::vector<std::string> described() const;
    // Those joined by "; ", and "; and N more" when there were more.
    std::string text() const;

  private:
    std::vector<DroppedName> _first;
    size_t _count = 0;
};

inline constexpr size_t longestRuleName = 60;
inline constexpr size_t longestAddedAppName = 60;

// The canonical domain of a typed site (a bare name, a URL, an international name, which
// is taken in its ASCII form), or nothing, reported to `refused` with the reason.
std::optional<std::string> siteDomain(std::string_view text, SiteUse use = SiteUse::block,
                                      const NameRefusal& refused = {});

// Every text as `siteDomain` reads it, texts without a domain dropped; no duplicates;
// sorted ascending.
std::vector<std::string> sanitizeBlocklist(const std::vector<std::string>& list,
                                           const NameRefusal& refused = {}, SiteUse use = SiteUse::block);

// The trimmed name of an application that may be blocked, or nothing, reported to
// `refused` (an empty name, a protected application).
std::optional<std::string> blockableAppName(const BlockedApp& app, const NameRefusal& refused = {});

// Entries with a trimmed, non-empty name that is not protected, the first of each
// key (lower-cased bundle path, else lower-cased trimmed name); the name trimmed
// but not shortened, everything else unchanged.
std::vector<BlockedApp> sanitizeApps(const std::vector<BlockedApp>& list, const NameRefusal& refused = {});

// Every rule, in order, with its name trimmed and cut to 60 characters, its
// websites and applications cleaned, and only the parsing windows of a windows timing.
std::vector<BlockRule> sanitizeRules(const std::vector<BlockRule>& list, const NameRefusal& refused = {});

// The windows whose start and end both parse, in order.
std::vector<BreakWindow> validWindows(const std::vector<BreakWindow>& windows);

// Trimmed of spaces and tabs; nothing when that leaves nothing, otherwise at most
// `longest` user-perceived characters.
std::optional<std::string> trimmedLabel(std::string_view text, size_t longest);

// The key under which two applications count as the same: the lower-cased bundle
// path when there is one, otherwise the lower-cased name.
std::string applicationKey(const std::optional<std::string>& bundlePath, std::string_view name);

}  // namespace vantry
