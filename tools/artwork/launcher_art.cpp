// The launcher's own pictures, drawn from shapes at build time: the NES pad of
// the player cards (pad_nes.tga) and the brand mark beside the title
// (brand_nes.tga). Usage: vorthune_artwork OUTPUT_FOLDER. Each picture is a
// 32-bit TGA with its own alpha, so the launcher needs no colour key.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

struct Rgba {
    float r, g, b, a;
};

Rgba hex(uint32_t rgb, float a = 1.0f)
{
    return {float((rgb >> 16) & 255) / 255.0f, float((rgb >> 8) & 255) / 255.0f, float(rgb & 255) / 255.0f, a};
}

// Straight-alpha canvas; shapes are composited "over" with 4 x 4 samples a pixel
// for smooth edges.
class Canvas {
public:
    Canvas(int w, int h) : w_(w), h_(h), px_(size_t(w) * size_t(h)) {}

    using Inside = std::function<bool(float, float)>;

    void fill(const Inside &inside, Rgba c, float x0, float y0, float x1, float y1)
    {
        const int ix0 = std::max(0, int(std::floor(x0))), iy0 = std::max(0, int(std::floor(y0)));
        const int ix1 = std::min(w_, int(std::ceil(x1))), iy1 = std::min(h_, int(std::ceil(y1)));
        for (int y = iy0; y < iy1; ++y)
            for (int x = ix0; x < ix1; ++x) {
                int hits = 0;
                for (int sy = 0; sy < 4; ++sy)
                    for (int sx = 0; sx < 4; ++sx)
                        hits += inside(float(x) + (float(sx) + 0.5f) / 4.0f, float(y) + (float(sy) + 0.5f) / 4.0f);
                if (hits)
                    over(x, y, c, float(hits) / 16.0f);
            }
    }

    void rounded_rect(float x0, float y0, float x1, float y1, float r, Rgba c)
    {
        fill([=](float x, float y) { return in_rounded_rect(x, y, x0, y0, x1, y1, r); }, c, x0, y0, x1, y1);
    }

    void circle(float cx, float cy, float r, Rgba c)
    {
        fill([=](float x, float y) { return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r; }, c, cx - r, cy - r,
             cx + r, cy + r);
    }

    // A closed polygon, even-odd rule.
    void polygon(const std::vector<std::pair<float, float>> &pts, Rgba c)
    {
        float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
        for (const auto &[x, y] : pts) {
            x0 = std::min(x0, x);
            y0 = std::min(y0, y);
            x1 = std::max(x1, x);
            y1 = std::max(y1, y);
        }
        fill(
            [&pts](float x, float y) {
                bool in = false;
                for (size_t i = 0, j = pts.size() - 1; i < pts.size(); j = i++) {
                    const auto [xi, yi] = pts[i];
                    const auto [xj, yj] = pts[j];
                    if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi)
                        in = !in;
                }
                return in;
            },
            c, x0, y0, x1, y1);
    }

    static bool in_rounded_rect(float x, float y, float x0, float y0, float x1, float y1, float r)
    {
        if (x < x0 || x > x1 || y < y0 || y > y1)
            return false;
        const float cx = std::clamp(x, x0 + r, x1 - r), cy = std::clamp(y, y0 + r, y1 - r);
        return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r;
    }

    // Uncompressed true-colour TGA, 8 alpha bits, rows from the top.
    bool write_tga(const std::string &path) const
    {
        FILE *f = std::fopen(path.c_str(), "wb");
        if (!f)
            return false;
        const unsigned char head[18] = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                        (unsigned char)(w_ & 255), (unsigned char)(w_ >> 8),
                                        (unsigned char)(h_ & 255), (unsigned char)(h_ >> 8), 32, 0x28};
        bool ok = std::fwrite(head, 1, sizeof head, f) == sizeof head;
        std::vector<unsigned char> row(size_t(w_) * 4);
        for (int y = 0; y < h_ && ok; ++y) {
            for (int x = 0; x < w_; ++x) {
                const Rgba &p = px_[size_t(y) * w_ + x];
                auto byte = [](float v) { return (unsigned char)std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f); };
                row[size_t(x) * 4 + 0] = byte(p.b);
                row[size_t(x) * 4 + 1] = byte(p.g);
                row[size_t(x) * 4 + 2] = byte(p.r);
                row[size_t(x) * 4 + 3] = byte(p.a);
            }
            ok = std::fwrite(row.data(), 1, row.size(), f) == row.size();
        }
        return std::fclose(f) == 0 && ok;
    }

private:
    void over(int x, int y, Rgba c, float coverage)
    {
        Rgba &d = px_[size_t(y) * w_ + x];
        const float a = c.a * coverage;
        const float out_a = a + d.a * (1 - a);
        if (out_a <= 0)
            return;
        d.r = (c.r * a + d.r * d.a * (1 - a)) / out_a;
        d.g = (c.g * a + d.g * d.a * (1 - a)) / out_a;
        d.b = (c.b * a + d.b * d.a * (1 - a)) / out_a;
        d.a = out_a;
    }

    int w_, h_;
    std::vector<Rgba> px_;
};

// A plus-shaped direction pad centred on (cx, cy).
void direction_pad(Canvas &c, float cx, float cy, float arm, float width, Rgba colour)
{
    const float h = width / 2;
    c.rounded_rect(cx - arm, cy - h, cx + arm, cy + h, 3, colour);
    c.rounded_rect(cx - h, cy - arm, cx + h, cy + arm, 3, colour);
}

// The NES pad: a grey shell, a dark face plate, the cross, the two rubber
// buttons in the middle and the two round red buttons in their wells.
Canvas draw_pad()
{
    const int w = 480, h = 200;
    Canvas c(w, h);
    c.rounded_rect(2, 6, 478, 198, 16, hex(0x6E6E72, 0.55f));  // soft shadow
    c.rounded_rect(0, 0, 474, 192, 16, hex(0xA9A9AD));         // shell edge
    c.rounded_rect(3, 3, 471, 189, 14, hex(0xD3D3D6));         // shell
    c.rounded_rect(6, 5, 468, 40, 12, hex(0xE4E4E6));          // light along the top
    c.rounded_rect(22, 44, 452, 174, 8, hex(0x1C1C1E));        // face plate
    c.rounded_rect(24, 46, 450, 172, 7, hex(0x262628));

    // The cross on a slightly raised round well.
    c.circle(98, 110, 50, hex(0x303033));
    direction_pad(c, 98, 110, 42, 30, hex(0x0B0B0C));
    direction_pad(c, 97, 108, 40, 26, hex(0x161617));
    c.circle(97, 108, 7, hex(0x0B0B0C));

    // Middle: three grey bands behind the two rubber buttons.
    for (int i = 0; i < 3; ++i) {
        const float y = 66.0f + float(i) * 22.0f;
        c.rounded_rect(168, y, 306, y + 12, 4, hex(0x8F8F93));
    }
    c.rounded_rect(168, 134, 306, 160, 6, hex(0xC7C7CA));
    c.rounded_rect(184, 141, 228, 153, 6, hex(0x101011));
    c.rounded_rect(246, 141, 290, 153, 6, hex(0x101011));

    // The two round buttons, each in a light square well.
    for (float x : {352.0f, 416.0f}) {
        c.rounded_rect(x - 28, 82, x + 28, 138, 8, hex(0xC7C7CA));
        c.rounded_rect(x - 26, 84, x + 26, 136, 7, hex(0xDCDCDE));
        c.circle(x, 111, 22, hex(0x7A0F14));
        c.circle(x, 109, 21, hex(0xC42A2F));
        c.circle(x - 5, 103, 8, hex(0xE0575B, 0.8f));
    }
    return c;
}

// The brand mark: a red tile with a white chevron "V".
Canvas draw_brand()
{
    const int s = 128;
    Canvas c(s, s);
    c.rounded_rect(2, 4, 126, 127, 24, hex(0x5A0F0C, 0.6f));
    c.rounded_rect(0, 0, 124, 124, 24, hex(0xB9231C));
    c.rounded_rect(3, 3, 121, 121, 22, hex(0xE5322A));
    c.polygon({{24, 26}, {46, 26}, {62, 78}, {78, 26}, {100, 26}, {72, 102}, {52, 102}}, hex(0xFFFFFF));
    return c;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: vorthune_artwork OUTPUT_FOLDER\n");
        return 2;
    }
    const std::string folder = argv[1];
    const bool ok = draw_pad().write_tga(folder + "/pad_nes.tga") && draw_brand().write_tga(folder + "/brand_nes.tga");
    if (!ok) {
        std::fprintf(stderr, "vorthune_artwork: cannot write into %s\n", folder.c_str());
        return 1;
    }
    return 0;
}
