// Helpers for the mod system tests: scratch folders and files.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

// A fresh folder under the system's temporary folder, removed with everything in it.
class ScratchDir {
public:
    ScratchDir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "vorthune-mods-XXXXXX").string();
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        if (!mkdtemp(name.data()))
            throw std::runtime_error("mkdtemp failed");
        path = name.data();
    }
    ~ScratchDir()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    ScratchDir(const ScratchDir &) = delete;
    ScratchDir &operator=(const ScratchDir &) = delete;

    std::filesystem::path path;
};

inline void write_file(const std::filesystem::path &path, const std::string &bytes)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    ASSERT_TRUE(out.good()) << path;
}

inline std::string read_file(const std::filesystem::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every entry below `root`, as paths relative to it, sorted.
inline std::vector<std::string> tree_of(const std::filesystem::path &root)
{
    std::vector<std::string> names;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        names.push_back(std::filesystem::relative(it->path(), root).generic_string());
    std::sort(names.begin(), names.end());
    return names;
}

// A manifest that passes every check, for tests that vary one part of it.
inline const char *minimal_manifest_text =
    "format_version = 1\n"
    "id = \"demo\"\n"
    "version = \"1.0.0\"\n"
    "name = \"Demo\"\n"
    "[[target]]\n"
    "game_id = \"vorthune-usa\"\n"
    "rom_crc32 = \"0123abcd\"\n"
    "[[feature]]\n"
    "id = \"main\"\n"
    "name = \"Main\"\n";

inline std::string manifest_for(const std::string &id, const std::string &version)
{
    return "format_version = 1\nid = \"" + id + "\"\nversion = \"" + version +
           "\"\nname = \"Demo\"\n[[target]]\ngame_id = \"vorthune-usa\"\nrom_crc32 = \"0123abcd\"\n"
           "[[feature]]\nid = \"main\"\nname = \"Main\"\n";
}
