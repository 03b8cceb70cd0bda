// The description of a translation target: one small text file naming the
// image, the program name and title the runtime reports, and the miss logs
// or code maps that say where the code is.
#include <cstdio>

#include "tools/translator.h"

namespace {

std::string trim(const std::string& s)
{
    const size_t a = s.find_first_not_of(" \t");
    if (a == std::string::npos)
        return "";
    const size_t b = s.find_last_not_of(" \t");
    return s.substr(a, b - a + 1);
}

std::string folder_of(const std::string& path)
{
    // A bare file name gives ".". A file in the root folder gives an empty string, from which
    // resolve still builds "/name".
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

std::string resolve(const std::string& folder, const std::string& path)
{
    return !path.empty() && path[0] == '/' ? path : folder + "/" + path;
}

} // namespace

// Reads the description line by line and stops at the first bad line, with err naming the path and
// line number. Checks that need the whole file come after the loop. If the file cannot be opened,
// out is left as it was; on a later failure it holds the entries read so far, so use it only when
// the result is true.
bool xl_target_read(const std::string& path, XlTarget* out, std::string* err)
{
    FILE* f = std::fopen(path.c_str(), "r");
    if (!f) {
        *err = "cannot read the target description " + path;
        return false;
    }
    *out = XlTarget{};
    out->path = path;
    const std::string folder = folder_of(path);
    std::string line;
    int number = 0;
    bool ok = true;
    // c keeps the character that ended the line, so a last line without a newline is still handled
    // before EOF ends the loop.
    for (int c = 0; ok && c != EOF;) {
        line.clear();
        while ((c = std::fgetc(f)) != EOF && c != '\n')
            if (c != '\r')
                line += char(c);
        number++;
        // A '#' starts a comment wherever it stands, so a value cannot contain one.
        const std::string text = trim(line.substr(0, line.find('#')));
        if (text.empty())
            continue;
        const size_t eq = text.find('=');
        // Only the first '=' splits the line: "title = A = B" gives the value "A = B".
        const std::string key = eq == std::string::npos ? text : trim(text.substr(0, eq));
        const std::string value = eq == std::string::npos ? "" : trim(text.substr(eq + 1));
        const std::string where = path + ":" + std::to_string(number);
        if (eq == std::string::npos || value.empty()) {
            *err = where + ": expected \"key = value\"";
            ok = false;
        } else if (key == "rom") {
            out->rom = resolve(folder, value);
        } else if (key == "program") {
            out->program = value;
        } else if (key == "title") {
            out->title = value;
        } else if (key == "miss-log") {
            out->miss_logs.push_back(resolve(folder, value));
        } else if (key == "code-map") {
            out->code_maps.push_back(resolve(folder, value));
        } else if (key == "map" && (value == "game" || value == "logs")) {
            // A value other than these two falls to the next branch, which reports it.
            out->game_map = value == "game";
        } else if (key == "map") {
            *err = where + ": map is \"game\" (the game's own code map) or \"logs\" (miss logs and code maps)";
            ok = false;
        } else {
            *err = where + ": unknown key \"" + key + "\" (rom, program, title, miss-log, code-map, map)";
            ok = false;
        }
    }
    std::fclose(f);
    if (!ok)
        return false;
    if (out->program.empty()) {
        *err = path + ": names no program";
        return false;
    }
    if (out->title.empty())
        out->title = out->program;
    // Without the game's own map, the miss logs and code maps are the only sources of code, so one
    // is required.
    if (!out->game_map && out->miss_logs.empty() && out->code_maps.empty()) {
        *err = path + ": names no miss log and no code map";
        return false;
    }
    return true;
}
