// Where the launcher finds its asset files: "assets/..." inside the asset
// root's assets folder, other relative paths beside it, and without a root
// the executable's folder.
#include "launcher/shell/shell.h"
#include "launcher/services/services.h"

#include <SDL.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

void qui_set_asset_root(const char *folder)
{
    std::snprintf(qui_asset_folder, sizeof qui_asset_folder, "%s", folder ? folder : "");
}

std::string qui_asset_path_string(const char *path)
{
    std::string p = path ? path : "";
    for (char &c : p)
        if (c == '\\')
            c = '/';
    const bool absolute = (!p.empty() && p[0] == '/') ||
                          (p.size() > 2 && std::isalpha((unsigned char)p[0]) && p[1] == ':' && p[2] == '/');
    if (absolute)
        return p;
    if (qui_asset_folder[0]) {
        const char *folder = qui_asset_folder;
        char root[1024];
        if (qui_asset_root(folder, root, sizeof root) == 0)
            return p;
        fs::path r = fs::u8path(root);
        fs::path joined;
        if (p.rfind("assets/", 0) == 0)
            joined = r / fs::u8path(p.substr(7));
        else
            joined = r.parent_path() / fs::u8path(p);
        const std::u8string u = joined.u8string();
        return std::string(u.begin(), u.end());
    }
    std::string base;
    if (char *b = SDL_GetBasePath()) {
        base = b;
        SDL_free(b);
    }
    for (char &c : base)
        if (c == '\\')
            c = '/';
    if (!base.empty() && !p.empty() && base.back() != '/')
        base += '/';
    return base + p;
}

const char *qui_asset_path(const char *path)
{
    // A small ring of results so that a caller may hold a few at once.
    static char ring[8][1024];
    static int next = 0;
    char *out = ring[next];
    next = (next + 1) % 8;
    std::snprintf(out, sizeof ring[0], "%s", qui_asset_path_string(path).c_str());
    return out;
}

