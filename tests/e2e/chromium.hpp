#pragma once

// Debian's Chromium for the tests that need a real browser: fetched once per build tree with
// apt-get download (tests/e2e/fetch-chromium.sh) and put at /opt/chromium inside a sandbox. Its
// program is /opt/chromium/usr/lib/chromium/chromium, run with /opt/chromium/usr/lib/x86_64-linux-gnu
// and its pulseaudio folder on LD_LIBRARY_PATH.

#include <optional>
#include <string>

#include "e2e/sandbox.hpp"

namespace vantry::e2e {

// Puts the browser into the sandbox; why it could not be fetched, or nothing when it is there.
std::optional<std::string> installChromium(const Sandbox& sandbox);

}  // namespace vantry::e2e
