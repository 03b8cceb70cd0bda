// The capture log and the RAM-view list: the text files that tell the
// translation tools which RAM code ran on the interpreter. The capture log
// is merged with the file already at its path, so that many runs add up to
// one picture, and the merged text replaces the file in one atomic step.
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>

#include "machine/coverage.h"
#include "machine/machine.h"
#include "machine/native_internal.h"
#include "platform/files.h"

namespace {

// Formats into a small stack buffer first. A result of 255 characters or fewer is appended from
// there, a longer one is formatted again straight into the string. A formatting error (negative
// count) appends nothing.
void appendf(std::string& out, const char* format, ...)
{
    char buf[256];
    va_list ap;
    va_start(ap, format);
    va_list again;
    // The first vsnprintf uses up ap, so the second pass needs its own copy of the arguments.
    va_copy(again, ap);
    const int n = std::vsnprintf(buf, sizeof buf, format, ap);
    va_end(ap);
    if (n > 0 && size_t(n) < sizeof buf) {
        out.append(buf, size_t(n));
    } else if (n > 0) {
        const size_t at = out.size();
        // One byte more than the text, because vsnprintf also writes a terminator; the second
        // resize cuts it off again.
        out.resize(at + size_t(n) + 1);
        std::vsnprintf(&out[at], size_t(n) + 1, format, again);
        out.resize(at + size_t(n));
    }
    va_end(again);
}

void append_hex(std::string& out, const uint8_t* bytes, size_t n)
{
    static const char digits[] = "0123456789ABCDEF";
    for (size_t i = 0; i < n; i++) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
}

int hex_digit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Reads exactly two characters per byte without looking for a terminator, so callers check the
// length first. On a bad digit it returns false with out partly filled.
bool hex_bytes(const char* text, size_t pairs, uint8_t* out)
{
    for (size_t i = 0; i < pairs; i++) {
        const int hi = hex_digit(text[2 * i]), lo = hex_digit(text[2 * i + 1]);
        if (hi < 0 || lo < 0)
            return false;
        out[i] = uint8_t(hi << 4 | lo);
    }
    return true;
}

uint32_t fnv1a32(const uint8_t* bytes, size_t n)
{
    uint32_t h = 0x811C9DC5u;
    for (size_t i = 0; i < n; i++)
        h = (h ^ bytes[i]) * 16777619u;
    return h;
}

// "data " and exactly 1026 bytes as hex digits.
bool parse_data_line(const char* line, uint8_t* out)
{
    if (std::strncmp(line, "data ", 5) != 0)
        return false;
    const char* hex = line + 5;
    if (std::strlen(hex) != 2 * CYC_CAPTURE_SNAPSHOT_BYTES)
        return false;
    return hex_bytes(hex, CYC_CAPTURE_SNAPSHOT_BYTES, out);
}

// Hands one earlier "insn" line back to the capture tables. Malformed lines and addresses without
// a RAM row are skipped silently, so one bad line does not stop the merge.
void merge_insn(const char* line)
{
    unsigned addr = 0, count = 0;
    char text[16];
    if (std::sscanf(line, "insn %x %15s %u", &addr, text, &count) != 3 || addr > 0xFFFF)
        return;
    const int row = cyc_ram_row(uint16_t(addr));
    const size_t len = std::strlen(text);
    uint8_t bytes[3];
    // A length of 2 to 7 halves to 1 to 3 bytes, so the array of three cannot overflow.
    if (row < 0 || len < 2 || len > 7 || !hex_bytes(text, len / 2, bytes))
        return;
    cyc_capture_insn(unsigned(row), bytes, unsigned(len / 2), count);
}

void merge_volatile(const char* line)
{
    unsigned addr = 0, value = 0, image = 0, count = 0;
    // The address and value are range-checked before the casts below, which would otherwise fold a
    // too-large number onto some other valid one.
    if (std::sscanf(line, "volatile %x %x %x %u", &addr, &value, &image, &count) != 4 || addr > 0xFFFF ||
        value > 0xFF)
        return;
    cyc_capture_volatile(uint16_t(addr), uint8_t(value), image, count);
}

// The snapshot of a code line and its data line.
void merge_code(const char* line, const uint8_t* data)
{
    unsigned addr = 0, count = 0;
    char hash[16];
    int rest = -1;
    // %n does not count towards sscanf's result, so 3 is a full match. It leaves in rest the
    // offset of the PC list. The hash is read only to step over it; the writer computes it anew
    // from the bytes.
    if (std::sscanf(line, "code %x %15s %u %n", &addr, hash, &count, &rest) != 3 || addr > 0xFFFF)
        return;
    const int row = cyc_ram_row(uint16_t(addr));
    // A snapshot belongs to a whole chunk of 1024 rows, so its address must be the chunk's first
    // row.
    if (row < 0 || row % 1024 != 0)
        return;
    const unsigned chunk = unsigned(row) / 1024;
    const char* p = rest >= 0 ? line + rest : line + std::strlen(line);
    bool first = true;
    while (*p) {
        char* end = nullptr;
        const unsigned long pc = std::strtoul(p, &end, 16);
        if (end == p)
            break;
        // PCs outside the chunk are passed over. Inside it the offset is at most 1023, so even a
        // three-byte instruction ends at offset 1025, within the 1026 snapshot bytes. With addr
        // 6000, PC 6012 gives offset 18.
        if (pc >= addr && pc < addr + 1024) {
            const unsigned off = unsigned(pc - addr);
            // The count belongs to the snapshot, not to each PC: a count of 5 with two PCs is
            // passed as 5, then 0, so it is not added twice.
            cyc_capture_code(chunk, uint16_t(pc), data, data + off, int(cyc_insn_length(data[off])),
                             first ? count : 0);
            first = false;
        }
        p = end;
        // strtoul stops at the comma; left there, the next call would convert nothing and end the
        // loop early.
        while (*p == ',' || *p == ' ')
            p++;
    }
}

} // namespace

// Returns one line without its line ending, in malloc memory that the caller frees. Null means end
// of file, a read error or no memory; a blank line comes back as an empty string, which is what
// the any flag tells apart.
char* cyc_read_line(FILE* f)
{
    size_t len = 0, cap = 128;
    char* line = static_cast<char*>(std::malloc(cap));
    if (!line)
        return nullptr;
    int c;
    bool any = false;
    while ((c = std::fgetc(f)) != EOF) {
        any = true;
        if (c == '\n')
            break;
        if (c == '\r')
            continue;
        // Keeps one byte free for the terminator: the first 128-byte buffer grows once 127
        // characters are in it.
        if (len + 1 >= cap) {
            char* grown = static_cast<char*>(std::realloc(line, cap * 2));
            if (!grown) {
                std::free(line);
                return nullptr;
            }
            line = grown;
            cap *= 2;
        }
        line[len++] = char(c);
    }
    if (!any) {
        std::free(line);
        return nullptr;
    }
    line[len] = 0;
    return line;
}

// The one message shared by the check, merge and write functions. cyc_log_error returns a pointer
// to it, so the next call that sets an error changes the text under the caller.
static char g_log_error[320];

void cyc_log_set_error(const char* text)
{
    std::snprintf(g_log_error, sizeof g_log_error, "%s", text ? text : "");
}

const char* cyc_log_error()
{
    return g_log_error;
}

void cyc_log_set_write_error(const char* path, const char* err)
{
    // The writer's text names the path first ("cannot write PATH: why"): the reason alone is kept.
    const std::string text = err ? err : "";
    // For path "a.log", the text "cannot write a.log: denied" is cut after "a.log: " and leaves
    // "denied". Text without that marker is kept whole.
    const std::string named = std::string(path ? path : "") + ": ";
    const size_t at = text.find(named);
    cyc_log_set_error(at == std::string::npos ? text.c_str() : text.c_str() + at + named.size());
}

// Tests the path under the same size limit as the merge, without reading any entries. A missing
// file passes, since the first run has no log yet.
bool cyc_coverage_log_check(const char* path)
{
    char why[256] = "";
    const PlatReadResult found = plat_check_regular_file(path, CYC_COVERAGE_LOG_MAX, why, sizeof why);
    cyc_log_set_error(found == PLAT_READ_OK || found == PLAT_READ_MISSING ? "" : why);
    return found == PLAT_READ_OK || found == PLAT_READ_MISSING;
}

bool cyc_capture_log_merge(const char* path)
{
    // The earlier log, read once within a bound: absent is fine; present but
    // unreadable (or a FIFO, or huge) is not.
    PlatReadResult found;
    char why[256] = "";
    FILE* f = plat_open_regular_file(path, CYC_COVERAGE_LOG_MAX, &found, why, sizeof why);
    if (!f) {
        cyc_log_set_error(why);
        // Only a missing file counts as success here; any other failure makes
        // cyc_capture_log_write return before it replaces the old log.
        return found == PLAT_READ_MISSING;
    }
    static uint8_t data[CYC_CAPTURE_SNAPSHOT_BYTES];
    char* line = cyc_read_line(f);
    while (line) {
        char* next = nullptr;
        if (std::strncmp(line, "insn ", 5) == 0) {
            merge_insn(line);
        } else if (std::strncmp(line, "volatile ", 9) == 0) {
            merge_volatile(line);
        } else if (std::strncmp(line, "code ", 5) == 0) {
            next = cyc_read_line(f);
            // A data line is used up here even when it is malformed. Any other line stays in next
            // and becomes the following pass's line, so a code line without data does not swallow
            // the entry after it.
            if (next && std::strncmp(next, "data", 4) == 0) {
                if (parse_data_line(next, data))
                    merge_code(line, data);
                std::free(next);
                next = nullptr;
            }
        }
        std::free(line);
        line = next ? next : cyc_read_line(f);
    }
    // cyc_read_line returns null for end of file and for a read error alike, so the stream is
    // asked which it was, before it is closed. Entries merged up to then stay in the tables.
    const bool ok = !std::ferror(f);
    std::fclose(f);
    cyc_log_set_error(ok ? "" : std::strerror(EIO));
    return ok;
}

// Returns the number of insn lines written; code and volatile lines are not counted. It is 0 with
// the capture off, or one of the CYC_LOG codes on failure.
int cyc_capture_log_write(const char* path, const char* program)
{
    CycCaptureTables& c = cyc_capture;
    // With the capture off there is nothing to add; the old log stays.
    if (!c.on)
        return 0;
    cyc_log_set_error("");
    if (!path || !*path) {
        cyc_log_set_error(std::strerror(ENOENT));
        return CYC_LOG_WRITE_FAILED;
    }
    // Must come before the text is built: the tables then hold the old entries as well as this
    // run's, and the new file can replace the old one without losing them.
    if (!cyc_capture_log_merge(path))
        return CYC_LOG_UNREADABLE;
    if (!program)
        program = "cyc_interp";

    std::string out;
    out += "# RAM code that ran on the interpreter with no compiled view (cycle backend).\n";
    appendf(out, "# Written by %s --capture-log (merged across runs); game.toml [game] cycle_capture_file.\n",
            program);
    out += "# insn ADDR BYTES COUNT | code ADDR HASH COUNT PCS + data HEX (1026 bytes) | volatile ADDR VALUE IMAGE "
           "COUNT\n";
    int lines = 0;
    for (unsigned row = 0; row < CYC_RAM_ROWS; row++) {
        const CycCaptureList<CycCaptureInsn>& list = c.rows[row];
        for (uint32_t i = 0; i < list.count; i++) {
            const CycCaptureInsn& e = list.items[i];
            appendf(out, "insn %04X ", unsigned(cyc_capture_row_address(row)));
            append_hex(out, e.bytes, e.length);
            appendf(out, " %u\n", unsigned(e.count));
            lines++;
        }
    }
    for (unsigned chunk = 0; chunk < CYC_CAPTURE_CHUNKS; chunk++) {
        const CycCaptureList<CycCaptureSnapshot>& list = c.chunks[chunk];
        const uint16_t base = cyc_capture_chunk_address(chunk);
        for (uint32_t i = 0; i < list.count; i++) {
            const CycCaptureSnapshot& s = list.items[i];
            appendf(out, "code %04X %08X %u ", unsigned(base), unsigned(fnv1a32(s.bytes, sizeof s.bytes)),
                    unsigned(s.count));
            bool first = true;
            for (unsigned a = 0; a < 1024; a++) {
                // The bitmap has one bit per chunk offset, lowest bit first: offset 19 is bit 3 of
                // byte 2.
                if (!((s.starts[a >> 3] >> (a & 7)) & 1))
                    continue;
                appendf(out, first ? "%04X" : ",%04X", unsigned(uint16_t(base + a)));
                first = false;
            }
            // The data line has to follow its code line directly, because the merge reads the two
            // as a pair.
            out += "\ndata ";
            append_hex(out, s.bytes, sizeof s.bytes);
            out += '\n';
        }
    }
    // The volatile table has unused slots between used ones, so its whole capacity is scanned. It
    // may also be null, in which case nothing is written.
    for (uint32_t i = 0; c.volatiles && i < c.volatile_capacity; i++) {
        const CycCaptureVolatile& v = c.volatiles[i];
        if (v.used)
            appendf(out, "volatile %04X %02X %08X %u\n", unsigned(v.address), unsigned(v.value),
                    unsigned(v.image_hash), unsigned(v.count));
    }
    // The merge ignores lines starting with #, so this number is not carried over into later runs.
    if (c.dropped)
        appendf(out, "# %u captures dropped (too many snapshots of one chunk)\n", unsigned(c.dropped));

    char err[320];
    if (!plat_file_replace(path, out.data(), out.size(), err, sizeof err)) {
        cyc_log_set_write_error(path, err);
        return CYC_LOG_WRITE_FAILED;
    }
    return lines;
}

// Prints one line per compiled RAM view. A null file does nothing, and without a view table only
// the heading appears.
void cyc_ramview_list_write(FILE* f)
{
    if (!f)
        return;
    std::fputs("# RAM views: index hash first-last entries folded-bytes runs state\n", f);
    CycRamViewStats stats;
    cyc_ramview_stats(&stats);
    static const char* const STATE_NAMES[] = {"unknown", "valid", "invalid", "unusable"};
    for (unsigned id = 0; id < stats.compiled && cyc_ramview_source.views; id++) {
        const CycRamView& v = cyc_ramview_source.views[id];
        unsigned folded = 0;
        // Each fold run's second number is added up to give the folded-bytes column.
        for (unsigned r = 0; r < v.fold_count; r++)
            folded += v.folds[r][1];
        // The range is taken from the two ends of the entry list; a view without entries prints
        // 0000-0000.
        const unsigned first = v.entry_count ? v.entries[0] : 0;
        const unsigned last = v.entry_count ? v.entries[v.entry_count - 1] : 0;
        // The state indexes STATE_NAMES, so the order of the names matters; a value outside 0 to 3
        // prints as a dash.
        const int state = cyc_ramview_state(int(id));
        std::fprintf(f, "view %u %08X %04X-%04X %u %u %u %s\n", id, unsigned(v.hash), first, last,
                     unsigned(v.entry_count), folded, unsigned(v.fold_count),
                     state >= 0 && state <= 3 ? STATE_NAMES[state] : "-");
    }
}
