// The netplay launch hand-over. The launch record is read unseen and passed to the
// host's netplay operations; the waiting process learns the outcome from a one-line
// JSON status file beside the record.
#include "launcher/services/netplay_handoff.h"
#include "launcher/launcher.h"

#include "platform/files.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Runs one launch without the window: it takes a record path from the environment, feeds the
// record to the host's netplay table and reports the outcome. read_record loads the text,
// launch_record_accept and launch_take turn it into a match, and the mod provider has the last
// say. A failure leaves its text in one reason buffer, which goes to stderr and the status file.
// The settings and out_path are written only on success.
constexpr size_t kMaxRecord = 4194304;
constexpr size_t kReasonSize = 512;

// A separate declaration carries the attribute, since GCC does not accept it after the parameter
// list of a definition.
void reason_set(char *reason, const char *format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;

// Writes up to kReasonSize bytes, so reason must point to a buffer of at least that size; longer
// text is cut.
void reason_set(char *reason, const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    vsnprintf(reason, kReasonSize, format, ap);
    va_end(ap);
}

// The record is read only when the named path is a regular file itself: a folder,
// a link or a device named by the environment is not followed.
bool read_record(const char *path, char **text, char *reason)
{
    *text = nullptr;
    // O_NONBLOCK keeps the open from waiting on a named pipe that has no writer.
    const int fd = open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        reason_set(reason, "cannot read the launch record %s", path);
        return false;
    }
    struct stat st;
    // Tested on the open descriptor, so the type and size belong to the same file that is then
    // read.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        reason_set(reason, "cannot read the launch record %s", path);
        return false;
    }
    if (st.st_size < 1 || static_cast<unsigned long long>(st.st_size) > kMaxRecord) {
        close(fd);
        reason_set(reason, "the launch record %s is empty or too large", path);
        return false;
    }
    const size_t size = static_cast<size_t>(st.st_size);
    char *buf = static_cast<char *>(malloc(size + 1));
    size_t got = 0;
    while (buf && got < size) {
        const ssize_t n = read(fd, buf + got, size - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<size_t>(n);
    }
    close(fd);
    // A failed allocation skips the loop and ends here too, as does a file that shrank while being
    // read.
    if (!buf || got != size) {
        free(buf);
        reason_set(reason, "cannot read the launch record %s", path);
        return false;
    }
    // The terminator lets the host read the record as a C string; the caller frees the buffer.
    buf[size] = '\0';
    *text = buf;
    return true;
}

} // namespace

void qui_netplay_write_status(const char *record_path, bool ok, const char *reason)
{
    if (!record_path || !*record_path)
        return;
    char status[1100];
    if (snprintf(status, sizeof status, "%s.status", record_path) >= static_cast<int>(sizeof status))
        return;
    // Only a regular file (or nothing) is replaced; the new content arrives whole.
    struct stat st;
    if (lstat(status, &st) == 0 && !S_ISREG(st.st_mode))
        return;
    std::string line;
    if (ok) {
        line = "{\"ok\":true}\n";
    } else {
        line = "{\"ok\":false,\"why\":\"";
        for (const char *p = reason ? reason : ""; *p; ++p) {
            const unsigned char c = static_cast<unsigned char>(*p);
            // JSON allows no raw control characters inside a string, so they become spaces; a
            // quote or backslash gets a backslash in front.
            if (c < 32) {
                line += ' ';
                continue;
            }
            if (c == '"' || c == '\\')
                line += '\\';
            line += static_cast<char>(c);
        }
        line += "\"}\n";
    }
    char err[256];
    plat_file_replace(status, line.data(), line.size(), err, sizeof err);
}

bool qui_netplay_handoff(QuiGameSettings *settings, const QuiLaunchConfig *config, const char *initial_image,
                         char *out_path, size_t out_size, int *out_result)
{
    const char *env = getenv("QUARN_NETPLAY_LAUNCH");
    if (!env || !*env)
        return false;
    char record[1024];
    // Copied first, because the setenv below may overwrite the text that getenv returned.
    snprintf(record, sizeof record, "%s", env);
    // One attempt per process: a later visit must not hand the same match over again.
    setenv("QUARN_NETPLAY_LAUNCH", "", 1);
    int result_dummy = 0;
    // The result starts as 1 and turns 0 only at the very end; the dummy spares a null check at
    // both places.
    int *result = out_result ? out_result : &result_dummy;
    *result = 1;

    char reason[kReasonSize] = "";
    char *text = nullptr;
    const QuiNetplayOps *ops = config ? config->netplay : nullptr;
    QuiNetplayMatch match{};
    bool ok = false;
    // These two slots are required; status_code, launch_ack and the mod provider are optional and
    // may be null.
    if (!ops || !ops->launch_record_accept || !ops->launch_take) {
        reason_set(reason, "this build of the game cannot start a match it did not negotiate itself; update the game");
    } else if (read_record(record, &text, reason)) {
        char refused[kReasonSize] = "";
        if (ops->launch_record_accept(ops->user, text, refused, static_cast<int32_t>(sizeof refused)) != 0) {
            // The host fills this buffer, so the end is forced in case it left no terminator.
            refused[sizeof refused - 1] = '\0';
            reason_set(reason, "%s", refused[0] ? refused : "the game refused the launch record");
        } else if (!ops->launch_take(ops->user, &match) || !match.enabled) {
            const char *code = ops->status_code ? ops->status_code(ops->user) : nullptr;
            const bool has_code = code && *code;
            reason_set(reason, "the game could not settle the match%s%s", has_code ? ": " : "", has_code ? code : "");
        } else {
            const QuarnModProvider *mods = config->mods;
            if (mods && mods->prepare_online && !mods->prepare_online(mods->context, initial_image ? initial_image : ""))
                reason_set(reason, "the game's mods could not be cleared for the match");
            else
                ok = true;
        }
    }
    // text is still null when no record was read, and free accepts that.
    free(text);
    if (!ok) {
        fprintf(stderr, "netplay handoff: %s\n", reason);
        qui_netplay_write_status(record, false, reason);
        return true;
    }
    // Comes after the mods are cleared, so a match refused above is not acknowledged.
    if (ops->launch_ack)
        ops->launch_ack(ops->user);
    if (settings)
        settings->netplay_match = match;
    if (out_path && out_size)
        snprintf(out_path, out_size, "%s", initial_image ? initial_image : "");
    fprintf(stderr, "netplay handoff: %s -> session %u, slot %d\n", record, match.session_id, match.local_slot);
    qui_netplay_write_status(record, true, nullptr);
    *result = 0;
    return true;
}
