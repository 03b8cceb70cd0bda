// The code map: which addresses of which 4 KB PRG bank start instructions.
// A hand-written map declares runs and is held to them: a start outside the
// image, a run that does not decode to its stated end or a start inside
// another instruction is refused, naming the address. A miss log records
// what the interpreter ran; its starts are chained into runs, and what ran
// inside another instruction's bytes is kept, since it ran that way.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>

#include "machine/machine.h"
#include "tools/translator.h"

namespace {

// Text past 511 characters is cut off, since vsnprintf stops at the buffer's size and still ends
// the string. The attribute sits on a separate declaration because GCC refuses it between a
// definition's parameter list and its body.
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* fmt, ...)
{
    char buf[512];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    return buf;
}

// Blank lines are kept, so index i is always line i + 1 of the file and the readers can name it in
// errors. A CR is dropped wherever it stands, which makes CRLF files read the same. On a read
// error the result is false, but lines already holds what was read before it.
bool read_lines(const std::string& path, std::vector<std::string>* lines)
{
    FILE* f = std::fopen(path.c_str(), "r");
    if (!f)
        return false;
    std::string line;
    int c;
    while ((c = std::fgetc(f)) != EOF) {
        if (c == '\n') {
            lines->push_back(line);
            line.clear();
        } else if (c != '\r') {
            line += char(c);
        }
    }
    // A last line without a newline still counts; a file that ends in one gets no extra empty
    // line.
    if (!line.empty())
        lines->push_back(line);
    // The error flag has to be taken before fclose, which ends the stream's life.
    const bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

// One hexadecimal number, with or without "$".
bool hex_word(const char* text, unsigned* out)
{
    if (*text == '$')
        text++;
    // Eight hexadecimal digits fill 32 bits, so the value survives the cast to unsigned even where
    // unsigned long is wider.
    if (!*text || std::strlen(text) > 8)
        return false;
    char* end = nullptr;
    const unsigned long v = std::strtoul(text, &end, 16);
    if (*end)
        return false;
    *out = unsigned(v);
    return true;
}

std::vector<std::string> words_of(const std::string& line)
{
    std::vector<std::string> words;
    std::string w;
    for (char c : line) {
        // A "#" ends the line even in the middle of a word: "at 3 $8000#x" gives the three words
        // "at", "3" and "$8000". A line that is only a comment gives no words, and the map reader
        // skips it.
        if (c == '#')
            break;
        if (c == ' ' || c == '\t') {
            if (!w.empty())
                words.push_back(w);
            w.clear();
        } else {
            w += c;
        }
    }
    if (!w.empty())
        words.push_back(w);
    return words;
}

// The 4 KB window of a CPU address, counted from $8000: $8000 gives 0, $C123 gives 4, $FFFF gives
// 7. The mask drops bit 15 and above, so $0000 and $10000 also give 0; callers have to check the
// range themselves.
unsigned window_of(unsigned addr)
{
    return (addr >> 12) & 7;
}

} // namespace

// Runs are appended to the map, so several files can be read into one. Only the syntax and the
// 16-bit range are checked here; whether the bank exists and the run decodes is left to
// xl_program_build. On failure the runs of earlier lines stay in the map.
bool xl_code_map_read(const std::string& path, XlCodeMap* map, std::string* err)
{
    std::vector<std::string> lines;
    if (!read_lines(path, &lines)) {
        *err = "cannot read the code map " + path;
        return false;
    }
    for (size_t i = 0; i < lines.size(); i++) {
        const std::string where = path + ":" + std::to_string(i + 1);
        const std::vector<std::string> w = words_of(lines[i]);
        if (w.empty())
            continue;
        XlRun run{};
        unsigned bank = 0, first = 0, last = 0;
        size_t used = 0;
        // The size test comes before the words are indexed, so a short line falls through to the
        // syntax error. A number that does not parse takes the same way out.
        if (w[0] == "run" && w.size() >= 4 && hex_word(w[1].c_str(), &bank) && hex_word(w[2].c_str(), &first) &&
            hex_word(w[3].c_str(), &last)) {
            used = 4;
        } else if (w[0] == "at" && w.size() >= 3 && hex_word(w[1].c_str(), &bank) &&
                   hex_word(w[2].c_str(), &first)) {
            // A run's last address is the start of its last instruction, not its final byte. With
            // first and last equal, the decoder takes one instruction and stops.
            last = first;
            used = 3;
        } else {
            *err = where + ": expected \"run BANK FIRST LAST [overlaps]\" or \"at BANK ADDR [overlaps]\"";
            return false;
        }
        if (w.size() > used + 1 || (w.size() == used + 1 && w[used] != "overlaps")) {
            *err = where + ": unexpected \"" + w[used] + "\"";
            return false;
        }
        // This has to come before the casts to uint16_t, which would turn $18000 into $8000 and
        // accept it.
        if (first > 0xFFFF || last > 0xFFFF) {
            *err = where + format(": address $%X lies outside the CPU's address space", std::max(first, last));
            return false;
        }
        run.bank = bank;
        run.first = uint16_t(first);
        run.last = uint16_t(last);
        run.overlaps = w.size() == used + 1;
        run.observed = false;
        run.where = where;
        map->runs.push_back(run);
    }
    return true;
}

// Turns logged starts into runs in two passes: the lines are grouped by bank and window, then each
// group is chained. Only the logged addresses end up decoded, as a chain never bridges a gap. A
// line with a bad start fails the whole log before any run is added.
bool xl_miss_log_read(const std::string& path, const XlImage& image, XlCodeMap* map, std::string* err)
{
    std::vector<std::string> lines;
    if (!read_lines(path, &lines)) {
        *err = "cannot read the miss log " + path;
        return false;
    }
    // (bank, window) -> starts
    std::map<std::pair<unsigned, unsigned>, std::set<unsigned>> starts;
    std::map<std::pair<unsigned, unsigned>, size_t> first_line;
    for (size_t i = 0; i < lines.size(); i++) {
        const std::string& line = lines[i];
        if (line.empty() || line[0] == '#')
            continue;
        unsigned bank = 0, addr = 0, count = 0;
        int end = 0;
        // %n stores how many characters were read and is not counted in sscanf's result, so three
        // conversions mean success. For "4k:03:8123 17" end is 13, and anything but blanks after
        // that is refused. The count has to be present but does not affect the runs.
        if (std::sscanf(line.c_str(), "4k:%x:%x %u%n", &bank, &addr, &count, &end) < 3 ||
            line.find_first_not_of(" \t", size_t(end)) != std::string::npos) {
            *err = path + ":" + std::to_string(i + 1) + ": expected \"4k:BANK:ADDR COUNT\"";
            return false;
        }
        if (addr < 0x8000 || addr > 0xFFFF || bank >= image.banks) {
            *err = path + ":" + std::to_string(i + 1) +
                   format(": start $%04X of bank %02X lies outside the image (%u banks of 4 KB at $8000-$FFFF)",
                          addr, bank, image.banks);
            return false;
        }
        // A start logged twice falls together in the set. The line number kept is the first of the
        // whole bank and window, and every run made from that group carries it.
        const auto key = std::make_pair(bank, window_of(addr));
        starts[key].insert(addr);
        if (!first_line.count(key))
            first_line[key] = i + 1;
    }
    // The set is walked upwards, so each run begins at the lowest start not yet chained. With
    // starts $8000, $8001 and $8002 and a two-byte instruction at $8000, the first run is $8000 to
    // $8002 and $8001 then begins its own.
    for (const auto& [key, set] : starts) {
        std::set<unsigned> used;
        for (unsigned s : set) {
            if (used.count(s))
                continue;
            // Chain the instructions that follow one another.
            unsigned cur = s;
            used.insert(cur);
            for (;;) {
                const uint8_t op = image.prg[key.first * 4096 + (cur & 0xFFF)];
                const unsigned next = cur + xl_step_length(op);
                // The chain ends where the next address was not logged, leaves the window or
                // already belongs to a chain. The last case keeps two decodings that fall into
                // step from recording the same tail twice.
                if (next > 0xFFFF || window_of(next) != key.second || !set.count(next) || used.count(next))
                    break;
                cur = next;
                used.insert(cur);
            }
            XlRun run{};
            run.bank = key.first;
            run.first = uint16_t(s);
            run.last = uint16_t(cur);
            // These two flags set how xl_program_build treats the run: overlaps lets its starts
            // lie inside other instructions, and observed turns several refusals into notes.
            run.overlaps = true;
            run.observed = true;
            run.where = path + ":" + std::to_string(first_line[key]);
            map->runs.push_back(run);
        }
    }
    return true;
}

namespace {

struct Decoded
{
    XlInsn insn;
    // Index into map.runs of the run that decoded this address first; the overlap check reads that
    // run's flag and position.
    size_t run;
};

} // namespace

// Finds the PRG byte an instruction would see at addr, if the translation can know it. The page's
// own window holds the page's bank, and the window after a boundary instruction holds its
// next_bank. Elsewhere only a window the board fixes will do; a negative entry means the bank can
// change. On false, *out is not written.
bool xl_known_byte(const XlProgram& program, const XlPage& page, const XlInsn& insn, uint16_t addr, uint8_t* out)
{
    if (addr < 0x8000)
        return false;
    const unsigned w = window_of(addr);
    int bank = -1;
    if (w == page.window)
        bank = int(page.bank);
    else if (insn.boundary && w == page.window + 1)
        bank = insn.next_bank;
    else
        bank = program.board.fixed[w];
    if (bank < 0 || unsigned(bank) >= program.image->banks)
        return false;
    *out = program.image->prg[size_t(bank) * 4096 + (addr & 0xFFF)];
    return true;
}

bool xl_program_build(const XlImage& image, const XlCodeMap& map, XlProgram* out, std::string* err)
{
    // Only the pointer is kept, so the image must outlive the program. The lists are emptied
    // first, and every error return comes before pages are added, so a refused map leaves no pages
    // behind.
    out->image = &image;
    out->board = xl_board(image);
    out->pages.clear();
    out->boundaries.clear();
    out->code_mask.assign(CYC_NATIVE_PRG_SIZE / 8, 0);
    out->instructions = 0;
    const XlBoard& board = out->board;

    // Decode every run; (bank, window) -> instructions by address.
    std::map<std::pair<unsigned, unsigned>, std::map<unsigned, Decoded>> code;
    std::vector<std::string> notes;
    for (size_t r = 0; r < map.runs.size(); r++) {
        const XlRun& run = map.runs[r];
        if (run.first < 0x8000 || run.bank >= image.banks) {
            *err = run.where + format(": start $%04X of bank %02X lies outside the image (%u banks of 4 KB at "
                                      "$8000-$FFFF)",
                                      run.first, run.bank, image.banks);
            return false;
        }
        if (run.bank >= CYC_NATIVE_BANKS) {
            if (run.observed) {
                // The dispatch tables hold the first 128 KB only.
                const std::string note = format("bank %02X lies beyond the %u banks the dispatch tables hold: its "
                                                "code stays on the interpreter",
                                                run.bank, CYC_NATIVE_BANKS);
                // The text names only the bank, so many runs in one bank leave a single note.
                if (std::find(notes.begin(), notes.end(), note) == notes.end())
                    notes.push_back(note);
                continue;
            }
            *err = run.where + format(": start $%04X of bank %02X lies beyond the %u banks the dispatch tables "
                                      "hold",
                                      run.first, run.bank, CYC_NATIVE_BANKS);
            return false;
        }
        const unsigned window = window_of(run.first);
        if (run.last < run.first || window_of(run.last) != window || run.last < 0x8000) {
            *err = run.where + format(": the run from $%04X does not decode to $%04X (both must lie in one 4 KB "
                                      "window, the end not before the start)",
                                      run.first, run.last);
            return false;
        }
        auto& insns = code[{run.bank, window}];
        for (unsigned addr = run.first;;) {
            const unsigned off = addr & 0xFFF;
            const uint8_t op = image.prg[run.bank * 4096 + off];
            Decoded d{};
            d.run = r;
            d.insn.addr = uint16_t(addr);
            // Two lengths are in play: the folded one sets insn.len and decides whether the
            // operand crosses the window, while the step length gives the address of the next
            // instruction and the bytes the mask covers.
            d.insn.len = uint8_t(xl_folded_length(op));
            d.insn.next_bank = -1;
            d.insn.bytes[0] = op;
            bool keep = true;
            // A three-byte instruction at offset $FFE ends at $1001 and so has one byte in the
            // next window; at $FFD it ends at $1000 and still fits.
            if (off + d.insn.len > 0x1000) {
                // The operand runs into the next window: the dispatcher
                // checks that window's bank before it enters here.
                d.insn.boundary = true;
                // Window 7 has to be handled first, as the next test would otherwise read the
                // board's entry for a window 8.
                if (window == 7) {
                    if (!run.observed) {
                        *err = run.where + format(": the instruction at $%04X runs past $FFFF, its operand is not "
                                                  "program ROM",
                                                  addr);
                        return false;
                    }
                    notes.push_back(format("$%04X of bank %02X left out: its operand lies past $FFFF", addr,
                                           run.bank));
                    keep = false;
                } else if (board.fixed[window + 1] >= 0) {
                    d.insn.next_bank = board.fixed[window + 1];
                } else if (run.bank + 1 < image.banks && run.bank + 1 < CYC_NATIVE_BANKS) {
                    // The window above can be switched, so the bank that follows in the image is
                    // assumed. The boundary record made later marks this with needs_next_bank.
                    d.insn.next_bank = int(run.bank + 1);
                } else {
                    if (!run.observed) {
                        *err = run.where + format(": the instruction at $%04X runs past its window, and the image "
                                                  "has no bank after %02X",
                                                  addr, run.bank);
                        return false;
                    }
                    notes.push_back(format("$%04X of bank %02X left out: no bank follows it", addr, run.bank));
                    keep = false;
                }
            }
            if (keep) {
                // Both following bytes are filled whatever the length. For a one-byte instruction
                // at offset $FFF they stay zero, since no next bank was set.
                for (unsigned i = 1; i < 3; i++) {
                    const unsigned o = off + i;
                    if (o < 0x1000)
                        d.insn.bytes[i] = image.prg[run.bank * 4096 + o];
                    else if (d.insn.next_bank >= 0)
                        d.insn.bytes[i] = image.prg[size_t(d.insn.next_bank) * 4096 + (o - 0x1000)];
                }
                // emplace keeps the first entry when two runs decode the same address. The
                // instruction is the same either way; only the run it is credited to differs.
                insns.emplace(addr, d);
            }
            if (addr == run.last)
                break;
            const unsigned next = addr + xl_step_length(op);
            // Stepping past the stated end means the run does not decode to it: from $8000 with a
            // three-byte instruction, a last address of $8001 is jumped over by $8003. The stop at
            // run.last is tested before this, so the last instruction's own successor does not
            // matter.
            if (next > run.last || window_of(next) != window || next > 0xFFFF) {
                *err = run.where + format(": the run from $%04X does not decode to $%04X: the instruction at "
                                          "$%04X (%s) is followed by $%04X",
                                          run.first, run.last, addr,
                                          xl_disassemble(uint16_t(addr), d.insn.bytes).c_str(), next & 0xFFFF);
                return false;
            }
            addr = next;
        }
    }

    // A start inside another instruction's bytes is refused unless one of the
    // two runs declares that it overlaps.
    for (const auto& [key, insns] : code) {
        for (const auto& [addr, d] : insns) {
            // The step length is used so that every byte the 6502 passes over counts. For a
            // three-byte instruction at $8000, starts at $8001 and $8002 are looked up.
            const unsigned step = xl_step_length(d.insn.bytes[0]);
            for (unsigned i = 1; i < step; i++) {
                const auto inner = insns.find(addr + i);
                if (inner == insns.end())
                    continue;
                const XlRun& a = map.runs[d.run];
                const XlRun& b = map.runs[inner->second.run];
                if (a.overlaps || b.overlaps)
                    continue;
                *err = b.where + format(": start $%04X of bank %02X lies inside the instruction at $%04X (%s) of %s",
                                        addr + i, key.first, addr, xl_disassemble(uint16_t(addr), d.insn.bytes).c_str(),
                                        a.where.c_str());
                return false;
            }
        }
    }

    // Pages, boundary records and the code mask.
    for (const auto& [key, insns] : code) {
        const unsigned bank = key.first, window = key.second;
        for (const auto& [addr, d] : insns) {
            const XlInsn& insn = d.insn;
            const unsigned off = addr & 0xFFF, quarter = off >> 10;
            // The maps are ordered by bank, window and address, so the quarters only rise and
            // comparing with the last page is enough. Offset $C10 is in quarter 3. A quarter
            // without instructions gets no page.
            if (out->pages.empty() || out->pages.back().bank != bank || out->pages.back().window != window ||
                out->pages.back().quarter != quarter)
                out->pages.push_back(XlPage{bank, window, quarter, {}});
            out->pages.back().insns.push_back(insn);
            out->instructions++;
            // The mask covers the instruction's bytes by its 6502 length: BRK
            // with its signature byte, JAM alone.
            const unsigned step = xl_step_length(insn.bytes[0]);
            for (unsigned i = 0; i < step; i++) {
                const unsigned o = off + i;
                int in_bank = int(bank);
                if (o >= 0x1000)
                    in_bank = insn.next_bank >= 0 ? insn.next_bank : window < 7 ? board.fixed[window + 1] : -1;
                if (in_bank < 0)
                    continue; // a byte beyond the window whose bank is not known
                const size_t prg = size_t(in_bank) * 4096 + (o & 0xFFF);
                // A fixed bank may lie beyond the range the mask covers, so the offset is checked
                // before the write. Offset $1003 sets bit 3 of mask byte $200.
                if (prg < CYC_NATIVE_PRG_SIZE)
                    out->code_mask[prg >> 3] |= uint8_t(1u << (prg & 7));
            }
            if (insn.boundary) {
                XlBoundary b{};
                b.bank = bank;
                b.window = window;
                // With at most three bytes, a crossing instruction can start only at $FFE or $FFF,
                // which gives slot 0 or 1. The count is what lies in the next bank: three bytes
                // from $FFF make $1002, so 2. Window 7 never gets here, its crossing instructions
                // having been left out or refused.
                b.slot = off - 0xFFE;
                b.prg_offset = uint32_t(insn.next_bank) * 4096;
                b.count = uint8_t(off + insn.len - 0x1000);
                b.needs_next_bank = board.fixed[window + 1] < 0 ? 1 : 0;
                for (unsigned i = 0; i < b.count; i++)
                    b.expected[i] = image.prg[b.prg_offset + i];
                out->boundaries.push_back(b);
            }
        }
    }
    out->notes = notes;
    return true;
}
