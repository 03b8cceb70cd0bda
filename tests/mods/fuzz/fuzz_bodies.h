// What the fuzz targets check on one input; the regression test runs the kept corpora
// through the same functions.
#pragma once

#include "mods/mods.h"

#include <cstddef>
#include <cstdint>

// The manifest reader refuses with a message or succeeds; the value parsers never
// misbehave; quoting is reversed exactly.
inline bool fuzz_manifest_one(const uint8_t *data, size_t size)
{
    std::string_view text(reinterpret_cast<const char *>(data), size);
    ModPackage package;
    std::string error;
    if (!read_manifest_text(text, package, &error) && error.empty())
        return false;
    std::string s;
    std::vector<std::string> list;
    int64_t n = 0;
    parse_toml_string(text, &s);
    parse_toml_string_array(text, &list);
    parse_toml_integer(text, &n);
    std::string back;
    return parse_toml_string(toml_quote(text), &back) && back == text;
}
