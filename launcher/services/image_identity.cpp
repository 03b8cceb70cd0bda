// Game-image selection and identity: the chosen file is read, a copier or iNES header
// is skipped, and its CRC-32, SHA-256 and SHA-1 are compared with what the build
// accepts. The outcome is one status code, a short text, a details text and, for a
// refused file, a sentence naming what the build needs.
#include "launcher/launcher.h"
#include "launcher/model/model.h"
#include "launcher/services/services.h"
#include "launcher/services/cartridge_check.h"

#include "launcher/model/text_util.h"
#include "platform/files.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include <sys/stat.h>

namespace {

// Turns a chosen path into a verdict stored in the model. Selecting a file clears the previous
// result, obtains the bytes from the host's reader or from disk, and passes them to the
// identification, which fills the digests, image_status and the message; disc slot, disc identity,
// host notification and game-image list are then updated in that order, since later steps read
// what earlier ones set. Status 1 is verified, 2 has nothing to compare with, 3 is a known but
// wrong dump, 4 unknown, 5 an archive and 6 unreadable. The text and readiness functions only read
// this state back.
const char *noun(const QuiModel *m) { return (m && m->media_noun && *m->media_noun) ? m->media_noun : "ROM"; }

const char *title_or(const QuiModel *m, const char *fallback)
{
    return (m->title && *m->title) ? m->title : fallback;
}

// An empty expected digest matches nothing, so a blank list entry cannot verify a file.
bool hex_ieq(const char *a, const char *b) { return a && b && *a && qui_text_ieq(a, b); }

// Judges by the leading bytes alone, so an archive renamed to a game extension is still caught.
// Each length test comes before the bytes it covers, which also makes null data with size 0
// acceptable.
const char *archive_kind(const uint8_t *d, size_t n)
{
    if (n >= 4 && d[0] == 'P' && d[1] == 'K' &&
        ((d[2] == 3 && d[3] == 4) || (d[2] == 5 && d[3] == 6) || (d[2] == 7 && d[3] == 8)))
        return "ZIP";
    static const uint8_t sevenzip[6] = {0x37, 0x7A, 0xBC, 0xAF, 0x27, 0x1C};
    static const uint8_t rar[6] = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07};
    if (n >= 6 && memcmp(d, sevenzip, 6) == 0)
        return "7-Zip";
    if (n >= 6 && memcmp(d, rar, 6) == 0)
        return "RAR";
    if (n >= 2 && d[0] == 0x1F && d[1] == 0x8B)
        return "gzip";
    return nullptr;
}

bool is_disc_console(const QuiModel *m) { return m->console && m->console->is_disc; }

// 131072 bytes are one megabit, and the division rounds down: 524800 bytes, 512 KB plus a 512-byte
// header, show as "0.50 MB (4 Mbit)".
void size_text(QuiModel *m, unsigned long long size)
{
    snprintf(m->image_size_text, sizeof m->image_size_text, "%.2f MB (%llu Mbit)", size / 1048576.0, size / 131072ull);
}

// A path the user chose for a slot takes precedence over the one the build supplies. The index
// must already be within disc_count.
const char *effective_disc_path(const QuiModel *m, int i)
{
    if (m->disc_paths[i][0])
        return m->disc_paths[i];
    return (m->discs && m->discs[i].path) ? m->discs[i].path : "";
}

// The base name up to its last dot, lower-cased, cut to 127 characters.
void base_key(const char *path, char *out, size_t size)
{
    const char *s = strrchr(path, '/');
    const char *b = strrchr(path, '\\');
    // Either slash may separate folders, so the later of the two decides where the name begins.
    const char *base = s ? s + 1 : path;
    if (b && b + 1 > base)
        base = b + 1;
    const char *dot = strrchr(base, '.');
    // A dot at the very start belongs to the name and is not taken as an extension.
    // "C:\Games\Disc.1.CUE" becomes "disc.1".
    size_t n = (dot && dot != base) ? static_cast<size_t>(dot - base) : strlen(base);
    if (n > 127)
        n = 127;
    if (n > size - 1)
        n = size - 1;
    for (size_t i = 0; i < n; ++i) {
        char c = base[i];
        out[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    out[n] = '\0';
}

} // namespace

bool qui_path_is_sbi(const char *path)
{
    if (!path)
        return false;
    size_t n = strlen(path);
    // The length test keeps n - 4 from wrapping around on short paths.
    return n > 3 && qui_text_ieq(path + n - 4, ".sbi");
}

// Measures by seeking to the end and then restores the caller's position. The result 0 covers a
// null or unseekable stream as well as an empty one, so it does not prove that the file is empty.
uint64_t qui_stream_size(FILE *f)
{
    if (!f)
        return 0;
    off_t here = ftello(f);
    if (here < 0 || fseeko(f, 0, SEEK_END) != 0)
        return 0;
    off_t end = ftello(f);
    fseeko(f, here, SEEK_SET);
    return end < 0 ? 0 : static_cast<uint64_t>(end);
}

// Appends at the current terminator and cuts what does not fit, so the buffer must already hold a
// terminated text. The result is the existing length when there is no room, otherwise the length
// the new piece wanted; neither is the new total, which is why qui_model_image_details() measures
// its text again.
int qui_str_appendf(char *buffer, size_t size, const char *format, ...)
{
    size_t len = strlen(buffer);
    if (len + 1 >= size)
        return static_cast<int>(len);
    va_list args;
    va_start(args, format);
    int r = vsnprintf(buffer + len, size - len, format, args);
    va_end(args);
    return r;
}

bool qui_model_has_accepted_variant(const QuiModel *m)
{
    if (!m)
        return false;
    for (int i = 0; i < m->target_variant_count; ++i)
        if (m->target_variants[i].accepted)
            return true;
    return false;
}

// The build names something to verify against: a CRC, a digest list or an accepted dump.
bool qui_model_has_identity(const QuiModel *m)
{
    return m && (m->target_crc32_set || m->target_sha256_count > 0 || m->target_sha1_count > 0 ||
                 qui_model_has_accepted_variant(m));
}

// Lists the accepted variants joined by " or ", each with only the first digest it has in the
// order SHA-256, SHA-1, CRC32. The build's plain targets are named only when no variant is
// accepted, and the text stays empty when there is nothing to require.
void qui_model_required_image_text(const QuiModel *m, char *out, size_t size)
{
    if (!out || size == 0)
        return;
    out[0] = '\0';
    if (!m)
        return;
    bool any = false;
    for (int i = 0; i < m->target_variant_count; ++i) {
        const QuiTargetVariant &v = m->target_variants[i];
        if (!v.accepted)
            continue;
        if (any)
            qui_str_appendf(out, size, " or ");
        any = true;
        qui_str_appendf(out, size, "%s", (v.name && *v.name) ? v.name : "the supported ROM");
        if (v.sha256_hex && *v.sha256_hex)
            qui_str_appendf(out, size, " (SHA-256 %s)", v.sha256_hex);
        else if (v.sha1_hex && *v.sha1_hex)
            qui_str_appendf(out, size, " (SHA-1 %s)", v.sha1_hex);
        else if (v.crc32_hex && *v.crc32_hex)
            qui_str_appendf(out, size, " (CRC32 %s)", v.crc32_hex);
    }
    if (any)
        return;
    // Only the first digest of a list is named, even though a file matching any entry is accepted.
    if (m->target_sha256_count > 0) {
        char hex[65];
        plat_hex_lower(m->target_sha256[0], 32, hex);
        qui_str_appendf(out, size, "the ROM it was built from (SHA-256 %s)", hex);
    } else if (m->target_sha1_count > 0 && m->target_sha1[0]) {
        qui_str_appendf(out, size, "the ROM it was built from (SHA-1 %s)", m->target_sha1[0]);
    } else if (m->target_crc32_set) {
        qui_str_appendf(out, size, "the ROM it was built from (CRC32 %08X)", m->target_crc32);
    }
}

void qui_model_identify_image(QuiModel *m, const uint8_t *bytes, size_t size)
{
    if (!m)
        return;
    const uint8_t *data = bytes;
    size_t n = bytes ? size : 0;
    // For this console the file is hashed from its first byte, whatever its size or opening bytes.
    bool skip = !(m->console && qui_text_ieq(m->console->key, "3ds"));
    if (skip && n > 16 && data[0] == 0x4E && data[1] == 0x45 && data[2] == 0x53 && data[3] == 0x1A) {
        data += 16;
        // A size that is 512 over a whole number of kilobytes means a copier header: 524800 % 1024
        // is 512, so the remaining 524288 bytes are hashed. The iNES case comes first, and only
        // one header is ever removed.
        n -= 16;
    } else if (skip && n % 1024 == 512) {
        data += 512;
        n -= 512;
    }

    uint8_t sha256[32];
    uint8_t sha1[20];
    // All three digests cover the data after the header, so the same game verifies with or without
    // it. The archive test further down uses the original bytes.
    qui_sha256(data, n, sha256);
    qui_sha1(data, n, sha1);
    uint32_t crc = host_crc32(data, n);
    plat_hex_lower(sha256, 32, m->image_sha256_hex);
    qui_sha1_hex(sha1, m->image_sha1_hex);
    snprintf(m->image_crc_hex, sizeof m->image_crc_hex, "%08X", crc);

    m->image_crc_match = m->target_crc32_set && crc == m->target_crc32;
    m->image_sha256_match = false;
    // Within a list, one matching entry is enough.
    for (uint64_t i = 0; i < m->target_sha256_count; ++i)
        if (memcmp(m->target_sha256[i], sha256, 32) == 0)
            m->image_sha256_match = true;
    m->image_sha1_match = false;
    for (uint64_t i = 0; i < m->target_sha1_count; ++i)
        if (hex_ieq(m->target_sha1[i], m->image_sha1_hex))
            m->image_sha1_match = true;

    const QuiTargetVariant *best = nullptr;
    for (int i = 0; i < m->target_variant_count; ++i) {
        const QuiTargetVariant &v = m->target_variants[i];
        bool named = false, differs = false;
        // A digest the variant leaves blank is not compared, and one that differs rules the
        // variant out. A variant that names no digest at all is skipped, as it would otherwise
        // match every file.
        auto check = [&](const char *want, const char *have) {
            if (!want || !*want)
                return;
            named = true;
            if (!qui_text_ieq(want, have))
                differs = true;
        };
        check(v.sha256_hex, m->image_sha256_hex);
        check(v.sha1_hex, m->image_sha1_hex);
        check(v.crc32_hex, m->image_crc_hex);
        if (!named || differs)
            continue;
        // The first match is kept unless a later one is accepted and the kept one is not, so an
        // accepted entry wins over a refused entry for the same dump.
        if (!best || (!best->accepted && v.accepted))
            best = &v;
    }
    m->image_identified_as[0] = '\0';
    if (best && best->name)
        qui_copy_into(m->image_identified_as, best->name);

    // Each kind of target that is set must match: with a CRC and a SHA-256 list, a matching CRC
    // alone does not verify. An accepted variant is enough by itself in the test below.
    bool configured = m->target_crc32_set || m->target_sha256_count > 0 || m->target_sha1_count > 0;
    bool all = configured && (!m->target_crc32_set || m->image_crc_match) &&
               (m->target_sha256_count == 0 || m->image_sha256_match) &&
               (m->target_sha1_count == 0 || m->image_sha1_match);
    m->image_message[0] = '\0';
    const char *kind = archive_kind(bytes, bytes ? size : 0);
    char required[640];
    if (all || (best && best->accepted)) {
        m->image_status = 1;
        return;
    }
    // The archive message is given only when no variant matched, so a file the build knows by its
    // digest is named as that dump, even if it starts like an archive.
    if (!best && kind) {
        m->image_status = 5;
        snprintf(m->image_message, sizeof m->image_message,
                 "This is a %s archive, not a %s. Extract it first, then select the %s file that was inside.", kind,
                 noun(m), noun(m));
        return;
    }
    // Without anything to compare against, the outcome is "not verified" instead of a refusal,
    // unless the build identifies images by cartridge; that check then sets the outcome from the
    // original bytes, header included.
    if (!configured && !qui_model_has_accepted_variant(m)) {
        if (qui_model_identity_by_cartridge(m)) {
            qui_model_identify_any_cartridge(m, bytes, bytes ? size : 0);
            return;
        }
        m->image_status = 2;
        return;
    }
    qui_model_required_image_text(m, required, sizeof required);
    // Accepted variants have returned already, so a match here is a recognized dump that this
    // build does not take.
    if (best) {
        m->image_status = 3;
        snprintf(m->image_message, sizeof m->image_message, "This is %s. %s needs %s.",
                 (best->name && *best->name) ? best->name : "a different ROM", title_or(m, "This game"), required);
        if (best->note && *best->note)
            qui_str_appendf(m->image_message, sizeof m->image_message, " %s", best->note);
    } else {
        m->image_status = 4;
        char host_text[256] = "";
        // The host's own lookup gets the data without its header, and its text is used only if it
        // reports success and wrote something.
        if (m->dump_identify_fn && m->dump_identify_fn(m->dump_identify_user, data, n, host_text, sizeof host_text) &&
            host_text[0]) {
            host_text[sizeof host_text - 1] = '\0';
            snprintf(m->image_message, sizeof m->image_message, "This file matches no known dump. %s %s needs %s.",
                     host_text, title_or(m, "This game"), required);
        } else {
            snprintf(m->image_message, sizeof m->image_message,
                     "This file matches no known dump: it may be another revision or region, a hack, a translation "
                     "or a bad dump. %s needs %s.",
                     title_or(m, "This game"), required);
        }
    }
    // Reached only by statuses 3 and 4, because the other outcomes return earlier.
    if (m->identity_note && *m->identity_note)
        qui_str_appendf(m->image_message, sizeof m->image_message, " %s", m->identity_note);
}

// Works with a null model too, which reads as nothing loaded.
void qui_model_image_status_text(const QuiModel *m, char *out, size_t size)
{
    if (!out || size == 0)
        return;
    const char *n = noun(m);
    int status = m ? m->image_status : 0;
    bool selected = m && m->image_selected;
    switch (status) {
    case 1: snprintf(out, size, "%s verified", n); break;
    case 2: snprintf(out, size, "%s not verified", n); break;
    case 3: snprintf(out, size, "Wrong %s", n); break;
    case 4: snprintf(out, size, "%s not recognized", n); break;
    case 5: snprintf(out, size, "Archive, not a %s", n); break;
    case 6: snprintf(out, size, "%s unreadable", n); break;
    default:
        // Status 0 with a selection is what images that are not hashed, such as discs, keep after
        // being chosen.
        if (selected)
            snprintf(out, size, "%s not recognized", n);
        else
            snprintf(out, size, "No %s loaded", n);
        break;
    }
}

// Builds the details text and returns its length after any cutting, without the terminator.
size_t qui_model_image_details(const QuiModel *m, char *out, size_t size)
{
    if (!out || size == 0)
        return 0;
    out[0] = '\0';
    if (!m)
        return 0;
    char status[64];
    qui_model_image_status_text(m, status, sizeof status);
    qui_str_appendf(out, size, "%s: %s\n", m->title ? m->title : "", status);
    qui_str_appendf(out, size, "File: %s\n", m->image_selected ? m->image_path : "(none)");
    // The three digests are written together, so the first one being present stands for all of
    // them.
    if (m->image_sha256_hex[0]) {
        qui_str_appendf(out, size, "SHA-256: %s\n", m->image_sha256_hex);
        qui_str_appendf(out, size, "SHA-1: %s\n", m->image_sha1_hex);
        qui_str_appendf(out, size, "CRC32: %s\n", m->image_crc_hex);
    }
    if (m->image_identified_as[0])
        qui_str_appendf(out, size, "Identified as: %s\n", m->image_identified_as);
    char required[640];
    qui_model_required_image_text(m, required, sizeof required);
    if (required[0])
        qui_str_appendf(out, size, "Required: %s\n", required);
    if (m->image_message[0])
        qui_str_appendf(out, size, "%s\n", m->image_message);
    return strlen(out);
}

// The pointer leads into the model, so its text changes with the next selection; copy it if it
// must outlast that.
const char *qui_model_image_path(const QuiModel *m) { return m ? m->image_path : ""; }

bool qui_model_image_verified(const QuiModel *m) { return m && m->image_selected && m->image_status == 1; }

// An interface that lacks a needed callback, or a count outside 1 to 8, is treated as no entries
// at all.
int qui_model_game_image_count(const QuiModel *m)
{
    if (!m || !m->game_images || !m->game_images->count || !m->game_images->get || !m->game_images->set_path)
        return 0;
    int n = m->game_images->count(m->game_images->user);
    return (n >= 1 && n <= 8) ? n : 0;
}

bool qui_model_game_image_get(const QuiModel *m, int index, QuiGameImageEntry *out)
{
    if (!out)
        return false;
    // Cleared before the host fills it, so fields the host leaves alone read as zero or empty.
    memset(out, 0, sizeof *out);
    int n = qui_model_game_image_count(m);
    if (index < 0 || index >= n)
        return false;
    if (!m->game_images->get(m->game_images->user, index, out))
        return false;
    // The host writes these texts, so each is forced to end within its array before it is read.
    out->label[sizeof out->label - 1] = '\0';
    out->path[sizeof out->path - 1] = '\0';
    out->status_text[sizeof out->status_text - 1] = '\0';
    out->note[sizeof out->note - 1] = '\0';
    // The host's "ready" for the primary image does not override the model: if the build has
    // something to verify against and the selected image did not pass, the entry is reported as 2
    // with the reason.
    if (out->primary && out->status == 1 && qui_model_has_identity(m) && !qui_model_image_verified(m)) {
        out->status = 2;
        qui_copy_into(out->status_text,
                      m->image_message[0] ? m->image_message : "The primary game image could not be verified.");
    }
    return out->status >= 0 && out->status <= 2;
}

// Without a game-image list there is nothing to wait for, but a list with no usable entries
// blocks. Optional entries may be empty; required and primary ones need a path and status 1.
bool qui_model_game_images_ready(const QuiModel *m)
{
    if (!m || !m->game_images)
        return true;
    int n = qui_model_game_image_count(m);
    if (n == 0)
        return false;
    int primaries = 0;
    for (int i = 0; i < n; ++i) {
        QuiGameImageEntry e;
        if (!qui_model_game_image_get(m, i, &e))
            return false;
        if ((e.required || e.primary) && (!e.path[0] || e.status != 1))
            return false;
        if (e.primary)
            ++primaries;
    }
    // Exactly one primary is demanded, because selection keeps just one entry in step with the
    // chosen image.
    return primaries == 1;
}

// Makes whole paths comparable by folding ASCII case and slashes and dropping the extension:
// "D:\Games\X.CUE" and "d:/games/x.bin" both give "d:/games/x". Returns 0 with an empty key if the
// path, extension included, does not fit; it is never cut, since two shortened paths could look
// alike.
size_t qui_path_key(const char *path, char *out, size_t size)
{
    if (out && size)
        out[0] = '\0';
    if (!path || !*path || !out)
        return 0;
    size_t n = strlen(path);
    if (n >= size)
        return 0;
    const char *s = strrchr(path, '/');
    const char *b = strrchr(path, '\\');
    const char *base = s ? s + 1 : path;
    if (b && b + 1 > base)
        base = b + 1;
    const char *dot = strrchr(base, '.');
    // The length runs from the start of the path, so the folders stay in the key. Only a dot
    // within the file name counts, not one in a folder name.
    if (dot && dot != base)
        n = static_cast<size_t>(dot - path);
    for (size_t i = 0; i < n; ++i) {
        char c = path[i];
        if (c == '\\')
            c = '/';
        else if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        out[i] = c;
    }
    out[n] = '\0';
    return n;
}

int qui_model_disc_index_for_path(const QuiModel *m, const char *path)
{
    if (!m || m->disc_count <= 0 || !path || !*path)
        return -1;
    char key[512], other[512];
    // The full path is tried first because it tells apart discs with equal names in different
    // folders. A path too long for the key goes straight to the comparison by name.
    if (qui_path_key(path, key, sizeof key)) {
        for (int i = 0; i < m->disc_count; ++i)
            if (qui_path_key(effective_disc_path(m, i), other, sizeof other) && strcmp(key, other) == 0)
                return i;
    }
    char base[128], obase[128];
    base_key(path, base, sizeof base);
    int hit = -1, hits = 0;
    for (int i = 0; i < m->disc_count; ++i) {
        base_key(effective_disc_path(m, i), obase, sizeof obase);
        if (strcmp(base, obase) == 0) {
            hit = i;
            ++hits;
        }
    }
    // A match by name alone is trusted only when it is unique: with two slots both named "disc1"
    // the answer is -1.
    return hits == 1 ? hit : -1;
}

// Asks the model's disc callback first, then the console's, and uses the built-in identity only if
// neither answers. The old identity is cleared beforehand, so nothing of the previous disc
// remains.
void qui_model_identify_disc(QuiModel *m)
{
    if (!m || !m->console || !m->console->is_disc)
        return;
    memset(&m->disc_identity, 0, sizeof m->disc_identity);
    if (m->disc_identify_fn && m->image_selected) {
        QuiDiscIdentity id;
        memset(&id, 0, sizeof id);
        if (m->disc_identify_fn(m->image_path, &id)) {
            QuiDiscIdentity &d = m->disc_identity;
            // One byte less than each array is copied, which leaves the zero from the memset as
            // terminator even if the callback filled its text completely. The same holds for the
            // other texts below.
            memcpy(d.serial, id.serial, sizeof d.serial - 1);
            memcpy(d.region, id.region, sizeof d.region - 1);
            d.known = id.known;   // 2: a disc of another game
            d.disc_state = id.disc_state;
            d.netplay_ok = id.netplay_ok;
            d.netplay_toc_ok = id.netplay_toc_ok;
            memcpy(d.title, id.title, sizeof d.title - 1);
            memcpy(d.note, id.note, sizeof d.note - 1);
            d.track_count = id.track_count;
            d.close_flag = id.close_flag;
            d.sbi_state = id.sbi_state;
            memcpy(d.text, id.text, sizeof d.text - 1);
            // The callback can ask the launcher to close through this flag; run_result is set
            // along with it.
            if (id.close_flag) {
                m->disc_identify_flag = true;
                m->run_result = 2;
            }
            return;
        }
    }
    if (m->console->identify_fn && m->console->identify_fn(m, m->disc_identity.serial))
        return;
    if (m->image_selected) {
        // The fallback serial of this build: it ships no disc game.
        qui_copy_into(m->disc_identity.serial, "NONE-00000");
        qui_copy_into(m->disc_identity.region, (m->version && *m->version) ? m->version : "NTSC-U");
        m->disc_identity.known = 1;
        m->disc_identity.disc_state = 1;
    }
}

// Makes the path the current image and updates everything that depends on it. A null or empty path
// clears the selection but still runs the later steps, so the host learns of it.
void qui_model_select_image_file(QuiModel *m, const char *path)
{
    if (!m)
        return;
    // An SBI file accompanies a disc and is no image itself. It is checked against the disc
    // already selected, and the path the check returns is set as the image; on failure the
    // selection stays as it was and job_error holds the reason.
    if (path && qui_path_is_sbi(path)) {
        m->job_error[0] = '\0';
        if (m->image_selected && m->sbi_check_fn) {
            char result[1024] = "";
            if (m->sbi_check_fn(m->image_path, path, result, sizeof result, m->job_error, sizeof m->job_error)) {
                result[sizeof result - 1] = '\0';
                qui_model_set_image(m, result);
            }
        } else {
            qui_copy_into(m->job_error, "Select a supported disc first, then select its matching SBI file.");
        }
        return;
    }

    // Must be worked out before image_path is overwritten below, as it asks whether the same file
    // was chosen again.
    bool reselect = m->image_needs_build && m->image_selected && path && strcmp(path, m->image_path) == 0;

    m->job_error[0] = '\0';
    m->disc_mismatch_seen[0] = '\0';
    m->disc_mismatch_flash = 0;
    m->image_selected = path && *path;
    qui_copy_into(m->image_path, path ? path : "");

    m->image_sha1_hex[0] = '\0';
    m->patched_rom_path[0] = '\0';
    m->patched_rom_sha1[0] = '\0';
    if (m->image_selected) {
        const char *s = strrchr(m->image_path, '/');
        const char *b = strrchr(m->image_path, '\\');
        const char *base = s ? s + 1 : m->image_path;
        if (b && b + 1 > base)
            base = b + 1;
        qui_copy_into(m->image_file_name, base);
    } else {
        qui_copy_into(m->image_file_name, "(none)");
    }
    m->image_size_text[0] = '\0';
    // Results of the previous file are dropped before reading, so a failed read cannot leave its
    // digests or its verified status beside the new name.
    m->image_crc_match = m->image_sha256_match = m->image_sha1_match = false;
    m->image_status = 0;
    m->image_sha256_hex[0] = '\0';
    m->image_crc_hex[0] = '\0';
    m->image_identified_as[0] = '\0';
    m->image_message[0] = '\0';

    // Discs and this console's images are not read into memory or hashed; they get only a file
    // check and a size.
    bool hashing = !is_disc_console(m) && !(m->console && qui_text_ieq(m->console->key, "ps2"));

    if (m->image_selected) {
        if (hashing && m->image_read_fn) {
            uint8_t *data = nullptr;
            size_t size = 0;
            char error[1024] = "";
            int ok = m->image_read_fn(m->image_read_user, m->image_path, &data, &size, error, sizeof error);
            // Success without data or with size 0 counts as a failed read.
            if (ok && data && size) {
                size_text(m, size);
                qui_model_identify_image(m, data, size);
            } else {
                m->image_status = 6;
                error[sizeof error - 1] = '\0';
                qui_copy_into(m->image_message, error[0] ? error : "This file could not be read.");
            }
            // The buffer belongs to the host and goes back whenever there is one, even after a
            // reported failure, and only after the identification has finished with it. A host
            // that sets image_read_fn must therefore set image_release_fn.
            if (data)
                m->image_release_fn(m->image_read_user, data);
        } else {
            // Only a regular file is opened at all: a FIFO would hold the launcher (and its
            // window's close) in the open, a device would never end, and a file larger than
            // any image would be read whole only to be refused.
            std::vector<uint8_t> bytes;
            char why[256] = "";
            const char *path = m->image_path;
            PlatReadResult r = hashing ? plat_read_regular_file(path, QUI_IMAGE_FILE_MAX, bytes, why, sizeof why)
                                       : plat_check_regular_file(path, SIZE_MAX, why, sizeof why);
            struct stat st;
            uint64_t size = hashing ? bytes.size() : 0;
            // Files that are not hashed have no bytes in memory, so their size comes from the file
            // system.
            if (!hashing && r == PLAT_READ_OK && stat(path, &st) == 0)
                size = uint64_t(st.st_size);
            if (size > 0)
                size_text(m, size);
            if (hashing && r == PLAT_READ_OK && size > 0) {
                qui_model_identify_image(m, bytes.data(), bytes.size());
            } else if (hashing) {
                m->image_status = 6;
                // The read worked but returned no bytes, which gets its own message because why
                // describes failures only.
                if (r == PLAT_READ_OK)
                    qui_copy_into(m->image_message, "This file is empty.");
                else if (r == PLAT_READ_MISSING)
                    qui_copy_into(m->image_message, "This file could not be opened. It may have been moved or deleted.");
                else
                    snprintf(m->image_message, sizeof m->image_message, "This file could not be read: %s.", why);
            }
        }
    }
    if (!m->image_size_text[0])
        qui_copy_into(m->image_size_text, "--");

    if (m->disc_count > 0) {
        // Brought into range first, because the index is used below both to store a path and to
        // read the disc's number.
        if (m->current_disc < 0 || m->current_disc >= m->disc_count)
            m->current_disc = 0;
        // A file that belongs to a known disc moves the current slot to it. Any other file becomes
        // the path of the current slot, replacing what the build supplied there.
        int hit = qui_model_disc_index_for_path(m, m->image_selected ? m->image_path : nullptr);
        if (hit >= 0)
            m->current_disc = hit;
        else if (m->image_selected)
            qui_copy_into(m->disc_paths[m->current_disc], m->image_path);
        int number = m->discs[m->current_disc].number;
        // A disc without a number of its own uses its position: slot 1 with number 0 is stored as
        // disc 2.
        m->settings.disc_number = number > 0 ? number : m->current_disc + 1;
    } else {
        m->current_disc = -1;
    }

    qui_model_identify_disc(m);
    // Relies on the disc identity filled just above. As reselect already requires the flag, this
    // line can keep it but never raise it; choosing another file drops it.
    m->image_needs_build = reselect && m->disc_identity.disc_state == 3;

    if (m->image_chosen_fn) {
        bool verified = m->image_selected && m->image_status == 1;
        if (verified) {
            // Only a verified path is handed to the host; otherwise it gets null. If the host
            // cannot take the file, the status falls back to unreadable and a second call with
            // null withdraws the path, so the model and host agree.
            if (m->image_chosen_fn(m->image_path) == 0) {
                m->image_status = 6;
                qui_copy_into(m->image_message, "The selected file could not be read again.");
                m->image_chosen_fn(nullptr);
            }
        } else {
            m->image_chosen_fn(nullptr);
        }
    }

    // The offer depends on the CRC matching the build's target, so an image verified through an
    // accepted variant alone does not get it.
    m->msu1_patch_offer = m->has_msu1 && m->msu1_patch_path && *m->msu1_patch_path && m->image_selected &&
                          m->image_crc_match && !m->msu1_patch_done;

    if (m->needs_bios && m->bios_verify_fn)
        qui_model_resolve_bios(m);

    if (m->game_images && m->game_images->set_path) {
        int n = qui_model_game_image_count(m);
        for (int i = 0; i < n; ++i) {
            QuiGameImageEntry e;
            if (!qui_model_game_image_get(m, i, &e) || !e.primary)
                continue;
            // The host's entry is left alone only if it has the same path, is not refused and the
            // image passed where there is something to verify. Otherwise the path is sent again,
            // even when unchanged, so the host can look at the file anew.
            bool same = strcmp(e.path, m->image_path) == 0 && e.status != 2 &&
                        (!m->image_selected || !qui_model_has_identity(m) || m->image_status == 1);
            if (!same && !m->game_images->set_path(m->game_images->user, i, m->image_path)) {
                const char *err = m->game_images->last_error ? m->game_images->last_error(m->game_images->user)
                                                             : nullptr;
                qui_copy_into(m->job_error, (err && *err) ? err : "The game image was not accepted.");
            }
            // Only the first primary entry follows the selection.
            break;
        }
    }
}
