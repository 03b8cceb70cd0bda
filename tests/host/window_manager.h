// A window manager (openbox) on a test's own X server, and a small helper
// process that asks the server where a window is and asks the manager to
// maximize it, for the window tests whose subject is how a window meets its
// manager: decorations, maximizing, the usable area.
#pragma once
#include "window_support.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// "geometry NAME" prints "x y w h top left bottom right" for the first
// top-level window named NAME (by WM_NAME, or by _NET_WM_NAME) (its inside in root coordinates and the
// manager's frame around it), or "none"; "maximize NAME" asks the manager to
// maximize it; "close NAME" asks the manager to close it, as its close button does.
// Through the X library itself, as the key helper does.
const char k_window_helper[] = R"(
import ctypes, sys
x = ctypes.CDLL("libX11.so.6")
V = ctypes.c_void_p; UL = ctypes.c_ulong; I = ctypes.c_int
x.XOpenDisplay.restype = V; x.XOpenDisplay.argtypes = [ctypes.c_char_p]
x.XDefaultRootWindow.restype = UL; x.XDefaultRootWindow.argtypes = [V]
x.XInternAtom.restype = UL; x.XInternAtom.argtypes = [V, ctypes.c_char_p, I]
x.XQueryTree.argtypes = [V, UL, ctypes.POINTER(UL), ctypes.POINTER(UL), ctypes.POINTER(ctypes.POINTER(UL)), ctypes.POINTER(ctypes.c_uint)]
x.XFetchName.argtypes = [V, UL, ctypes.POINTER(ctypes.c_char_p)]
x.XFree.argtypes = [V]
x.XFlush.argtypes = [V]
x.XGetGeometry.argtypes = [V, UL, ctypes.POINTER(UL), ctypes.POINTER(I), ctypes.POINTER(I), ctypes.POINTER(ctypes.c_uint), ctypes.POINTER(ctypes.c_uint), ctypes.POINTER(ctypes.c_uint), ctypes.POINTER(ctypes.c_uint)]
x.XTranslateCoordinates.argtypes = [V, UL, UL, I, I, ctypes.POINTER(I), ctypes.POINTER(I), ctypes.POINTER(UL)]
x.XGetWindowProperty.argtypes = [V, UL, UL, ctypes.c_long, ctypes.c_long, I, UL, ctypes.POINTER(UL), ctypes.POINTER(I), ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.POINTER(ctypes.c_long))]
class ClientMessage(ctypes.Structure):
    _fields_ = [("type", I), ("serial", UL), ("send_event", I), ("display", V), ("window", UL),
                ("message_type", UL), ("format", I), ("l", ctypes.c_long * 5)]
class Event(ctypes.Union):
    _fields_ = [("xclient", ClientMessage), ("pad", ctypes.c_long * 24)]
x.XSendEvent.argtypes = [V, UL, I, ctypes.c_long, ctypes.POINTER(Event)]
# A window that goes while it is looked at is no reason to end: X errors are ignored.
Handler = ctypes.CFUNCTYPE(I, V, V)
ignore_errors = Handler(lambda display, event: 0)
x.XSetErrorHandler.argtypes = [Handler]
x.XSetErrorHandler.restype = V
x.XSetErrorHandler(ignore_errors)
d = x.XOpenDisplay(sys.argv[1].encode())
if not d:
    sys.exit(3)
root = x.XDefaultRootWindow(d)

def net_name(w):
    t, f, n, after, data = UL(), I(), ctypes.c_ulong(), ctypes.c_ulong(), ctypes.POINTER(ctypes.c_long)()
    atom = x.XInternAtom(d, b"_NET_WM_NAME", 0)
    if x.XGetWindowProperty(d, w, atom, 0, 256, 0, 0, ctypes.byref(t), ctypes.byref(f), ctypes.byref(n), ctypes.byref(after), ctypes.byref(data)) != 0 or not data:
        return None
    text = ctypes.string_at(data, n.value).decode(errors="replace") if f.value == 8 else None
    x.XFree(data)
    return text

def find(w, name):
    n = ctypes.c_char_p()
    if x.XFetchName(d, w, ctypes.byref(n)) and n.value is not None and n.value.decode() == name:
        return w
    # A name the X library cannot fetch (SDL's message box types its own) is read as
    # the desktop's UTF-8 name.
    if net_name(w) == name:
        return w
    r, p, kids, count = UL(), UL(), ctypes.POINTER(UL)(), ctypes.c_uint()
    if not x.XQueryTree(d, w, ctypes.byref(r), ctypes.byref(p), ctypes.byref(kids), ctypes.byref(count)):
        return 0
    found = 0
    for i in range(count.value):
        found = found or find(kids[i], name)
    if kids:
        x.XFree(kids)
    return found

def extents(w):
    t, f, n, after, data = UL(), I(), ctypes.c_ulong(), ctypes.c_ulong(), ctypes.POINTER(ctypes.c_long)()
    atom = x.XInternAtom(d, b"_NET_FRAME_EXTENTS", 0)
    if x.XGetWindowProperty(d, w, atom, 0, 4, 0, 6, ctypes.byref(t), ctypes.byref(f), ctypes.byref(n), ctypes.byref(after), ctypes.byref(data)) == 0 and n.value == 4:
        left, right, top, bottom = data[0], data[1], data[2], data[3]
        x.XFree(data)
        return top, left, bottom, right
    return 0, 0, 0, 0

# Sends the manager the client message `message` about window w, with the data `l`
# (a pager's request, sent to the root window as the desktop's rules ask).
def ask_manager(w, message, *l):
    e = Event()
    e.xclient.type = 33
    e.xclient.send_event = 1
    e.xclient.window = w
    e.xclient.message_type = x.XInternAtom(d, message, 0)
    e.xclient.format = 32
    for i, value in enumerate(l):
        e.xclient.l[i] = value
    x.XSendEvent(d, root, 0, (1 << 20) | (1 << 19), ctypes.byref(e))
    x.XFlush(d)

for line in sys.stdin:
    words = line.split(None, 1)
    if len(words) < 2:
        continue
    w = find(root, words[1].rstrip("\n"))
    if words[0] == "geometry":
        if not w:
            print("none", flush=True)
            continue
        r, gx, gy, gw, gh, b, depth = UL(), I(), I(), ctypes.c_uint(), ctypes.c_uint(), ctypes.c_uint(), ctypes.c_uint()
        x.XGetGeometry(d, w, ctypes.byref(r), ctypes.byref(gx), ctypes.byref(gy), ctypes.byref(gw), ctypes.byref(gh), ctypes.byref(b), ctypes.byref(depth))
        rx, ry, child = I(), I(), UL()
        x.XTranslateCoordinates(d, w, root, 0, 0, ctypes.byref(rx), ctypes.byref(ry), ctypes.byref(child))
        top, left, bottom, right = extents(w)
        print(rx.value, ry.value, gw.value, gh.value, top, left, bottom, right, flush=True)
    elif words[0] == "maximize" and w:
        ask_manager(w, b"_NET_WM_STATE", 1, x.XInternAtom(d, b"_NET_WM_STATE_MAXIMIZED_VERT", 0),
                    x.XInternAtom(d, b"_NET_WM_STATE_MAXIMIZED_HORZ", 0), 1)
    elif words[0] == "close" and w:
        ask_manager(w, b"_NET_CLOSE_WINDOW", 0, 2)
)";

// The window manager, started on the display and ended with the test.
class Openbox {
public:
    explicit Openbox(const std::string &display)
    {
        if (display.empty() || std::system("command -v openbox >/dev/null 2>&1") != 0)
            return;
        pid_ = fork();
        if (pid_ == 0) {
            setenv("DISPLAY", display.c_str(), 1);
            child_of_the_test();
            execlp("openbox", "openbox", static_cast<char *>(nullptr));
            _exit(127);
        }
        // The manager takes the screen within a moment; windows made before then go undecorated.
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        int status = 0;
        if (pid_ > 0 && waitpid(pid_, &status, WNOHANG) == pid_)
            pid_ = -1;
    }
    ~Openbox()
    {
        if (pid_ > 0)
            child_stop(pid_);
    }
    Openbox(const Openbox &) = delete;
    Openbox &operator=(const Openbox &) = delete;
    bool running() const { return pid_ > 0; }

private:
    pid_t pid_ = -1;
};

// Where a window is: its inside in root coordinates and its frame's sides.
struct XWindowPlace {
    bool found = false;
    int x = 0, y = 0, w = 0, h = 0, top = 0, left = 0, bottom = 0, right = 0;
};

class XWindows {
public:
    explicit XWindows(const std::string &display)
    {
        // A helper that ended makes the next question fail, not the test.
        signal(SIGPIPE, SIG_IGN);
        std::ofstream(script_) << k_window_helper;
        // Close-on-exec: a program another thread starts meanwhile must not hold the
        // helper's input open, or the helper would never see its end.
        int in[2], out[2];
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0)
            return;
        pid_ = fork();
        if (pid_ == 0) {
            child_of_the_test();
            dup2(in[0], 0);
            dup2(out[1], 1);
            close(in[1]);
            close(out[0]);
            execlp("python3", "python3", script_.c_str(), display.c_str(), static_cast<char *>(nullptr));
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        to_ = fdopen(in[1], "w");
        from_ = fdopen(out[0], "r");
    }
    ~XWindows()
    {
        if (to_)
            std::fclose(to_);
        if (from_)
            std::fclose(from_);
        if (pid_ > 0)
            child_stop(pid_, 0);
        std::remove(script_.c_str());
    }
    XWindows(const XWindows &) = delete;
    XWindows &operator=(const XWindows &) = delete;

    XWindowPlace place(const std::string &name)
    {
        XWindowPlace p;
        if (!to_ || !from_)
            return p;
        std::fprintf(to_, "geometry %s\n", name.c_str());
        std::fflush(to_);
        char line[256] = "";
        if (!std::fgets(line, sizeof line, from_))
            return p;
        p.found = std::sscanf(line, "%d %d %d %d %d %d %d %d", &p.x, &p.y, &p.w, &p.h, &p.top, &p.left, &p.bottom,
                              &p.right) == 8;
        return p;
    }
    void maximize(const std::string &name)
    {
        if (!to_)
            return;
        std::fprintf(to_, "maximize %s\n", name.c_str());
        std::fflush(to_);
    }
    void close_window(const std::string &name)
    {
        if (!to_)
            return;
        std::fprintf(to_, "close %s\n", name.c_str());
        std::fflush(to_);
    }

private:
    std::string script_ = ::testing::TempDir() + "vorthune-xwindows-" + std::to_string(getpid()) + ".py";
    pid_t pid_ = -1;
    FILE *to_ = nullptr;
    FILE *from_ = nullptr;
};
