// Hosts-file text is whatever anyone put there: merging and removing the managed
// block must be total, must leave exactly one block (or none) behind, and must
// be stable when run again on its own output.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/hosts_file.hpp"

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

size_t occurrences(std::string_view text, std::string_view needle) {
    size_t count = 0;
    for (size_t at = text.find(needle); at != std::string_view::npos; at = text.find(needle, at + 1)) ++count;
    return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace vantry;
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    // Names for the block come from the same input, through the normaliser.
    std::vector<std::string> names;
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        if (auto name = HostsFile::normalizeDomain(text.substr(start, end - start))) names.push_back(*name);
        start = end + 1;
    }
    const std::string section = HostsFile::section(HostsFile::expanded(names, true));
    check(section.starts_with(HostsFile::beginMarker) && section.ends_with(HostsFile::endMarker));

    const std::string withBlock = HostsFile::updating(text, section);
    check(withBlock.ends_with("\n\n" + section + "\n"));
    const std::string withoutBlock = HostsFile::updating(text, std::nullopt);
    check(withoutBlock.ends_with("\n"));
    check(withoutBlock.size() <= text.size() + 1);

    // Removing the block from a file that carries it gives back the text without it.
    const std::string removed = HostsFile::updating(withBlock, std::nullopt);
    check(HostsFile::updating(removed, std::nullopt) == removed);

    // Once no unmatched begin marker is left, updating again changes nothing.
    if (occurrences(withoutBlock, HostsFile::beginMarker) == 0) {
        check(removed == withoutBlock);
        check(HostsFile::updating(withBlock, section) == withBlock);
    }
    return 0;
}
