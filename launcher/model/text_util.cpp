// Small text helpers of the launcher model.
#include "launcher/model/text_util.h"

#include <cstring>

namespace {
inline char fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
} // namespace

bool qui_text_ieq(const char *a, const char *b)
{
    // A null on either side is unequal, even to another null.
    if (!a || !b)
        return false;
    for (; *a && *b; ++a, ++b)
        if (fold(*a) != fold(*b))
            return false;
    // The loop ends at the first terminator, so the texts match only if both ended: "ab" against
    // "abc" compares 0 with 'c'.
    return *a == *b;
}

bool qui_text_istarts(const char *a, const char *prefix)
{
    if (!a || !prefix)
        return false;
    // The end of `a` is tested first, so a text shorter than the prefix fails without being read
    // past its terminator.
    for (; *prefix; ++a, ++prefix)
        if (!*a || fold(*a) != fold(*prefix))
            return false;
    return true;
}

void qui_copy_text(char *dst, size_t size, const char *src)
{
    if (!dst || size == 0)
        return;
    if (!src) {
        dst[0] = '\0';
        return;
    }
    size_t n = strlen(src);
    if (n > size - 1)
        n = size - 1;
    memmove(dst, src, n);
    dst[n] = '\0';
}
