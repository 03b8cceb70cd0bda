// The client end of a companion's session pipe: a Unix domain socket, in a
// folder only this user can write, whose listening process must run as this
// user. It stands for a Windows named pipe opened in non-blocking byte mode.
#pragma once
#include <cstddef>
#include <cstdint>

enum PlatPipeOpen : int {
    PLAT_PIPE_OK = 0,
    PLAT_PIPE_BUSY = 1,     // the companion's backlog is full: waiting may help
    PLAT_PIPE_FAILED = 2,   // nothing listens there, or the socket cannot be made
    PLAT_PIPE_REFUSED = 3,  // the folder or the peer is not this user's; `why` says which
};

// The folder session pipes named without a folder live in: $XDG_RUNTIME_DIR,
// else /tmp/ql-UID. No trailing slash.
bool plat_pipe_folder(char *out, size_t size);

// Connects to the socket at `path` without blocking; on PLAT_PIPE_OK `*fd` is a
// non-blocking socket. On PLAT_PIPE_REFUSED `why` holds a one-line reason.
int plat_pipe_connect(const char *path, int *fd, char *why, size_t why_size);

// Bytes read (at most `max`), 0 when nothing is waiting, -1 when the pipe has
// closed or failed.
long plat_pipe_read(int fd, void *buf, size_t max);

// Bytes written (0 when the pipe is full for now), -1 when it has closed or failed.
long plat_pipe_write(int fd, const void *buf, size_t len);

void plat_pipe_close(int fd);
