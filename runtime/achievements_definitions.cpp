// Definitions the rules runtime cannot parse safely, refused before they reach it.
// The library's value parser copies each term of a value expression into a small
// fixed buffer without a bound (librcheevos 10.6 overruns it from a 71-character
// term on), so a companion's long term would smash the game's stack. Values sit
// behind "VAL:" and "PRO:" in a leaderboard and inside every macro's parentheses
// in a rich-presence script; triggers are parsed elsewhere and need no check.
#include "runtime/achievements_internal.h"

#include <cstring>
#include <strings.h>

namespace {

// Terms end at '_' (the next term) and '$' (the next alternative); nothing else
// is taken as an end, so a text the library might read as one term is counted whole.
bool value_terms_fit(const char *begin, const char *end)
{
    size_t run = 0;
    for (const char *p = begin; p < end; ++p) {
        if (*p == '_' || *p == '$')
            run = 0;
        else if (++run > k_ach_value_term_max)
            return false;
    }
    return true;
}

}  // namespace

bool ql_ach_leaderboard_safe(const char *definition)
{
    if (!definition)
        return false;
    // The library finds its parts by their prefixes in any letter case; a value
    // runs to the next "::" or the end.
    for (const char *p = definition; *p; ++p) {
        if (strncasecmp(p, "VAL:", 4) != 0 && strncasecmp(p, "PRO:", 4) != 0)
            continue;
        const char *start = p + 4;
        const char *end = std::strstr(start, "::");
        if (!end)
            end = start + std::strlen(start);
        if (!value_terms_fit(start, end))
            return false;
    }
    return true;
}

bool ql_ach_presence_safe(const char *script)
{
    if (!script)
        return false;
    // "@Name(" opens a macro whose argument is a value, up to ")" or the line's end.
    // Every '@' counts, defined macro or not, escaped or not.
    for (const char *p = script; *p; ++p) {
        if (*p != '@')
            continue;
        const char *q = p + 1;
        while (*q && *q != '(' && *q != ')' && *q != '\n')
            ++q;
        if (*q != '(')
            continue;
        const char *start = q + 1, *end = start;
        while (*end && *end != ')' && *end != '\n')
            ++end;
        if (!value_terms_fit(start, end))
            return false;
    }
    return true;
}
