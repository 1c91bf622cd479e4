#pragma once

// The account database's text (/etc/passwd), read for a user's home directory and login name, and the list of
// login shells (/etc/shells).

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantry::PasswdFile {

// The home directory of the first line for `uid` ("name:password:uid:gid:gecos:home:shell");
// nothing when no well-formed line has that id or its home is not an absolute path.
std::optional<std::string> homeOf(std::string_view text, uid_t uid);

// The login name of the first well-formed line for `uid`; nothing when there is none or its name
// is empty.
std::optional<std::string> nameOf(std::string_view text, uid_t uid);

// The absolute paths /etc/shells lists, one a line, in order; comments (from "#") and blank
// lines skipped, spaces and tabs around a path trimmed.
std::vector<std::string> shells(std::string_view text);

}  // namespace vantry::PasswdFile
