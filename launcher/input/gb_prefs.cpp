// The Game Boy runtime's runtime_prefs.ini: one player's eight buttons with two keys
// each. The file carries the runtime's other preferences too, so only the sixteen key
// lines are rewritten; a key sits on one button slot only.
#include "launcher/input/binding_files.h"
#include "launcher/model/model.h"
#include "platform/files.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// Keeps the bindings in one table, which the getters and setters fill on first use. Loading puts
// the defaults down, lays the file's lines over them and then removes double keys. Setting a key
// takes it away from its old place, stores it and saves at once. The path comes with each call,
// but there is a single table: once it is loaded, the path passed to a getter no longer matters,
// and a setter writes to the path it is given. Code 0 means no key.
QuiGbKeys qui_gb_keys;

namespace {

const char *const kInputs[8] = {"up", "down", "left", "right", "a", "b", "start", "select"};
// Rows follow kInputs. No code other than 0 occurs twice here, and beats relies on that: two
// places that hold the same key cannot both be at their default.
const int kDefaults[8][2] = {{82, 26}, {81, 22}, {80, 4}, {79, 7}, {29, 13}, {27, 14}, {40, 0}, {42, 229}};

void set_defaults()
{
    for (int i = 0; i < 8; ++i)
        for (int s = 0; s < 2; ++s)
            qui_gb_keys.keys[i][s] = kDefaults[i][s];
}

// Builds the name used for both reading and writing, with the slot counted from 0, such as
// keyboard.up.0.
void line_key(int input, int slot, char *out, size_t size)
{
    std::snprintf(out, size, "keyboard.%s.%d", kInputs[input], slot);
}

// Changes just the places the file names, so set_defaults has to run first. A file that cannot be
// opened leaves the table as it is.
void read_file(const char *path)
{
    FILE *f = plat_open_regular_file(path, QUI_TEXT_FILE_MAX, nullptr, nullptr, 0);
    if (!f)
        return;
    char buf[256];
    while (std::fgets(buf, sizeof buf, f)) {
        char *line = buf;
        while (*line == ' ' || *line == '\t')
            ++line;
        if (*line == '#' || *line == ';')
            continue;
        char *eq = std::strchr(line, '=');
        if (!eq)
            continue;
        *eq = '\0';
        // Blanks around the equals sign and the line ending are cut, so "keyboard.a.1 = key:14"
        // matches exactly and sets row 4, slot 1 to 14.
        size_t n = std::strlen(line);
        while (n > 0 && std::isspace(static_cast<unsigned char>(line[n - 1])))
            line[--n] = '\0';
        char *value = eq + 1;
        while (*value == ' ' || *value == '\t')
            ++value;
        n = std::strlen(value);
        while (n > 0 && std::isspace(static_cast<unsigned char>(value[n - 1])))
            value[--n] = '\0';
        for (int i = 0; i < 8; ++i)
            for (int s = 0; s < 2; ++s) {
                char key[32];
                line_key(i, s, key, sizeof key);
                if (std::strcmp(line, key) != 0)
                    continue;
                // A value that is neither a key nor "none" is passed over and the place keeps what
                // it had.
                if (std::strncmp(value, "key:", 4) == 0)
                    qui_gb_keys.keys[i][s] = std::atoi(value + 4);
                else if (std::strcmp(value, "none") == 0)
                    qui_gb_keys.keys[i][s] = 0;
            }
    }
    std::fclose(f);
}

// Which of two places holding the same key keeps it: a moved key beats a default
// one, then slot 0 beats slot 1, then the lower input.
bool beats(int ia, int sa, int ib, int sb)
{
    // With key 29 at its default place, a in slot 0, and also put on start in slot 1 by the file,
    // start has moved and keeps it; a loses it although its slot is lower.
    const bool moved_a = qui_gb_keys.keys[ia][sa] != kDefaults[ia][sa];
    const bool moved_b = qui_gb_keys.keys[ib][sb] != kDefaults[ib][sb];
    if (moved_a != moved_b)
        return moved_a;
    if (sa != sb)
        return sa < sb;
    return ia < ib;
}

// Needed after reading, because a file may give a button a key that is still another button's
// default. For each key it looks for the strongest holder among all sixteen places, starting from
// the current one, and zeroes the rest.
void dedupe()
{
    for (int i = 0; i < 8; ++i)
        for (int s = 0; s < 2; ++s) {
            const int code = qui_gb_keys.keys[i][s];
            if (code == 0)
                continue;
            int wi = i, ws = s;
            for (int j = 0; j < 8; ++j)
                for (int t = 0; t < 2; ++t)
                    if (qui_gb_keys.keys[j][t] == code && beats(j, t, wi, ws)) {
                        wi = j;
                        ws = t;
                    }
            for (int j = 0; j < 8; ++j)
                for (int t = 0; t < 2; ++t)
                    if ((j != wi || t != ws) && qui_gb_keys.keys[j][t] == code)
                        qui_gb_keys.keys[j][t] = 0;
        }
}

// Demands an equals sign after the name, so a longer name that merely begins the same way does not
// match. A commented-out line fails too, as its first character is the comment mark.
bool line_has_key(const std::string &line, const char *key)
{
    size_t i = 0;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
        ++i;
    const size_t n = std::strlen(key);
    if (line.compare(i, n, key) != 0)
        return false;
    i += n;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
        ++i;
    return i < line.size() && line[i] == '=';
}

// Reads the file again right before saving, so lines this code does not own are written back from
// their present state on disk. If there is no file, the list starts empty and the sixteen lines
// make a new one.
void write_file(const char *path)
{
    std::vector<std::string> lines;
    if (FILE *f = plat_open_regular_file(path, QUI_TEXT_FILE_MAX, nullptr, nullptr, 0)) {
        std::string text;
        char chunk[4096];
        size_t got;
        while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0)
            text.append(chunk, got);
        std::fclose(f);
        size_t start = 0;
        while (start < text.size()) {
            size_t end = text.find('\n', start);
            if (end == std::string::npos)
                end = text.size();
            std::string line = text.substr(start, end - start);
            // Windows line endings are dropped here, and the output ends every line with a plain
            // newline.
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            lines.push_back(line);
            start = end + 1;
        }
    }
    for (int i = 0; i < 8; ++i)
        for (int s = 0; s < 2; ++s) {
            char key[32], line[64];
            line_key(i, s, key, sizeof key);
            // An empty place is written as "none" and not left out, since a missing line would
            // bring the default back at the next load.
            if (qui_gb_keys.keys[i][s])
                std::snprintf(line, sizeof line, "%s=key:%d", key, qui_gb_keys.keys[i][s]);
            else
                std::snprintf(line, sizeof line, "%s=none", key);
            bool replaced = false;
            for (std::string &l : lines)
                if (line_has_key(l, key)) {
                    l = line;
                    replaced = true;
                    break;
                }
            if (!replaced)
                lines.push_back(line);
        }
    std::string out;
    for (const std::string &l : lines)
        out += l + "\n";
    qui_bind_write_text(path, out);
}

void ensure_loaded(const char *path)
{
    if (!qui_gb_keys.loaded)
        qui_gb_prefs_load(path);
}

} // namespace

const char *qui_gb_input_name(int input)
{
    return input >= 0 && input < 8 ? kInputs[input] : "";
}

int qui_gb_default_key(int input, int slot)
{
    return input >= 0 && input < 8 && slot >= 0 && slot < 2 ? kDefaults[input][slot] : 0;
}

// The order matters: defaults, then the file, then dedupe over the mix of both. Without a path the
// defaults alone count as loaded.
void qui_gb_prefs_load(const char *path)
{
    set_defaults();
    if (path && *path)
        read_file(path);
    dedupe();
    qui_gb_keys.loaded = true;
}

int qui_gb_key(const char *path, int input, int slot)
{
    ensure_loaded(path);
    return input >= 0 && input < 8 && slot >= 0 && slot < 2 ? qui_gb_keys.keys[input][slot] : 0;
}

void qui_gb_set_key(const char *path, int input, int slot, int code)
{
    // Code 0 is allowed and clears the place. Codes from 512 up are refused, which includes the
    // mouse codes of the controller capture.
    if (input < 0 || input > 7 || slot < 0 || slot > 1 || code < 0 || code >= 512)
        return;
    ensure_loaded(path);
    // Frees the key everywhere before it is stored, so the table stays without doubles and needs
    // no dedupe. Giving b slot 1 the key 29 leaves a slot 0 empty. Code 0 skips this, as any
    // number of places may be empty.
    if (code != 0)
        for (int i = 0; i < 8; ++i)
            for (int s = 0; s < 2; ++s)
                if (qui_gb_keys.keys[i][s] == code)
                    qui_gb_keys.keys[i][s] = 0;
    qui_gb_keys.keys[input][slot] = code;
    // Without a path the change lives in memory only.
    if (path && *path)
        write_file(path);
}

void qui_gb_reset(const char *path)
{
    if (!qui_gb_keys.loaded) {
        set_defaults();
        if (path && *path)
            read_file(path);
        qui_gb_keys.loaded = true;
    }
    // Every place goes back to its default, and the save then overwrites all sixteen lines, while
    // the file's other lines survive as in any save.
    set_defaults();
    if (path && *path)
        write_file(path);
}
