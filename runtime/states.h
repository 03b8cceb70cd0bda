// Files the player keeps and the machine's byte image: the atomic file writer,
// battery saves, "VERIRAZE" save states, the registry of named state sections
// and the background layer that is the registry's one user.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cwchar>

#include "units/background_sink.h"

// ---------------------------------------------------------------------------
// Atomic file writer: a temporary file beside the target, forced to disk, then
// renamed over the target in one step, all in the folder the checked walk opened (no
// link on the way is followed but by the shared-folder rule); the new file keeps the
// permission bits and owner of the file that was looked at, never a set-id bit. A target that is a device (/dev/null) is written in place; a FIFO,
// a read-only file or a link another user planted in a shared folder is refused
// before anything is written (cyc_atomic_refusal says why).
// Paths are UTF-8. A failed call leaves errno at the cause: EILSEQ for a path that is
// not UTF-8, else the system's error of the step that failed.

enum {
    CYC_ATOMIC_REPLACE = 0,     // replace the target
    CYC_ATOMIC_NO_REPLACE = 1,  // never replace an existing target
    CYC_ATOMIC_CREATE = 2,      // create the target itself, exclusively, no temporary file
};

struct PlatPlace;

struct CycAtomicWriter {
    FILE *stream;           // the open temporary (or, in mode 2, final) file
    char *target;           // the target's full path
    char *temp;             // the temporary file's path; target length + 64 bytes
    uint64_t expected;      // bytes the caller announced
    uint64_t written;       // bytes written so far
    int32_t failed;         // a write or flush failed; the commit fails
    int32_t remove_on_abort; // the file at temp was made by this writer
    int32_t mode;           // CYC_ATOMIC_*
    int32_t direct;         // the target is a device, written in place (nothing to replace)
    PlatPlace *place;       // the target's folder as the checked walk opened it, and its name there
};

bool cyc_atomic_write_file(const char *path, const void *data, size_t size);
bool cyc_atomic_write_file_mode(const char *path, const void *data, size_t size, int mode);
CycAtomicWriter *cyc_atomic_open(const char *path, uint64_t size, int mode);
FILE *cyc_atomic_create(CycAtomicWriter *writer);
bool cyc_atomic_commit(CycAtomicWriter *writer);
void cyc_atomic_abort(CycAtomicWriter *writer);
// A whole file whose bytes `fill` writes to the writer's stream (false from `fill`, or
// an error on the stream, keeps the old file).
bool cyc_atomic_write_with(const char *path, bool (*fill)(FILE *out, void *user), void *user);
// The reason of a failed write for its message: errno as the calls above leave it
// (or the refusal below, when there was one).
const char *cyc_atomic_error_text(int code);
// Why the last open of this thread refused its target without trying to write it (a
// file its owner made read-only, a loop of links, a FIFO, another user's link in a
// shared folder), or null when it did not.
const char *cyc_atomic_refusal(void);
// The lines of an output that was not written, on stderr: "PATH: why" (the reason
// alone), then "cannot write PATH", the line callers look for.
void cyc_report_unwritten(const char *path, const char *why);
// UTF-8 to the platform's wide characters (UTF-32 here) with strict validation:
// null for overlong forms, surrogates, values above U+10FFFF or cut sequences.
wchar_t *cyc_utf8_to_wide(const char *utf8);

// ---------------------------------------------------------------------------
// Battery saves: raw files of exactly the set's non-volatile size. Set 0 is
// the cartridge's own memory, set 1 the Datach reader's shared EEPROM.

bool cyc_battery_save_path(const char *rom_path, const char *ext, char *out, size_t out_size);
bool cyc_battery_load_file(const char *path, unsigned set);
// The line the last refused load printed (without its newline), or "".
const char *cyc_battery_load_refusal(void);
// The save at `path` that the player chose to start without was moved aside to `kept`:
// a save that then cannot be written says where that file is.
void cyc_battery_note_set_aside(const char *path, const char *kept);
// Writes the set; a failure says why and what is on disk at the path afterwards.
bool cyc_battery_save_file(const char *path, int set);

// ---------------------------------------------------------------------------
// Save states

// The 32-byte header of every state; all integers little-endian.
struct VerIrazeHeader {
    char magic[8];          // "VERIRAZE", no terminator
    uint32_t version;       // 2; 3 with a Zapper attached; 4 on PAL
    uint32_t prg_hash;      // cyc_prg_hash of the loaded PRG ROM
    uint32_t meta_hash;     // the target ROM's metadata hash
    uint32_t layout_hash;   // cyc_state_layout_hash of the build that wrote it
    uint32_t name_crc;      // CRC-32 of the translated program's name
    uint32_t frame;         // frames completed since power-on
};
static_assert(sizeof(VerIrazeHeader) == 32, "the save-state header is 32 bytes");

// Section framing after the header: tag, length, payload, back to back.
struct VerIrazeSection {
    uint32_t tag;
    uint32_t length;
};

// One entry of the reader's index; the payload points into the caller's buffer.
struct VerIrazeIndexEntry {
    uint32_t tag;
    uint32_t length;
    const uint8_t *payload;
};
enum { CYC_STATE_MAX_SECTIONS = 256 };

// The runner's "HOST" section: save returns the size it needs and writes the
// payload when size is large enough; load checks (apply false) or restores.
struct VerIrazeHostHooks {
    size_t (*save)(void *buf, size_t size);
    bool (*load)(const void *data, size_t len, bool apply);
};

// The growable serialisation buffer.
struct CycStateBuffer {
    uint8_t *data;
    size_t used;
    size_t capacity;
    bool failed;            // an allocation failed; further appends do nothing
};

// A section tag from its four characters in file order ("CPU " etc.).
constexpr uint32_t cyc_state_tag(const char (&text)[5])
{
    return uint32_t(uint8_t(text[0])) | uint32_t(uint8_t(text[1])) << 8 | uint32_t(uint8_t(text[2])) << 16 |
           uint32_t(uint8_t(text[3])) << 24;
}

bool cyc_state_save_buffer(uint8_t **data, size_t *size, char *err, size_t err_size);
bool cyc_state_save_file(const char *path, char *err, size_t err_size);
bool cyc_state_load_buffer(const void *data, size_t size, char *err, size_t err_size);
bool cyc_state_load_file(const char *path, char *err, size_t err_size);
int cyc_state_parse_index(const void *data, size_t size, VerIrazeIndexEntry index[CYC_STATE_MAX_SECTIONS], char *err,
                          size_t err_size);
uint32_t cyc_state_layout_hash();
void cyc_state_set_host_section(const VerIrazeHostHooks *hooks);
void cyc_state_append_section(CycStateBuffer *buffer, uint32_t tag, const void *payload, uint32_t length);
// Successful loads since the process started (replay recording watches it).
uint32_t cyc_state_load_count();

// ---------------------------------------------------------------------------
// Named state sections: a fixed table of 32 entries for the whole process.

typedef int (*VerIrazeSaveFn)(void *buf, int size);         // bytes written, -1 when size is too small
typedef int (*VerIrazeLoadFn)(const void *data, int len);   // len 0: the state has no section; non-zero = taken
typedef int (*VerIrazeCheckFn)(const void *data, int len);  // non-zero = acceptable

struct VerIrazeEntry {
    char name[64];          // 1 to 63 characters
    VerIrazeSaveFn save;
    VerIrazeLoadFn load;
    VerIrazeCheckFn validate;  // or null
    int32_t flag;           // non-zero tags the section "MOUT" (nothing sets it here)
};
enum { CYC_STATE_MAX_ENTRIES = 32 };

bool cyc_state_register(const char *name, VerIrazeSaveFn save, VerIrazeLoadFn load);
bool cyc_state_set_validator(const char *name, VerIrazeCheckFn validate);
int cyc_state_entry_count();
VerIrazeLoadFn cyc_state_find_loader(const char *name);
const char *cyc_state_entry_name(int i);
VerIrazeSaveFn cyc_state_entry_saver(int i);
VerIrazeCheckFn cyc_state_entry_validator(int i);
int cyc_state_entry_flag(int i);

// ---------------------------------------------------------------------------
// Background layer: each frame's picture as the background alone drew it.

enum { CYC_BACKGROUND_RECORD_SIZE = 8 + 61440 * 2 };

// The record (CycBackgroundLayer) is declared with the PPU's sink, which the
// layer points at itself while it is on.
extern CycBackgroundLayer cyc_background;

void cyc_background_enable(bool on);
// Called by the PPU engines per visible pixel while the layer is enabled.
inline void cyc_background_put_pixel(unsigned index, unsigned emphasis, bool greyscale)
{
    cyc_background_store(cyc_background, index, emphasis, greyscale);
}
bool cyc_background_to_rgb(uint32_t *out);
int cyc_background_state_save(void *buf, int size);
int cyc_background_state_check(const void *data, int len);
int cyc_background_state_load(const void *data, int len);
