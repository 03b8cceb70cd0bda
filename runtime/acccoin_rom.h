// The AccuracyCoin tables as the harness walks them: a page table at $8100,
// pages of named test entries, each with the address of its result byte.
// Every walk is bounded by the PRG size, so an image that is not the test ROM
// only gives nonsense names, never a read outside its bytes or an endless walk.
#pragma once
#include <cstddef>
#include <cstdint>

struct CycAcccoinRom {
    const uint8_t *prg;
    size_t size;
};

// One test entry of a page.
struct CycAcccoinEntry {
    char name[96];     // at most 95 characters, unprintable bytes as '?'
    uint16_t result;   // CPU address of the result byte
};

// A walk over the entries of one page. The byte budget is the caller's, so
// that walks over several pages share one: the test ROM's pages together hold
// fewer bytes than the image, and a walk that reads more has gone round it.
struct CycAcccoinWalk {
    CycAcccoinRom rom;
    uint16_t at;       // CPU address of the next byte
    size_t *budget;    // bytes the walks may still read
};

// Number of pages: the table ends where the first page begins, and it must
// lie inside the image.
unsigned cyc_acccoin_page_count(const CycAcccoinRom *rom);
// Starts a walk at page `page` (0-based) and reads its name; false when the
// page is not in the table or its name runs through the whole image.
bool cyc_acccoin_page_begin(CycAcccoinWalk *walk, const CycAcccoinRom *rom, unsigned page,
                            size_t *budget, char name[96]);
// The next entry; false at the $FF that ends the page or when the walk ran out.
bool cyc_acccoin_page_next(CycAcccoinWalk *walk, CycAcccoinEntry *entry);
