// The session log's start lines about the machine it runs on: the process and its crash
// handling, the processor, the executable, the kernel and the memory.
#include "platform/files.h"
#include "runtime/diag_session.h"
#include "runtime/diag_state.h"

#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <string>
#include <sys/utsname.h>
#include <unistd.h>

namespace {

// Collects facts from /proc, sysconf, uname and the dynamic loader and writes them through
// cyc_diag_log. It runs after the crash handling is installed, because its first line reports how
// that went. A source that cannot be read drops its line or shows a fallback value; nothing here
// stops the session.
constexpr size_t k_max_cpu_name = 511;

// The value of the first "key : value" line of a /proc text file, or empty.
std::string proc_value(const char *file, const char *key)
{
    FILE *f = std::fopen(file, "r");
    if (!f)
        return {};
    std::string value;
    char line[1024];
    size_t key_len = std::strlen(key);
    while (std::fgets(line, sizeof line, f)) {
        if (std::strncmp(line, key, key_len) != 0)
            continue;
        const char *p = line + key_len;
        while (*p == ' ' || *p == '\t')
            p++;
        // The colon test rejects longer keys that share the prefix: looking for "model" in a
        // "model name : X" line stops at the "n" and moves on to the next line.
        if (*p != ':')
            continue;
        p++;
        while (*p == ' ' || *p == '\t')
            p++;
        value = p;
        while (!value.empty() && (value.back() == '\n' || value.back() == ' '))
            value.pop_back();
        break;
    }
    std::fclose(f);
    return value;
}

// Gives 0 on processors other than x86, where the question does not arise.
int cpu_has_sse2()
{
#if defined(__x86_64__) || defined(__i386__)
    return __builtin_cpu_supports("sse2") ? 1 : 0;
#else
    return 0;
#endif
}

}  // namespace

void cyc_diag_log_start_facts()
{
    cyc_diag_log("Linux pid=%lu minidump_handler=%s backtrace=%s processors=%ld", (unsigned long)getpid(),
                 cyc_diag.handlers_installed ? "ready" : "unavailable",
                 cyc_diag.backtrace_ready ? "ready" : "unavailable", sysconf(_SC_NPROCESSORS_ONLN));

    std::string cpu = proc_value("/proc/cpuinfo", "model name");
    if (!cpu.empty() && cpu.size() <= k_max_cpu_name)
        cyc_diag_log("CPU=%s SSE2=%d", cpu.c_str(), cpu_has_sse2());

    char exe[4096];
    const char *name = "unknown";
    if (plat_exe_path(exe, sizeof exe)) {
        const char *slash = std::strrchr(exe, '/');
        name = slash ? slash + 1 : exe;
    }
    // Looking up this function's own address finds the module that contains it. If the lookup
    // fails, the base is logged as a null pointer.
    Dl_info info;
    void *base = nullptr;
    if (dladdr(reinterpret_cast<void *>(&cyc_diag_log_start_facts), &info) && info.dli_fbase)
        base = info.dli_fbase;
    cyc_diag_log("executable=%s module_base=%p", name, base);

    struct utsname un;
    if (uname(&un) == 0)
        cyc_diag_log("Linux kernel=%s version=%s machine=%s", un.release, un.version, un.machine);

    std::string total = proc_value("/proc/meminfo", "MemTotal");
    std::string avail = proc_value("/proc/meminfo", "MemAvailable");
    // /proc/meminfo counts in kB and strtoull stops at the unit, so "16384000 kB" becomes 16000
    // MiB. A missing MemAvailable is an empty string and logs as 0.
    if (!total.empty())
        cyc_diag_log("memory total_mib=%llu available_mib=%llu", std::strtoull(total.c_str(), nullptr, 10) / 1024,
                     std::strtoull(avail.c_str(), nullptr, 10) / 1024);
}
