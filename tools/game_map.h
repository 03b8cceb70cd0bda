// The game's code map: where Vorthune's translated program lies in its 128 KB
// program image, page by page, with the figures that image must show. The
// translator holds the player's image to it (tools/game_check.cpp) in place
// of miss logs, and the tests build a fixture image that fits it
// (tools/game_fixture.cpp). The map holds addresses and counts only, never a
// byte of the game's program except the few that the map pins.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/translator.h"

// One stretch of instruction starts that follow one another.
struct XlGameRun
{
    uint16_t first;
    uint16_t last;      // the last start, or with `to_byte` the last byte the run covers
    int16_t starts;     // instructions of the run, -1 where the map does not say
    bool to_byte;       // `last` is the run's last byte, not its last start
    bool overlaps;      // its starts lie inside another run's instruction (or the other way round)
    bool decoded;       // table data the translation decodes as instructions all the same
};

// A figure the page's instructions must show (tools/game_check.cpp counts them):
//   "bytes"        bytes the page's instructions cover, by their 6502 lengths
//   "m:LDA"        instructions of one operation (the JMP forms count together)
//   "f:LDA zp,X"   instructions of one operation in one addressing form
//   "read", "store", "rmw", "reg", "stack", "unofficial"   official instructions by kind
//                  (reads with memory or immediate operands, stores, read-modify-writes on
//                  memory, two-cycle register and flag instructions with the accumulator
//                  shifts and the official NOP, pushes and pulls) and every unofficial
//                  opcode, the JAMs with them
//   "branch", "branch-in", "branch-out", "cross"   conditional branches, those whose target
//                  is a start of the page and those whose target is not, those whose
//                  taken form crosses a 256-byte page
//   "jmp-in", "jmp-out", "jsr-in", "jsr-out"   absolute jumps and calls, to a start of the
//                  page or not (the idle loop counts apart)
//   "jmi", "rts", "rti", "brk", "jam", "idle"   indirect jumps, returns, BRK, JAM opcodes,
//                  JMPs to their own address
//   "back-branch", "back-jmp", "back-jsr"   of those into the page, the ones to a
//                  lower address
//   "read-2002"    reads of the PPU status register at its own address
//   "read-ppu-status"   absolute reads of the PPU status register at $2002 or a mirror
//   "end"          falls off the page's last start into the next quarter
//   "bank-exit"    writes after which the page may return for a bank switch
//   "live"         program-byte reads that the overlay variants make live
//   "overlap"      starts that lie inside the instruction before them
//   "jsr $8153"    JSRs to that address
//   "jmp-next"     absolute JMPs to the instruction after them (their address + 3)
//   "fold $8005"   1 when a dummy read of the page takes the program byte there and no
//                  instruction of the page covers it: the byte after a one-byte
//                  instruction (not BRK or JAM), the byte after a taken branch, or the
//                  uncorrected address of a taken branch that crosses a 256-byte page.
//                  Program bytes only: the page's own window and the fixed bank
//   "folded"       program bytes the page folds: its instructions' bytes and the
//                  dummy reads of "fold" outside them, each address once
//   "read-abs-below"   absolute reads of the read class (LDA ... SBX) whose address lies
//                  in the page's window below its first start
//   "read-abx-gap", "read-abx-gap 12"   absolute,X reads of the read class whose base
//                  lies in a gap of the page (a stretch of bytes from the first start to
//                  the last that no instruction covers), or in a gap of exactly 12 bytes
//   "jsr-out $8400-$87FF", "jmp-out ...", "branch-out ..."   transfers out whose target
//                  lies in the range
//   "targets-in"   distinct targets of the transfers into the page (branch-in, jmp-in
//                  and jsr-in together)
//   "targets:jmp-out", "targets:jsr-out", "targets:branch-out"   distinct targets of
//                  the transfers out of one kind
//   "out-entries"  transfers out whose target is a start of a page of the map, in the
//                  bank mapped there while the page's bank is (its 16 KB bank at
//                  $8000-$BFFF, banks 28-31 at $C000-$FFFF); counted once every page's
//                  starts are known
//   "tpl:abs,X read"   starts of one bus-cycle template: the addressing form ("#",
//                  "zp", "zp,X", "zp,Y", "abs", "abs,X", "abs,Y", "(zp,X)", "(zp),Y")
//                  and the access class ("read": LDA ... SBX, the NOPs with an operand
//                  among them; "write": STA ... TAS; "rmw": ASL ... ISC on memory), with
//                  "tpl:#" for every immediate form, "tpl:implied" for the two-cycle
//                  implied and accumulator instructions, and "tpl:PHA", "tpl:PHP",
//                  "tpl:PLA", "tpl:PLP"; transfers, returns, BRK and JAM have none
struct XlGameFigure
{
    const char* key;
    int value;
};

// A byte of the image the map pins, or the first byte of a pinned instruction.
struct XlGamePin
{
    uint16_t addr;
    uint8_t value;
    bool operand = false; // an operand byte (or a byte outside the page), not an opcode
};

// Sets the page's stores keep to (tools/game_check.cpp), empty where the map
// gives none: the addresses of its absolute stores ("store abs", exactly this
// set) and the bases of its absolute,X and absolute,Y stores ("store indexed
// base", each one of this set).
struct XlGameStores
{
    std::vector<uint16_t> abs;
    std::vector<uint16_t> indexed_base;
};

// A page's start set when the map gives no runs: found in the image from the
// first start on, under the page's figures (tools/game_check.cpp).
struct XlGameSearch
{
    bool on;
    std::vector<unsigned> gaps; // sizes of the gaps between the runs, when the map gives them
};

struct XlGamePage
{
    const char* region;         // the folder of its generated code under translated/
    unsigned bank, quarter;
    const char* names[4];       // the page function of each variant
    uint16_t first, last;       // first and last instruction start
    unsigned starts;
    std::vector<XlGameRun> runs; // empty: found by the search
    XlGameSearch search;
    std::vector<uint16_t> non_entries;
    std::vector<XlGamePin> pins;
    std::vector<XlGameFigure> figures;
    XlGameStores stores;
};

// One dispatch record: the shared entry bitmap and the variants' page arrays.
struct XlGameRecord
{
    unsigned bank, window;
    unsigned starts;            // bits of the entry bitmap
    const char* entries;        // the bitmap's name
    const char* pages[4];       // each variant's page array
    // The code mask in the record's bank: "mask", the image bytes of the bank
    // that the starts of the map's pages cover (an operand byte past its window
    // in the bank that holds it), and "mask $8000-$83FF", those of one range.
    std::vector<XlGameFigure> figures = {};
};

struct XlGameMap
{
    std::vector<XlGamePage> pages;
    std::vector<XlGameRecord> records;
    // The boundary instruction at the end of bank 29, with its operand in bank 30.
    uint16_t boundary_addr;
    uint8_t boundary_operand;
};

const XlGameMap& xl_game_map();
// The regions in the order of the program's subsystems: bank16, bank24_8008,
// bank24_8401, bank24_8801, banks25_26, fixed_c008, fixed_d0c2, fixed_e001.
std::vector<std::string> xl_game_regions();
unsigned xl_game_window(const XlGamePage& page);

// The cartridge the game's row of the game database describes: UxROM with
// bus conflicts, 128 KB PRG, CHR-RAM, vertical mirroring, no PRG-RAM. A
// reason in `why` when the image is not that cartridge.
bool xl_game_identity(const XlImage& image, std::string* why);

// The figures of a page as the image shows them, and the start set found or
// taken from the runs. `xl_game_check` refuses the first difference from the
// map, naming its address; on success the map's code map for the translator.
bool xl_game_check(const XlImage& image, XlCodeMap* out, std::string* err);

// Counted figures of a set of starts of one page (tools/game_check.cpp).
struct XlGameCount
{
    std::vector<std::pair<std::string, int>> values;
    int get(const std::string& key) const;
};

// A PRG image that fits the map: each run filled with instructions of the
// forms and lengths its figures ask for, the pinned bytes in place; the rest
// JAM bytes. False with a reason when the map cannot be met.
bool xl_game_fixture(std::vector<uint8_t>* prg, std::string* err);
// The same as an iNES file: UxROM with bus conflicts (NES 2.0, submapper 2).
bool xl_game_fixture_file(const std::string& path, std::string* err);
