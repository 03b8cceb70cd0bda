// Runs the real vorthune executable and collects what it printed.
#pragma once
#include "test_files.h"
#include "tests/support/child_process.h"

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fcntl.h>
#include <string>
#include <utility>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

struct ProgramRun {
    int code = -1;
    std::string out, err;
};

inline std::string program_path()
{
    return std::string(VORTHUNE_BINARY_DIR) + "/vorthune";
}

inline std::string demo_rom()
{
    return std::string(VORTHUNE_BINARY_DIR) + "/cartridges/demo.nes";
}

inline std::string test_rom(const std::string &relative)
{
    return std::string(VORTHUNE_SHARED_DIR) + "/testroms/" + relative;
}

// A run that takes longer than `timeout_s` seconds is killed and reported with code -2;
// one ended by a signal has code -1. `env` is set in the program's environment.
inline ProgramRun run_program(const std::vector<std::string> &args, const std::string &cwd = "",
                              int timeout_s = 120, const std::string &program = program_path(),
                              const std::vector<std::pair<std::string, std::string>> &env = {})
{
    static int counter = 0;
    std::string out_path = scratch_path("run" + std::to_string(counter) + ".out");
    std::string err_path = scratch_path("run" + std::to_string(counter) + ".err");
    ++counter;
    std::string diag_dir = scratch_path("diagnostics");
    std::filesystem::create_directories(diag_dir);
    ProgramRun r;
    r.code = run_child(program, args, out_path, err_path, timeout_s, [&] {
        if (!cwd.empty() && chdir(cwd.c_str()) != 0)
            _exit(127);
        // Session logs of test runs go to the scratch folder, not beside the program.
        setenv("VURUDOVE_DIAGNOSTICS_DIR", diag_dir.c_str(), 1);
        for (const auto &[name, value] : env)
            setenv(name.c_str(), value.c_str(), 1);
    });
    r.out = read_file(out_path);
    r.err = read_file(err_path);
    return r;
}
