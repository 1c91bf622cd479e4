#pragma once

// libsystemd, loaded at run time so that building needs none of its headers and the
// daemon runs where the library is missing. Opened once per process and never
// closed: a connection may outlive any caller, and dlclose would only invite a call
// into an unmapped library.

#include <dlfcn.h>

namespace vantry {

// The library's handle, or null where it is missing.
void* systemdLibrary();

// Looks `name` up in `library` into `function`; false when it is absent.
template <typename Function>
bool bindSymbol(void* library, const char* name, Function& function) {
    function = reinterpret_cast<Function>(::dlsym(library, name));
    return function != nullptr;
}

}  // namespace vantry
