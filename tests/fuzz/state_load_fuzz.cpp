// libFuzzer entry for the save-state loader (built with -DVORTHUNE_FUZZ=ON under clang).
#include "state_load_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    state_fuzz::load_one(data, size);
    return 0;
}
