#pragma once

// The name the system shows for the calling thread (in process lists and debuggers).
// Naming does not fail in a way callers act on: a name too long is cut to what the system keeps.

#include <string>

namespace vantry {

void nameCurrentThread(const std::string& name);

}  // namespace vantry
