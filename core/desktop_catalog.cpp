/*
 * Keeps desktop entries in one vector and finds those that match a running process. Adding an
 * entry also fills two hash indexes, by program path and by lower-cased window class, whose values
 * are positions in that vector. A lookup gathers positions from both indexes and from a scan of
 * the file ids, then turns them into pointers.
 */
#include "core/desktop_catalog.hpp"

#include <algorithm>

#include "core/unicode_text.hpp"

namespace vantry {

void DesktopCatalog::add(DesktopEntry entry, std::vector<std::string> programs) {
    // The id is recorded before the hidden test, so a hidden entry still blocks later entries with
    // its id.
    if (!_ids.insert(entry.fileId).second || entry.hidden) return;
    const size_t index = _entries.size();
    for (std::string& program : programs) _byProgram.emplace(std::move(program), index);
    if (entry.startupWMClass) _byWMClass.emplace(lowercased(*entry.startupWMClass), index);
    _entries.push_back(std::move(entry));
}

std::vector<const DesktopEntry*> DesktopCatalog::launching(const Process& process) const {
    std::vector<size_t> found;
    const auto collect = [&](const std::unordered_multimap<std::string, size_t>& index,
                             const std::string& key) {
        const auto [first, last] = index.equal_range(key);
        for (auto at = first; at != last; ++at) found.push_back(at->second);
    };
    if (!process.executablePath.empty()) collect(_byProgram, process.executablePath);
    for (const std::string& name : process.names) collect(_byWMClass, name);
    for (size_t index = 0; index < _entries.size(); ++index) {
        const std::string& id = _entries[index].fileId;
        // The separator must follow directly: snap "foo" matches "foo_bar" but not "foobar_x".
        if ((process.flatpakId && id == *process.flatpakId) ||
            (process.snapName && id.size() > process.snapName->size() && id.starts_with(*process.snapName) &&
             id[process.snapName->size()] == '_')) {
            found.push_back(index);
        }
    }
    // One entry can match in several ways; sorting restores the order of adding and puts
    // duplicates side by side, which unique needs.
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    std::vector<const DesktopEntry*> entries;
    // These pointers reach into the vector, so a later add() that reallocates it leaves them
    // dangling.
    for (size_t index : found) entries.push_back(&_entries[index]);
    return entries;
}

}  // namespace vantry
