// A card service for the Memory Card Manager's tests: PlayStation card images
// (written by the launcher's blank-card writer) parsed and edited in memory as
// drafts, written back only by Save Card through an atomic replace, with two
// backup folders required first. One instance per process, as create() takes
// no user data.
#pragma once

#include "launcher/model/model.h"
#include "launcher/pages/memcard.h"
#include "platform/files.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace memcard_test {

// A card is 131072 / 8192 = 16 blocks, and a block is 8192 / 128 = 64 frames. Block 0 holds the
// directory, where frame f describes block f, so one number b serves both as img[b * kFrame] and
// as img[b * kBlock].
constexpr size_t kFrame = 128, kBlock = 8192, kCard = 131072;

// Stores the XOR of the first 127 bytes in the last one, so it must run after the final change to
// a frame. A freed frame holds A0, FF and FF, which gives A0.
inline void seal(uint8_t *frame)
{
    uint8_t x = 0;
    for (size_t i = 0; i < kFrame - 1; ++i)
        x ^= frame[i];
    frame[kFrame - 1] = x;
}

inline std::vector<uint8_t> read_file(const std::string &path)
{
    // A file that cannot be opened gives an empty vector, not an error; callers notice it by the
    // size they expect.
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline bool write_file(const std::string &path, const std::vector<uint8_t> &bytes)
{
    char err[256];
    return plat_file_replace(path.c_str(), bytes.data(), bytes.size(), err, sizeof err);
}

// Free directory slots (1..15) in order.
inline std::vector<int> free_blocks(const std::vector<uint8_t> &img)
{
    std::vector<int> out;
    // Only the high half of the state byte counts, so 0xA0 to 0xAF are all free. Frame 0 is the
    // card's header and is never offered.
    for (int f = 1; f <= 15; ++f)
        if ((img[f * kFrame] & 0xF0) == 0xA0)
            out.push_back(f);
    return out;
}

// Writes a save of `blocks` blocks into free blocks: its directory chain, its title
// frame with `frames` icon frames (pixel value 1 opaque red, 0 transparent).
inline bool add_save(std::vector<uint8_t> &img, const std::string &file_name, const std::string &title, int blocks,
                     int frames, const std::vector<uint8_t> *data = nullptr)
{
    // The slots are counted before anything is written, so a refusal leaves the image as it was.
    // They need not be adjacent, since the directory links them.
    std::vector<int> slots = free_blocks(img);
    if (int(slots.size()) < blocks)
        return false;
    for (int i = 0; i < blocks; ++i) {
        const int b = slots[size_t(i)];
        uint8_t *d = &img[b * kFrame];
        std::memset(d, 0, kFrame);
        // The test for the first block comes first, so a one-block save gets 0x51 although it is
        // also the last. Three blocks get 0x51, 0x52, 0x53.
        d[0] = i == 0 ? 0x51 : (i == blocks - 1 ? 0x53 : 0x52);
        if (i == 0) {
            const uint32_t size = uint32_t(blocks * kBlock);
            std::memcpy(d + 4, &size, 4);
            // At most 20 characters and a zero are stored; a longer name is cut.
            std::snprintf(reinterpret_cast<char *>(d + 10), 21, "%s", file_name.c_str());
        }
        // Links are stored as block number minus one, and 0xFFFF ends the chain. For slots 4 and
        // 5, frame 4 stores 4, which chain() turns back into 5.
        const uint16_t next = i == blocks - 1 ? 0xFFFF : uint16_t(slots[size_t(i + 1)] - 1);
        std::memcpy(d + 8, &next, 2);
        seal(d);
        uint8_t *block = &img[size_t(b) * kBlock];
        if (data) {
            // The data must hold blocks * kBlock bytes in chain order; it already contains the
            // title frame, so title and frames are ignored here.
            std::memcpy(block, data->data() + size_t(i) * kBlock, kBlock);
        } else {
            std::memset(block, 0, kBlock);
            if (i == 0) {
                block[0] = 'S';
                block[1] = 'C';
                // Three frames give 0x13; info() accepts 0x11 to 0x13 and takes other values as no
                // icon.
                block[2] = uint8_t(0x10 + frames);
                block[3] = uint8_t(blocks);
                std::snprintf(reinterpret_cast<char *>(block + 4), 64, "%s", title.c_str());
                const uint16_t red = 0x001F | 0x8000;
                std::memcpy(block + 0x60 + 2, &red, 2); // palette entry 1
                // An icon frame takes 128 bytes at two pixels a byte. Frame 2 sets byte 0x80 + 256
                // + 2, whose low half is pixel 4.
                for (int f = 0; f < frames; ++f)
                    block[0x80 + f * 128 + f] = 0x01; // one opaque pixel per frame, at a different place
            }
        }
    }
    return true;
}

inline std::vector<uint8_t> blank_card()
{
    std::vector<uint8_t> img(kCard);
    qui_memcard_blank_image(img.data());
    return img;
}

// One draft: img is the only copy that edits touch, and the file at path changes only on a save.
struct Card {
    std::string path;
    std::vector<uint8_t> img;
    bool present = false, modified = false, writable = true;
    // Replaced after each successful operation on this card except export, so a request that
    // carries an older id can be refused.
    uint64_t id = 0;
    std::string unavailable;
    // What card_info hands out, rebuilt each time.
    std::vector<std::string> texts;
    std::vector<QuiCardSaveInfo> saves;
    // Runs parallel to saves: entry i is the first block of save i, which is how a request's save
    // index finds its blocks.
    std::vector<int> first_blocks;
    QuiCardInfo info{};
};

struct Service {
    Card cards[2];
    std::string backups[2];
    std::vector<QuiCardRequest> requests;
    // The recorded requests keep only the caller's path pointer, so the text is copied here to
    // stay readable after the call.
    std::vector<std::string> request_paths;
    int creates = 0, destroys = 0;
    bool fail_create = false;
    // Both cards draw from this counter, so an id given to one is not given to the other until
    // clear() starts it again.
    uint64_t next_id = 100;
    // Only its address is used, as a non-null handle for create().
    int handle_word = 0;

    void clear() { *this = Service(); }

    static Service &self();

    // The saves of a card: first block, file name, title, block count.
    static std::vector<int> chain(const std::vector<uint8_t> &img, int first)
    {
        std::vector<int> out;
        int b = first;
        // A link outside 1 to 15 ends the walk, and the limit of 15 entries stops a chain that
        // loops back on itself.
        while (b >= 1 && b <= 15 && out.size() < 15) {
            out.push_back(b);
            uint16_t next = 0;
            std::memcpy(&next, &img[b * kFrame + 8], 2);
            b = next == 0xFFFF ? -1 : next + 1;
        }
        return out;
    }

    // Rebuilds the whole description from img. The result points into the card's own texts and
    // saves, so it holds only until the next call for that card. Operations that take a save index
    // call this first to refresh first_blocks.
    const QuiCardInfo *info(int c)
    {
        Card &k = cards[c];
        k.texts.clear();
        k.saves.clear();
        k.first_blocks.clear();
        // At most 2 + 15 * 2 = 32 strings follow, so the vector never reallocates and the c_str()
        // pointers taken below stay valid.
        k.texts.reserve(128);
        k.info = QuiCardInfo{};
        k.texts.push_back(k.path);
        k.texts.push_back(k.unavailable);
        k.info.path = k.texts[0].c_str();
        k.info.unavailable = k.texts[1].c_str();
        k.info.present = k.present;
        k.info.valid = k.present;
        k.info.structure_valid = k.present;
        k.info.writable = k.writable;
        k.info.modified = k.modified;
        k.info.card_id = k.id;
        if (k.present) {
            k.info.free_blocks = int32_t(free_blocks(k.img).size());
            for (int f = 1; f <= 15; ++f) {
                const uint8_t state = k.img[f * kFrame];
                // Block f is bit f - 1: blocks 1 to 3 in use give 0x0007.
                if ((state & 0xF0) != 0xA0)
                    k.info.used_mask = uint16_t(k.info.used_mask | (1u << (f - 1)));
                if (state != 0x51)
                    continue;
                const uint8_t *block = &k.img[size_t(f) * kBlock];
                QuiCardSaveInfo s{};
                k.texts.push_back(reinterpret_cast<const char *>(&k.img[f * kFrame + 10]));
                s.file_name = nullptr;
                k.first_blocks.push_back(f);
                s.block_count = uint32_t(chain(k.img, f).size());
                s.size_bytes = uint64_t(s.block_count) * kBlock;
                s.icon_frame_count = block[2] >= 0x11 && block[2] <= 0x13 ? uint32_t(block[2] - 0x10) : 0;
                for (uint32_t fr = 0; fr < s.icon_frame_count; ++fr)
                    for (int px = 0; px < 256; ++px) {
                        // The low half of a byte is the even pixel: pixel 5 is the high half of
                        // byte 2. The palette is not read.
                        const uint8_t nib = (block[0x80 + fr * 128 + px / 2] >> ((px & 1) * 4)) & 0xF;
                        s.icon[fr][px] = nib ? 0xFF0000FFu : 0u; // opaque red or transparent
                    }
                // The title field may fill all 64 bytes without a zero, so the length is capped.
                k.texts.push_back(std::string(reinterpret_cast<const char *>(block + 4), strnlen(reinterpret_cast<const char *>(block + 4), 64)));
                k.saves.push_back(s);
            }
            // Texts are stable now: point the records at them.
            for (size_t i = 0; i < k.saves.size(); ++i) {
                // After path and unavailable, each save added its name and then its title: save 1
                // has texts 4 and 5.
                k.saves[i].file_name = k.texts[2 + 2 * i].c_str();
                k.saves[i].title = k.texts[3 + 2 * i].c_str();
                k.saves[i].region = "SCUS";
                k.saves[i].game_id = "TEST-00001";
                k.saves[i].raw_title = k.saves[i].title;
            }
            k.info.save_count = k.saves.size();
            k.info.saves = k.saves.data();
        }
        return &k.info;
    }

    // Joins the save's blocks in chain order. The index must be checked against first_blocks after
    // a fresh info().
    std::vector<uint8_t> save_bytes(const Card &k, int index, std::vector<uint8_t> *dir) const
    {
        const int first = k.first_blocks[size_t(index)];
        std::vector<uint8_t> out;
        for (int b : chain(k.img, first))
            out.insert(out.end(), k.img.begin() + long(size_t(b) * kBlock), k.img.begin() + long(size_t(b + 1) * kBlock));
        if (dir)
            dir->assign(k.img.begin() + long(first * kFrame), k.img.begin() + long((first + 1) * kFrame));
        return out;
    }

    bool fail(char *error, size_t size, const char *text)
    {
        std::snprintf(error, size, "%s", text);
        return false;
    }

    // Each request is recorded before it is judged, so refused ones show up in requests too. The
    // card and slot numbers index cards directly and must be 0 or 1.
    bool run(const QuiCardRequest *r, char *error, size_t size)
    {
        requests.push_back(*r);
        request_paths.push_back(r->path ? r->path : "(null)");
        const int c = r->card;
        Card &k = cards[c];
        switch (r->op) {
        case QUI_CARD_OPEN: {
            // Read into a local first, so a refused file leaves the open draft untouched.
            std::vector<uint8_t> img = read_file(r->path);
            if (img.size() != kCard || img[0] != 'M' || img[1] != 'C')
                return fail(error, size, "This file is not a PlayStation memory card.");
            k = Card();
            k.path = r->path;
            k.img = std::move(img);
            k.present = true;
            k.id = next_id++;
            return true;
        }
        case QUI_CARD_CLOSE:
            k.img.clear();
            k.present = k.modified = false;
            k.id = next_id++;
            return true;
        case QUI_CARD_COPY: {
            Card &src = cards[c], &dst = cards[r->slot];
            // Source and target may be the same card: save_bytes() copies the data out before
            // add_save() writes.
            info(c);
            if (r->card_id != src.id)
                return fail(error, size, "The source card changed; select the save again.");
            if (!dst.present)
                return fail(error, size, "The target card is not open.");
            if (r->save >= src.first_blocks.size())
                return fail(error, size, "No such save.");
            std::vector<uint8_t> dir;
            std::vector<uint8_t> data = save_bytes(src, int(r->save), &dir);
            const char *name = reinterpret_cast<const char *>(&dir[10]);
            if (!add_save(dst.img, name, "", int(data.size() / kBlock), 0, &data))
                return fail(error, size, "Not enough free blocks on the other card.");
            dst.modified = true;
            // Only the target gets a new id, so the source's id stays good for further copies
            // unless both are one card.
            dst.id = next_id++;
            return true;
        }
        case QUI_CARD_REMOVE: {
            info(c);
            if (!r->confirmed)
                return fail(error, size, "Removing a save needs confirmation.");
            if (r->card_id != k.id || r->save >= k.first_blocks.size())
                return fail(error, size, "The card changed; select the save again.");
            // The chain is collected in full before the loop body runs, so wiping the links does
            // not cut it short. The data blocks keep their bytes; only the directory frees them.
            for (int b : chain(k.img, k.first_blocks[size_t(r->save)])) {
                uint8_t *d = &k.img[b * kFrame];
                std::memset(d, 0, kFrame);
                d[0] = 0xA0;
                d[8] = d[9] = 0xFF;
                seal(d);
            }
            k.modified = true;
            k.id = next_id++;
            return true;
        }
        case QUI_CARD_IMPORT: {
            std::vector<uint8_t> mcs = read_file(r->path);
            if (!k.present)
                return fail(error, size, "No card is open.");
            // A single save is one directory frame and then whole blocks: two blocks make 128 +
            // 16384 = 16512 bytes. The block count comes from this length, not from the size field
            // in the frame.
            if (mcs.size() < kFrame + kBlock || (mcs.size() - kFrame) % kBlock != 0 || mcs[0] != 0x51)
                return fail(error, size, "This file is not a PS1 single save.");
            std::vector<uint8_t> data(mcs.begin() + long(kFrame), mcs.end());
            if (!add_save(k.img, reinterpret_cast<const char *>(&mcs[10]), "", int(data.size() / kBlock), 0, &data))
                return fail(error, size, "Not enough free blocks on this card.");
            k.modified = true;
            k.id = next_id++;
            return true;
        }
        case QUI_CARD_EXPORT: {
            info(c);
            if (r->card_id != k.id || r->save >= k.first_blocks.size())
                return fail(error, size, "The card changed; select the save again.");
            std::vector<uint8_t> dir;
            std::vector<uint8_t> data = save_bytes(k, int(r->save), &dir);
            // Frame first, then data, which is the layout the import above expects. The draft
            // keeps its id and modified flag.
            dir.insert(dir.end(), data.begin(), data.end());
            if (!write_file(r->path, dir))
                return fail(error, size, "The single save could not be written.");
            return true;
        }
        case QUI_CARD_SAVE:
        case QUI_CARD_SAVE_AS: {
            if (!r->confirmed)
                return fail(error, size, "Saving needs confirmation.");
            // The folders only need to be named; nothing is written into them here.
            if (backups[0].empty() || backups[1].empty())
                return fail(error, size, "Choose both backup folders before saving.");
            const std::string target = r->op == QUI_CARD_SAVE ? k.path : r->path;
            std::error_code ec;
            if (r->op == QUI_CARD_SAVE_AS && std::filesystem::exists(target, ec))
                return fail(error, size, "That file already exists; Save As never overwrites it.");
            // Only a plain save needs a writable card, so Save As still works for a read-only one.
            if (r->op == QUI_CARD_SAVE && !k.writable)
                return fail(error, size, "The card file is read-only.");
            if (!write_file(target, k.img))
                return fail(error, size, "The card could not be written.");
            // After Save As the draft belongs to the new file, and later saves go there. A failed
            // write returns earlier and leaves the draft modified.
            k.path = target;
            k.modified = false;
            k.id = next_id++;
            return true;
        }
        case QUI_CARD_BACKUP_PRIMARY:
        case QUI_CARD_BACKUP_SECONDARY:
            // Relies on the two operation values being adjacent, with the primary first.
            backups[r->op - QUI_CARD_BACKUP_PRIMARY] = r->path;
            return true;
        default:
            return fail(error, size, "Unknown card operation.");
        }
    }

    // The table the host hands the launcher.
    static QuiCardServiceOps table()
    {
        QuiCardServiceOps t{};
        t.form = 1;
        // The lambdas capture nothing and ignore the handle; they reach the state through self().
        t.create = []() -> void * {
            Service &s = self();
            // Counted before the failure switch is looked at, so failed attempts count too.
            ++s.creates;
            return s.fail_create ? nullptr : &s.handle_word;
        };
        t.destroy = [](void *) { ++self().destroys; };
        t.card_info = [](void *, int32_t card) -> const QuiCardInfo * {
            return card == 0 || card == 1 ? self().info(card) : nullptr;
        };
        t.run = [](void *, const QuiCardRequest *r, char *error, size_t size) -> int32_t {
            return self().run(r, error, size) ? 1 : 0;
        };
        t.backup_folder = [](void *, int32_t which) -> const char * {
            return which == 0 || which == 1 ? self().backups[which].c_str() : nullptr;
        };
        return t;
    }
};

inline Service &Service::self()
{
    // Built on the first call and kept at one address, so the handle stays valid across clear().
    static Service s;
    return s;
}

} // namespace memcard_test
