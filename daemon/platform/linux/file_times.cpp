/*
 * Converts st_mtim, Linux's modification time with nanoseconds, into a Moment.
 */
#include "daemon/platform/file_times.hpp"

namespace vantry {

Moment modificationMoment(const struct stat& status) { return momentFromTimespec(status.st_mtim); }

}  // namespace vantry
