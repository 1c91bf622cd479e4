#include "daemon/base/linux/journal_stream.hpp"

#include <charconv>

namespace vantry::JournalStream {

namespace {

template <typename Number>
bool parsed(std::string_view text, Number& number) {
    const char* end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, number);
    return !text.empty() && result.ec == std::errc() && result.ptr == end;
}

}  // namespace

bool names(std::string_view variable, dev_t device, ino_t inode) {
    const size_t colon = variable.find(':');
    if (colon == std::string_view::npos) return false;
    unsigned long long streamDevice = 0;
    unsigned long long streamInode = 0;
    return parsed(variable.substr(0, colon), streamDevice) &&
           parsed(variable.substr(colon + 1), streamInode) && streamDevice == device && streamInode == inode;
}

std::string line(LogPriority priority, std::string_view text) {
    std::string prefixed = "<" + std::to_string(static_cast<int>(priority)) + ">";
    prefixed += text;
    return prefixed;
}

}  // namespace vantry::JournalStream
