#include "core/passwd_file.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace vantry {
namespace {

TEST(PasswdFile, HomeAndNameOf) {
    const std::string text =
        "root:x:0:0:root:/root:/bin/bash\n"
        "broken:x:1000\n"
        "me:x:1000:1000:Me,,,:/home/me:/bin/bash\n"
        "again:x:1000:1000::/home/again:/bin/sh\n"
        "odd:x:1001x:1001::/home/odd:/bin/sh\n"
        "relative:x:1002:1002::home/relative:/bin/sh\n"
        ":x:1004:1004::/home/nameless:/bin/sh\n"
        "last:x:1003:1003::/home/last:/bin/sh";
    struct Case {
        uid_t uid;
        std::optional<std::string> home;
        std::optional<std::string> name;
    };
    for (const Case& c : std::vector<Case>{{0, "/root", "root"},
                                           {1000, "/home/me", "me"},
                                           {1001, std::nullopt, std::nullopt},
                                           {1002, std::nullopt, "relative"},
                                           {1003, "/home/last", "last"},
                                           {1004, "/home/nameless", std::nullopt},
                                           {4242, std::nullopt, std::nullopt}}) {
        SCOPED_TRACE(c.uid);
        EXPECT_EQ(PasswdFile::homeOf(text, c.uid), c.home);
        EXPECT_EQ(PasswdFile::nameOf(text, c.uid), c.name);
    }
}

TEST(PasswdFile, Shells) {
    EXPECT_EQ(PasswdFile::shells("# /etc/shells: valid login shells\n/bin/sh\n  /usr/bin/zsh\t\n\n"
                                 "/usr/local/bin/my shell # mine\nrelative/sh\n/bin/fish"),
              (std::vector<std::string>{"/bin/sh", "/usr/bin/zsh", "/usr/local/bin/my shell", "/bin/fish"}));
    EXPECT_TRUE(PasswdFile::shells("").empty());
}

}  // namespace
}  // namespace vantry
