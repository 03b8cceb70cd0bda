// Session pipes over Unix domain sockets. A socket path is trusted only in a
// folder that no other user can write (so nobody else could have put the socket
// there), and the peer only when its user id, which the kernel records when it
// listened, is our own.
#include "platform/session_pipe.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

bool plat_pipe_folder(char *out, size_t size)
{
    const char *xdg = std::getenv("XDG_RUNTIME_DIR");
    int n = (xdg && xdg[0] == '/') ? std::snprintf(out, size, "%s", xdg)
                                   : std::snprintf(out, size, "/tmp/ql-%u", unsigned(geteuid()));
    while (n > 1 && out[n - 1] == '/')
        out[--n] = 0;
    return n > 0 && size_t(n) < size;
}

static bool folder_private(const char *path, char *why, size_t why_size)
{
    std::string folder(path);
    size_t slash = folder.rfind('/');
    folder = slash == std::string::npos ? "." : slash == 0 ? "/" : folder.substr(0, slash);
    struct stat st;
    if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        std::snprintf(why, why_size, "its folder %s is not a folder", folder.c_str());
        return false;
    }
    // Say what was found: another owner, or a mode that lets others write.
    if (st.st_uid != geteuid()) {
        std::snprintf(why, why_size, "its folder %s belongs to user %u, not to user %u", folder.c_str(),
                      unsigned(st.st_uid), unsigned(geteuid()));
        return false;
    }
    if (st.st_mode & (S_IWGRP | S_IWOTH)) {
        std::snprintf(why, why_size, "its folder %s can be written by other users (mode %04o)", folder.c_str(),
                      unsigned(st.st_mode & 07777));
        return false;
    }
    return true;
}

int plat_pipe_connect(const char *path, int *fd, char *why, size_t why_size)
{
    *fd = -1;
    if (why_size)
        why[0] = 0;
    sockaddr_un addr;
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    if (!path || std::strlen(path) >= sizeof addr.sun_path)
        return PLAT_PIPE_FAILED;
    std::memcpy(addr.sun_path, path, std::strlen(path) + 1);
    if (access(path, F_OK) != 0)
        return PLAT_PIPE_FAILED;  // no companion yet
    if (!folder_private(path, why, why_size))
        return PLAT_PIPE_REFUSED;
    int s = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (s < 0)
        return PLAT_PIPE_FAILED;
    if (connect(s, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        const int e = errno;
        close(s);
        return e == EAGAIN ? PLAT_PIPE_BUSY : PLAT_PIPE_FAILED;
    }
    ucred peer;
    socklen_t len = sizeof peer;
    if (getsockopt(s, SOL_SOCKET, SO_PEERCRED, &peer, &len) != 0 || len != sizeof peer) {
        close(s);
        std::snprintf(why, why_size, "its user cannot be told");
        return PLAT_PIPE_REFUSED;
    }
    if (peer.uid != geteuid()) {
        close(s);
        std::snprintf(why, why_size, "it runs as user %u, not as user %u", unsigned(peer.uid),
                      unsigned(geteuid()));
        return PLAT_PIPE_REFUSED;
    }
    *fd = s;
    return PLAT_PIPE_OK;
}

long plat_pipe_read(int fd, void *buf, size_t max)
{
    for (;;) {
        ssize_t n = recv(fd, buf, max, MSG_DONTWAIT);
        if (n > 0)
            return long(n);
        if (n == 0)
            return -1;  // the companion closed its end
        if (errno == EINTR)
            continue;
        return (errno == EAGAIN || errno == EWOULDBLOCK) ? 0 : -1;
    }
}

long plat_pipe_write(int fd, const void *buf, size_t len)
{
    for (;;) {
        // A closed peer must end the link quietly, not raise SIGPIPE.
        ssize_t n = send(fd, buf, len, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n >= 0)
            return long(n);
        if (errno == EINTR)
            continue;
        return (errno == EAGAIN || errno == EWOULDBLOCK) ? 0 : -1;
    }
}

void plat_pipe_close(int fd)
{
    if (fd >= 0)
        close(fd);
}
