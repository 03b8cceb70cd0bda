// The translator: a ROM image and the map of its code in, page functions and
// their dispatch data out. The page functions make the bus cycles of the
// interpreter, cycle for cycle, with the instruction bytes folded in as
// constants; the dispatch data tells the machine where they may be entered.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "machine/rom.h"

// ---------------------------------------------------------------------------
// The 6502 opcode table, the same forms the interpreter runs

enum XlMode : uint8_t
{
    XL_IMP, // implied or accumulator: one dummy read of the next byte
    XL_IMM,
    XL_ZP,
    XL_ZPX,
    XL_ZPY,
    XL_ABS,
    XL_ABX,
    XL_ABY,
    XL_IZX, // (zp,X)
    XL_IZY, // (zp),Y
    XL_REL,
    XL_NON, // a sequence of its own (stack, jumps, BRK, JAM)
};

enum XlOp : uint8_t
{
    // read class
    XL_LDA, XL_LDX, XL_LDY, XL_AND, XL_ORA, XL_EOR, XL_ADC, XL_SBC, XL_CMP, XL_CPX, XL_CPY, XL_BIT, XL_LAX,
    XL_LAS, XL_NOP, XL_ANC, XL_ALR, XL_ARR, XL_ANE, XL_LXA, XL_SBX,
    // write class
    XL_STA, XL_STX, XL_STY, XL_SAX, XL_SHA, XL_SHX, XL_SHY, XL_TAS,
    // read-modify-write class (memory or accumulator)
    XL_ASL, XL_LSR, XL_ROL, XL_ROR, XL_INC, XL_DEC, XL_SLO, XL_RLA, XL_SRE, XL_RRA, XL_DCP, XL_ISC,
    // implied
    XL_CLC, XL_SEC, XL_CLI, XL_SEI, XL_CLV, XL_CLD, XL_SED, XL_INX, XL_INY, XL_DEX, XL_DEY, XL_TAX, XL_TAY,
    XL_TXA, XL_TYA, XL_TSX, XL_TXS,
    // branches
    XL_BPL, XL_BMI, XL_BVC, XL_BVS, XL_BCC, XL_BCS, XL_BNE, XL_BEQ,
    // own sequences
    XL_BRK, XL_JAM, XL_PHA, XL_PHP, XL_PLA, XL_PLP, XL_JSR, XL_RTS, XL_RTI, XL_JMP, XL_JMI,
};

struct XlOpcode
{
    XlOp op;
    XlMode mode;
};

XlOpcode xl_opcode(uint8_t opcode);
const char* xl_op_name(XlOp op);
// Bytes of the instruction the code map steps over: 1 to 3 by mode, BRK 2
// (its signature byte), the JAM opcodes 1.
unsigned xl_step_length(uint8_t opcode);
// Bytes the translation folds in as constants: the opcode and its operands;
// BRK 1 (the interrupt sequence reads its signature byte on the bus).
unsigned xl_folded_length(uint8_t opcode);
// The instruction as an assembler writes it: "LDA $0200,X".
std::string xl_disassemble(uint16_t addr, const uint8_t* bytes);

// ---------------------------------------------------------------------------
// The image

struct XlImage
{
    std::string path;
    std::vector<uint8_t> file;
    CycRomHeader header;
    std::vector<uint8_t> prg; // PRG ROM as the machine loads it
    unsigned banks;           // 4 KB PRG banks
    uint32_t meta_hash;       // the runtime's checks, from the machine's own code
    uint32_t prg_hash;
    uint32_t crc32;           // of the image after its 16-byte header (the mod catalog's key)
};

bool xl_image_load(const std::string& path, XlImage* out, std::string* err);

// What the board guarantees about its PRG mapping.
struct XlBoard
{
    int fixed[8];          // the 4 KB bank a CPU window $8000 + w * $1000 always maps, or -1
    uint32_t switch_floor; // writes at or above this address may switch PRG banks
};

XlBoard xl_board(const XlImage& image);

// ---------------------------------------------------------------------------
// The code map: instruction starts per 4 KB PRG bank, as runs of
// instructions that follow one another.

struct XlRun
{
    unsigned bank;   // 4 KB PRG bank
    uint16_t first;  // CPU address of the first instruction ($8000-$FFFF)
    uint16_t last;   // CPU address of the last instruction start of the run
    bool overlaps;   // its starts may lie inside other runs' instructions
    bool observed;   // taken from a miss log: what cannot be translated is left out, not refused
    std::string where; // "FILE:LINE" for messages
};

struct XlCodeMap
{
    std::vector<XlRun> runs;
};

// A code map file: "run BANK FIRST LAST [overlaps]" and "at BANK ADDR" lines
// (hexadecimal), "#" comments.
bool xl_code_map_read(const std::string& path, XlCodeMap* map, std::string* err);
// A miss log of the interpreter ("4k:BANK:ADDR COUNT" lines): its starts
// chained into runs. Starts that lie inside another start's instruction ran
// that way and are kept as overlapping runs.
bool xl_miss_log_read(const std::string& path, const XlImage& image, XlCodeMap* map, std::string* err);

// ---------------------------------------------------------------------------
// The program: the code map decoded against the image

struct XlInsn
{
    uint16_t addr;
    uint8_t bytes[3]; // the opcode and the two bytes after it, as the window sees them
    uint8_t len;      // xl_folded_length
    bool boundary;    // its bytes run past the window: entered only by the dispatcher
    int next_bank;    // for a boundary instruction: the bank it assumes in the next window
};

struct XlPage
{
    unsigned bank, window, quarter;
    std::vector<XlInsn> insns; // ascending by address
};

struct XlBoundary
{
    unsigned bank, window, slot; // slot 0: offset $FFE, 1: offset $FFF
    uint32_t prg_offset;
    uint8_t count;
    uint8_t needs_next_bank;
    uint8_t expected[2];
};

// Names a code map gives its generated symbols, in place of the made-up ones.
struct XlNames
{
    std::map<std::tuple<unsigned, unsigned, unsigned>, std::array<std::string, 4>> pages; // (bank, window, quarter)
    std::map<std::pair<unsigned, unsigned>, std::string> entries;                      // (bank, window)
    std::map<std::pair<unsigned, unsigned>, std::array<std::string, 4>> arrays;         // (bank, window)
    // Where a page's code goes: translated/REGION/pages.cpp in place of the
    // shared pages_N.cpp; a record's bitmap and arrays go with its first page.
    std::map<std::tuple<unsigned, unsigned, unsigned>, std::string> regions;
};

struct XlProgram
{
    const XlImage* image;
    XlBoard board;
    std::vector<XlPage> pages;         // ascending by (bank, window, quarter)
    std::vector<XlBoundary> boundaries;
    std::vector<uint8_t> code_mask;    // CYC_NATIVE_PRG_SIZE / 8 bytes
    unsigned instructions;
    std::vector<std::string> notes;    // starts a miss log named that cannot be translated
    XlNames names;
};

// Decodes every run and checks it: refuses a start outside the image, a run
// that does not decode to its stated end, a start inside another
// instruction's bytes (unless a run says it overlaps) and instructions whose
// bytes the translation cannot know.
bool xl_program_build(const XlImage& image, const XlCodeMap& map, XlProgram* out, std::string* err);

// The byte at a CPU address as the instruction at `insn` sees it from its
// page; false when the translation cannot know it.
bool xl_known_byte(const XlProgram& program, const XlPage& page, const XlInsn& insn, uint16_t addr, uint8_t* out);

// ---------------------------------------------------------------------------
// Output

// Variant bits of a page function, as the dispatch tables number them.
enum : unsigned
{
    XL_LIVE_READS = 1, // overlay: dummy program reads take the live image
    XL_PC_HIST = 2,    // the PC histogram before every opcode fetch
};

// Names of the generated symbols.
std::string xl_page_name(const XlProgram& program, const XlPage& page, unsigned variant);
std::string xl_entries_name(const XlProgram& program, unsigned bank, unsigned window);
std::string xl_pages_name(const XlProgram& program, unsigned bank, unsigned window, unsigned variant);

// One page function in one variant, as C++ source.
std::string xl_emit_page(const XlProgram& program, const XlPage& page, unsigned variant);

constexpr unsigned XL_PAGE_FILES = 8; // pages_0.cpp .. pages_7.cpp: parallel compiles

struct XlTarget
{
    std::string rom;
    std::string program;
    std::string title;
    std::vector<std::string> miss_logs;
    std::vector<std::string> code_maps;
    bool game_map = false; // "map = game": the game's own code map, held to its figures
    std::string path; // the description file itself
};

// "key = value" lines: rom, program, title, miss-log, code-map, map ("game"
// for the game's own code map); paths are relative to the file's folder.
bool xl_target_read(const std::string& path, XlTarget* out, std::string* err);

// Writes OUTDIR/translated/{pages_N.cpp, dispatch_data.inc, build_target.inc},
// or with regions named OUTDIR/translated/REGION/pages.cpp in place of pages_N.cpp.
bool xl_write_outputs(const XlProgram& program, const XlTarget& target, const std::string& outdir,
                      std::string* err);

// FNV-1a 64 of the masked bytes of each 1 KB chunk, as the PRG guard hashes them.
std::vector<uint64_t> xl_chunk_hashes(const XlProgram& program);
