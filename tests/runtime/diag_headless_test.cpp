// The program itself: a headless run of the demo cartridge leaves one session log with
// the session's lines in their order, and output sent to a file stays in that file.
#include "diag_test_support.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace diag_test;

namespace {

// Index of the first line at or after `from` that starts with `prefix`, or -1.
long find_line(const std::vector<std::string> &lines, size_t from, const std::string &prefix)
{
    for (size_t i = from; i < lines.size(); i++)
        if (lines[i].rfind(prefix, 0) == 0)
            return long(i);
    return -1;
}

}  // namespace

TEST(DiagHeadless, RunLeavesOneSessionLogInOrder)
{
    Scratch dir;
    std::string command = "VURUDOVE_DIAGNOSTICS_DIR='" + dir.path("diag") + "' '" VORTHUNE_BINARY_DIR
                          "/vorthune' '" VORTHUNE_BINARY_DIR "/cartridges/demo.nes' --headless --frames 601 >'" +
                          dir.path("out.txt") + "' 2>'" + dir.path("err.txt") + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << read_file(dir.path("err.txt"));

    std::vector<std::string> logs = dir.names("diag");
    ASSERT_EQ(logs.size(), 1u);
    std::vector<std::string> lines = lines_of(read_file(dir.path("diag/" + logs[0])));
    const std::vector<std::string> in_order = {
        "[diagnostics] session version=1 revision=unknown pointer_bits=64 time=UTC backend=cycle",
        "[diagnostics] Linux pid=",
        "[diagnostics] executable=vorthune module_base=",
        "[diagnostics] startup: entered main; initializing host",
        "[diagnostics] heartbeat frame=1 cycles=",
        "[diagnostics] heartbeat frame=300 cycles=",
        "[diagnostics] heartbeat frame=600 cycles=",
        "[diagnostics] exit code=0 frame=601 cycles=",
        "[diagnostics] diagnostics stopped frame=601 cycles=",
    };
    long at = 0;
    for (const std::string &prefix : in_order) {
        long found = find_line(lines, size_t(at), prefix);
        ASSERT_GE(found, at) << "missing or out of order: " << prefix;
        at = found + 1;
    }
    EXPECT_EQ(size_t(at), lines.size()) << "the stop line is the last";
    int heartbeats = 0;
    for (const std::string &l : lines) {
        heartbeats += l.rfind("[diagnostics] heartbeat ", 0) == 0;
        EXPECT_EQ(l.rfind("[diagnostics] ", 0), 0u) << "only the session's own lines: " << l;
    }
    EXPECT_EQ(heartbeats, 3);
    EXPECT_EQ(find_line(lines, 0, "[diagnostics] process exit without recorded return code"), -1);
    EXPECT_NE(read_file(dir.path("out.txt")).find("[path] report"), std::string::npos)
        << "output sent to a file stays there";
}
