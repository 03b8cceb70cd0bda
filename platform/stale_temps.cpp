// Temporary files of killed writers. A writer that dies between creating its
// temporary file and renaming it leaves "TARGET.tmp-PID-..." beside the target,
// and nothing else would ever remove it.
#include "platform/files.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

bool all_of(const char *s, const char *end, bool (*accept)(char))
{
    if (s == end)
        return false;
    for (; s < end; ++s)
        if (!accept(*s))
            return false;
    return true;
}

bool decimal(char c) { return c >= '0' && c <= '9'; }
bool hex(char c) { return decimal(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The writing process of `rest` (what follows "TARGET.tmp-") in one of this project's
// two patterns: "PID-N" (plat_file_create_temp) or "PID-0xADDRESS-N" (the save
// writer). Zero for any other name.
long temp_owner(const char *rest)
{
    const char *dash = std::strchr(rest, '-');
    if (!dash || !all_of(rest, dash, decimal) || dash - rest > 9)
        return 0;
    const char *tail = dash + 1, *end = tail + std::strlen(tail);
    const char *second = std::strchr(tail, '-');
    bool matches = !second ? all_of(tail, end, decimal)
                           : (std::strncmp(tail, "0x", 2) == 0 && all_of(tail + 2, second, hex) &&
                              all_of(second + 1, end, decimal));
    return matches ? std::strtol(rest, nullptr, 10) : 0;
}

bool process_gone(long pid)
{
    // EPERM means it runs under another user: not gone.
    return pid > 0 && pid != long(getpid()) && kill(pid_t(pid), 0) != 0 && errno == ESRCH;
}

}  // namespace

int plat_remove_stale_temps(const char *target)
{
    if (!target || !*target)
        return 0;
    const std::string path(target);
    const size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const std::string prefix = (slash == std::string::npos ? path : path.substr(slash + 1)) + ".tmp-";
    std::vector<std::string> names;
    if (prefix.size() == 5 || !plat_list_files(dir.c_str(), names))
        return 0;
    int removed = 0;
    for (const std::string &name : names) {
        if (name.compare(0, prefix.size(), prefix) != 0)
            continue;
        if (process_gone(temp_owner(name.c_str() + prefix.size())) &&
            unlink((dir == "/" ? "/" + name : dir + "/" + name).c_str()) == 0)
            ++removed;
    }
    return removed;
}
