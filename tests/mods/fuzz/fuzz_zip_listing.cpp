// libFuzzer target: the ZIP central directory listing on arbitrary bytes.
#include "fuzz_bodies.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (!fuzz_zip_listing_one(data, size))
        __builtin_trap();
    return 0;
}
