// The harness report: every test entry of every page, classed by the result
// byte the test ROM left in RAM, and the summary line.
#include "runtime/acccoin.h"

#include "runtime/acccoin_rom.h"

#include <cstring>

namespace {

// Walks the entries of each page, classes the RAM byte behind each as skip, pass, fail or not run,
// and adds it to the caller's counts, which start from zero. The upper six bits of that byte are a
// code, turned into one character here: 0x0E gives 3, 0x2A gives A. The summary line is printed
// even when no page is found.
char code_char(uint8_t byte)
{
    const int code = byte >> 2;
    return code < 10 ? char('0' + code) : char('A' + code - 10);
}

}  // namespace

CycAcccoinResult *cyc_acccoin_report(CycAcccoinResult *out, const uint8_t *prg, size_t prg_size,
                                     const uint8_t *ram, FILE *file, bool verbose)
{
    std::memset(out, 0, sizeof *out);
    const CycAcccoinRom rom = {prg, prg_size};
    const unsigned pages = cyc_acccoin_page_count(&rom);
    // One budget for the whole report: once the pages together have read as many bytes as the
    // image holds, every later walk ends at once.
    size_t budget = prg_size;
    for (unsigned p = 0; p < pages; ++p) {
        CycAcccoinWalk walk;
        char page_name[96];
        const bool named = cyc_acccoin_page_begin(&walk, &rom, p, &budget, page_name);
        if (verbose)
            std::fprintf(file, "Page %d: %s\n", int(p + 1), page_name);
        if (!named)
            continue;
        CycAcccoinEntry e;
        while (cyc_acccoin_page_next(&walk, &e)) {
            // Entries whose result lives at $03xx only draw information.
            if ((e.result >> 8) == 3)
                continue;
            out->total += 1;
            // The mask folds the address into 2 KB, so `ram` must hold 0x800 bytes.
            const uint8_t v = ram[e.result & 0x7FF];
            const char *status;
            char code[16] = "";
            // Must be tested first: 0xFF also has bit 0 set and would count as a pass.
            if (v == 0xFF) {
                status = "SKIP";
                out->skipped += 1;
            } else if (v & 1) {
                status = "PASS";
                out->passed += 1;
                // A pass can carry a code too: 0x05 prints code 1, a plain 0x01 prints none.
                if (v >= 4)
                    std::snprintf(code, sizeof code, " (code %c)", code_char(v));
            } else if (v & 2) {
                status = "FAIL";
                out->failed += 1;
                std::snprintf(code, sizeof code, " (error %c)", code_char(v));
            } else {
                status = "----";
                out->not_run += 1;
            }
            // Without `verbose` only the plain passes are left out.
            if (verbose || !(v != 0xFF && (v & 1)))
                std::fprintf(file, "  [%s] %-28s $%03X=%02X%s\n", status, e.name, unsigned(e.result),
                             unsigned(v), code);
        }
    }
    std::fprintf(file, "AccuracyCoin: %d/%d passed, %d failed, %d skipped, %d not run\n", out->passed,
                 out->total, out->failed, out->skipped, out->not_run);
    return out;
}
