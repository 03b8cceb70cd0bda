// The Genesis runtime's settings.ini sections [input.p1]..[input.p6]: a key and a
// gamepad source for each of the twelve buttons. Only the edited player's lines
// change; every other line, comment and section of the file stays where it was.
#include "launcher/input/binding_files.h"
#include "launcher/model/model.h"
#include "platform/files.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// Keeps six players' bindings in one table, loaded on first use by whichever getter or setter is
// called first. Loading sets defaults and lays the file's values over them. Each change goes into
// the table and then, if there is a path, through write_player, which reads the file again and
// edits one section in it. Players and buttons are counted from 0 here, while the section names
// count from 1. As the table is loaded once, a different path on a later call does not cause
// another read.
QuiGenesisBindings qui_genesis_bindings;

namespace {

const char *const kButtons[12] = {"Up", "Down", "Left", "Right", "A", "B", "C", "Start", "X", "Y", "Z", "Mode"};
// One row each for the first two players, in the order of kButtons. The other four have no default
// keys.
const int kKeys[2][12] = {
    {82, 81, 80, 79, 29, 27, 6, 40, 4, 22, 7, 42},
    {12, 14, 13, 15, 17, 16, 54, 229, 24, 18, 19, 56},
};
// The same pad buttons serve all six players.
const int kPadButtons[12] = {11, 12, 13, 14, 1, 0, 2, 6, 3, 9, 10, 4};

bool in_range(int player, int button)
{
    return player >= 0 && player < 6 && button >= 0 && button < 12;
}

void set_player_defaults(int p)
{
    for (int b = 0; b < 12; ++b) {
        qui_genesis_bindings.keys[p][b] = qui_genesis_default_key(p, b);
        // Kind 1 is a button, kind 2 an axis and kind 0 no source; the last field is a direction
        // and matters for axes only.
        qui_genesis_bindings.pads[p][b] = {1, kPadButtons[b], 0};
    }
}

// Moves the caller's pointer past the leading blanks and cuts the tail in the buffer itself, so
// the pointer must not be one that has to be freed later.
void strip(char *&s)
{
    while (*s == ' ' || *s == '\t')
        ++s;
    size_t n = std::strlen(s);
    while (n > 0 && (s[n - 1] == '\t' || s[n - 1] == '\r' || s[n - 1] == '\n' || s[n - 1] == ' '))
        s[--n] = '\0';
}

// Overwrites only what the file names, so the defaults have to be in place before it runs.
void read_file(const char *path)
{
    FILE *f = plat_open_regular_file(path, QUI_TEXT_FILE_MAX, nullptr, nullptr, 0);
    if (!f)
        return;
    QuiGenesisBindings &g = qui_genesis_bindings;
    int player = -1;
    char buf[512];
    while (std::fgets(buf, sizeof buf, f)) {
        char *line = buf;
        strip(line);
        if (!*line || *line == '#' || *line == ';')
            continue;
        if (*line == '[') {
            char *close = std::strchr(line, ']');
            // A header without its closing bracket is ignored, and the lines after it still belong
            // to the section before.
            if (!close)
                continue;
            *close = '\0';
            const char *name = line + 1;
            // Any other complete header ends the player's section, so keys with the same name
            // elsewhere in the file are not picked up.
            player = -1;
            // The test for the end of the string after the digit keeps a name such as input.p10
            // from passing as player 1.
            if (std::strncmp(name, "input.p", 7) == 0 && name[7] >= '1' && name[7] <= '6' && name[8] == '\0')
                player = name[7] - '1';
            continue;
        }
        if (player < 0)
            continue;
        char *eq = std::strchr(line, '=');
        if (!eq)
            continue;
        *eq = '\0';
        char *key = line;
        char *value = eq + 1;
        strip(key);
        strip(value);
        const bool is_key = std::strncmp(key, "key.", 4) == 0;
        const bool is_pad = std::strncmp(key, "pad.", 4) == 0;
        if (!is_key && !is_pad)
            continue;
        for (int b = 0; b < 12; ++b) {
            if (std::strcmp(key + 4, kButtons[b]) != 0)
                continue;
            if (is_key) {
                // Text that is not a number gives 0, which is also how an unbound key is stored.
                g.keys[player][b] = std::atoi(value);
            } else {
                QuiGenesisPad &pad = g.pads[player][b];
                // Cleared first, so "none" and any value that is neither a button nor an axis
                // leave the button without a pad source.
                pad = {0, 0, 0};
                if (std::strncmp(value, "button:", 7) == 0) {
                    pad = {1, std::atoi(value + 7), 0};
                } else if (std::strncmp(value, "axis:", 5) == 0) {
                    // The prefix already holds a colon, so this search cannot come back empty.
                    // "axis:3:-" gives kind 2, number 3, direction -1; for "axis:3" the last colon
                    // is the one before the 3, and the direction becomes 1.
                    const char *last = std::strrchr(value, ':');
                    pad = {2, std::atoi(value + 5), last[1] == '-' ? -1 : 1};
                }
            }
        }
    }
    std::fclose(f);
}

void ensure_loaded(const char *path)
{
    if (!qui_genesis_bindings.loaded)
        qui_genesis_settings_load(path);
}

// Writes the form read_file understands, so a binding survives a save and a load: kind 2, number
// 3, direction -1 becomes "axis:3:-".
std::string pad_text(const QuiGenesisPad &pad)
{
    char text[48];
    if (pad.kind == 1)
        std::snprintf(text, sizeof text, "button:%d", pad.number);
    else if (pad.kind == 2)
        std::snprintf(text, sizeof text, "axis:%d:%c", pad.number, pad.direction < 0 ? '-' : '+');
    else
        std::snprintf(text, sizeof text, "none");
    return text;
}

size_t skip_blanks(const std::string &s)
{
    size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t'))
        ++i;
    return i;
}

// The name must be followed by an equals sign, with blanks allowed on either side, so neither a
// longer name nor a commented-out line is taken for the key.
bool line_has_key(const std::string &line, const std::string &key)
{
    size_t i = skip_blanks(line);
    if (line.compare(i, key.size(), key) != 0)
        return false;
    i += key.size();
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
        ++i;
    return i < line.size() && line[i] == '=';
}

// Saves one player by editing the lines of the file as it is on disk now. Other players' changes
// in memory are not written here; each setter saves its own player.
void write_player(const char *path, int p)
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
            while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
                line.pop_back();
            lines.push_back(line);
            start = end + 1;
        }
    }
    // Two parallel lists: the name to look for and the full line to put there, first the twelve
    // keys and then the twelve pad sources.
    std::vector<std::string> keys, news;
    for (int b = 0; b < 12; ++b) {
        keys.push_back(std::string("key.") + kButtons[b]);
        news.push_back(keys.back() + " = " + std::to_string(qui_genesis_bindings.keys[p][b]));
    }
    for (int b = 0; b < 12; ++b) {
        keys.push_back(std::string("pad.") + kButtons[b]);
        news.push_back(keys.back() + " = " + pad_text(qui_genesis_bindings.pads[p][b]));
    }
    const std::string header = "[input.p" + std::to_string(p + 1) + "]";
    // The line count stands for "not found", as no real line has that index.
    size_t head = lines.size();
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i].compare(skip_blanks(lines[i]), header.size(), header) == 0) {
            head = i;
            break;
        }
    // A missing section is added at the end with all 24 lines, set off by a blank line unless the
    // file is empty or already ends in one.
    if (head == lines.size()) {
        if (!lines.empty() && !lines.back().empty())
            lines.push_back("");
        lines.push_back(header);
        for (const std::string &n : news)
            lines.push_back(n);
    } else {
        size_t end = head + 1;
        // Stops at the next line whose first visible character is an opening bracket, or at the
        // end of the file. The search must stay inside these bounds because every player's section
        // uses the same key names.
        while (end < lines.size() && !(skip_blanks(lines[end]) < lines[end].size() && lines[end][skip_blanks(lines[end])] == '['))
            ++end;
        for (size_t k = 0; k < keys.size(); ++k) {
            bool replaced = false;
            for (size_t i = head + 1; i < end; ++i)
                if (line_has_key(lines[i], keys[k])) {
                    lines[i] = news[k];
                    replaced = true;
                    break;
                }
            if (replaced)
                continue;
            // A missing key goes after the last line of the section that is not blank, which
            // leaves the gap before the next header in place. In an empty section that is right
            // below the header.
            size_t last = head;
            for (size_t i = head + 1; i < end; ++i)
                if (skip_blanks(lines[i]) < lines[i].size())
                    last = i;
            lines.insert(lines.begin() + static_cast<long>(last + 1), news[k]);
            ++end;
        }
    }
    std::string out;
    for (const std::string &l : lines)
        out += l + "\n";
    qui_bind_write_text(path, out);
}

} // namespace

const char *qui_genesis_button_name(int button)
{
    return button >= 0 && button < 12 ? kButtons[button] : "";
}

int qui_genesis_default_key(int player, int button)
{
    return player >= 0 && player < 2 && button >= 0 && button < 12 ? kKeys[player][button] : 0;
}

// Always starts again from the defaults, so calling it a second time throws away values that were
// held in memory only.
void qui_genesis_settings_load(const char *path)
{
    for (int p = 0; p < 6; ++p)
        set_player_defaults(p);
    if (path && *path)
        read_file(path);
    qui_genesis_bindings.loaded = true;
}

int qui_genesis_key(const char *path, int player, int button)
{
    ensure_loaded(path);
    return in_range(player, button) ? qui_genesis_bindings.keys[player][button] : 0;
}

// Each output pointer may be null if the caller does not want that part. A player or button out of
// range reports kind 0, no binding.
void qui_genesis_pad_binding(const char *path, int player, int button, int *kind, int *number, int *direction)
{
    ensure_loaded(path);
    QuiGenesisPad pad{0, 0, 0};
    if (in_range(player, button))
        pad = qui_genesis_bindings.pads[player][button];
    if (kind)
        *kind = pad.kind;
    if (number)
        *number = pad.number;
    if (direction)
        *direction = pad.direction;
}

// Leaves other buttons alone, so one key may be bound to several buttons. The code is stored
// without a range test.
void qui_genesis_set_key(const char *path, int player, int button, int scancode)
{
    ensure_loaded(path);
    if (!in_range(player, button))
        return;
    qui_genesis_bindings.keys[player][button] = scancode;
    if (path && *path)
        write_player(path, player);
}

void qui_genesis_set_pad_binding(const char *path, int player, int button, int kind, int number, int direction)
{
    ensure_loaded(path);
    if (!in_range(player, button))
        return;
    // The direction is reduced to -1 or 1 for an axis and to 0 for everything else. Kind 2 with
    // direction 0 is stored as 1, the positive side.
    qui_genesis_bindings.pads[player][button] = {kind, number, kind == 2 ? (direction < 0 ? -1 : 1) : 0};
    if (path && *path)
        write_player(path, player);
}

// Puts back both the keys and the pad sources of one player. Players 3 to 6 end up with pad
// buttons but no keys.
void qui_genesis_reset_player(const char *path, int player)
{
    ensure_loaded(path);
    if (player < 0 || player > 5)
        return;
    set_player_defaults(player);
    if (path && *path)
        write_player(path, player);
}
