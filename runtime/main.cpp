// vorthune: the program entry. The command-line runner takes over this file.
#include <cstdio>

static const char k_usage[] =
    "usage: vorthune ROM [options]\n"
    "  runs the NES cartridge image ROM\n";

int main(int argc, char **argv)
{
    (void)argv;
    std::fputs(k_usage, argc > 1 ? stdout : stderr);
    return argc > 1 ? 0 : 2;
}
