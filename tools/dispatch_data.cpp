// The files of a translation: the page functions spread over a fixed set of
// sources (so the build knows them in advance and compiles them in
// parallel), the dispatch data that translated/dispatch_tables.cpp includes,
// and the build's target constants that runtime/build_target.cpp includes.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>

#include "machine/machine.h"
#include "platform/checksum.h"
#include "tools/emit.h"

namespace {

// Binary mode keeps the newlines as they are on every platform. fclose is called whether or not
// the write succeeded, and its result counts, because buffered text may reach the disk only then.
bool write_file(const std::string& path, const std::string& text, std::string* err)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        *err = "cannot write " + path;
        return false;
    }
    const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    if (std::fclose(f) != 0 || !ok) {
        *err = "cannot write " + path;
        return false;
    }
    return true;
}

std::string c_string(const std::string& s)
{
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\')
            out += '\\';
        // Always three octal digits, because a C octal escape takes no more than three: a tab
        // before a "1" becomes \0111 and still reads as a tab and a "1".
        if (unsigned(uint8_t(c)) < 0x20)
            out += xl_format("\\%03o", unsigned(uint8_t(c)));
        else
            out += c;
    }
    return out + "\"";
}

std::string header_comment(const XlTarget& target)
{
    return "// Translation of " + target.rom + " for the program \"" + target.program +
           "\", written by vorthune_translate.\n// It embeds bytes of the ROM image: generated into the build tree, "
           "never edited, never committed.\n";
}

// The pages of one bank in one window. The pointers lead into program.pages, which must not change
// while groups are in use.
struct Group
{
    unsigned bank, window;
    std::vector<const XlPage*> pages;
    unsigned instructions;
};

// Only the last group is compared, so the pages of one bank and window must stand next to each
// other, as xl_program_build leaves them. Otherwise a pair would get two groups and its arrays
// would be defined twice.
std::vector<Group> groups_of(const XlProgram& program)
{
    std::vector<Group> groups;
    for (const XlPage& p : program.pages) {
        if (groups.empty() || groups.back().bank != p.bank || groups.back().window != p.window)
            groups.push_back(Group{p.bank, p.window, {}, 0});
        groups.back().pages.push_back(&p);
        groups.back().instructions += unsigned(p.insns.size());
    }
    return groups;
}

// One bit for each of the 4096 addresses of the window, set only where an instruction starts,
// whereas the code mask also covers operands. $8123 has offset $123 and sets bit 3 of byte $24.
std::string entry_bitmap(const Group& g)
{
    uint8_t bits[512] = {};
    for (const XlPage* p : g.pages)
        for (const XlInsn& insn : p->insns) {
            const unsigned off = insn.addr & 0xFFF;
            bits[off >> 3] |= uint8_t(1u << (off & 7));
        }
    std::string out;
    for (unsigned i = 0; i < 512; i++)
        out += xl_format("%s0x%02X,", i % 16 ? " " : "\n    ", bits[i]);
    return out;
}

// The page functions of a variant come before the array that names them, so no further
// declarations are needed within the source.
std::string group_source(const XlProgram& program, const Group& g)
{
    std::string out;
    out += xl_format("\n// ---------------------------------------------------------------------------\n"
                     "// Bank %02u in window $%04X\n\n",
                     g.bank, 0x8000 + g.window * 0x1000);
    const std::string entries = xl_entries_name(program, g.bank, g.window);
    // A const object at namespace scope is local to its source in C++. The extern declaration in
    // front gives it external linkage, so that the dispatch tables can refer to it.
    out += "extern const uint8_t " + entries + "[512];\n";
    out += "const uint8_t " + entries + "[512] = {" + entry_bitmap(g) + "\n};\n";
    for (unsigned v = 0; v < 4; v++) {
        for (const XlPage* p : g.pages)
        {
            out += '\n';
            out += xl_emit_page(program, *p, v);
        }
        const std::string pages = xl_pages_name(program, g.bank, g.window, v);
        out += "\nextern const CycPageFn " + pages + "[4];\nconst CycPageFn " + pages + "[4] = {";
        // The array is indexed by quarter, so a quarter without code needs its nullptr to keep the
        // others in place.
        for (unsigned q = 0; q < 4; q++) {
            const XlPage* found = nullptr;
            for (const XlPage* p : g.pages)
                if (p->quarter == q)
                    found = p;
            out += q ? ", " : "";
            out += found ? xl_page_name(program, *found, v) : "nullptr";
        }
        out += "};\n";
    }
    return out;
}

// Writes the body of a macro, one row a bank. Rows stop at the highest bank with code, but gaps
// below it are written as null pairs so that each row keeps its index. Without groups the result
// is empty.
std::string table_init(const XlProgram& program, const std::vector<Group>& groups, unsigned variant)
{
    unsigned banks = 0;
    for (const Group& g : groups)
        banks = std::max(banks, g.bank + 1);
    std::string out;
    for (unsigned b = 0; b < banks; b++) {
        // The backslash continues the macro on the next line. The bank has to be named in a block
        // comment: lines are joined before comments are removed, so "//" would swallow the rest of
        // the macro.
        out += xl_format(" \\\n    /* bank %02u */ {", b);
        for (unsigned w = 0; w < CYC_NATIVE_WINDOWS; w++) {
            const Group* found = nullptr;
            for (const Group& g : groups)
                if (g.bank == b && g.window == w)
                    found = &g;
            out += w ? ", " : "";
            if (found)
                out += xl_format("{%s, %s}", xl_entries_name(program, b, w).c_str(),
                                 xl_pages_name(program, b, w, variant).c_str());
            else
                out += "{nullptr, nullptr}";
        }
        out += "},";
    }
    return out;
}

// Laid out like the dispatch tables, with two slots a window for instructions starting at offsets
// $FFE and $FFF. The values are positional, so their order has to follow the fields of the type
// they initialize.
std::string boundary_init(const XlProgram& program)
{
    unsigned banks = 0;
    for (const XlBoundary& b : program.boundaries)
        banks = std::max(banks, b.bank + 1);
    std::string out;
    for (unsigned bank = 0; bank < banks; bank++) {
        out += xl_format(" \\\n    /* bank %02u */ {", bank);
        for (unsigned w = 0; w < CYC_NATIVE_WINDOWS; w++) {
            out += w ? ", {" : "{";
            for (unsigned slot = 0; slot < 2; slot++) {
                const XlBoundary* found = nullptr;
                for (const XlBoundary& b : program.boundaries)
                    if (b.bank == bank && b.window == w && b.slot == slot)
                        found = &b;
                out += slot ? ", " : "";
                if (found)
                    out += xl_format("{0x%05X, %u, %u, {0x%02X, 0x%02X}}", unsigned(found->prg_offset), found->count,
                                     found->needs_next_bank, found->expected[0], found->expected[1]);
                else
                    out += "{}";
            }
            out += "}";
        }
        out += "},";
    }
    return out;
}


// The key includes the quarter, so one bank in one window can be split among several regions, in
// steps of 1 KB.
std::string region_of(const XlProgram& program, const XlPage& p)
{
    const auto it = program.names.regions.find({p.bank, p.window, p.quarter});
    return it == program.names.regions.end() ? std::string("other") : it->second;
}

// One source a region: its pages in every variant; a record's bitmap and page
// arrays go with the region of the record's first page.
bool write_regions(const XlProgram& program, const XlTarget& target, const std::vector<Group>& groups,
                   const std::string& dir, std::string* err)
{
    std::map<std::string, std::string> files;
    // Starting from the named regions gives each of them a source even when none of its pages hold
    // code.
    for (const auto& [key, region] : program.names.regions)
        files[region] = header_comment(target) + "#include \"machine/machine.h\"\n";
    for (const Group& g : groups) {
        for (const XlPage* p : g.pages) {
            std::string& f = files[region_of(program, *p)];
            for (unsigned v = 0; v < 4; v++) {
                f += '\n';
                f += xl_emit_page(program, *p, v);
            }
        }
        // A group's arrays must be defined exactly once, though its pages may be spread over
        // several sources; the first page decides where.
        std::string& f = files[region_of(program, *g.pages.front())];
        f += xl_format("\n// Bank %02u in window $%04X: its entry bitmap and page arrays\n\n", g.bank,
                       0x8000 + g.window * 0x1000);
        // Pages of another region are defined in that region's source, so the arrays below need
        // declarations for them. Those of this region already stand above.
        for (const XlPage* p : g.pages)
            if (region_of(program, *p) != region_of(program, *g.pages.front()))
                for (unsigned v = 0; v < 4; v++)
                    f += "void " + xl_page_name(program, *p, v) + "();\n";
        const std::string entries = xl_entries_name(program, g.bank, g.window);
        f += "extern const uint8_t " + entries + "[512];\n";
        f += "const uint8_t " + entries + "[512] = {" + entry_bitmap(g) + "\n};\n";
        for (unsigned v = 0; v < 4; v++) {
            const std::string pages = xl_pages_name(program, g.bank, g.window, v);
            f += "\nextern const CycPageFn " + pages + "[4];\nconst CycPageFn " + pages + "[4] = {";
            for (unsigned q = 0; q < 4; q++) {
                const XlPage* found = nullptr;
                for (const XlPage* p : g.pages)
                    if (p->quarter == q)
                        found = p;
                f += q ? ", " : "";
                f += found ? xl_page_name(program, *found, v) : "nullptr";
            }
            f += "};\n";
        }
    }
    for (const auto& [region, text] : files) {
        std::error_code ec;
        // A directory that already exists is no error here, so a build tree can be written again.
        std::filesystem::create_directories(dir + region, ec);
        if (ec || !write_file(dir + region + "/pages.cpp", text, err)) {
            *err = "cannot write " + dir + region + "/pages.cpp";
            return false;
        }
    }
    return true;
}

} // namespace

// One hash for each 1 KB chunk, taken over only those bytes the code mask marks, so a change in
// data between instructions does not alter it. A chunk without code keeps the starting value.
std::vector<uint64_t> xl_chunk_hashes(const XlProgram& program)
{
    std::vector<uint64_t> hashes(CYC_NATIVE_CHUNKS, CYC_FNV64_BASIS);
    const std::vector<uint8_t>& prg = program.image->prg;
    for (unsigned c = 0; c < CYC_NATIVE_CHUNKS; c++) {
        // The guard's range: the chunk and two bytes after it, cut at the end
        // of the chunk's 4 KB bank.
        const uint32_t start = c * 1024, bank_end = (start & ~0xFFFu) + 4096;
        // An instruction that starts on a chunk's last byte reaches at most two bytes further.
        // Chunk 1 therefore covers 1024 to 2049, while chunk 3 stops at 4095, its bank's end;
        // operands beyond a bank are held in the boundary records' expected bytes.
        const uint32_t end = std::min({bank_end, start + 1026, uint32_t(CYC_NATIVE_PRG_SIZE)});
        uint64_t h = CYC_FNV64_BASIS;
        for (uint32_t i = start; i < end && i < prg.size(); i++)
            if ((program.code_mask[i >> 3] >> (i & 7)) & 1)
                h = (h ^ prg[i]) * CYC_FNV64_PRIME;
        // XOR before multiplication is the FNV-1a order. Whatever recomputes these hashes has to
        // keep it, along with the same range and mask.
        hashes[c] = h;
    }
    return hashes;
}

// Files are written one after another, so after a failure the earlier ones remain. Without named
// regions nothing here creates the translated directory, which then has to exist already.
bool xl_write_outputs(const XlProgram& program, const XlTarget& target, const std::string& outdir, std::string* err)
{
    const std::string dir = outdir + "/translated/";
    const std::vector<Group> groups = groups_of(program);

    if (!program.names.regions.empty()) {
        if (!write_regions(program, target, groups, dir, err))
            return false;
    } else {
        // Page sources: each (bank, window) whole to the file with the least code so far.
        std::string files[XL_PAGE_FILES];
        unsigned load[XL_PAGE_FILES] = {};
        for (unsigned i = 0; i < XL_PAGE_FILES; i++)
            files[i] = header_comment(target) + "#include \"machine/machine.h\"\n";
        for (const Group& g : groups) {
            // min_element returns the first of equal loads, so the same program always gives the
            // same split. With loads of 300, 0 and 0, the next group goes to the second file. A
            // group is never divided, as its arrays and page functions share one source.
            const unsigned f = unsigned(std::min_element(load, load + XL_PAGE_FILES) - load);
            files[f] += group_source(program, g);
            load[f] += g.instructions;
        }
        // Files that received no group are written too, since the build expects the fixed set.
        for (unsigned i = 0; i < XL_PAGE_FILES; i++)
            if (!write_file(dir + xl_format("pages_%u.cpp", i), files[i], err))
                return false;
    }

    // Dispatch data.
    std::string inc = header_comment(target);
    inc += "// Included by translated/dispatch_tables.cpp: the regions' entry bitmaps and page arrays, and the\n"
           "// initializers of the dispatch tables, bank by bank, window by window.\n\n";
    // The initializers below name these arrays, which are defined in the page sources, so they are
    // declared first.
    for (const Group& g : groups) {
        inc += "extern const uint8_t " + xl_entries_name(program, g.bank, g.window) + "[512];\n";
        for (unsigned v = 0; v < 4; v++)
            inc += "extern const CycPageFn " + xl_pages_name(program, g.bank, g.window, v) + "[4];\n";
    }
    for (unsigned v = 0; v < 4; v++)
        inc += xl_format("\n#define CYC_NATIVE_TABLE_V%u_INIT", v) + table_init(program, groups, v) + "\n";
    inc += "\n#define CYC_NATIVE_BOUNDARY_INIT" + boundary_init(program) + "\n";
    // Trailing zero bytes can be left out because an array initializer that is too short fills the
    // rest with zeros.
    size_t mask_end = program.code_mask.size();
    while (mask_end && !program.code_mask[mask_end - 1])
        mask_end--;
    inc += "\n#define CYC_NATIVE_CODE_MASK_INIT";
    for (size_t i = 0; i < mask_end; i++)
        inc += xl_format("%s0x%02X,", i % 16 ? " " : " \\\n    ", program.code_mask[i]);
    inc += "\n\n#define CYC_NATIVE_CHUNK_HASH_INIT";
    const std::vector<uint64_t> hashes = xl_chunk_hashes(program);
    // No such trimming for the hashes: a chunk without code holds the FNV basis, not zero, so
    // every entry is written. The cast makes the argument match %llx whatever type uint64_t is.
    for (size_t i = 0; i < hashes.size(); i++)
        inc += xl_format("%s0x%016llXull,", i % 4 ? " " : " \\\n    ", (unsigned long long)hashes[i]);
    inc += "\n";
    if (!write_file(dir + "dispatch_data.inc", inc, err))
        return false;

    // The values the runtime checks the player's image against.
    const XlImage& image = *program.image;
    std::string bt = header_comment(target);
    bt += "// Included by runtime/build_target.cpp: program name, metadata hash, PRG hash, CRC-32, title.\n";
    bt += "#define CYC_BUILD_TARGET_INIT " + c_string(target.program) +
          xl_format(", 0x%08Xu, 0x%08Xu, 0x%08Xu, ", unsigned(image.meta_hash), unsigned(image.prg_hash),
                    unsigned(image.crc32)) +
          c_string(target.title) + "\n";
    // The launcher accepts the image by the SHA-256 of what follows its header:
    // 16 bytes of iNES header, or a 512-byte copier header.
    size_t skip = 0;
    const std::vector<uint8_t>& file = image.file;
    // The iNES mark is tested first; only without it does the size decide, as when 512 bytes
    // before whole kilobytes leave a remainder of 512. Both tests imply that the file is at least
    // as long as what is skipped, so the subtraction below cannot wrap. With neither header the
    // whole file is hashed.
    if (file.size() >= 16 && file[0] == 'N' && file[1] == 'E' && file[2] == 'S' && file[3] == 0x1A)
        skip = 16;
    else if (file.size() % 1024 == 512)
        skip = 512;
    uint8_t digest[32];
    plat_sha256(file.data() + skip, file.size() - skip, digest);
    // Two digits for each of the 32 bytes, and one place for the closing zero that the string
    // concatenation below relies on.
    char hex[65];
    plat_hex_lower(digest, sizeof digest, hex);
    bt += std::string("#define CYC_BUILD_TARGET_SHA256 \"") + hex + "\"\n";
    return write_file(dir + "build_target.inc", bt, err);
}
