// Files and folders: the executable's own place, whole-file reads, folder creation
// and the steps of replacing a file atomically.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <vector>

// The running executable's full path (from /proc/self/exe). False when it cannot be
// read or does not fit `size` bytes with its terminator.
bool plat_exe_path(char *out, size_t size);

// The folder holding the executable, without a trailing separator ("/" for the root).
bool plat_exe_dir(char *out, size_t size);

// `path` made absolute against the current folder at the time of the call; an absolute
// path is copied as it is. The file need not exist. False when it does not fit.
bool plat_absolute_path(const char *path, char *out, size_t size);

// Creates the folder `path` and every missing parent, through the checked walk below:
// a link on the way is followed only as that walk allows, and each new folder is made
// in the folder the walk opened. True when it exists as a folder afterwards (also when
// it was there already); false with errno (EACCES for a link that is not followed).
bool plat_make_dirs(const char *path);

// One folder, `path`, in a parent that is there; true when it was made or something
// already has the name (as mkdir with EEXIST; a later open finds out what it is).
bool plat_make_dir(const char *path);

// One folder made anew with `mode` (less the umask); false with errno, EEXIST when
// anything already has the name.
bool plat_make_dir_new(const char *path, unsigned mode);

// What a limited read found.
enum PlatReadResult {
    PLAT_READ_OK = 0,
    PLAT_READ_OPEN = 1,         // the file is there but cannot be looked at or opened (no permission)
    PLAT_READ_NOT_REGULAR = 2,  // a folder, FIFO, socket or device
    PLAT_READ_TOO_LARGE = 3,    // more than the caller's limit
    PLAT_READ_FAILED = 4,       // a read failed, or memory ran out
    PLAT_READ_MISSING = 5,      // nothing has that name
};

// The one read of every file the program takes from outside. Reads the whole of a
// regular file of at most `max_size` bytes into `out`, once. Anything else is refused
// before a byte is read: a FIFO or a device would block or never end, and a huge file
// would be read whole only to be refused. On failure `out` is empty and `err` holds the
// reason alone (the system's text for a failed open, "a FIFO, not a regular file",
// "N bytes, larger than M"). Only PLAT_READ_MISSING means the file is not there: a
// file that exists but was refused is the user's and must not be written over.
PlatReadResult plat_read_regular_file(const char *path, size_t max_size, std::vector<uint8_t> &out, char *err,
                                      size_t err_size);

// The same read for parsers that take a stream: the bytes, read once as above, behind
// a read-only stream that owns them until fclose. Null on any refusal, with `result`
// (may be null) and `err` as above.
FILE *plat_open_regular_file(const char *path, size_t max_size, PlatReadResult *result, char *err, size_t err_size);

// Whether `path` would be read by plat_read_regular_file, without reading it: the
// same result and reason.
PlatReadResult plat_check_regular_file(const char *path, size_t max_size, char *err, size_t err_size);

// What a file of `mode` (st_mode) that is no regular file is, for a refusal:
// "a FIFO, not a regular file", "a folder, not a regular file", ...
const char *plat_not_regular_text(unsigned mode);

// The same read without a limit, for the program's own files and tools. On failure
// `out` is empty and `err` holds a one-line reason naming the path.
bool plat_read_file(const char *path, std::vector<uint8_t> &out, char *err, size_t err_size);

// --- Atomic replacement, step by step ---------------------------------------------
// A new temporary file is created exclusively beside the target, written whole, forced
// to disk and renamed over the target; then the folder itself is forced to disk so the
// new name survives a crash. Until the rename the target is untouched.

// The file a write of `path` must replace, into `target` (absolute): `path` itself, or,
// when `path` is a symbolic link, the file the chain of links ends at, so the player's
// link keeps pointing at the file that gets the new bytes. False, with errno and the
// reason alone in `why`, when the write must not go ahead: a link chain that loops
// or runs past 40 links (ELOOP); a link another user owns in a sticky folder anyone
// may write (EACCES: as the kernel rules, such a link is followed only when it is the
// player's or the folder owner's, dangling or not); a target its owner made read-only
// (EACCES; root could write it, but a file set read-only is one its owner wants kept);
// a FIFO or a socket, in whose place nothing is written (EINVAL).
bool plat_write_target(const char *path, std::string &target, char *why, size_t why_size);

// --- The checked walk ---------------------------------------------------------------
// Every file the program creates, replaces or removes is reached element by element,
// from "/" or the current folder, with openat and O_NOFOLLOW: the kernel never follows a
// link on the program's behalf. A link met on the way, among the folders of the path as
// at its end, is followed only by the rule of plat_write_target (not another user's link
// in a sticky folder anyone may write, unless that user owns the folder). What is then
// made, replaced or removed is addressed relative to the folder the walk opened, so the
// folder checked is the folder written, and every fact about the file there (kind,
// owner, mode) comes from the descriptor the check opened, never from a second look.

// Where a write goes: the folder the walk reached and the name in it.
struct PlatPlace {
    int dir = -1;          // the folder (an O_PATH descriptor), -1 when it could not be reached
    int error = 0;         // why not (errno), for the step that then fails with it
    std::string name;      // the element of that folder the write addresses
    std::string path;      // the whole path, absolute, with the links at its end followed
    bool exists = false;   // something had the name when it was checked
    struct stat st = {};   // what that was: fstat of the descriptor the check opened

    PlatPlace() = default;
    PlatPlace(const PlatPlace &) = delete;
    PlatPlace &operator=(const PlatPlace &) = delete;
    PlatPlace(PlatPlace &&other) noexcept;
    PlatPlace &operator=(PlatPlace &&other) noexcept;
    ~PlatPlace();
};

enum PlatWalk {
    PLAT_WALK_FOLLOW = 0,  // a link at the end leads on (as a write through the player's link)
    PLAT_WALK_LAST = 1,    // the last element is the name itself (a rename, a removal, a new file)
};

// Walks `path`. False, with errno and the reason alone in `why`, only for a refusal: a
// link the rule does not let the walk follow (EACCES), or a chain of links that loops
// or runs past 40 (ELOOP). A folder that is missing or may not be entered is no
// refusal: `dir` is -1 and the step that needs it fails with `error`.
bool plat_place_find(const char *path, int walk, PlatPlace &place, char *why, size_t why_size);
// The last element of `path` as a place (PLAT_WALK_LAST), for the steps that work on
// names themselves; false with errno set when its folder is not reached.
bool plat_place_find_name(const char *path, PlatPlace &place);

// plat_place_find for a write (PLAT_WALK_FOLLOW) with the refusals of plat_write_target:
// a FIFO or a socket (EINVAL), a file its owner made read-only (EACCES).
bool plat_write_place(const char *path, PlatPlace &place, char *why, size_t why_size);

// Creates `name` (null: the place's own name) in the place's folder, exclusively and
// never through a link. A descriptor, or -1 with errno (EEXIST when the name is taken).
int plat_place_create(const PlatPlace &place, const char *name, unsigned mode);

// A fresh temporary file in the place's folder, named as plat_file_create_temp names
// it (its full path into `temp`), with the mode and owner the replacement keeps
// (plat_file_keep_mode_of the checked file). -1 with errno.
int plat_place_create_temp(const PlatPlace &place, std::string &temp);

// Renames the file `from` (a name in the place's folder) to the place's name in one
// step; without `replace` it fails with EEXIST when the name is taken.
bool plat_place_rename(const PlatPlace &place, const char *from, bool replace);

// Removes `name` (null: the place's own name) from the place's folder; true when it is
// gone (also when it was not there).
bool plat_place_remove(const PlatPlace &place, const char *name);

// Forces the place's folder to disk, so that a rename into it is durable.
bool plat_place_sync(const PlatPlace &place);

// The place holds a device (/dev/null), written in place; and the open of it, never
// waiting in the open (-1 with errno; EINVAL when it is no device).
bool plat_place_is_device(const PlatPlace &place);
int plat_place_open_device(const PlatPlace &place);

// What a replacement keeps of the file `st` it replaces (taken from the descriptor that
// was checked): its permission bits and, as far as this process may set them, its owner
// and group. Never a set-user-id, set-group-id or sticky bit, and never an owner other
// than that file's own. Nothing when `st` is no regular file.
void plat_file_keep_mode_of(int fd, const struct stat &st);

// How plat_file_open_write opens.
enum PlatOpen {
    PLAT_OPEN_NEW = 1,      // a new file, made exclusively; anything under the name stays (EEXIST)
    PLAT_OPEN_REPLACE = 2,  // from empty, as fopen "wb" through the player's link: the file there is replaced
    PLAT_OPEN_FRESH = 3,    // a file of the program's own: whatever has the name is replaced, never followed
};

// A file opened for writing from empty through the checked walk, for what is written as
// it goes (logs, replay segments). PLAT_OPEN_NEW never looks past the name: a file or
// link already there fails the open. PLAT_OPEN_FRESH, for names the program makes up
// itself, puts a new empty file of its own in place of whatever has the name (a file, a
// link planted under a name that could be foreseen), in one step, keeping nothing of
// it. PLAT_OPEN_REPLACE, for a name the player gave, takes the target as
// plat_write_target does (the player's link leads to its file; a FIFO, a read-only file
// or another user's link is refused), opens a device in place, creates a missing file,
// and replaces an existing one by a new empty file that keeps its mode and owner as a
// replacement does. New files get `mode` (less the umask). A descriptor, or -1 with
// errno and the reason alone in `why` (may be null).
int plat_file_open_write(const char *path, int how, unsigned mode, char *why, size_t why_size);

// The same as a binary write stream; null on failure.
FILE *plat_file_fopen_write(const char *path, int how, unsigned mode, char *why, size_t why_size);

// Whole files beside one another: `to` is made anew as a copy of the readable file
// `from`, exclusively (EEXIST when the name is taken; nothing is left under `to` when
// the copy fails).
bool plat_file_copy_new(const char *from, const char *to, unsigned mode);

// A second name `to` for the file `from` (hard link), and a new link `to` holding
// `text`; both fail with EEXIST when `to` is taken.
bool plat_file_link_new(const char *from, const char *to);
bool plat_file_symlink_new(const char *text, const char *to);

// For a writer that must not allocate when it runs (the crash report): the folder `path`
// reached by the checked walk, as a descriptor kept open (-1 with errno), and the
// exclusive creation and removal of a name in it (also the removal of a file found in
// a folder a tree removal or a listing opened; true when it is gone, also when it was
// not there).
int plat_dir_open(const char *path, char *why, size_t why_size);
int plat_file_create_in(int dir, const char *name, unsigned mode);
bool plat_file_remove_in(int dir, const char *name);

// The same folder opened for reading (O_RDONLY), for a listing or a lock: -1 with errno
// (EACCES when it may not be read).
int plat_dir_open_read(const char *path, char *why, size_t why_size);

// --- Folder locks -------------------------------------------------------------------
// Two programs that read, change and replace files of one folder take turns by an
// exclusive lock (flock) on the folder itself, so no lock file is ever made. The kernel
// drops the lock when the descriptor closes, also when its program is killed.

// Takes the lock of the folder open for reading as `fd`, waiting for it at most
// `wait_ms` milliseconds (0: one try). False with errno: EWOULDBLOCK when another
// descriptor held it all that time (anyone who may open the folder can hold it).
bool plat_dir_lock(int fd, int wait_ms);

// The folder `path` reached by the checked walk (plat_dir_open_read) and locked as
// plat_dir_lock does: the descriptor that holds the lock until it is closed, or -1 with
// errno (EWOULDBLOCK: held by another all the time).
int plat_dir_open_locked(const char *path, int wait_ms);

// Creates `path` for writing, through the checked walk; fails when anything exists
// under that name. Returns a descriptor, or -1 with errno set (EEXIST when the name is
// taken, EACCES for a link on the way that is not followed).
int plat_file_create_new(const char *path);

// How every temporary file beside `target` begins: "TARGET.tmp-", or, for a name so
// long that the rest of a temporary name would pass the folder's limit for a name
// (255 bytes), its first whole characters, "~" and eight hex digits of the whole
// name before ".tmp-". A temporary name is this, then "PID-N" or "PID-0xADDRESS-N".
std::string plat_temp_prefix(const char *target);

// Removes the temporary files a killed writer left beside `target`: names in this
// project's own patterns (plat_temp_prefix, then "PID-N" or "PID-0xADDRESS-N") whose
// process no longer runs. Other files, and those of running writers, stay. Returns
// how many were removed.
int plat_remove_stale_temps(const char *target);
// The same for the target of a place, listed and removed in the place's folder.
int plat_remove_stale_temps_at(const PlatPlace &place);

// Creates a fresh temporary file beside `target`, named plat_temp_prefix + "PID-N" with a
// number that differs per call in this process; names already taken are skipped
// (up to 16); leftovers of killed writers of the same target go first. The file takes
// the mode and owner of the target it replaces, as plat_file_keep_mode_of keeps them,
// from the file the walk to `target` found (a link there now is no file to keep
// anything of). Returns the descriptor and the name in `temp_path`, or -1 with errno.
int plat_file_create_temp(const char *target, char *temp_path, size_t temp_size);

// Gives the new file `fd` what a replacement keeps (plat_file_keep_mode_of) of the
// regular file `target` it will replace, looked at through the checked walk without
// following a link at its end; nothing when there is no such file.
void plat_file_keep_mode(int fd, const char *target);

// The output `path` is a device (/dev/null): it is written in place, since there is no
// file to replace. False for a regular file, a FIFO, a folder or nothing.
bool plat_output_is_device(const char *path);

// Opens such an output for writing, never waiting in the open; -1 with errno when it
// cannot be opened or is no device (EINVAL, also for a FIFO put in its place).
int plat_file_open_device(const char *path);

// A binary write stream on a descriptor from the calls above. On failure the
// descriptor is closed and null is returned.
FILE *plat_file_stream(int fd);

// Writes all `size` bytes, retrying short writes. False on any write error.
bool plat_file_write_all(int fd, const void *data, size_t size);

// Forces the file's data and size to the disk.
bool plat_file_sync(int fd);

// Closes the descriptor; false when the close reports an error (a lost write).
bool plat_file_close(int fd);

// Renames `from` to `to` in one step, each reached by the checked walk (the names
// themselves are never followed). With `replace` an existing `to` is replaced; without
// it the rename fails with EEXIST when `to` exists (and nothing changes).
bool plat_file_rename(const char *from, const char *to, bool replace);

// A damaged file the program cannot use is kept for its owner, not deleted, under a
// name of the series "PATH" + `suffix`, then "PATH" + `suffix` + ".2", ".3", ...: the
// plain name when no name of the series is in use, else the number one above the
// highest in use. Nothing is ever put over another file.

// The name the next file kept aside from `path` takes, for telling the player before
// it is moved. False with errno when none can be found.
bool plat_file_aside_name(const char *path, const char *suffix, std::string &name);

// Moves the file (or link) `path` aside under the next name of its series, into
// `kept`. False with errno when nothing could be moved (EEXIST: every name tried was
// taken).
bool plat_file_set_aside(const char *path, const char *suffix, std::string &kept);

// Keeps the file (or link) `path` under the next name of its series and leaves it in
// place as well, so that it can then be replaced in one step and a whole file is under
// `path` at every moment. When the newest name of the series already holds this file
// (the same file, or the same bytes) that name is reported and nothing new is made.
// The name goes into `kept`; false with errno when nothing could be kept.
bool plat_file_keep_copy(const char *path, const char *suffix, std::string &kept);

// True, with the name, when the newest name of the series of `path` already holds
// this file (the same file, or the same bytes).
bool plat_file_already_kept(const char *path, const char *suffix, std::string &name);

// The names of the series of `path` in use, from one listing of its folder, the newest
// (the highest number) first; none when the folder cannot be listed.
std::vector<std::string> plat_file_kept_names(const char *path, const char *suffix);

// Forces the folder that holds `path` (reached by the checked walk) to disk, so a
// rename into it is durable.
bool plat_sync_parent_dir(const char *path);

// --- Removal through the checked walk ---------------------------------------------
// What the player asks to remove is reached as a write is: a link on the way is followed
// only by the rule of the walk, and the name is removed from the folder the walk opened.
// The name itself goes; a link there is removed as a link, never what it points at.

// Where a removal of `path` goes: plat_place_find with PLAT_WALK_LAST. False for a
// refusal, with errno (EACCES, ELOOP) and one line in `err` (may be null): "cannot
// remove PATH: a link owned by another user (uid N) in a folder anyone may write
// (sticky); such a link is not followed; it is left as it is".
bool plat_remove_place(const char *path, PlatPlace &place, char *err, size_t err_size);

// Deletes a file (a link itself, never what it points at), in the folder the checked
// walk reaches. True when it is gone (also when it did not exist). False with errno and
// one line in `err` naming the path: a refusal of plat_remove_place, or "cannot remove
// PATH: REASON" (a folder, no permission).
bool plat_file_remove(const char *path, char *err = nullptr, size_t err_size = 0);

// plat_file_remove of a file that must be there, as remove(3): false with ENOENT, and
// nothing in `err`, when nothing has the name.
bool plat_file_remove_existing(const char *path, char *err, size_t err_size);

// The same for an empty folder (ENOTEMPTY when something is in it; a link in its place
// is no folder and stays, ENOTDIR).
bool plat_dir_remove(const char *path, char *err = nullptr, size_t err_size = 0);

// The empty folder `name` removed from the open folder `dir` (a tree removal that went
// down by descriptors); true when it is gone, also when it was not there.
bool plat_dir_remove_in(int dir, const char *name);

// The whole replacement in one call: the content of `path` becomes `data`, or on any
// failure the temporary file is removed and the old file (or its absence) is kept.
// The target is the one plat_write_target gives; a device gets the bytes in place.
// On failure errno holds the cause and `err` one line that names the path and says why.
bool plat_file_replace(const char *path, const void *data, size_t size, char *err, size_t err_size);

// plat_file_replace for a file the program reads back (settings, lists): a file that is
// there but would not be read within `read_limit` is the user's, and is left alone
// (false, and `err` says why). A missing file is created.
bool plat_file_rewrite(const char *path, size_t read_limit, const void *data, size_t size, char *err,
                       size_t err_size);

// The names of the plain files (not folders) directly inside `path`, in the order the
// file system gives them. False when the folder cannot be opened.
bool plat_list_files(const char *path, std::vector<std::string> &names);

// Whether a write of `path` (plat_file_replace, or the writer's steps) could be made,
// looked at without writing anything: the refusals of plat_write_target, then a folder
// in the target's place, a name its folder cannot hold, a folder of the target that is
// missing or in which this process may not create a file. A device is written in place.
// False with errno and the reason alone in `why` ("the folder F does not exist", "a
// folder, not a regular file", "the folder F cannot be written: Permission denied").
// Nothing found here rules out what only the write finds: a full disk, say.
bool plat_write_check(const char *path, char *why, size_t why_size);
