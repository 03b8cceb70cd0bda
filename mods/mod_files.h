// Small file helpers of the mod system: whole-file reads and folder removal that
// report errors as codes and never follow links.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

// Reads the whole file into `out`. A folder or any other unreadable path fails with `ec` set.
bool read_file_text(const std::filesystem::path &path, std::string &out, std::error_code &ec);

// The operating system's text for an error code.
std::string system_error_text(const std::error_code &ec);

// Removes `path` and, when it is a real folder, everything below it. Links met anywhere
// are removed as links and never followed, also when one replaces a folder meanwhile.
// False when something could not be removed (a missing path counts as removed).
bool remove_tree_nofollow(const std::filesystem::path &path);
