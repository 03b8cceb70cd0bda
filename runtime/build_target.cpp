#include "runtime/build_target.h"

// A translated build includes the values of the ROM its code was generated
// from (the translator writes them into the build tree); a build without
// translated code has no program name, and its ROM checks are skipped.
#if __has_include("translated/build_target.inc")
#include "translated/build_target.inc"
#else
#define CYC_BUILD_TARGET_INIT nullptr, 0, 0, 0, "Vorthune"
#endif
#ifndef CYC_BUILD_TARGET_SHA256
#define CYC_BUILD_TARGET_SHA256 nullptr
#endif

const CycBuildTarget cyc_build_target = {CYC_BUILD_TARGET_INIT, CYC_BUILD_TARGET_SHA256};
