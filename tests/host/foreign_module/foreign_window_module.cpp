// A window module of another build: the entry the program looks for, behind a table
// of another shape. Loading it and calling through the program's table would crash;
// its constructor leaves a mark, so a test sees whether it was ever loaded.
#include <cstdio>
#include <cstdlib>

namespace {

struct OtherTable {
    int (*only)(int);
};

int only(int x)
{
    return x;
}

__attribute__((constructor)) void mark_loaded()
{
    if (const char *path = std::getenv("VORTHUNE_FOREIGN_MODULE_MARK"))
        if (FILE *f = std::fopen(path, "w"))
            std::fclose(f);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) const OtherTable *cyc_window_module(void)
{
    static const OtherTable table = {only};
    return &table;
}
