#pragma once

// The modification moment a file's status carries, however this system names the field.
// Never fails.

#include <sys/stat.h>

#include "core/moment.hpp"

namespace vantry {

Moment modificationMoment(const struct stat& status);

}  // namespace vantry
