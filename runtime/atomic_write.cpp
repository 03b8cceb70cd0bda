// The atomic file writer: the whole content goes into a new temporary file next
// to the target, is forced to disk and then renamed over the target, so a crash
// or a full disk leaves either the old file or the new one, never a mix.
#include "runtime/states.h"

#include "platform/files.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Why the last write of this thread refused its target without trying ("the file is
// read-only ..."), for cyc_atomic_error_text; empty when it did not.
thread_local char t_refusal[200];

// The target is the file a link points at (the player's link keeps getting the new
// bytes) when the link may be followed; a file its owner made read-only and a FIFO
// are refused. What was found there is kept for the rest of the write.
bool resolve_target(CycAtomicWriter *w, const char *path)
{
    w->place = new (std::nothrow) PlatPlace;
    if (!w->place)
        return false;
    if (!plat_write_place(path, *w->place, t_refusal, sizeof t_refusal))
        return false;
    t_refusal[0] = '\0';
    const std::string &target = w->place->path;
    w->target = static_cast<char *>(std::malloc(target.size() + 1));
    if (!w->target)
        return false;
    std::memcpy(w->target, target.c_str(), target.size() + 1);
    w->temp = static_cast<char *>(std::calloc(target.size() + 64, 1));
    return w->temp != nullptr;
}

// The temporary's name in the target's folder.
const char *temp_name(const CycAtomicWriter *w)
{
    const char *slash = std::strrchr(w->temp, '/');
    return slash ? slash + 1 : w->temp;
}

}  // namespace

wchar_t *cyc_utf8_to_wide(const char *utf8)
{
    if (!utf8)
        return nullptr;
    const unsigned char *s = reinterpret_cast<const unsigned char *>(utf8);
    size_t len = std::strlen(utf8);
    wchar_t *out = static_cast<wchar_t *>(std::malloc((len + 1) * sizeof(wchar_t)));
    if (!out)
        return nullptr;
    size_t n = 0;
    for (size_t i = 0; i < len;) {
        unsigned c = s[i];
        unsigned extra, min;
        if (c < 0x80) {
            extra = 0;
            min = 0;
        } else if ((c & 0xE0) == 0xC0) {
            extra = 1;
            min = 0x80;
            c &= 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2;
            min = 0x800;
            c &= 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3;
            min = 0x10000;
            c &= 0x07;
        } else {
            std::free(out);
            return nullptr;
        }
        if (extra && i + extra >= len) {
            std::free(out);
            return nullptr;
        }
        for (unsigned k = 1; k <= extra; k++) {
            if ((s[i + k] & 0xC0) != 0x80) {
                std::free(out);
                return nullptr;
            }
            c = c << 6 | (s[i + k] & 0x3F);
        }
        // Overlong forms, UTF-16 surrogates and values past Unicode are not UTF-8.
        if (c < min || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) {
            std::free(out);
            return nullptr;
        }
        out[n++] = wchar_t(c);
        i += extra + 1;
    }
    out[n] = 0;
    return out;
}

FILE *cyc_atomic_create(CycAtomicWriter *w)
{
    if (!w || !w->temp)
        return nullptr;
    // In the folder the walk checked, never through a link under the name.
    const bool create = w->mode == CYC_ATOMIC_CREATE;
    const PlatPlace *place = w->place;
    const bool keep = !create && place && place->exists && S_ISREG(place->st.st_mode);
    int fd = place ? plat_place_create(*place, create ? nullptr : temp_name(w), keep ? place->st.st_mode & 0777 : 0666)
                   : plat_file_create_new(w->temp);
    if (fd < 0)
        return nullptr;  // errno: only EEXIST (a taken name) is worth another attempt
    w->remove_on_abort = create ? 0 : 1;
    // What the replacement keeps comes from the file the walk looked at.
    if (keep)
        plat_file_keep_mode_of(fd, place->st);
    w->stream = plat_file_stream(fd);
    return w->stream;
}

void cyc_atomic_abort(CycAtomicWriter *w)
{
    if (!w)
        return;
    // The cause of a failure stays in errno for the caller's message.
    const int cause = errno;
    if (w->stream)
        std::fclose(w->stream);
    if (w->remove_on_abort && w->temp) {
        if (w->place)
            plat_place_remove(*w->place, temp_name(w));
        else
            plat_file_remove(w->temp);
    }
    delete w->place;
    std::free(w->target);
    std::free(w->temp);
    std::free(w);
    errno = cause;
}

// A device named as the target gets the bytes itself; the modes that never replace
// an existing target refuse it as existing.
static CycAtomicWriter *open_device(CycAtomicWriter *w)
{
    if (w->mode != CYC_ATOMIC_REPLACE) {
        errno = EEXIST;
        cyc_atomic_abort(w);
        return nullptr;
    }
    std::memcpy(w->temp, w->target, std::strlen(w->target) + 1);
    int fd = plat_place_open_device(*w->place);
    w->stream = fd >= 0 ? plat_file_stream(fd) : nullptr;
    if (!w->stream) {
        cyc_atomic_abort(w);
        return nullptr;
    }
    w->direct = 1;
    return w;
}

CycAtomicWriter *cyc_atomic_open(const char *path, uint64_t size, int mode)
{
    t_refusal[0] = '\0';
    if (!path || !*path || mode < CYC_ATOMIC_REPLACE || mode > CYC_ATOMIC_CREATE)
        return nullptr;
    // File names are bytes here: a save is written wherever it could be read, UTF-8 or not.
    CycAtomicWriter *w = static_cast<CycAtomicWriter *>(std::calloc(1, sizeof(CycAtomicWriter)));
    if (!w)
        return nullptr;
    w->expected = size;
    w->mode = mode;
    if (!resolve_target(w, path)) {
        cyc_atomic_abort(w);
        return nullptr;
    }
    size_t temp_size = std::strlen(w->target) + 64;
    if (plat_place_is_device(*w->place))
        return open_device(w);

    if (mode == CYC_ATOMIC_CREATE) {
        std::memcpy(w->temp, w->target, std::strlen(w->target) + 1);
        if (cyc_atomic_create(w))
            return w;
        cyc_atomic_abort(w);
        return nullptr;
    }

    // A writer killed before its rename left its temporary file; it goes now.
    plat_remove_stale_temps_at(*w->place);
    // A long target name gets a shorter stem, so the temporary name fits the folder.
    const std::string prefix = plat_temp_prefix(w->target);
    for (unsigned attempt = 0; attempt < 16; attempt++) {
        // Process id and writer address differ between writers of one target in
        // other processes and threads; the attempt number steps past stale names.
        std::snprintf(w->temp, temp_size, "%s%lu-%p-%u", prefix.c_str(), static_cast<unsigned long>(getpid()),
                      static_cast<void *>(w), attempt);
        if (cyc_atomic_create(w))
            return w;
        if (w->remove_on_abort || errno != EEXIST)
            break;
    }
    cyc_atomic_abort(w);
    return nullptr;
}

bool cyc_atomic_commit(CycAtomicWriter *w)
{
    if (!w)
        return false;
    bool ok = false;
    if (!w->failed && w->stream) {
        ok = std::fflush(w->stream) == 0 && !std::ferror(w->stream);
        // A device has no disk to force its bytes to.
        ok = ok && (w->direct || plat_file_sync(fileno(w->stream)));
        if (!ok)
            w->failed = 1;
        // A close that reports an error has lost written data.
        bool closed = std::fclose(w->stream) == 0;
        w->stream = nullptr;
        ok = ok && closed;
    }
    if (ok && w->mode != CYC_ATOMIC_CREATE && !w->direct) {
        ok = plat_place_rename(*w->place, temp_name(w), w->mode == CYC_ATOMIC_REPLACE);
        if (ok) {
            // The temporary name is gone; make the new name itself durable.
            w->remove_on_abort = 0;
            plat_place_sync(*w->place);
        }
    }
    cyc_atomic_abort(w);
    return ok;
}

bool cyc_atomic_write_file_mode(const char *path, const void *data, size_t size, int mode)
{
    if (!data && size)
        return false;
    CycAtomicWriter *w = cyc_atomic_open(path, size, mode);
    if (!w)
        return false;
    if (!w->failed && w->expected - w->written >= size) {
        if (size && std::fwrite(data, 1, size, w->stream) != size) {
            cyc_atomic_abort(w);
            return false;
        }
        w->written += size;
        return cyc_atomic_commit(w);
    }
    cyc_atomic_abort(w);
    return false;
}

bool cyc_atomic_write_file(const char *path, const void *data, size_t size)
{
    return cyc_atomic_write_file_mode(path, data, size, CYC_ATOMIC_REPLACE);
}

bool cyc_atomic_write_with(const char *path, bool (*fill)(FILE *out, void *user), void *user)
{
    CycAtomicWriter *w = cyc_atomic_open(path, UINT64_MAX, CYC_ATOMIC_REPLACE);
    if (!w)
        return false;
    errno = 0;
    if (!fill(w->stream, user) || std::ferror(w->stream)) {
        if (!errno)
            errno = EIO;
        cyc_atomic_abort(w);
        return false;
    }
    return cyc_atomic_commit(w);
}

const char *cyc_atomic_error_text(int code)
{
    if (t_refusal[0])
        return t_refusal;
    return code == EILSEQ ? "the name is not valid UTF-8" : std::strerror(code ? code : EIO);
}

void cyc_report_unwritten(const char *path, const char *why)
{
    std::fprintf(stderr, "%s: %s\n", path, why && *why ? why : std::strerror(EIO));
    std::fprintf(stderr, "cannot write %s\n", path);
}

const char *cyc_atomic_refusal(void)
{
    return t_refusal[0] ? t_refusal : nullptr;
}
