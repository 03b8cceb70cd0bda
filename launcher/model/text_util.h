// Small text helpers of the launcher model: bounded copies and ASCII case folding.
#pragma once

#include <stddef.h>
#include <stdint.h>

// Whole-string comparison with A..Z folded to a..z; false when either is null.
bool qui_text_ieq(const char *a, const char *b);

// `a` begins with `prefix`, A..Z folded; false when either is null.
bool qui_text_istarts(const char *a, const char *prefix);

// Copies at most size - 1 bytes of `src` (null = empty) and terminates; nothing for size 0.
void qui_copy_text(char *dst, size_t size, const char *src);

// Copies into a fixed array, cut to fit.
template <size_t N> inline void qui_copy_into(char (&dst)[N], const char *src) { qui_copy_text(dst, N, src); }

// Clamps v to lo..hi.
inline int qui_clamp_int(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }
