// Small file helpers of the mod system: whole-file reads that report errors as codes.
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
