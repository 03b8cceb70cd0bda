// Put before the program with LD_PRELOAD: at the program's first load of its window
// module (by the module's name, or by a /proc/self/fd name) it renames
// VORTHUNE_SWAP_FROM over VORTHUNE_SWAP_TARGET first, the worst moment for the swap:
// every check has passed and the loader has not yet opened anything. The name the
// loader was handed goes to VORTHUNE_SWAP_LOG.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>

namespace {

bool swapped;

bool the_module(const char *name, const char *target)
{
    return name && target && (std::strcmp(name, target) == 0 || std::strncmp(name, "/proc/self/fd/", 14) == 0);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void *dlopen(const char *name, int flags)
{
    using Open = void *(*)(const char *, int);
    static Open real = reinterpret_cast<Open>(dlsym(RTLD_NEXT, "dlopen"));
    const char *target = std::getenv("VORTHUNE_SWAP_TARGET");
    const char *from = std::getenv("VORTHUNE_SWAP_FROM");
    if (!swapped && from && the_module(name, target)) {
        swapped = true;
        if (const char *log = std::getenv("VORTHUNE_SWAP_LOG"))
            if (FILE *f = std::fopen(log, "w")) {
                std::fprintf(f, "%s\n%s\n", name, std::rename(from, target) == 0 ? "swapped" : "not swapped");
                std::fclose(f);
            }
    }
    return real ? real(name, flags) : nullptr;
}
