// A test companion for the achievements link: listens on a Unix domain socket
// in a private folder, accepts the link and talks its JSON lines.
#pragma once
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

// A folder only this user can write, removed at the end.
struct PrivateFolder {
    // Stays empty when mkdtemp fails, so a test checks it before building a socket path from it.
    std::string path;
    PrivateFolder()
    {
        // mkdtemp overwrites the six X characters in place, so it needs a writable buffer and not
        // a literal.
        std::string tmpl = ::testing::TempDir() + "ql-link-XXXXXX";
        if (mkdtemp(tmpl.data()))
            path = tmpl;
    }
    ~PrivateFolder()
    {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

// Holds one link at a time: accept_within fills conn, send and line work on it, and hang_up drops
// it while the listening socket stays open for the next link.
struct Companion {
    std::string path;
    int listen_fd = -1;
    int conn = -1;
    std::string inbox;

    // Binds (and, unless told otherwise, listens) at `socket_path`.
    explicit Companion(const std::string &socket_path, bool listen_now = true) : path(socket_path)
    {
        // bind fails with EADDRINUSE on a path that already exists, even when no process uses it
        // any more.
        unlink(path.c_str());
        listen_fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
        if (bind(listen_fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
            ADD_FAILURE() << "bind " << path << ": " << std::strerror(errno);
            return;
        }
        // Without listen the socket file exists but a client's connect is refused.
        if (listen_now)
            listen(listen_fd, 4);
    }
    ~Companion()
    {
        hang_up();
        if (listen_fd >= 0)
            close(listen_fd);
        unlink(path.c_str());
    }
    bool accept_within(int ms)
    {
        pollfd p{listen_fd, POLLIN, 0};
        if (poll(&p, 1, ms) != 1)
            return false;
        conn = accept(listen_fd, nullptr, nullptr);
        return conn >= 0;
    }
    void hang_up()
    {
        if (conn >= 0)
            close(conn);
        conn = -1;
        // Half a line left from the old link would otherwise be joined to the first line of the
        // next one.
        inbox.clear();
    }
    void send(const std::string &text)
    {
        size_t done = 0;
        while (done < text.size()) {
            // MSG_NOSIGNAL turns a write to a closed link into an error; SIGPIPE would end the
            // whole test program. A short write continues at `done`.
            ssize_t n = ::send(conn, text.data() + done, text.size() - done, MSG_NOSIGNAL);
            if (n <= 0)
                return;
            done += size_t(n);
        }
    }
    // The next line without its newline; empty when none came within `ms`.
    std::string line(int ms = 2000)
    {
        // The deadline is fixed once, so a line that trickles in piece by piece cannot stretch the
        // wait.
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            size_t nl = inbox.find('\n');
            // With "a\nb\nc" received, two calls give "a" and "b" without touching the socket; "c"
            // waits here for its newline.
            if (nl != std::string::npos) {
                std::string l = inbox.substr(0, nl);
                inbox.erase(0, nl + 1);
                return l;
            }
            int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(
                               until - std::chrono::steady_clock::now())
                               .count());
            pollfd p{conn, POLLIN, 0};
            if (left <= 0 || poll(&p, 1, left) != 1)
                return "";
            char buf[65536];
            ssize_t n = recv(conn, buf, sizeof buf, 0);
            if (n <= 0)
                return "";
            inbox.append(buf, size_t(n));
        }
    }
};
