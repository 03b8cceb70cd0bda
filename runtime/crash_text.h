// A text line built in a caller's buffer without the heap, the stdio buffers or locale:
// what a signal handler may use.
#pragma once
#include <cstddef>
#include <cstdint>

struct CycCrashText {
    char *buf;
    size_t cap;  // including the terminator
    size_t len;
};

inline void cyc_crash_text_init(CycCrashText *t, char *buf, size_t cap)
{
    t->buf = buf;
    t->cap = cap;
    t->len = 0;
    if (cap)
        buf[0] = '\0';
}

inline void cyc_crash_text_str(CycCrashText *t, const char *s)
{
    while (s && *s && t->len + 1 < t->cap)
        t->buf[t->len++] = *s++;
    if (t->cap)
        t->buf[t->len] = '\0';
}

inline void cyc_crash_text_dec(CycCrashText *t, uint64_t v)
{
    char digits[24];
    int n = 0;
    do {
        digits[n++] = char('0' + v % 10);
        v /= 10;
    } while (v);
    char out[24];
    for (int i = 0; i < n; i++)
        out[i] = digits[n - 1 - i];
    out[n] = '\0';
    cyc_crash_text_str(t, out);
}

inline void cyc_crash_text_sdec(CycCrashText *t, int64_t v)
{
    if (v < 0) {
        cyc_crash_text_str(t, "-");
        cyc_crash_text_dec(t, uint64_t(0) - uint64_t(v));
    } else {
        cyc_crash_text_dec(t, uint64_t(v));
    }
}

// Upper-case hexadecimal with at least `width` digits, no prefix.
inline void cyc_crash_text_hex(CycCrashText *t, uint64_t v, int width)
{
    static const char k_digits[] = "0123456789ABCDEF";
    char out[20];
    int n = 0;
    do {
        out[n++] = k_digits[v & 15];
        v >>= 4;
    } while (v || n < width);
    char rev[20];
    for (int i = 0; i < n; i++)
        rev[i] = out[n - 1 - i];
    rev[n] = '\0';
    cyc_crash_text_str(t, rev);
}

// An address as 0x followed by 16 digits.
inline void cyc_crash_text_ptr(CycCrashText *t, uint64_t v)
{
    cyc_crash_text_str(t, "0x");
    cyc_crash_text_hex(t, v, 16);
}
