// Loading a module of the program's own (a shared object beside the executable): it
// runs with the player's rights, so only a file the player (or root) owns and no one
// else can change is loaded, and only the module of this very build.
#pragma once
#include <cstddef>

// Opens `folder`/`file` with dlopen when every check holds, in this order:
// - `folder` belongs to the player or root, and no one else can write it;
// - the file is there, a regular file of its own (not a link, a FIFO or a device),
//   of the player or root, that no one else can write, of a sane size;
// - it is an ELF shared object of this machine whose segments all lie inside the file
//   (a truncated copy would crash inside the loader);
// - it carries the GNU build id `build_id` (lower-case hex): the module this build made.
// "No one else can write" holds for the mode, the group and the access list (ACL): a
// group may write only when it is the player's own private group (their primary group,
// named after them, no other user listed in it or having it as primary group); an ACL
// entry that lets anyone else write, or that cannot be read or understood, refuses it.
// The file `file` names in the folder held open is the one checked, and the checked
// descriptor itself is what the loader maps. Null on any failure, with the reason alone
// in `why` ("it is missing", "it belongs to user nobody (65534), not to you or root",
// ...) and `missing` set when the file is not there. Nothing of a refused file is
// mapped or run.
void *plat_module_open_checked(const char *folder, const char *file, const char *build_id, char *why,
                               size_t why_size, bool *missing);
