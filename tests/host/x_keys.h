// Keys and pointer moves sent to a test's own X server through its test
// extension, for the window tests that drive the real program.
#pragma once
#include "window_support.h"

#include <X11/keysym.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

using KeySym = unsigned long; // the X key codes of X11/keysym.h

// Waits until the file a running program writes its standard output to holds
// `line` `count` times.
inline bool window_wait_for_output(const std::string &path, const std::string &line, int count, int seconds)
{
    for (int waited = 0; waited < seconds * 50; waited++) {
        const std::string out = window_read_file(path);
        int n = 0;
        for (size_t at = out.find(line); at != std::string::npos; at = out.find(line, at + 1))
            n++;
        if (n >= count)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// Keys and pointer moves go to the X server through its test extension, from
// a small helper process that reads one command a line ("key CODE 1|0",
// "tap CODE MS" for a press let go after MS milliseconds, "motion X Y", "button N 1|0",
// "warp DX DY" for a move by that much as a warp, without the test extension): the test extension's library is there with the X server,
// its headers are not, and X libraries loaded into this process would meet
// the ones SDL loads and unloads in the other tests of the program.
const char k_helper[] = R"(
import ctypes, sys, time
x = ctypes.CDLL("libX11.so.6"); t = ctypes.CDLL("libXtst.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XOpenDisplay.argtypes = [ctypes.c_char_p]
x.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
x.XFlush.argtypes = [ctypes.c_void_p]
x.XWarpPointer.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                           ctypes.c_uint, ctypes.c_uint, ctypes.c_int, ctypes.c_int]
t.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
t.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_ulong]
t.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
d = x.XOpenDisplay(sys.argv[1].encode())
if not d:
    sys.exit(3)
for line in sys.stdin:
    w = line.split()
    if w and w[0] == "key":
        t.XTestFakeKeyEvent(d, x.XKeysymToKeycode(d, int(w[1])), int(w[2]), 0)
    elif w and w[0] == "tap":
        code = x.XKeysymToKeycode(d, int(w[1]))
        t.XTestFakeKeyEvent(d, code, 1, 0)
        x.XFlush(d)
        time.sleep(int(w[2]) / 1000.0)
        t.XTestFakeKeyEvent(d, code, 0, 0)
        x.XFlush(d)
        # Taps queued behind a slow helper still come apart: SDL reads a release
        # followed within 2 ms by a press of the same key as the key's own repeat.
        time.sleep(0.03)
    elif w and w[0] == "button":
        t.XTestFakeButtonEvent(d, int(w[1]), int(w[2]), 0)
    elif w and w[0] == "motion":
        t.XTestFakeMotionEvent(d, 0, int(w[1]), int(w[2]), 0)
    elif w and w[0] == "warp":
        # Moved by the pointer's own warp, not through the test extension: no raw input.
        x.XWarpPointer(d, 0, 0, 0, 0, 0, 0, int(w[1]), int(w[2]))
    x.XFlush(d)
)";

// Whether the helper can run here: python3 and the test extension's library.
inline bool x_keys_available()
{
    return std::system("python3 -c 'import ctypes; ctypes.CDLL(\"libX11.so.6\"); ctypes.CDLL(\"libXtst.so.6\")' "
                       ">/dev/null 2>&1") == 0;
}

struct XKeys {
    int helper = -1; // the helper's standard input
    pid_t pid = -1;
    std::string script = ::testing::TempDir() + "vorthune-xkeys-" + std::to_string(getpid()) + ".py";

    explicit XKeys(const std::string &display)
    {
        std::ofstream(script) << k_helper;
        // A helper that has gone makes a failed write, not a signal that ends the test.
        std::signal(SIGPIPE, SIG_IGN);
        // Close-on-exec: a program started later must not hold the helper's
        // input open, or the helper never sees its end.
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0)
            return;
        pid = fork();
        if (pid == 0) {
            dup2(fds[0], 0);
            child_of_the_test();
            execlp("python3", "python3", script.c_str(), display.c_str(), static_cast<char *>(nullptr));
            _exit(127);
        }
        close(fds[0]);
        if (pid < 0)
            close(fds[1]);
        else
            helper = fds[1];
    }
    ~XKeys()
    {
        if (helper >= 0)
            close(helper);
        if (pid > 0)
            child_stop(pid, 0); // it ends once it has sent what it was given
        std::remove(script.c_str());
    }
    XKeys(const XKeys &) = delete;
    XKeys &operator=(const XKeys &) = delete;
    bool ready() const { return helper >= 0; }

    void send(const std::string &command)
    {
        const std::string line = command + "\n";
        if (write(helper, line.data(), line.size()) != ssize_t(line.size()))
            ADD_FAILURE() << "the key helper took no more keys";
    }
    // Keys go to the window under the pointer: the centred game window.
    void point_at(int px, int py) { send("motion " + std::to_string(px) + " " + std::to_string(py)); }
    // The pointer moved by (dx, dy) as a warp moves it: the window gets a motion event, and
    // SDL's record of the global pointer is not refreshed.
    void warp_by(int dx, int dy) { send("warp " + std::to_string(dx) + " " + std::to_string(dy)); }
    // A left click where the pointer is (a window manager gives the window under it the focus).
    void click()
    {
        send("button 1 1");
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        send("button 1 0");
        std::this_thread::sleep_for(std::chrono::milliseconds(120));
    }
    void press(KeySym sym, bool down) { send("key " + std::to_string(sym) + (down ? " 1" : " 0")); }
    // A press shorter than a frame: down and up again within `ms` milliseconds.
    void quick_tap(KeySym sym, int ms) { send("tap " + std::to_string(sym) + " " + std::to_string(ms)); }
    // A key the window reads as an event.
    void tap(KeySym sym)
    {
        press(sym, true);
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        press(sym, false);
        std::this_thread::sleep_for(std::chrono::milliseconds(120));
    }
};

