// Hosts-file text is whatever anyone put there: merging and removing the managed
// block must be total, must leave exactly one block (or none) behind, and must
// reach its final text in one step: run again on its own output, it changes
// nothing, whatever stray markers the input held.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/hosts_file.hpp"

namespace {

void check(bool condition) {
    if (!condition) std::abort();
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
        const std::string_view line = text.substr(start, end - start);
        if (auto name = HostsFile::normalizeDomain(line)) {
            // A name that goes into the block is never an address.
            check(!HostsFile::isAddressLiteral(line));
            names.push_back(*name);
        }
        start = end + 1;
    }
    const std::string section = HostsFile::section(HostsFile::expanded(names, true));
    check(section.starts_with(HostsFile::beginMarker) && section.ends_with(HostsFile::endMarker));

    const std::string withBlock = HostsFile::updating(text, section);
    check(withBlock.ends_with("\n\n" + section + "\n"));
    const std::string withoutBlock = HostsFile::updating(text, std::nullopt);
    check(withoutBlock.ends_with("\n"));
    check(withoutBlock.size() <= text.size() + 1);

    // One step reaches the fixed point, with the block and without it, and taking
    // the block out of the text that carries it gives back the text without it.
    check(HostsFile::updating(withBlock, section) == withBlock);
    check(HostsFile::updating(withoutBlock, std::nullopt) == withoutBlock);
    check(HostsFile::updating(withBlock, std::nullopt) == withoutBlock);
    return 0;
}
