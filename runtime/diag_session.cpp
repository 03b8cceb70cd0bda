// The diagnostics session: the log file, its lines, the streams pointed at it, and the
// session's start and stop.
#include "runtime/diag_session.h"

#include "platform/files.h"
#include "runtime/diag_state.h"
#include "runtime/diagnostics/utf8.h"
#include "mods/quarn_mods.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <string>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

// Constant-initialised: ready before any static initialiser could reach it.
constinit CycDiagState cyc_diag;

namespace {

constexpr size_t k_max_exe_path = 3999;
constexpr size_t k_max_data_home = 3949;
// Logs and reports of earlier sessions are kept within the replay history's default
// bounds, so that a folder of many runs cannot fill the disk.
constexpr size_t k_sessions_kept = 360;
constexpr uint64_t k_session_bytes_kept = 256ull << 20;

// "vurudove-YYYYMMDD-HHMMSS-mmm-PID-N" followed by ".log" or ".dmp"; the stem or empty.
std::string session_stem(const std::string &name)
{
    static const char k_form[] = "vurudove-########-######-###-";
    if (name.size() < sizeof k_form - 1 + 7)
        return {};
    for (size_t i = 0; i < sizeof k_form - 1; i++) {
        if (k_form[i] == '#' ? !isdigit(static_cast<unsigned char>(name[i])) : name[i] != k_form[i])
            return {};
    }
    std::string ext = name.substr(name.size() - 4);
    if (ext != ".log" && ext != ".dmp")
        return {};
    std::string stem = name.substr(0, name.size() - 4);
    // PID-N: two runs of digits joined by one '-'.
    size_t pos = sizeof k_form - 1, dash = stem.find('-', pos);
    if (dash == std::string::npos || dash == pos || dash + 1 == stem.size())
        return {};
    for (size_t i = pos; i < stem.size(); i++)
        if (i != dash && !isdigit(static_cast<unsigned char>(stem[i])))
            return {};
    return stem;
}

// Deletes the oldest earlier sessions' logs and reports beyond the bounds. The stems
// begin with the UTC start time, so their order is the order of the sessions.
void prune_earlier_sessions(const std::string &folder, const std::string &current)
{
    DIR *dir = opendir(folder.c_str());
    if (!dir)
        return;
    std::map<std::string, std::vector<std::string>> sessions;
    uint64_t bytes = 0;
    while (struct dirent *e = readdir(dir)) {
        std::string name = e->d_name;
        std::string stem = session_stem(name);
        struct stat st;
        if (stem.empty() || stem == current || lstat((folder + "/" + name).c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        sessions[stem].push_back(name);
        bytes += uint64_t(st.st_size);
    }
    closedir(dir);
    for (auto it = sessions.begin(); it != sessions.end(); it = sessions.erase(it)) {
        if (sessions.size() + 1 <= k_sessions_kept && bytes <= k_session_bytes_kept)
            break;
        for (const std::string &name : it->second) {
            const std::string path = folder + "/" + name;
            PlatPlace place;
            if (plat_remove_place(path.c_str(), place, nullptr, 0) && place.exists && S_ISREG(place.st.st_mode) &&
                plat_place_remove(place, nullptr))
                bytes -= std::min<uint64_t>(bytes, uint64_t(place.st.st_size));
        }
    }
}

// A folder of one level; an existing one is fine.
bool make_folder(const std::string &path)
{
    return plat_make_dir(path.c_str());
}

// Creates the log exclusively in `folder`; keeps both paths. -1 with errno on failure.
int create_log_in(const std::string &folder, const char *stem)
{
    std::string log = folder + "/" + stem + ".log";
    std::string dump = folder + "/" + stem + ".dmp";
    if (log.size() >= sizeof cyc_diag.log_path) {
        errno = ENAMETOOLONG;
        return -1;
    }
    // A new file of the session's own, never anything already under the name.
    int fd = plat_file_open_write(log.c_str(), PLAT_OPEN_NEW, 0600, nullptr, 0);
    if (fd < 0)
        return -1;
    std::strcpy(cyc_diag.log_path, log.c_str());
    std::strcpy(cyc_diag.dump_path, dump.c_str());
    if (cyc_diag.dump_dir >= 0)
        close(cyc_diag.dump_dir);
    // Without the folder the crash report cannot be written; the session goes on.
    cyc_diag.dump_dir = plat_dir_open(folder.c_str(), nullptr, 0);
    std::snprintf(cyc_diag.dump_name, sizeof cyc_diag.dump_name, "%s.dmp", stem);
    prune_earlier_sessions(folder, stem);
    return fd;
}

// The session log's folder, first match: VURUDOVE_DIAGNOSTICS_DIR (no fallback once
// set), "diagnostics" beside the executable, then the user's data folder.
int create_log_file(const char *stem)
{
    const char *dir = std::getenv("VURUDOVE_DIAGNOSTICS_DIR");
    if (dir && *dir) {
        if (!quarn::diagnostics::valid_utf8(dir)) {
            errno = EILSEQ;
            return -1;
        }
        if (!make_folder(dir))
            return -1;
        return create_log_in(dir, stem);
    }

    int err = ENOENT;
    char exe[k_max_exe_path + 2];
    if (plat_exe_path(exe, sizeof exe) && std::strlen(exe) >= 1 && std::strlen(exe) <= k_max_exe_path) {
        if (char *slash = std::strrchr(exe, '/')) {
            std::string folder = std::string(exe, slash) + "/diagnostics";
            if (make_folder(folder)) {
                int fd = create_log_in(folder, stem);
                if (fd >= 0)
                    return fd;
            }
            err = errno;
        }
    }

    // The per-user data folder stands where Windows has %LOCALAPPDATA%.
    std::string base;
    if (const char *xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/')
        base = xdg;
    else if (const char *home = std::getenv("HOME"); home && *home)
        base = std::string(home) + "/.local/share";
    if (!base.empty() && base.size() <= k_max_data_home && plat_make_dirs(base.c_str())) {
        std::string folder = base + "/VURUdove";
        if (make_folder(folder) && make_folder(folder + "/diagnostics")) {
            int fd = create_log_in(folder + "/diagnostics", stem);
            if (fd >= 0)
                return fd;
        }
        err = errno;
    }
    errno = err;
    return -1;
}

// One text into the log with a single write, so that lines never mix with the crash
// filter's or with the copied streams; what the streams printed before it comes first.
// A closing line (exit, stop) still goes in after the log was cut at its limit.
void log_write(const char *prefix, const char *fmt, va_list ap, bool newline, bool closing = false)
{
    char small[1024];
    va_list copy;
    va_copy(copy, ap);
    int n = std::vsnprintf(small, sizeof small, fmt, copy);
    va_end(copy);
    if (n < 0)
        return;
    std::string line = prefix;
    if (size_t(n) < sizeof small) {
        line.append(small, size_t(n));
    } else {
        std::string big(size_t(n) + 1, '\0');
        std::vsnprintf(big.data(), big.size(), fmt, ap);
        line.append(big.data(), size_t(n));
    }
    if (newline)
        line += '\n';
    cyc_diag_tee_lock();
    cyc_diag_tee_drain();
    if (closing)
        cyc_diag_log_put_closing(line.data(), line.size());
    else
        cyc_diag_log_put(line.data(), line.size());
    cyc_diag_tee_unlock();
}

void log_closing(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void log_closing(const char *fmt, ...)
{
    if (!cyc_diag.log)
        return;
    va_list ap;
    va_start(ap, fmt);
    log_write("[diagnostics] ", fmt, ap, true, true);
    va_end(ap);
}

}  // namespace

void cyc_diag_register_feature()
{
    quarn_mods_register_plugin("vurudove.diagnostics", cyc_diag_feature_on);
}

// Before main; this file is always linked, since the program's first call lands here.
[[maybe_unused]] static const bool k_diag_feature_registered = (cyc_diag_register_feature(), true);

void cyc_diag_feature_on()
{
    cyc_diag_start();
}

void cyc_diag_begin_main()
{
    cyc_diag.forced = true;
    cyc_diag_start();
    cyc_diag_log("startup: entered main; initializing host");
}

void cyc_diag_sync_feature()
{
    if (cyc_diag.forced || quarn_mods_feature_enabled("vurudove.developer.diagnostics", "diagnostics"))
        cyc_diag_start();
    else
        cyc_diag_stop();
}

bool cyc_diag_active()
{
    return cyc_diag.log != nullptr;
}

bool cyc_diag_start()
{
    if (cyc_diag.log)
        return true;
    if (cyc_diag.no_log)
        return false;

    cyc_diag.session_counter++;
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    struct tm utc;
    gmtime_r(&now.tv_sec, &utc);
    char stem[128];
    std::snprintf(stem, sizeof stem, "vurudove-%04u%02u%02u-%02u%02u%02u-%03u-%lu-%u", unsigned(utc.tm_year + 1900),
                  unsigned(utc.tm_mon + 1), unsigned(utc.tm_mday), unsigned(utc.tm_hour), unsigned(utc.tm_min),
                  unsigned(utc.tm_sec), unsigned(now.tv_nsec / 1000000), (unsigned long)getpid(),
                  cyc_diag.session_counter);
    int fd = create_log_file(stem);
    if (fd < 0) {
        // Said once: every later start (each mod change syncs the session) would find
        // the same folder.
        std::fprintf(stderr, "[diagnostics] Cannot create a session log (errno=%d)\n", errno);
        std::fflush(stderr);
        cyc_diag.log_path[0] = cyc_diag.dump_path[0] = '\0';
        cyc_diag.no_log = true;
        return false;
    }
    FILE *log = fdopen(fd, "wb");
    if (!log) {
        close(fd);
        cyc_diag.log_path[0] = cyc_diag.dump_path[0] = '\0';
        cyc_diag.no_log = true;
        return false;
    }
    std::setvbuf(log, nullptr, _IONBF, 0);
    cyc_diag.log_bytes.store(0);
    cyc_diag.log_cut.store(false);
    cyc_diag.log_line_open.store(false);
    cyc_diag.log = log;
    cyc_diag.log_fd = fd;
    cyc_diag.last_frame.store(0, std::memory_order_relaxed);
    cyc_diag.last_cycles.store(0, std::memory_order_relaxed);
    cyc_diag.last_pc.store(0, std::memory_order_relaxed);
    if (!cyc_diag.at_exit_registered) {
        std::atexit(cyc_diag_at_exit);
        cyc_diag.at_exit_registered = true;
    }

    cyc_diag_redirect_stream(stdout, fd, &cyc_diag.saved_stdout);
    cyc_diag_redirect_stream(stderr, fd, &cyc_diag.saved_stderr);
    cyc_diag.stderr_in_log = cyc_diag.saved_stderr >= 0;

    cyc_diag_log("session version=%s revision=%s pointer_bits=%u time=UTC backend=cycle", "1", "unknown",
                 unsigned(sizeof(void *) * 8));
    cyc_diag.crash_flag.store(0);
    cyc_diag.stop_flag.store(0);
    cyc_diag_crash_install();
    cyc_diag_log_start_facts();
    return true;
}

void cyc_diag_stop()
{
    if (!cyc_diag.log)
        return;
    log_closing("diagnostics stopped frame=%llu cycles=%llu pc=%04X",
                 (unsigned long long)cyc_diag.last_frame.load(std::memory_order_relaxed),
                 (unsigned long long)cyc_diag.last_cycles.load(std::memory_order_relaxed),
                 cyc_diag.last_pc.load(std::memory_order_relaxed));
    cyc_diag_crash_remove();
    cyc_diag_tee_stop();
    cyc_diag.stderr_in_log = false;
    std::fclose(cyc_diag.log);
    cyc_diag.log = nullptr;
    cyc_diag.log_fd = -1;
    if (cyc_diag.dump_dir >= 0)
        close(cyc_diag.dump_dir);
    cyc_diag.dump_dir = -1;
}

void cyc_diag_log(const char *fmt, ...)
{
    if (!cyc_diag.log)
        return;
    va_list ap;
    va_start(ap, fmt);
    log_write("[diagnostics] ", fmt, ap, true);
    va_end(ap);
}

int cyc_diag_print(const char *fmt, ...)
{
    va_list ap;
    if (cyc_diag.log && !cyc_diag.stderr_in_log) {
        va_start(ap, fmt);
        log_write("", fmt, ap, false);
        va_end(ap);
    }
    va_start(ap, fmt);
    int n = std::vfprintf(stderr, fmt, ap);
    va_end(ap);
    std::fflush(stderr);
    return n;
}

void cyc_diag_heartbeat(uint64_t frame, uint64_t cycles, unsigned pc)
{
    if (!cyc_diag.log)
        return;
    cyc_diag.last_frame.store(frame, std::memory_order_relaxed);
    cyc_diag.last_cycles.store(cycles, std::memory_order_relaxed);
    cyc_diag.last_pc.store(pc & 0xFFFF, std::memory_order_relaxed);
    if (frame == 1 || frame % 300 == 0)
        cyc_diag_log("heartbeat frame=%llu cycles=%llu pc=%04X", (unsigned long long)frame,
                     (unsigned long long)cycles, pc & 0xFFFF);
}

void cyc_diag_exit_record(int code)
{
    cyc_diag.exit_recorded = true;
    log_closing("exit code=%d frame=%llu cycles=%llu pc=%04X", code,
                 (unsigned long long)cyc_diag.last_frame.load(std::memory_order_relaxed),
                 (unsigned long long)cyc_diag.last_cycles.load(std::memory_order_relaxed),
                 cyc_diag.last_pc.load(std::memory_order_relaxed));
}

void cyc_diag_at_exit()
{
    if (!cyc_diag.exit_recorded)
        log_closing("process exit without recorded return code");
    cyc_diag_stop();
}
