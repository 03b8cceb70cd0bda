// The line-preserving INI editor shared by the binding files: one key changes, every
// comment, blank line, order and unknown line of the file stays as the user left it.
#include "launcher/input/input.h"

#include "platform/files.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

char *qui_file_read_all(const char *path, size_t *out_count)
{
    return qui_file_read_text(path, out_count, nullptr, nullptr, 0);
}

char *qui_file_read_text(const char *path, size_t *out_count, PlatReadResult *result, char *why, size_t why_size)
{
    if (out_count)
        *out_count = 0;
    if (result)
        *result = PLAT_READ_MISSING;
    if (!path || !*path)
        return nullptr;
    std::vector<uint8_t> bytes;
    PlatReadResult r = plat_read_regular_file(path, QUI_TEXT_FILE_MAX, bytes, why, why_size);
    if (result)
        *result = r;
    if (r != PLAT_READ_OK)
        return nullptr;
    char *copy = static_cast<char *>(std::malloc(bytes.size() + 1));
    if (!copy)
        return nullptr;
    if (!bytes.empty())
        std::memcpy(copy, bytes.data(), bytes.size());
    copy[bytes.size()] = '\0';
    if (out_count)
        *out_count = bytes.size();
    return copy;
}

char *qui_text_trim(char *text)
{
    if (!text)
        return text;
    while (*text == ' ' || *text == '\t')
        ++text;
    size_t n = std::strlen(text);
    while (n > 0 && (text[n - 1] == '\t' || text[n - 1] == '\n' || text[n - 1] == '\r' || text[n - 1] == ' '))
        text[--n] = '\0';
    return text;
}

namespace {

bool ascii_equal_nocase(const char *a, const char *b, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]);
        unsigned char y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z')
            x = static_cast<unsigned char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<unsigned char>(y - 'A' + 'a');
        if (x != y || x == '\0')
            return false;
    }
    return true;
}

size_t skip_blanks(const std::string &s, size_t i)
{
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t'))
        ++i;
    return i;
}

bool is_header(const std::string &line)
{
    size_t i = skip_blanks(line, 0);
    return i < line.size() && line[i] == '[';
}

// The header's name: the text after '[' up to ']' or the end of the line.
std::string header_name(const std::string &line)
{
    size_t i = skip_blanks(line, 0) + 1;
    size_t end = line.find(']', i);
    if (end == std::string::npos)
        end = line.size();
    return line.substr(i, end - i);
}

// The key at `i` followed by optional blanks and '='.
bool key_at(const std::string &line, size_t i, const char *key, size_t key_len)
{
    if (line.size() - i < key_len || !ascii_equal_nocase(line.c_str() + i, key, key_len))
        return false;
    i = skip_blanks(line, i + key_len);
    return i < line.size() && line[i] == '=';
}

bool has_line_break(const char *text)
{
    return text && (std::strchr(text, '\n') || std::strchr(text, '\r'));
}

} // namespace

void qui_ini_set(const char *path, const char *section, const char *key, const char *value)
{
    if (!path || !*path || !section || !key || !*key)
        return;
    // A line break inside the value (or the names) would smuggle extra lines, even
    // whole sections, into a file other programs read: such a change is refused.
    if (has_line_break(section) || has_line_break(key) || has_line_break(value))
        return;

    std::vector<std::string> lines;
    size_t size = 0;
    PlatReadResult read;
    char why[256];
    char *bytes = qui_file_read_text(path, &size, &read, why, sizeof why);
    // A file that is there but cannot be read is the user's: one key is never written
    // over everything else it holds.
    if (!bytes && read != PLAT_READ_MISSING) {
        std::fprintf(stderr, "[launcher] %s = %s not saved: cannot read %s: %s\n", key, value ? value : "", path,
                     why);
        return;
    }
    if (bytes) {
        size_t start = 0;
        while (start < size) {
            const char *lf = static_cast<const char *>(std::memchr(bytes + start, '\n', size - start));
            size_t end = lf ? size_t(lf - bytes) : size;
            size_t len = end - start;
            if (len > 0 && bytes[start + len - 1] == '\r')
                --len;
            if (lf || end > start)
                lines.emplace_back(bytes + start, len);
            start = end + 1;
        }
        std::free(bytes);
    }

    char text[768];
    std::snprintf(text, sizeof text, "%s = %s", key, value ? value : "");
    const size_t section_len = std::strlen(section);
    const size_t key_len = std::strlen(key);

    size_t begin = lines.size(), end = lines.size();
    bool found = false;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (!is_header(lines[i]))
            continue;
        std::string name = header_name(lines[i]);
        if (name.size() == section_len && ascii_equal_nocase(name.c_str(), section, section_len)) {
            found = true;
            begin = i + 1;
            end = lines.size();
            for (size_t j = begin; j < lines.size(); ++j)
                if (is_header(lines[j])) {
                    end = j;
                    break;
                }
            break;
        }
    }

    if (!found) {
        if (!lines.empty() && !lines.back().empty())
            lines.emplace_back();
        std::string header(1, '[');
        header.append(section);
        header.push_back(']');
        lines.push_back(header);
        lines.emplace_back(text);
    } else {
        bool done = false;
        for (size_t i = begin; i < end && !done; ++i) {
            size_t at = skip_blanks(lines[i], 0);
            if (at < lines[i].size() && lines[i][at] == '#')
                continue;
            if (key_at(lines[i], at, key, key_len)) {
                lines[i] = text;
                done = true;
            }
        }
        // A commented-out entry of the key becomes the active one, in its place.
        for (size_t i = begin; i < end && !done; ++i) {
            size_t at = skip_blanks(lines[i], 0);
            if (at >= lines[i].size() || lines[i][at] != '#')
                continue;
            at = skip_blanks(lines[i], at + 1);
            if (key_at(lines[i], at, key, key_len)) {
                lines[i] = text;
                done = true;
            }
        }
        if (!done) {
            // Blank lines that separate this section from the next stay after it.
            size_t at = end;
            while (at > begin && skip_blanks(lines[at - 1], 0) == lines[at - 1].size())
                --at;
            lines.insert(lines.begin() + long(at), std::string(text));
        }
    }

    std::string out;
    for (const std::string &line : lines) {
        out += line;
        out += '\n';
    }
    // Through a temporary file and one rename: a crash mid-write never leaves the user's
    // settings half written.
    char err[512];
    if (!plat_file_rewrite(path, QUI_TEXT_FILE_MAX, out.data(), out.size(), err, sizeof err))
        std::fprintf(stderr, "[launcher] %s = %s not saved: %s\n", key, value ? value : "", err);
}
