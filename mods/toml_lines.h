// The line syntax shared by manifest.toml and state.toml.
#pragma once

#include <string>
#include <string_view>

// Cuts the line at the first '#' outside a double-quoted string (inside a string a
// backslash protects the next character) and trims what is left.
std::string toml_line_content(std::string_view line);

// Calls `fn(line_number, raw_line)` for every physical line (split at line feeds,
// numbered from 1); stops early and returns false when `fn` returns false.
template <typename Fn>
bool for_each_toml_line(std::string_view text, Fn &&fn)
{
    size_t start = 0;
    size_t number = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        ++number;
        if (!fn(number, text.substr(start, end - start)))
            return false;
        start = end + 1;
    }
    return true;
}
