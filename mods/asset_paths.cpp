// The name rule for files copied out of packs into the mods folder.
#include "mods/mods.h"

#include <cctype>

// Device names that Windows opens instead of a file, whatever the extension.
static bool is_reserved_stem(std::string_view component)
{
    std::string stem(component.substr(0, component.find('.')));
    for (char &c : stem)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    if (stem == "con" || stem == "prn" || stem == "aux" || stem == "nul")
        return true;
    return stem.size() == 4 && (stem.compare(0, 3, "com") == 0 || stem.compare(0, 3, "lpt") == 0) &&
           stem[3] >= '1' && stem[3] <= '9';
}

static bool is_safe_asset_component(std::string_view component)
{
    if (component.empty() || component == "." || component == ".." || component == ".git")
        return false;
    // Windows drops a trailing dot or space, so two names would meet in one file.
    if (component.back() == '.' || component.back() == ' ')
        return false;
    for (char c : component) {
        unsigned char b = static_cast<unsigned char>(c);
        if (b < 0x20 || c == '<' || c == '>' || c == ':' || c == '"' || c == '|' || c == '?' || c == '*')
            return false;
    }
    return !is_reserved_stem(component);
}

bool is_safe_asset_path(std::string_view text)
{
    if (text.empty() || text.size() > 512 || !is_valid_utf8(text))
        return false;
    if (text[0] == '/' || text[0] == '\\')
        return false;
    if (text.size() >= 2 && std::isalpha(static_cast<unsigned char>(text[0])) && text[1] == ':')
        return false;
    // Both separators split; a run of them counts as one; a trailing one leaves an empty
    // last component, which fails.
    size_t start = 0;
    while (true) {
        size_t end = text.find_first_of("/\\", start);
        if (end == std::string_view::npos)
            return is_safe_asset_component(text.substr(start));
        if (!is_safe_asset_component(text.substr(start, end - start)))
            return false;
        start = text.find_first_not_of("/\\", end);
        if (start == std::string_view::npos)
            return false;
    }
}
