// The parent, session and terminal of a process, from its /proc/<pid>/stat text.

#include "daemon/platform/linux/proc_process_table.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

namespace vantry {
namespace {

TEST(ProcProcessTable, ReadStat) {
    struct Case {
        std::string text;
        bool read;
        pid_t parent, session;
        int terminal;
    };
    const std::vector<Case> cases{
        {"2345 (bash) S 2300 2345 2345 34816 2400 4194560 1 2 3 4\n", true, 2300, 2345, 34816},
        // The command name may hold spaces and parentheses: the last ")" ends it.
        {"77 (a) b (c) S 1 77 77 0 -1 4194560\n", true, 1, 77, 0},
        {"9 (tmux: server) S 1 9 9 0 -1", true, 1, 9, 0},
        {"12 (x) S 1 12", false, 0, 0, 0},
        {"12 (x) S one 12 12 0", false, 0, 0, 0},
        {"12 x S 1 12 12 0", false, 0, 0, 0},
        {"", false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        RunningProcess process{12, "/bin/x"};
        EXPECT_EQ(ProcProcessTable::readStat(c.text, process), c.read);
        EXPECT_EQ(process.parent, c.parent);
        EXPECT_EQ(process.session, c.session);
        EXPECT_EQ(process.terminal, c.terminal);
    }
}

TEST(ProcProcessTable, ListsThisProcessWithItsParent) {
    const std::vector<RunningProcess> processes = ProcProcessTable().list();
    const auto self = std::find_if(processes.begin(), processes.end(),
                                   [](const RunningProcess& process) { return process.pid == ::getpid(); });
    ASSERT_NE(self, processes.end());
    EXPECT_EQ(self->parent, ::getppid());
    EXPECT_EQ(self->session, ::getsid(0));
}

}  // namespace
}  // namespace vantry
