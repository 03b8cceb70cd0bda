// The demo cartridge on the whole machine: its screenshot against the picture
// its own tiles, nametable, palette and sprite make, and frames nobody observes
// that are skipped without changing anything but the picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "machine/cart.h"
#include "machine/machine.h"
#include "platform/files.h"
#include "ppu_picture.h"
#include "units/ppu_internal.h"

namespace {

constexpr size_t k_bank = 16384;

// The demo's tile numbers for the title "VORTHUNE" (its letters start at $10: D E H M N O R T U V).
const uint8_t k_title[8] = {0x19, 0x15, 0x16, 0x17, 0x12, 0x18, 0x14, 0x11};

class Demo : public ::testing::Test {
public:
    void SetUp() override
    {
        char err[512] = "";
        ASSERT_TRUE(plat_read_file(VORTHUNE_BINARY_DIR "/cartridges/demo.nes", image, err, sizeof err)) << err;
        ASSERT_EQ(image.size(), 16 + 8 * k_bank);
    }

    void start()
    {
        ASSERT_TRUE(cyc_machine_load_rom(image.data(), image.size()));
        cyc_machine_power_on(0);
        cyc_exec_power_on();
    }

    const uint8_t* bank(unsigned n) const { return &image[16 + n * k_bank]; }

    bool bank_holds(unsigned n, const uint8_t* bytes, size_t length) const
    {
        const uint8_t* b = bank(n);
        return std::search(b, b + k_bank, bytes, bytes + length) != b + k_bank;
    }

    // The scene as the machine holds it after the program drew it.
    ppu_test::Scene scene() const
    {
        ppu_test::Scene s;
        size_t chr_size = 0;
        const uint8_t* chr = cyc_cart_chr_ram(&chr_size);
        std::copy(chr, chr + std::min(chr_size, s.chr.size()), s.chr.begin());
        std::copy(cyc_ppu.regs.ciram, cyc_ppu.regs.ciram + 2048, s.nametables.begin());
        s.palette = written_palette();
        std::copy(cyc_ppu.regs.oam, cyc_ppu.regs.oam + 256, s.oam.begin());
        s.scroll_x = s.scroll_y = 0;
        s.bg_table = s.sprite_table = 0;
        return s;
    }

    // The 32 palette bytes as written to $3F00-$3F1F ($3F10 shares $3F00's cell).
    static std::array<uint8_t, 32> written_palette()
    {
        std::array<uint8_t, 32> p;
        for (unsigned i = 0; i < 32; i++)
            p[i] = cyc_ppu.regs.palette_ram[(i & 3) ? i : (i & 0x0F)];
        return p;
    }

    std::vector<uint8_t> image;
};

}  // namespace

TEST_F(Demo, ScreenshotShowsTheBackgroundItsDataMakes)
{
    start();
    for (int i = 0; i < 12; i++)
        cyc_run_frame();

    // What the program copied and drew is the cartridge's own data.
    size_t chr_size = 0;
    const uint8_t* chr = cyc_cart_chr_ram(&chr_size);
    ASSERT_EQ(chr_size, 8192u);
    EXPECT_TRUE(std::equal(chr, chr + 512, bank(1))) << "the tiles of bank 1";
    std::array<uint8_t, 32> palette = written_palette();
    EXPECT_TRUE(bank_holds(2, palette.data(), palette.size())) << "the palette of bank 2";
    EXPECT_TRUE(bank_holds(2, k_title, sizeof k_title));
    EXPECT_TRUE(std::equal(k_title, k_title + 8, &cyc_ppu.regs.ciram[5 * 32 + 12])) << "the title in the box";

    std::array<uint16_t, 256 * 240> expect = ppu_test::reference(scene(), 0x1E);
    unsigned mismatches = 0;
    for (unsigned i = 0; i < expect.size(); i++)
        mismatches += cyc_ppu.frame[i] != expect[i];
    EXPECT_EQ(mismatches, 0u);

    // The screenshot is those colours through the RGB palette.
    const uint32_t* rgb = cyc_frame_rgb();
    for (unsigned i = 0; i < expect.size(); i += 97)
        ASSERT_EQ(rgb[i], cyc_ppu.rgb_palette[expect[i] & 0x1FF]) << i;
    // Not a blank screen: the box edge, the text and the diamonds all show.
    std::vector<uint16_t> colours(cyc_ppu.frame, cyc_ppu.frame + CYC_PPU_PIXELS);
    std::sort(colours.begin(), colours.end());
    EXPECT_GE(std::unique(colours.begin(), colours.end()) - colours.begin(), 3);
}

TEST_F(Demo, ScreenshotShowsTheSprite)
{
    start();
    for (int i = 0; i < 12; i++)
        cyc_run_frame();
    // The NMI handler copies the ball to OAM by sprite DMA; it starts at (124, 160)
    // and nobody pressed the pad.
    const uint8_t* oam = cyc_machine_oam();
    ASSERT_EQ(oam[1], 0x07) << "the ball tile";
    EXPECT_EQ(oam[0], 160);
    EXPECT_EQ(oam[3], 124);
    std::array<uint16_t, 256 * 240> expect = ppu_test::reference(scene(), 0x1E);
    unsigned mismatches = 0;
    for (unsigned i = 0; i < expect.size(); i++)
        mismatches += cyc_ppu.frame[i] != expect[i];
    EXPECT_EQ(mismatches, 0u);
    // The ball's centre is colour 3 of sprite palette 0, its rim colour 1.
    EXPECT_EQ(cyc_ppu.frame[(161 + 3) * 256 + 124 + 3], cyc_ppu.regs.palette_ram[0x13]);
    EXPECT_EQ(cyc_ppu.frame[(161 + 3) * 256 + 124 + 0], cyc_ppu.regs.palette_ram[0x11]);
}

TEST_F(Demo, UnobservedFramesKeepEveryTimingAndSkipOnlyThePicture)
{
    // Everything the frame leaves behind but the picture: the PPU's and the
    // cartridge's state hashes, the CPU, the clock record with RAM.
    struct Frame {
        uint64_t hash, cycles;
        std::vector<uint8_t> cpu, hw;
    };
    auto run = [&](bool unobserved) {
        // Whether a frame is drawn is decided before it begins (here: at power-on).
        cyc_ppu_set_unobserved(1, unobserved);
        start();
        uint64_t lines_before = cyc_ppu_rt.count.lines_drawn;
        uint64_t undrawn_before = cyc_ppu_rt.count.frames_undrawn;
        std::vector<Frame> frames;
        for (int i = 0; i < 30; i++) {
            cyc_run_frame();
            const uint8_t* cpu = reinterpret_cast<const uint8_t*>(&cyc_cpu);
            const uint8_t* hw = reinterpret_cast<const uint8_t*>(&cyc_hw);
            frames.push_back({cyc_ppu_hash_state(cyc_cart_hash_state(0)), cyc_hw.cycles,
                              {cpu, cpu + sizeof cyc_cpu}, {hw, hw + sizeof cyc_hw}});
        }
        if (unobserved) {
            EXPECT_EQ(cyc_ppu_rt.count.lines_drawn, lines_before) << "nothing drawn";
            EXPECT_GE(cyc_ppu_rt.count.frames_undrawn - undrawn_before, 29u);
        } else {
            EXPECT_GT(cyc_ppu_rt.count.lines_drawn, lines_before);
        }
        cyc_ppu_set_unobserved(1, false);
        return frames;
    };
    std::vector<Frame> drawn = run(false);
    std::vector<uint16_t> picture(cyc_ppu.frame, cyc_ppu.frame + CYC_PPU_PIXELS);
    std::vector<Frame> skipped = run(true);
    for (size_t i = 0; i < drawn.size(); i++) {
        EXPECT_EQ(skipped[i].hash, drawn[i].hash) << "frame " << i;
        EXPECT_EQ(skipped[i].cycles, drawn[i].cycles) << "frame " << i;
        EXPECT_EQ(skipped[i].cpu, drawn[i].cpu) << "frame " << i;
        EXPECT_EQ(skipped[i].hw, drawn[i].hw) << "frame " << i;
    }
    EXPECT_FALSE(std::equal(picture.begin(), picture.end(), cyc_ppu.frame)) << "only the drawn run has a picture";
}

TEST_F(Demo, ZapperSeesTheDrawnPixelsOnTheirDots)
{
    // A Zapper keeps frames drawn even when nobody watches the picture.
    cyc_ppu_set_unobserved(1, true);
    start();
    ASSERT_TRUE(cyc_zapper_set_port(2));
    cyc_zapper_set(100, 27, false);  // on the box's top edge
    uint64_t lines_before = cyc_ppu_rt.count.lines_drawn;
    for (int i = 0; i < 12; i++)
        cyc_run_frame();
    cyc_ppu_set_unobserved(1, false);
    EXPECT_GT(cyc_ppu_rt.count.lines_drawn, lines_before);

    // The light counter runs with the dots: light-until is set 6820 dots past
    // the last bright pixel near the aim, drawn at dot x + 1 of its line.
    const uint64_t offset = cyc_machine.light_counter - cyc_ppu.regs.nat.dot_clock;
    const uint32_t* palette = cyc_ppu.rgb_palette;
    int last_x = -1, last_y = -1;
    for (int y = 23; y <= 31; y++)
        for (int x = 96; x <= 104; x++) {
            uint32_t p = palette[cyc_ppu.frame[y * 256 + x] & 0x1FF];
            if (77 * ((p >> 16) & 255) + 150 * ((p >> 8) & 255) + 29 * (p & 255) > 21759) {
                last_x = x;
                last_y = y;
            }
        }
    ASSERT_GE(last_y, 27) << "the edge is bright";
    uint64_t drawn_at = cyc_ppu.regs.nat.frame_start + 341ull * last_y + last_x + 4 + offset;
    EXPECT_EQ(cyc_machine.light_until, drawn_at + 6820);
    cyc_zapper_set_port(0);
}
