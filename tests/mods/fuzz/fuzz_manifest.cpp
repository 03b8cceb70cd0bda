// libFuzzer target: the manifest reader and the value parsers on arbitrary text.
#include "fuzz_bodies.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (!fuzz_manifest_one(data, size))
        __builtin_trap();
    return 0;
}
