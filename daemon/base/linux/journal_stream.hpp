#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

#include "daemon/base/log_priority.hpp"

// systemd's journal stream: a service's standard output connected to the journal, which reads a
// "<N>" at the start of a line as the line's syslog priority.
namespace vantry::JournalStream {

// Whether the JOURNAL_STREAM variable ("device:inode") names the file with that device and inode.
bool names(std::string_view variable, dev_t device, ino_t inode);
// The line with its priority prefix.
std::string line(LogPriority priority, std::string_view text);

}  // namespace vantry::JournalStream
