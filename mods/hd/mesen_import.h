// The Mesen import's inner form, with the clock reading and a step observer passed in
// so that tests can name its private folder and stop any step.
#pragma once

#include "mods/mod_files.h"
#include "mods/mods.h"

#include <cstdint>

// ModManager::import_mesen_download with the clock reading `stamp` naming its staging
// folder (imports/.importing-N) and `hook` told of each file-system step:
// "create-staging", "lock-staging", "prepare", "copy-pack", "copy-notices", "publish".
// A non-zero result of the hook fails that step with that error instead of running it;
// a staging folder that could not be locked is made again under the next name.
bool import_mesen_download_at(ModManager &manager, const ModHdPack &pack, const std::filesystem::path &download,
                              ModMesenPack &out, std::string *error, uint64_t stamp, const ModStepHook &hook);
