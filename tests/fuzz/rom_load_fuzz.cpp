// libFuzzer entry for the ROM loader (built with -DVORTHUNE_FUZZ=ON under clang).
#include "rom_load_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    vorthune_rom_load_one(data, size);
    return 0;
}
