// Asset paths: absolute paths stay, "assets/..." resolves inside the asset
// root's assets folder, other relative paths beside it.
#include <gtest/gtest.h>

#include "launcher/shell/shell.h"

#include <SDL.h>

#include <filesystem>
#include <string>

namespace {

// Checks qui_asset_path_string against a root set through qui_set_asset_root. The root is shared
// by the whole process, so each test puts it back to null when done. Where slashes are the point
// the results are compared as plain strings, elsewhere as fs::path.
TEST(AssetPath, AbsolutePathsOnlyChangeTheirSlashes)
{
    qui_set_asset_root("/somewhere");
    EXPECT_EQ(qui_asset_path_string("C:\\Games\\Vorthune\\x.png"), "C:/Games/Vorthune/x.png");
    EXPECT_EQ(qui_asset_path_string("/usr/share/x.png"), "/usr/share/x.png");
    EXPECT_EQ(qui_asset_path_string("\\\\server\\x.png"), "//server/x.png");
    qui_set_asset_root(nullptr);
}

TEST(AssetPath, InsideTheRootsAssetsFolder)
{
    namespace fs = std::filesystem;
    // The process id keeps test programs running at the same time out of each other's folder.
    const fs::path root = fs::temp_directory_path() / ("qui_assets_" + std::to_string(::getpid()));
    fs::create_directories(root / "assets" / "img");
    qui_set_asset_root(root.string().c_str());
    EXPECT_EQ(fs::path(qui_asset_path_string("assets/img/flags.png")), root / "assets" / "img" / "flags.png");
    EXPECT_EQ(fs::path(qui_asset_path_string("assets\\fonts\\a.ttf")), root / "assets" / "fonts" / "a.ttf");
    EXPECT_EQ(fs::path(qui_asset_path_string("moderation.ini")), root / "moderation.ini");
    qui_set_asset_root(nullptr);
    // Without a root, the executable's folder.
    std::string base;
    // SDL_GetBasePath may return null, which leaves base empty; a string it does return must go
    // back through SDL_free.
    if (char *b = SDL_GetBasePath()) {
        base = b;
        SDL_free(b);
    }
    EXPECT_EQ(qui_asset_path_string("assets/img/x.tga"), base + (base.empty() || base.back() == '/' ? "" : "/") +
                                                             "assets/img/x.tga");
    std::error_code ec;
    fs::remove_all(root, ec);
}

} // namespace
