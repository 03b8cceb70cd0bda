// Headless runs of the real program on the demo cartridge: outputs and their formats.
#include "run_program.h"
#include "state_rig.h"

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <sys/prctl.h>
#include <sys/wait.h>

// Builds a 32-bit value from four bytes, lowest address first, whatever the host's byte order. It
// does no bounds check, so the tests assert the file's size before they read a field.
static uint32_t le32(const std::string &s, size_t at)
{
    // The cast to uint8_t comes first because char may be signed: 0x80 would widen to 0xFFFFFF80
    // and the OR would then set every higher bit. The bytes 80 BB 00 00 give 0x80 | 0xBB00, which
    // is 48000.
    return uint32_t(uint8_t(s[at])) | uint32_t(uint8_t(s[at + 1])) << 8 |
           uint32_t(uint8_t(s[at + 2])) << 16 | uint32_t(uint8_t(s[at + 3])) << 24;
}

// Returns what the script prints: width, height and number of distinct colours on one line. The
// script checks the signature, each chunk's CRC and the unpacked length, which is one filter byte
// plus three bytes a pixel for each row; 256 by 240 makes 240 * 769 = 184560 bytes.
static std::string python_check_png(const std::string &png)
{
    // Python's zlib is the decoder here, not ours.
    std::string script = write_text_file("png_check.py", R"PY(
import struct, sys, zlib
d = open(sys.argv[1], 'rb').read()
assert d[:8] == b'\x89PNG\r\n\x1a\n'
p, idat = 8, b''
while p < len(d):
    n, = struct.unpack('>I', d[p:p+4]); k = d[p+4:p+8]; body = d[p+8:p+8+n]
    assert zlib.crc32(k + body) & 0xffffffff == struct.unpack('>I', d[p+8+n:p+12+n])[0]
    if k == b'IHDR': w, h = struct.unpack('>II', body[:8])
    if k == b'IDAT': idat += body
    p += 12 + n
raw = zlib.decompress(idat)
assert len(raw) == h * (3 * w + 1)
colours = set(raw[y * (3 * w + 1) + 1 + 3 * x: y * (3 * w + 1) + 4 + 3 * x] for y in range(h) for x in range(w))
print(w, h, len(colours))
)PY");
    // Errors are merged into the output, so a failed assert in the script comes back as a
    // traceback. That text fails the caller's comparison and is shown in its message.
    FILE *p = popen(("python3 " + script + " " + png + " 2>&1").c_str(), "r");
    std::string out;
    char buf[256];
    while (p && std::fgets(buf, sizeof buf, p))
        out += buf;
    // A stream from popen must be closed with pclose, which also waits for the shell. If popen
    // failed there is nothing to close and the result is an empty string.
    if (p)
        pclose(p);
    return out;
}

TEST(HeadlessRun, ScreenshotIsAValidPngAndIdenticalAcrossRuns)
{
    std::string a = scratch_path("a.png"), b = scratch_path("b.png");
    ProgramRun r1 = run_program({demo_rom(), "--frames", "30", "--screenshot", a});
    ProgramRun r2 = run_program({demo_rom(), "--frames", "30", "--screenshot", b});
    ASSERT_EQ(r1.code, 0) << r1.err;
    ASSERT_EQ(r2.code, 0) << r2.err;
    // Only the first picture is decoded; the byte comparison at the end carries the result over to
    // the second.
    std::string check = python_check_png(a);
    // The trailing space belongs to the eight characters compared, so a height such as 2400 would
    // not pass. The colour count starts right after it, at index 8.
    EXPECT_EQ(check.substr(0, 8), "256 240 ") << check;
    EXPECT_GT(std::stoi(check.substr(8)), 2) << "the title picture has several colours";
    EXPECT_EQ(read_file(a), read_file(b));
}

// Frames count from 0, so 121 is the smallest run that reaches frame 120, the third multiple of
// 60. The frame number goes before the extension, or at the end of a name that has none, and the
// plain name is still written as well.
TEST(HeadlessRun, NumberedScreenshots)
{
    std::string shot = scratch_path("shot.png");
    std::string dir = scratch_path("shots");
    std::filesystem::create_directories(dir);
    std::string bare = dir + "/bare";  // no dot after the last slash
    ProgramRun r = run_program({demo_rom(), "--frames", "121", "--screenshot", shot, "--shot-every", "60"});
    ASSERT_EQ(r.code, 0) << r.err;
    for (const char *n : {"shot_00000.png", "shot_00060.png", "shot_00120.png", "shot.png"})
        EXPECT_TRUE(std::filesystem::exists(scratch_path(n))) << n;
    // Frame 30 ran but is no multiple of 60, so it must leave no picture.
    EXPECT_FALSE(std::filesystem::exists(scratch_path("shot_00030.png")));
    r = run_program({demo_rom(), "--frames", "1", "--screenshot", bare, "--shot-every", "1"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(std::filesystem::exists(dir + "/bare_00000.png"));
    EXPECT_TRUE(std::filesystem::exists(bare));
}

TEST(HeadlessRun, SameRunTwiceGivesIdenticalHashLines)
{
    std::string h1 = scratch_path("h1.txt"), h2 = scratch_path("h2.txt");
    ProgramRun r1 = run_program({demo_rom(), "--frames", "40", "--hash-out", h1});
    ProgramRun r2 = run_program({demo_rom(), "--frames", "40", "--hash-out", h2});
    ASSERT_EQ(r1.code, 0) << r1.err;
    ASSERT_EQ(r2.code, 0) << r2.err;
    std::string a = read_file(h1);
    EXPECT_EQ(a, read_file(h2));
    size_t lines = 0;
    for (char c : a)
        lines += c == '\n';
    // One line a frame, each ended by a newline: frames 0 to 39 make 40 lines.
    EXPECT_EQ(lines, 40u);
    // Searching backwards from position 0 can match only at the start, so this tests the first
    // line's prefix.
    EXPECT_EQ(a.rfind("0 trace=", 0), 0u);
    // The leading newline ties the match to the start of a line; without it a number that merely
    // ends in 39 would do.
    EXPECT_NE(a.find("\n39 trace="), std::string::npos);
    // A different alignment is a different machine.
    std::string h3 = scratch_path("h3.txt");
    run_program({demo_rom(), "--frames", "40", "--hash-out", h3, "--align", "1"});
    EXPECT_NE(a, read_file(h3));
}

// Reads one byte from the first OAM row of a memory dump in text form, or gives -1 if the dump has
// no such row. The index must stay within that row. In sprite 0, byte 0 is y and byte 3 is x.
static int oam_byte(const std::string &dump, int index)
{
    size_t at = dump.find("\noam 0000:");
    if (at == std::string::npos)
        return -1;
    // The label with its newline is 10 characters and a space follows, hence 11. Each byte takes
    // two hex digits and a space, so index 3 is read at at + 20.
    return std::stoi(dump.substr(at + 11 + 3 * size_t(index), 2), nullptr, 16);
}

TEST(HeadlessRun, InputScriptMovesTheDemoSprite)
{
    std::string still = scratch_path("still.txt"), moved = scratch_path("moved.txt");
    // RIGHT is held for the 30 frames 10 to 39, and DOWN from 50 to the dump at frame 69, which is
    // 20 frames. The bounds on x and y below leave slack around about one pixel a frame. The
    // comment line is not counted among the 4 steps.
    std::string script = write_text_file("right.txt", "# hold right from frame 10 to 39, then down\n"
                                                       "10 RIGHT\n40 -\n40 2:A\n50 DOWN\n");
    // Frame 69 is the last of 70. This run has no script and gives the sprite's resting position
    // to compare with.
    ProgramRun r1 = run_program({demo_rom(), "--frames", "70", "--mem-frame", "69", "--mem-out", still});
    ProgramRun r2 = run_program({demo_rom(), "--frames", "70", "--mem-frame", "69", "--mem-out", moved,
                                 "--input", script});
    ASSERT_EQ(r1.code, 0) << r1.err;
    ASSERT_EQ(r2.code, 0) << r2.err;
    EXPECT_NE(r2.out.find("input: 4 steps, 0 disk events, 0 cheat commands from " + script + "\n"),
              std::string::npos);
    std::string a = read_file(still), b = read_file(moved);
    int x0 = oam_byte(a, 3), x1 = oam_byte(b, 3), y0 = oam_byte(a, 0), y1 = oam_byte(b, 0);
    // Rules out the -1 of a missing OAM row, which would make the comparisons below meaningless.
    ASSERT_GE(x0, 0);
    EXPECT_GT(x1, x0 + 20) << "sprite x moves while RIGHT is held";
    EXPECT_LT(x1, x0 + 40);
    EXPECT_GT(y1, y0 + 10) << "and y while DOWN is held";
}

// A word that names no button is left out of its step, as the format says, but the
// run says so: it would otherwise differ from the one the script meant. Known words,
// releases and the extra inputs give no line.
TEST(HeadlessRun, AnUnknownButtonNameInAScriptIsNamed)
{
    // The first seven lines are steps and the last, having no frame number, is not. A step with an
    // unknown word still counts, which is why the summary below says 7.
    std::string script = write_text_file("typo.txt", "10 RIGHT\n30 STRAT\n31 2:A+Bee\n32 -\n33 L1:=\n"
                                                      "34 X1:L R\n35 X2:Q\nnote without a frame\n");
    ProgramRun r = run_program({demo_rom(), "--frames", "40", "--input", script});
    ASSERT_EQ(r.code, 0) << r.err;
    // The whole error output is compared, so a message for any other line would fail here too.
    // Script lines are numbered from 1.
    EXPECT_EQ(r.err, script + ":2: unknown button STRAT, left out of the step\n" + script +
                         ":3: unknown button Bee, left out of the step\n" + script +
                         ":7: unknown input Q, left out of the step\n");
    EXPECT_NE(r.out.find("input: 7 steps, 0 disk events, 0 cheat commands from " + script + "\n"), std::string::npos)
        << r.out;
}

// Sixty frames at the NTSC rate of about 60.1 a second last about 0.998 s, or some 47900 samples.
// The length is halved because a sample takes two bytes, and the tolerance of 1500 covers the
// difference from 48000.
TEST(HeadlessRun, WavHeaderMatchesTheFileLength)
{
    std::string wav = scratch_path("tone.wav");
    std::string script = write_text_file("tone.txt", "0 A\n");
    ProgramRun r = run_program({demo_rom(), "--frames", "60", "--wav-out", wav, "--input", script});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("audio: 48000 Hz, nes output stage (the board's default)\n"), std::string::npos)
        << r.out;
    std::string w = read_file(wav);
    ASSERT_GE(w.size(), 44u);
    // The RIFF size leaves out its own eight-byte start, and the data size at offset 40 leaves out
    // the whole 44-byte header. Both are known only once the sound has ended, so they show that
    // the header was completed.
    EXPECT_EQ(le32(w, 4), w.size() - 8);
    EXPECT_EQ(le32(w, 40), w.size() - 44);
    EXPECT_EQ(le32(w, 24), 48000u);
    // About one second of sound at 48000 samples a second.
    EXPECT_NEAR(double(w.size() - 44) / 2, 48000.0, 1500.0);
}

TEST(HeadlessRun, FrameLogRecordsAndRange)
{
    std::string log = scratch_path("frames.bin");
    ProgramRun r = run_program({demo_rom(), "--frames", "10", "--frame-log", log, "--frame-log-frames", "3:5"});
    ASSERT_EQ(r.code, 0) << r.err;
    std::string f = read_file(log);
    ASSERT_GE(f.size(), 12u);
    EXPECT_EQ(f.substr(0, 8), "CYCFRAME");
    EXPECT_EQ(le32(f, 8), 2u);
    // The parts add up to 135492 bytes. The range 3:5 includes both ends, so the file is 12 + 3 *
    // 135492 = 406488 bytes.
    size_t record = 36 + 32 + 256 + 2048 + 2048 + 8192 + 122880;  // the demo has 8 KB CHR-RAM
    ASSERT_EQ(f.size(), 12 + 3 * record);
    // A record opens with its frame number. The third one starts at 12 + 2 * 135492 = 270996 and
    // must hold frame 5.
    EXPECT_EQ(le32(f, 12), 3u);
    EXPECT_EQ(le32(f, 12 + 2 * record), 5u);
    EXPECT_EQ(le32(f, 12 + 24), 8192u);
    // "mesen" timing takes each record at the start of line 240, before the frame ends.
    std::string mesen = scratch_path("mesen.bin");
    r = run_program({demo_rom(), "--frames", "10", "--frame-log", mesen, "--frame-log-frames", "3:5",
                     "--frame-log-at", "mesen"});
    ASSERT_EQ(r.code, 0) << r.err;
    std::string m = read_file(mesen);
    ASSERT_EQ(m.size(), f.size());
    EXPECT_EQ(le32(m, 12), 3u);
    // Offset 16 is the second word of the first record, so both logs are compared at the same
    // frame, 3.
    EXPECT_LT(le32(m, 16), le32(f, 16)) << "line 240 comes before the frame's end";
    EXPECT_GT(le32(m, 16), le32(f, 16) - 2000) << "but only a line or so before it";
    // Three frames end before the range begins. The earlier log under the same name must be
    // replaced by a bare 12-byte header, with none of its records left.
    r = run_program({demo_rom(), "--frames", "3", "--frame-log", log, "--frame-log-frames", "10:20"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(read_file(log).size(), 12u);
}

TEST(HeadlessRun, TraceOfOneFrameAndStateDump)
{
    std::string trace = scratch_path("trace.txt"), state = scratch_path("state.txt");
    ProgramRun r = run_program({demo_rom(), "--frames", "3", "--trace-frame", "1", "--trace-out", trace,
                                "--state-frame", "2", "--state-out", state});
    ASSERT_EQ(r.code, 0) << r.err;
    std::string t = read_file(trace);
    EXPECT_NE(t.find(" INSN PC="), std::string::npos);
    EXPECT_NE(t.find(" R "), std::string::npos);
    EXPECT_NE(t.find(" done\n"), std::string::npos);
    size_t lines = 0;
    for (char c : t)
        lines += c == '\n';
    // The trace has at least about a line for each CPU cycle, so the limit sits a little below one
    // frame's count.
    EXPECT_GT(lines, 29000u);  // one frame is about 29780 CPU cycles
    EXPECT_EQ(read_file(state).rfind("hw.tick ", 0), 0u);
}

TEST(HeadlessRun, SummaryGivesTheIntervalEnginesOutputAndTheApuEventSpans)
{
    // The native picture engine never composes spans through the interval
    // engine, so its figures are 0 here. The APU advances to its next event in
    // one step only while its samples are made: silent, nothing to count.
    struct Case
    {
        std::vector<std::string> extra;
        bool apu_spans;
    };
    // Writing the sound to /dev/null makes the program produce samples without keeping a file.
    const Case cases[] = {{{}, false}, {{"--wav-out", "/dev/null"}, true}};
    for (const Case& c : cases) {
        std::vector<std::string> args = {demo_rom(), "--frames", "5"};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        ProgramRun r = run_program(args);
        ASSERT_EQ(r.code, 0) << r.err;
        // The three checks that follow also fix the order of the lines: the expected text begins
        // with the newline that ends this line, and the scan starts right after the text's last
        // newline.
        const size_t at = r.out.find("\nnative_intervals: cycles=");
        ASSERT_NE(at, std::string::npos) << r.out;
        const size_t next = r.out.find('\n', at + 1);
        const std::string lines = "\nsprite_output_spans: spans=0 dots=0\nraster_output_tiles: tiles=0\n";
        EXPECT_EQ(r.out.substr(next, lines.size()), lines) << r.out;
        unsigned long long spans = 0, cycles = 0;
        // A result of 2 means both numbers were read; a changed label or a missing figure gives
        // less.
        ASSERT_EQ(std::sscanf(r.out.c_str() + next + lines.size(), "apu_event_spans: spans=%llu cycles=%llu", &spans,
                              &cycles),
                  2)
            << r.out;
        if (c.apu_spans) {
            EXPECT_GT(spans, 0u);
            EXPECT_GT(cycles, spans) << "a span runs more than one cycle";
        } else {
            EXPECT_EQ(spans, 0u);
            EXPECT_EQ(cycles, 0u);
        }
    }
}

// A headless run told to stop (Ctrl-C, a terminate, the terminal going away) ends after
// the frame that runs: no temporary file is left beside any output, every output it did
// not write has its line and keeps the earlier file under its name, what was whole
// before the stop stays, and the process then ends by the signal, as a shell expects.
TEST(HeadlessRun, AStopSignalLeavesNoTemporariesAndNamesWhatWasNotWritten)
{
    const struct {
        int sig;
        const char *name;
    } cases[] = {{SIGINT, "SIGINT"}, {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}};
    for (const auto &c : cases) {
        const std::string dir = scratch_path(std::string("stop-") + c.name);
        // Leftovers of an earlier run would mislead the checks: an old temporary hash file could
        // pass for a running program, and an old output for one just written.
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        const std::string rom = dir + "/battery.nes";
        state_rig::write_file(rom, state_rig::idle_image(2, true, true));
        const std::vector<uint8_t> earlier_save(8192, 0x33);
        state_rig::write_file(dir + "/game.sav", earlier_save);
        state_rig::write_file(dir + "/hash.txt", {'o', 'l', 'd'});
        auto in = [&](const std::string &name) { return dir + "/" + name; };
        // The run is far longer than the test waits, so only the signal can end it. Outputs set
        // for frames 0 to 3 should be finished before the stop, those for frame 90000000 cannot be
        // reached, and the rest are completed when a run ends.
        const std::vector<std::string> args = {
            rom, "--frames", "100000000", "--hash-out", in("hash.txt"), "--wav-out", in("sound.wav"),
            "--frame-log", in("frames.bin"), "--frame-log-frames", "0:3", "--trace-frame", "1", "--trace-out",
            in("trace.txt"), "--screenshot", in("shot.png"), "--shot-every", "1000000", "--present-out",
            in("present.png"), "--state-frame", "2", "--state-out", in("early.txt"), "--mem-frame", "90000000",
            "--mem-out", in("late.txt"), "--save-state", "3:" + in("early.state"), "--save-state",
            "90000000:" + in("late.state"), "--miss-log", in("game.miss"), "--capture-log", in("game.capture"),
            "--ram-view-list", in("views.txt"), "--save-file", in("game.sav")};
        const std::string out = in("run.out"), err = in("run.err"), diag = in("diagnostics");
        std::filesystem::create_directories(diag);
        // Built before the fork, so the child has only to execute it.
        ChildArgv command(program_path(), args);
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // If the test process dies first, the kernel kills the child, which would otherwise
            // run on through its huge frame count. The setting survives the exec.
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            // Output goes to files, not pipes, so the child cannot block on a full pipe while the
            // parent is polling.
            dup2(open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 1);
            dup2(open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 2);
            setenv("VURUDOVE_DIAGNOSTICS_DIR", diag.c_str(), 1);
            // As from a terminal: none of the three ignored or blocked.
            for (int s : {SIGINT, SIGTERM, SIGHUP})
                signal(s, SIG_DFL);
            // A blocked signal mask is inherited through fork and exec, as is an ignored signal.
            // Without this reset, the way the tests were started could keep the signal from
            // arriving.
            sigset_t none;
            sigemptyset(&none);
            sigprocmask(SIG_SETMASK, &none, nullptr);
            command.exec();
        }
        // Frames are running once hash lines have reached the temporary file.
        auto temporaries = [&] {
            std::vector<std::string> names;
            for (const auto &e : std::filesystem::directory_iterator(dir))
                if (e.path().filename().string().find(".tmp-") != std::string::npos)
                    names.push_back(e.path().filename().string());
            return names;
        };
        bool running = false;
        // Waits at most 12000 * 10 ms, about two minutes, and stops as soon as the file has
        // content.
        for (int waited = 0; waited < 12000 && !running; waited++) {
            for (const auto &e : std::filesystem::directory_iterator(dir))
                if (e.path().filename().string().rfind("hash.txt.tmp-", 0) == 0 && e.file_size() > 0)
                    running = true;
            if (!running)
                usleep(10000);
        }
        // This does not end the test on failure, because the child must still be signalled and
        // reaped below.
        EXPECT_TRUE(running) << c.name << ": " << read_file(err);
        kill(pid, c.sig);
        int status = 0;
        // Polls without blocking so that a hung run cannot hang the test. When waitpid returns the
        // pid, the child has been reaped and its status is set.
        for (int waited = 0; waited < 12000 && waitpid(pid, &status, WNOHANG) != pid; waited++)
            usleep(10000);
        // Signal 0 only asks whether the process exists. It succeeds if the loop ran out before
        // reaping the child, which is then killed and collected.
        if (kill(pid, 0) == 0) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            ADD_FAILURE() << c.name << ": the run did not end";
        }
        // A program that caught the signal and exited with a code such as 130 would fail here; it
        // has to die by the signal itself.
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.sig) << c.name << ": status " << status;

        EXPECT_EQ(temporaries(), std::vector<std::string>{}) << c.name;
        const std::string e = read_file(err);
        EXPECT_NE(e.find(std::string("stopped by ") + c.name + " before frame "), std::string::npos) << e;
        // The pieces join into one line, for example "cannot write <path>: the run was stopped by
        // SIGINT; it is left as it is and not written".
        const std::string tail = std::string(": the run was stopped by ") + c.name;
        const std::string kept = "; it is left as it is and not written\n";
        for (const char *name : {"hash.txt", "frames.bin", "sound.wav", "shot.png", "present.png", "game.miss",
                                 "game.capture", "views.txt"}) {
            EXPECT_NE(e.find("cannot write " + in(name) + tail + kept), std::string::npos)
                << c.name << " " << name << ": " << e;
            // hash.txt is exempt because it was created before the run; its old content is checked
            // further down. The others had no earlier file, so none may appear.
            if (std::string(name) != "hash.txt")
                EXPECT_FALSE(std::filesystem::exists(in(name))) << c.name << " " << name;
        }
        // Outputs tied to a frame that was not reached also name that frame in their message.
        for (const char *name : {"late.txt", "late.state"})
            EXPECT_NE(e.find("cannot write " + in(name) + tail + " before frame 90000000" + kept), std::string::npos)
                << c.name << " " << name << ": " << e;
        EXPECT_NE(e.find("cannot write save " + in("game.sav") + tail + kept), std::string::npos) << e;
        // The earlier files are as they were; what was whole before the stop is there.
        EXPECT_EQ(read_file(in("hash.txt")), "old") << c.name;
        EXPECT_EQ(state_rig::read_file(in("game.sav")), earlier_save) << c.name;
        // The trace was complete after frame 1, so no message may mention it.
        EXPECT_EQ(e.find(in("trace.txt")), std::string::npos) << e;
        // Frame 0 is a multiple of the shot interval, so its numbered picture exists although the
        // final shot.png does not.
        for (const char *name : {"early.txt", "early.state", "shot_00000.png", "trace.txt"})
            EXPECT_TRUE(std::filesystem::is_regular_file(in(name))) << c.name << " " << name;
        EXPECT_NE(read_file(out).find("\nmode="), std::string::npos) << c.name << ": the frames that ran are summed up";
    }
}
