// Small file helpers of the mod system: whole-file reads and folder removal that
// report errors as codes and never follow links.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

// Reads the whole of a regular file of at most `max_size` bytes into `out`, through the
// program's one bounded read. Anything else fails before a byte is read, with the reason
// in `why` (may be null).
bool read_file_text(const std::filesystem::path &path, size_t max_size, std::string &out, std::string *why);

// The largest text files of the mod system: a package's manifest, the mod state file,
// and a Mesen HD pack's hires.txt (which lists every tile of a pack).
constexpr size_t k_manifest_file_max = size_t(4) << 20;
constexpr size_t k_state_file_max = size_t(8) << 20;
constexpr size_t k_hires_file_max = size_t(64) << 20;

// The operating system's text for an error code.
std::string system_error_text(const std::error_code &ec);

// Removes `path` and, when it is a real folder, everything below it. The folder that
// holds it is reached by the platform's checked walk (a link on the way is followed
// only as that walk allows: never another user's in a shared sticky folder), and every
// folder below is opened relative to its parent without following a link: links met
// inside are removed as links, also when one replaces a folder meanwhile. False when
// something could not be removed (a missing path counts as removed), with one line
// naming the path in `why` (may be null) when it was refused or could not be removed
// itself.
bool remove_tree_nofollow(const std::filesystem::path &path, std::string *why = nullptr);

// Empties the folder open as `dir_fd` (which stays open: a lock on it stays held) the same
// way, going into no folder that is not this user's. True when it is empty afterwards.
bool empty_my_folder_nofollow(int dir_fd);

// Called before each file-system step of an operation with the step's name; a non-zero
// result makes that step fail with that error instead of running (tests stop steps so).
using ModStepHook = std::function<std::error_code(const char *step)>;

// The private folder of one operation (an installation's .staging-N, an import's
// .importing-N): made anew 0700, so that nobody else can open it and hold its lock, and
// locked while it is filled, so that a start of the mod system elsewhere leaves it
// alone (remove_install_leftovers).
struct ModPrivateFolder {
    std::filesystem::path path;
    bool made = false;  // a folder of this operation is there, to be removed on failure
    int lock = -1;      // the descriptor that holds its lock; closed last
};

// Makes and locks `folder` under `name(0)`, with the steps "create-staging" and
// "lock-staging" through `hook`. Such a start clears away a folder nobody holds, which a
// new one is for a moment between its making and its lock: it is then made again under
// `name(1)`, and so on, four names in all.
std::error_code make_private_folder(ModPrivateFolder &folder,
                                    const std::function<std::filesystem::path(int attempt)> &name,
                                    const ModStepHook &hook);
