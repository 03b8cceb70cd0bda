// Save states and battery saves through the real executable: a state saved in
// one process continues in another exactly like the uninterrupted run, state
// files never overwrite the ROM or a battery save, a failed save still ends the
// run's files properly, and a killed process never leaves a torn state (nor, after
// the next save, its temporary file).
#include "runtime/states.h"

#include "run_program.h"
#include "runtime/runtime.h"
#include "tests/runtime/state_rig.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <gtest/gtest.h>
#include <random>
#include <sstream>
#include <thread>

namespace {

std::vector<std::string> lines_of(const std::string &text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

// The hash line of one frame ("N trace=... hw=..."), or empty.
std::string line_for(const std::vector<std::string> &lines, long frame)
{
    std::string head = std::to_string(frame) + " ";
    for (const std::string &l : lines)
        if (l.rfind(head, 0) == 0)
            return l;
    return "";
}

struct ProcessRom {
    const char *name;
    std::string path;
};

class StateAcrossProcesses : public ::testing::TestWithParam<ProcessRom> {};

}  // namespace

TEST_P(StateAcrossProcesses, HashLinesAfterTheLoadEqualTheUninterruptedRun)
{
    const ProcessRom &c = GetParam();
    if (state_rig::read_file(c.path).empty())
        GTEST_SKIP() << "missing " << c.path;
    std::string tag = c.name;
    std::string state = scratch_path(tag + "-100.veriraze");
    std::string straight = scratch_path(tag + "-straight.txt");
    std::string resumed = scratch_path(tag + "-resumed.txt");
    ProgramRun a = run_program({c.path, "--frames", "160", "--hash-out", straight, "--save-state", "100:" + state});
    ASSERT_EQ(a.code, 0) << a.err;
    EXPECT_NE(a.out.find("state: saved " + state + " after frame 100"), std::string::npos) << a.out;

    ProgramRun b = run_program({c.path, "--frames", "160", "--hash-out", resumed, "--load-state", state});
    ASSERT_EQ(b.code, 0) << b.err;
    EXPECT_NE(b.out.find("continuing at frame 101"), std::string::npos) << b.out;

    std::vector<std::string> sa = lines_of(read_file(straight)), sb = lines_of(read_file(resumed));
    ASSERT_EQ(sb.size(), 59u) << "frames 101 to 159";
    EXPECT_EQ(line_for(sb, 100), "") << "a frame before the state ran again";
    for (long f = 101; f < 160; f++) {
        ASSERT_NE(line_for(sa, f), "");
        ASSERT_EQ(line_for(sb, f), line_for(sa, f)) << c.name << " frame " << f;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Roms, StateAcrossProcesses,
    ::testing::Values(ProcessRom{"demo", demo_rom()}, ProcessRom{"ppu_vbl_nmi", test_rom("ppu_vbl_nmi/ppu_vbl_nmi.nes")},
                      ProcessRom{"apu_test", test_rom("apu_test/apu_test.nes")},
                      ProcessRom{"instr_official", test_rom("instr_test-v5/official_only.nes")},
                      ProcessRom{"accuracycoin", test_rom("accuracycoin/AccuracyCoin.nes")}),
    [](const ::testing::TestParamInfo<ProcessRom> &info) { return std::string(info.param.name); });

// A run that goes on from a saved state with the same script and schedules is the same
// run: what the script's earlier steps hold (pads, overlays, extra words, cheat holds,
// the Zapper's aim) is held at the resume frame, and what happened once before it (disk
// events, pokes) is not done again.
TEST(StateFiles, AResumedRunWithItsScriptIsTheWholeRun)
{
    const std::string script = write_text_file("resume-input.txt",
                                               "0 RIGHT\n"
                                               "5 2:B\n"
                                               "8 L1:START\n"
                                               "10 POKE $0400 $5A\n"
                                               "12 X1:L\n"
                                               "20 HOLD $0401 $A5\n"
                                               "25 DISK_EJECT\n"
                                               "30 A\n"
                                               "50 DISK_INSERT B\n"
                                               "60\n");
    const std::string zapper = write_text_file("resume-zapper.txt", "0 10 20 0\n15 100 90 1\n70 300 0 0\n");
    const std::string state = scratch_path("resume.veriraze");
    const std::string whole_hash = scratch_path("resume-whole.txt"), part_hash = scratch_path("resume-part.txt");
    const std::string whole_state = scratch_path("resume-whole.state"), part_state = scratch_path("resume-part.state");
    const std::string whole_mem = scratch_path("resume-whole.mem"), part_mem = scratch_path("resume-part.mem");
    auto args = [&](const std::string &hash, const std::string &dump, const std::string &mem) {
        return std::vector<std::string>{demo_rom(),      "--frames",      "90",  "--input",     script,
                                        "--zapper-port", "2",             "--zapper-input", zapper,
                                        "--fds-event",   "3:eject",       "--fds-event",    "55:eject",
                                        "--hash-out",    hash,            "--state-frame",  "45",
                                        "--state-out",   dump,            "--mem-frame",    "45",
                                        "--mem-out",     mem};
    };
    std::vector<std::string> whole_args = args(whole_hash, whole_state, whole_mem);
    whole_args.insert(whole_args.end(), {"--save-state", "40:" + state});
    ProgramRun whole = run_program(whole_args);
    ASSERT_EQ(whole.code, 0) << whole.err;
    std::vector<std::string> part_args = args(part_hash, part_state, part_mem);
    part_args.insert(part_args.end(), {"--load-state", state});
    ProgramRun part = run_program(part_args);
    ASSERT_EQ(part.code, 0) << part.err;
    ASSERT_NE(part.out.find("continuing at frame 41"), std::string::npos) << part.out;

    EXPECT_NE(read_file(whole_state).find("apu.buttons 8040"), std::string::npos) << "A on port 1, B on port 2";
    // The first line of the dumps at frame 45 that differs, or empty.
    auto first_difference = [](const std::string &a_path, const std::string &b_path) {
        std::vector<std::string> a = lines_of(read_file(a_path)), b = lines_of(read_file(b_path));
        for (size_t i = 0; i < std::max(a.size(), b.size()); i++) {
            std::string la = i < a.size() ? a[i] : "(none)", lb = i < b.size() ? b[i] : "(none)";
            if (la != lb)
                return la + " | whole run: " + lb;
        }
        return std::string();
    };
    EXPECT_FALSE(read_file(whole_state).empty());
    EXPECT_EQ(first_difference(part_state, whole_state), "");
    EXPECT_EQ(first_difference(part_mem, whole_mem), "");
    std::vector<std::string> wa = lines_of(read_file(whole_hash)), pa = lines_of(read_file(part_hash));
    ASSERT_EQ(pa.size(), 49u) << "frames 41 to 89";
    for (long f = 41; f < 90; f++)
        EXPECT_EQ(line_for(pa, f), line_for(wa, f)) << "frame " << f;

    // The disk events: the resumed run runs only those from frame 41 on.
    auto disk_lines = [](const std::string &out, long from) {
        std::string lines;
        for (const std::string &l : lines_of(out))
            if (l.rfind("[cyc disk] ", 0) == 0 && std::stol(l.substr(std::strlen("[cyc disk] f="))) >= from)
                lines += l + "\n";
        return lines;
    };
    EXPECT_EQ(disk_lines(part.out, 0),
              "[cyc disk] f=50 insert side 1 (refused: drive not empty or no such side)\n"
              "[cyc disk] f=55 eject (drive already empty)\n");
    EXPECT_EQ(disk_lines(part.out, 0), disk_lines(whole.out, 41));
}

TEST(StateFiles, NeverWrittenOverTheRomOrABatterySave)
{
    std::string rom = scratch_path("guard.nes");
    state_rig::write_file(rom, state_rig::idle_image(0, true, false));
    std::string save = scratch_path("guard.sav");
    state_rig::write_file(save, std::vector<uint8_t>(8192, 0x42));
    std::string rom_before = read_file(rom), save_before = read_file(save);

    // The same file under another spelling of its path is the same file.
    std::filesystem::path rom_path(rom);
    std::string rom_other = (rom_path.parent_path() / "." / rom_path.filename()).string();
    for (const std::string &target : {rom, rom_other, save}) {
        ProgramRun r = run_program({rom, "--frames", "3", "--save-file", save, "--save-state", "1:" + target});
        EXPECT_EQ(r.code, 2) << target;
        EXPECT_EQ(r.err, "save states must be different from the ROM image and the save files\n") << target;
    }
    EXPECT_EQ(read_file(rom), rom_before);
    EXPECT_EQ(read_file(save), save_before);

    // A separate state file is fine.
    std::string state = scratch_path("guard.veriraze");
    ProgramRun ok = run_program({rom, "--frames", "3", "--save-file", save, "--save-state", "1:" + state});
    EXPECT_EQ(ok.code, 0) << ok.err;
    EXPECT_EQ(read_file(save), save_before) << "the battery save took the machine's unchanged memory";
}

TEST(StateFiles, FailedSaveStillEndsTheRunProperly)
{
    std::string rom = scratch_path("fail.nes");
    state_rig::write_file(rom, state_rig::idle_image(0, true, false));
    std::string save = scratch_path("fail.sav");
    std::string wav = scratch_path("fail.wav");
    std::string log = scratch_path("fail.cycframe");
    // A device that is always full: written in place, so only the save itself finds it out.
    const std::string full = "/dev/full";
    ProgramRun r = run_program({rom, "--frames", "50", "--save-file", save, "--wav-out", wav, "--frame-log", log,
                                "--save-state", "10:" + full});
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find("--save-state " + full + ": cannot write the save state file: No space left on device"),
              std::string::npos)
        << r.err;
    // The battery save is written, exactly its size.
    EXPECT_EQ(read_file(save).size(), 8192u);
    // The WAV header's sizes agree with the file: it was closed, not abandoned.
    std::string w = read_file(wav);
    ASSERT_GE(w.size(), 44u);
    auto le32 = [&](size_t at) {
        return uint32_t(uint8_t(w[at])) | uint32_t(uint8_t(w[at + 1])) << 8 | uint32_t(uint8_t(w[at + 2])) << 16 |
               uint32_t(uint8_t(w[at + 3])) << 24;
    };
    EXPECT_EQ(le32(4), w.size() - 8);
    EXPECT_EQ(le32(40), w.size() - 44);
    EXPECT_GT(w.size(), 44u) << "the frames before the failure have their samples";
    // The frame log holds the frames that ran (0 to 10).
    std::string l = read_file(log);
    EXPECT_FALSE(l.empty());
}

TEST(StateFiles, KilledDuringRepeatedSavesLeavesAWholeState)
{
    std::vector<uint8_t> image = state_rig::read_file(demo_rom());
    ASSERT_FALSE(image.empty());
    std::string state = scratch_path("killed.veriraze");
    std::vector<std::string> args = {demo_rom(), "--frames", "100000"};
    for (int f = 0; f < 3000; f++) {
        args.push_back("--save-state");
        args.push_back(std::to_string(f) + ":" + state);
    }
    std::string exe = program_path();
    std::mt19937 rng(8);
    int whole = 0;
    for (int round = 0; round < 8; round++) {
        std::vector<char *> argv;
        argv.push_back(exe.data());
        for (std::string &a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            dup2(null, 2);
            execv(exe.c_str(), argv.data());
            _exit(127);
        }
        // A slow start (a loaded machine, a sanitizer build) must not end every round
        // before the first save: wait for the first state, then kill at a random moment.
        for (int waited = 0; waited < 3000 && !std::filesystem::exists(state); waited++)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::this_thread::sleep_for(std::chrono::milliseconds(rng() % 600));
        kill(pid, SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the run ended before it was killed";

        // Either no state yet, or a whole one that loads into this cartridge.
        std::vector<uint8_t> bytes = state_rig::read_file(state);
        if (bytes.empty()) {
            EXPECT_FALSE(std::filesystem::exists(state)) << "an empty state file after a kill";
            continue;
        }
        ASSERT_TRUE(state_rig::boot(image));
        // The runner's HOST section is part of every state it writes.
        static const VerIrazeHostHooks hooks = {cyc_state_host_save, cyc_state_host_load};
        cyc_state_set_host_section(&hooks);
        char err[256] = "";
        EXPECT_TRUE(cyc_state_load_buffer(bytes.data(), bytes.size(), err, sizeof err))
            << "round " << round << ": " << err;
        whole++;
    }
    EXPECT_GT(whole, 0) << "no kill came after the first save";
    // Killed writers leave temporary files under their own names only, and the next
    // save removes them: their processes are gone.
    const std::filesystem::path folder = std::filesystem::path(state).parent_path();
    const std::string temp_prefix = std::filesystem::path(state).filename().string() + ".tmp-";
    auto temporaries = [&] {
        int n = 0;
        for (const auto &e : std::filesystem::directory_iterator(folder)) {
            std::string name = e.path().filename().string();
            if (name.find("killed.veriraze") != std::string::npos && name != std::filesystem::path(state).filename()) {
                EXPECT_EQ(name.rfind(temp_prefix, 0), 0u) << name;
                n++;
            }
        }
        return n;
    };
    temporaries();
    ProgramRun again = run_program({demo_rom(), "--frames", "2", "--save-state", "1:" + state});
    EXPECT_EQ(again.code, 0) << again.err;
    EXPECT_EQ(temporaries(), 0);
    cyc_state_set_host_section(nullptr);
}

TEST(BatteryFiles, ExactSizeSurvivesARestartAndWrongSizesAreRefused)
{
    std::string rom = scratch_path("battery.nes");
    state_rig::write_file(rom, state_rig::idle_image(0, true, false));
    std::string save = scratch_path("battery.sav");
    std::string script = write_text_file("poke.txt", "0 POKE $6000 $AB\n1 POKE $7FFF $CD\n");

    ProgramRun first = run_program({rom, "--frames", "3", "--save-file", save, "--input", script});
    ASSERT_EQ(first.code, 0) << first.err;
    std::string bytes = read_file(save);
    ASSERT_EQ(bytes.size(), 8192u);
    EXPECT_EQ(uint8_t(bytes[0]), 0xAB);
    EXPECT_EQ(uint8_t(bytes[8191]), 0xCD);

    // A second run without the script reads the save before power-on and writes it back unchanged.
    ProgramRun second = run_program({rom, "--frames", "3", "--save-file", save});
    ASSERT_EQ(second.code, 0) << second.err;
    EXPECT_EQ(read_file(save), bytes);

    // One byte too many: refused before the run, and the file is left as it was.
    std::string longer = bytes + std::string(1, '\0');
    state_rig::write_file(save, std::vector<uint8_t>(longer.begin(), longer.end()));
    ProgramRun third = run_program({rom, "--frames", "3", "--save-file", save});
    EXPECT_EQ(third.code, 2);
    EXPECT_NE(third.err.find("invalid save " + save + ": expected exactly 8192 bytes"), std::string::npos)
        << third.err;
    EXPECT_EQ(read_file(save), longer);
}
