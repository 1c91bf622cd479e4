#pragma once

// The account database's text (/etc/passwd), read for a user's home directory.

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

namespace vantry::PasswdFile {

// The home directory of the first line for `uid` ("name:password:uid:gid:gecos:home:shell");
// nothing when no well-formed line has that id or its home is not an absolute path.
std::optional<std::string> homeOf(std::string_view text, uid_t uid);

}  // namespace vantry::PasswdFile
