// vorthune: the program entry.
#include "runtime/runtime.h"

int main(int argc, char **argv)
{
    return cyc_program_main(argc, argv);
}
