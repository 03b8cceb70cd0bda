// The RGB palette, computed from a model of the composite video signal: twelve
// samples per colour cycle of a square wave between two levels per hue and
// brightness, emphasis as attenuation of chosen phases, then YUV decoding.
#include <cmath>

#include "units/ppu_internal.h"

namespace {

const double k_low[4] = {0.35, 0.518, 0.962, 1.55};
const double k_high[4] = {1.094, 1.506, 1.962, 1.962};
const double k_black = 0.518;
const double k_white_span = 1.444;
const double k_emphasis = 0.746;
const double k_pi = 3.14159265358979323846;

unsigned to_channel(double c)
{
    if (c <= 0)
        return 0;
    if (c >= 1)
        return 255;
    return (unsigned)(c * 255 + 0.5);
}

}  // namespace

void cyc_ppu_build_palette()
{
    for (unsigned i = 0; i < 512; i++) {
        unsigned hue = i & 15;
        // Hues 14 and 15 are black whatever their level bits say.
        unsigned level = hue >= 14 ? 1 : (i >> 4) & 3;
        double hi = k_high[level];
        double lo = k_low[level];
        if (hue == 0)
            lo = hi;
        else if (hue >= 13)
            hi = lo;
        double y = 0, u = 0, v = 0;
        for (unsigned j = 0; j < 12; j++) {
            double s = (hue + j) % 12 < 6 ? hi : lo;
            // Each emphasis bit darkens the half of the colour cycle of its phase.
            bool dim = ((i & 0x40) && j < 6) || ((i & 0x80) && (j + 4) % 12 < 6) || ((i & 0x100) && (j + 8) % 12 < 6);
            if (dim)
                s *= k_emphasis;
            double f = (s - k_black) / k_white_span;
            double angle = (j - 0.5) * k_pi / 6;
            y += f;
            u += f * std::cos(angle);
            v -= f * std::sin(angle);
        }
        y /= 12;
        u /= 6;
        v /= 6;
        unsigned red = to_channel(y + 1.14 * v);
        unsigned green = to_channel(y - 0.395 * u - 0.581 * v);
        unsigned blue = to_channel(y + 2.032 * u);
        cyc_ppu.rgb_palette[i] = 0xFF000000u | red << 16 | green << 8 | blue;
    }
}
