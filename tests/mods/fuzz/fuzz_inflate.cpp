// libFuzzer target: the raw-deflate decoder, with zlib as the oracle.
#include "fuzz_bodies.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (!fuzz_inflate_one(data, size))
        __builtin_trap();
    return 0;
}
