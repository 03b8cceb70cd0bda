/*
 * Turns the text after a key into a typed value, and text back into a quoted string, for the
 * line-based TOML subset used here. The parsers trim their input, report a malformed value by
 * returning false and share no state, so they can be called in any order. The array parser cuts
 * its text at commas and hands each piece to the string parser. The quoting function writes the
 * same five escapes that the string parser reads, so quoted text parses back unchanged.
 */
#include "mods/mods.h"
#include "mods/toml_lines.h"

#include <charconv>

std::string toml_line_content(std::string_view line)
{
    bool in_string = false;
    bool escape_pending = false;
    size_t end = line.size();
    for (size_t i = 0; i < line.size(); ++i) {
        char c = line[i];
        // In "a\\" the second backslash is consumed here, so it does not escape the closing quote
        // after it.
        if (escape_pending) {
            escape_pending = false;
        } else if (in_string && c == '\\') {
            escape_pending = true;
        } else if (c == '"') {
            in_string = !in_string;
        } else if (c == '#' && !in_string) {
            // The line name = "a#b" # note is cut at the second '#', because the first lies inside
            // the string.
            end = i;
            break;
        }
    }
    return trim_text(line.substr(0, end));
}

bool parse_toml_bool(std::string_view text, bool *out)
{
    std::string value = trim_text(text);
    if (value == "true") {
        *out = true;
        return true;
    }
    if (value == "false") {
        *out = false;
        return true;
    }
    return false;
}

bool parse_toml_integer(std::string_view text, int64_t *out)
{
    std::string value = trim_text(text);
    size_t digits = 0;
    bool negative = false;
    if (!value.empty() && (value[0] == '+' || value[0] == '-')) {
        negative = value[0] == '-';
        digits = 1;
    }
    // Refuses empty text and a lone sign.
    if (digits == value.size())
        return false;
    // Checking the digits first also refuses "+-5", which would otherwise lose its '+' and be read
    // as -5.
    for (size_t i = digits; i < value.size(); ++i) {
        if (value[i] < '0' || value[i] > '9')
            return false;
    }
    // from_chars reads the sign itself only for '-'; a '+' is dropped beforehand.
    std::string number = negative ? value : value.substr(digits);
    int64_t result = 0;
    auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), result);
    // Values outside int64_t fail here: 9223372036854775808 is refused, while -9223372036854775808
    // fits because the minus is part of the parsed text.
    if (ec != std::errc() || end != number.data() + number.size())
        return false;
    *out = result;
    return true;
}

bool parse_toml_string(std::string_view text, std::string *out)
{
    std::string value = trim_text(text);
    out->clear();
    // The size test stops a single quote character from serving as both the opening and the
    // closing quote.
    if (value.size() < 2 || value.front() != '"' || value.back() != '"')
        return false;
    size_t last = value.size() - 1;  // the closing quote
    for (size_t i = 1; i < last; ++i) {
        char c = value[i];
        if (c != '\\') {
            // An unescaped quote between the ends is an ordinary character.
            out->push_back(c);
            continue;
        }
        if (i + 1 >= last)
            return false;  // a backslash just before the closing quote
        char next = value[++i];
        switch (next) {
        case '"': out->push_back('"'); break;
        case '\\': out->push_back('\\'); break;
        case 'n': out->push_back('\n'); break;
        case 'r': out->push_back('\r'); break;
        case 't': out->push_back('\t'); break;
        default: return false;
        }
    }
    return true;
}

bool parse_toml_string_array(std::string_view text, std::vector<std::string> *out)
{
    std::string value = trim_text(text);
    out->clear();
    if (value.size() < 2 || value.front() != '[' || value.back() != ']')
        return false;
    // A view into the local value, which must stay alive and unchanged while elements are cut from
    // it.
    std::string_view inner = std::string_view(value).substr(1, value.size() - 2);
    bool in_string = false;
    bool escape_pending = false;
    size_t start = 0;
    auto take = [&](size_t end) {
        std::string element;
        if (!parse_toml_string(inner.substr(start, end - start), &element))
            return false;
        out->push_back(std::move(element));
        return true;
    };
    for (size_t i = 0; i < inner.size(); ++i) {
        char c = inner[i];
        if (escape_pending) {
            escape_pending = false;
        } else if (in_string && c == '\\') {
            escape_pending = true;
        } else if (c == '"') {
            in_string = !in_string;
        } else if (c == ',' && !in_string) {
            if (!take(i))
                return false;
            start = i + 1;
        }
    }
    if (in_string || escape_pending)
        return false;
    // The last element has no comma after it. Empty text is not a quoted string, so both [] and
    // ["a",] are refused here.
    if (!take(inner.size()))
        return false;
    return !out->empty();
}

// Line feeds are escaped, so the result stays on one physical line for for_each_toml_line.
std::string toml_quote(std::string_view text)
{
    std::string quoted;
    quoted.reserve(text.size() + 2);
    quoted.push_back('"');
    for (char c : text) {
        switch (c) {
        case '\\': quoted += "\\\\"; break;
        case '"': quoted += "\\\""; break;
        case '\n': quoted += "\\n"; break;
        case '\r': quoted += "\\r"; break;
        case '\t': quoted += "\\t"; break;
        default: quoted.push_back(c); break;
        }
    }
    quoted.push_back('"');
    return quoted;
}
