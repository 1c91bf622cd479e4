#include "e2e/chromium.hpp"

#include <cstdlib>
#include <filesystem>

namespace vantry::e2e {

namespace fs = std::filesystem;

std::optional<std::string> installChromium(const Sandbox& sandbox) {
    const fs::path cache = fs::path(VANTRYD_PATH).parent_path() / "e2e-chromium";
    const std::string fetch =
        "/bin/sh '" VANTRY_SOURCE_DIR "/tests/e2e/fetch-chromium.sh' '" + cache.string() + "'";
    if (std::system(fetch.c_str()) != 0) {
        return "Debian's chromium package could not be fetched with apt-get download (see " +
               (cache / "download.log").string() + ")";
    }
    const fs::path target = sandbox.root() / "opt/chromium";
    // Hard links where the cache and the sandbox share a file system: the browser is large.
    try {
        fs::copy(cache / "unpacked", target,
                 fs::copy_options::recursive | fs::copy_options::copy_symlinks |
                     fs::copy_options::create_hard_links);
    } catch (const fs::filesystem_error&) {
        fs::remove_all(target);
        fs::copy(cache / "unpacked", target, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    }
    return std::nullopt;
}

}  // namespace vantry::e2e
