// The miss log: the ROM addresses that began an instruction on the
// interpreter, per 4 KB PRG page, with counts, for the next translation to
// seed from. Merged with the log already at the path (three line forms, the
// oldest without a page) and replaced in one atomic step.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "machine/coverage.h"
#include "machine/machine.h"
#include "machine/native_internal.h"
#include "platform/files.h"

namespace {

// Adds the counts of an existing log to the live miss counters, then writes the sum back as a new
// log. cyc_miss_log_write reads the old file line by line through merge_line, builds the whole new
// text in memory with appendf and only then replaces the file. A counter's index holds the page
// above bit 15 and the address offset below it, and both reading and writing rely on that layout.
// appendf cuts a piece at 159 characters and adds nothing when formatting fails.
void appendf(std::string& out, const char* format, unsigned a, unsigned b = 0, unsigned c = 0)
{
    char buf[160];
    const int n = std::snprintf(buf, sizeof buf, format, a, b, c);
    if (n > 0)
        out.append(buf, size_t(n) < sizeof buf ? size_t(n) : sizeof buf - 1);
}

// One line of an existing log into the counters; false when it names no
// counter of this cartridge.
bool merge_line(const char* line, unsigned pages)
{
    // The forms are tried from the most specific down: the last pattern would also accept "3:B123
    // 5", taking 3 as the address. The count may be missing in each form.
    unsigned page = 0, addr = 0, count = 0, bank = 0;
    if (std::sscanf(line, "4k:%x:%x %u", &page, &addr, &count) >= 2) {
        // page and address as written
    } else if (std::sscanf(line, "%x:%x %u", &bank, &addr, &count) >= 2) {
        // An older form with an 8 KB bank number.
        if (bank >= (pages + 1) / 2)
            return false;
        // Address bit 12 picks the half of the 8 KB bank: bank 3 at $B123 gives page 7. The mask
        // keeps a one-page cartridge on page 0 for either half.
        page = (2 * bank + ((addr >> 12) & 1)) & (pages - 1);
    } else if (std::sscanf(line, "%x %u", &addr, &count) >= 1) {
        // The oldest form: an address only, in the page mapped there now.
        if (addr < 0x8000 || addr > 0xFFFF)
            return false;
        page = cyc_prg_bank_of(uint16_t(addr));
    } else {
        return false;
    }
    // This check covers all three forms and keeps the index below inside the table.
    if (addr < 0x8000 || addr > 0xFFFF || page >= pages)
        return false;
    // Page 3 at $8123 gives index 0x18123.
    uint32_t& c = cyc_miss_counters[size_t(page) << 15 | (addr & 0x7FFF)];
    // A missing or zero count still means the address was seen, so it adds 1.
    c = cyc_capture_add(c, count ? count : 1);
    return true;
}

unsigned distinct_opcodes(uint16_t addr)
{
    // Each address owns 32 bytes, one bit for each of the 256 opcode values, so the set bits are
    // the distinct opcodes.
    unsigned n = 0;
    for (unsigned i = 0; i < 32; i++)
        n += unsigned(__builtin_popcount(cyc_miss_ram_opcodes[size_t(addr) * 32 + i]));
    return n;
}

} // namespace

int cyc_miss_log_write(const char* path, const char* program)
{
    const size_t entries = cyc_miss_counters ? cyc_miss_allocated : 0;
    const unsigned pages = unsigned(entries >> 15);
    // Counted before the merge, which adds the old log to these same counters; afterwards the
    // number would include earlier runs.
    unsigned fresh = 0;
    for (size_t i = 0; i < entries; i++)
        if (cyc_miss_counters[i])
            fresh++;

    int result = 0;
    cyc_log_set_error("");
    if (entries && path && *path) {
        bool readable = true;
        PlatReadResult found;
        char why[256] = "";
        if (FILE* f = plat_open_regular_file(path, CYC_COVERAGE_LOG_MAX, &found, why, sizeof why)) {
            char* line;
            while ((line = cyc_read_line(f)) != nullptr) {
                // Comment lines hold the header and the RAM section, which are written anew below.
                // A line that merge_line refuses is left out of the new log.
                if (line[0] != '#')
                    merge_line(line, pages);
                std::free(line);
            }
            // cyc_read_line returns null at the end of the file, so the stream is asked, before it
            // is closed, whether an error stopped the loop. Replacing the log after a partial read
            // would lose the unread counts.
            readable = !std::ferror(f);
            if (!readable)
                std::snprintf(why, sizeof why, "%s", std::strerror(EIO));
            // A missing file is the normal first run; any other failure to open keeps the old log
            // in place.
            std::fclose(f);
        } else if (found != PLAT_READ_MISSING) {
            readable = false;
        }
        if (!readable) {
            cyc_log_set_error(why);
            result = CYC_LOG_UNREADABLE;
        } else {
            std::string out = "# ROM instruction starts executed by the interpreter: PRG bank, address, count.\n";
            out += "# Written by ";
            out += program ? program : "cyc_interp";
            out += " --miss-log (merged across runs).\n";
            // Ascending index order sorts the lines by page, then address, and index 0x18123 comes
            // out as 4k:03:8123, the form merge_line tries first.
            for (size_t i = 0; i < entries; i++)
                if (cyc_miss_counters[i])
                    appendf(out, "4k:%02X:%04X %u\n", unsigned(i >> 15), 0x8000u + unsigned(i & 0x7FFF),
                            unsigned(cyc_miss_counters[i]));
            unsigned ram_addresses = 0;
            // Without the RAM table the total stays 0, so the section below, which reads the table
            // unchecked, is skipped.
            for (unsigned a = 0; cyc_miss_ram_counts && a < 65536; a++)
                if (cyc_miss_ram_counts[a])
                    ram_addresses++;
            if (ram_addresses) {
                out += "#\n";
                appendf(out, "# %u RAM addresses also started an instruction this run (not seedable).\n",
                        ram_addresses);
                out += "# 'opcodes' is how many distinct opcode bytes ever began an instruction\n";
                out += "# there; 1 means only operands change at that address.\n";
                out += "# address count opcodes\n";
                unsigned one = 0, several = 0;
                for (unsigned a = 0; a < 65536; a++) {
                    if (!cyc_miss_ram_counts[a])
                        continue;
                    // Without the opcode table this is 0, and the address is then counted among
                    // those with one opcode.
                    const unsigned ops = cyc_miss_ram_opcodes ? distinct_opcodes(uint16_t(a)) : 0;
                    appendf(out, "# %04X %u %u\n", a, unsigned(cyc_miss_ram_counts[a]), ops);
                    if (ops <= 1)
                        one++;
                    else
                        several++;
                }
                appendf(out, "# %u addresses with one opcode, %u with several\n", one, several);
            }
            char err[320];
            if (!plat_file_replace(path, out.data(), out.size(), err, sizeof err)) {
                cyc_log_set_write_error(path, err);
                result = CYC_LOG_WRITE_FAILED;
            }
        }
    }
    // Printed after a failure too, and also when no counters exist, where it reports 0.
    std::printf("miss-log: %u ROM addresses started an instruction on the interpreter this run -> %s\n", fresh,
                path ? path : "");
    return result;
}
