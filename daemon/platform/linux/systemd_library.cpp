/*
 * Loads libsystemd on the first call and hands later callers the same result, a failed load
 * included.
 */
#include "daemon/platform/linux/systemd_library.hpp"

namespace vantry {

void* systemdLibrary() {
    static void* const library = ::dlopen("libsystemd.so.0", RTLD_NOW | RTLD_LOCAL);
    return library;
}

}  // namespace vantry
