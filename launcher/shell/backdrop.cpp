// The picture behind the launcher: the theme's gradient with an accent haze
// and scanlines, or one of the animated scenes other console themes choose.
#include "launcher/shell/shell.h"
#include "launcher/services/services.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <mutex>

namespace {

// The 12 by 10 grid has 120 cells, so 90 blocks leave 30 gaps.
constexpr int kTiles = 90;
// Covers the worst case of the block field: 90 blocks with at most two walls and a top make 270
// faces, and eight cubes with six sides add 48, for 318 in total.
constexpr int kMaxFaces = 320;

struct Vec3 {
    float x, y, z;
};

// A quadrilateral waiting to be sorted. Its corners must run around the perimeter, because quad()
// splits it into the triangles 0-1-2 and 0-2-3.
struct Face {
    Vec3 v[4];
    ImU32 color;
    // Zero when pushed; the block field fills it in for the whole list just before sorting.
    float depth;
    int top_of; // block index whose top this is, -1 otherwise
    // Selects fade_quad, with its blend towards the floor colour, over a flat fill.
    bool fade;
};

struct FaceList {
    Face faces[kMaxFaces];
    int count;
};

// Describes a camera that looks at (0, 2.6, 0) from D above it and 1.65 to the side, in the
// direction given by phi. R is the distance to that point and must equal sqrt(D*D + 1.65*1.65).
// The factor f scales the projection in pixels.
struct Camera {
    float sin_phi, cos_phi, D, R, f;
    ImVec2 origin, size;
};

// Integer mixer whose steps can each be undone, so different inputs give different results.
// Overflow wraps, as is defined for unsigned arithmetic. Zero maps to zero.
uint32_t lowbias32(uint32_t n)
{
    n ^= n >> 16;
    n *= 0x7feb352du;
    n ^= n >> 15;
    n *= 0x846ca68bu;
    n ^= n >> 16;
    return n;
}

// Uses the low 16 bits, giving a value from 0 to 1 with both ends possible. The same input repeats
// the same value, which keeps the scattered details still from frame to frame.
float hash01(uint32_t n) { return float(lowbias32(n) & 0xFFFFu) / 65535.0f; }

ImU32 rgba(int r, int g, int b, int a)
{
    auto c = [](float v) { return int(std::clamp(v, 0.0f, 255.0f)); };
    return IM_COL32(c(float(r)), c(float(g)), c(float(b)), c(float(a)));
}

// The colour channels are clamped but alpha is not, so callers must pass 0 to 255. Clamping
// matters because brightness factors here can exceed 1.
ImU32 rgbf(float r, float g, float b, int a = 255)
{
    auto c = [](float v) { return int(std::clamp(v, 0.0f, 255.0f)); };
    return IM_COL32(c(r), c(g), c(b), a);
}

ImU32 with_alpha(ImVec4 c, float factor)
{
    c.w *= factor;
    return ImGui::ColorConvertFloat4ToU32(c);
}

// Distance from the camera along its line of sight, not straight-line distance. The point looked
// at yields exactly R, and higher points yield less because the camera is above them.
float depth_of(const Camera &cam, Vec3 p)
{
    float a = p.x * cam.sin_phi + p.z * cam.cos_phi;
    return cam.R - a * 1.65f / cam.R - (p.y - 2.6f) * cam.D / cam.R;
}

ImVec2 project(const Camera &cam, Vec3 p)
{
    float a = p.x * cam.sin_phi + p.z * cam.cos_phi;
    // The lower bound keeps points close to or behind the camera from dividing by zero or flipping
    // to the other side of the screen.
    float q = std::max(depth_of(cam, p), 2.0f);
    float sx = cam.origin.x + cam.size.x / 2 + (p.x * cam.cos_phi - p.z * cam.sin_phi) * cam.f / q;
    // Height is subtracted because screen y grows downwards while the scene's y grows upwards.
    float sy = cam.origin.y + cam.size.y / 2 - ((p.y - 2.6f) * 1.65f / cam.R - a * cam.D / cam.R) * cam.f / q;
    return ImVec2(sx, sy);
}

// One quadrilateral with a colour per vertex; two triangles, so any winding fills.
void quad(ImDrawList *dl, const ImVec2 p[4], const ImU32 c[4])
{
    // The white texel of the font atlas lets untextured geometry share the draw list's texture.
    const ImVec2 uv = dl->_Data->TexUvWhitePixel;
    dl->PrimReserve(6, 4);
    // Has to be read before any vertex is written, since PrimWriteVtx advances this index. The
    // writes below must match the reserved 6 indices and 4 vertices exactly.
    const ImDrawIdx base = ImDrawIdx(dl->_VtxCurrentIdx);
    dl->PrimWriteIdx(base);
    dl->PrimWriteIdx(ImDrawIdx(base + 1));
    dl->PrimWriteIdx(ImDrawIdx(base + 2));
    dl->PrimWriteIdx(base);
    dl->PrimWriteIdx(ImDrawIdx(base + 2));
    dl->PrimWriteIdx(ImDrawIdx(base + 3));
    for (int i = 0; i < 4; ++i)
        dl->PrimWriteVtx(p[i], uv, c[i]);
}

void quad_flat(ImDrawList *dl, const Camera &cam, const Vec3 v[4], ImU32 color)
{
    ImVec2 p[4];
    ImU32 c[4];
    for (int i = 0; i < 4; ++i) {
        p[i] = project(cam, v[i]);
        c[i] = color;
    }
    quad(dl, p, c);
}

// Blends all four channels, alpha included. The factor is not clamped, so callers keep it within 0
// to 1.
ImU32 lerp_color(ImU32 a, ImU32 b, float t)
{
    ImVec4 x = ImGui::ColorConvertU32ToFloat4(a), y = ImGui::ColorConvertU32ToFloat4(b);
    return ImGui::ColorConvertFloat4ToU32(
        ImVec4(x.x + (y.x - x.x) * t, x.y + (y.y - x.y) * t, x.z + (y.z - x.z) * t, x.w + (y.w - x.w) * t));
}

// Farthest first, so nearer faces paint over those behind them. The stable sort keeps push order
// for equal depths, which stops such faces from swapping places between frames.
void face_list_sort(FaceList *list)
{
    std::stable_sort(list->faces, list->faces + list->count,
                     [](const Face &a, const Face &b) { return a.depth > b.depth; });
}

// Turns y towards z: a quarter turn takes (0,1,0) to (0,0,1). The other two rotations take z to x
// and x to y.
Vec3 rotate_x(Vec3 p, float a)
{
    float c = std::cos(a), s = std::sin(a);
    return {p.x, p.y * c - p.z * s, p.y * s + p.z * c};
}

Vec3 rotate_y(Vec3 p, float a)
{
    float c = std::cos(a), s = std::sin(a);
    return {p.x * c + p.z * s, p.y, -p.x * s + p.z * c};
}

Vec3 rotate_z(Vec3 p, float a)
{
    float c = std::cos(a), s = std::sin(a);
    return {p.x * c - p.y * s, p.x * s + p.y * c, p.z};
}

// Filled once through qui_backdrop_tiles(), which is also how the drawing code reaches it.
QuiBackdropTile g_tiles[kTiles];

} // namespace

// Writes kTiles entries, so out must have room for 90. The layout depends on constants alone and
// comes out the same on each run.
void qui_backdrop_build_tiles(QuiBackdropTile *out)
{
    int cells[120];
    float key[120];
    for (int i = 0; i < 120; ++i) {
        cells[i] = i;
        key[i] = hash01(uint32_t(31 * i + 117));
    }
    // Sorting the cell numbers by a hashed key shuffles them. Taking the first 90 of that order
    // leaves random gaps and can never use a cell twice.
    std::stable_sort(cells, cells + 120, [&](int a, int b) { return key[a] < key[b]; });
    for (int k = 0; k < kTiles; ++k) {
        int c = cells[k];
        QuiBackdropTile &t = out[k];
        // Centres the grid on the origin. Cell 29 is column 5 of row 2, which gives x = -0.5 *
        // 2.25 = -1.125 and z = -2.5 * 1.72 = -4.3. The steps exceed the block's width and depth,
        // so neighbours do not touch.
        t.x = (float(c % 12) - 5.5f) * 2.25f;
        t.z = (float(c / 12) - 4.5f) * 1.72f;
        t.width = 1.58f;
        t.depth = 1.36f;
        // Different for each cell, which lets block_top use the seed as the block's identity as
        // well as its source of randomness.
        t.seed = uint32_t(47 * c + 809);
        t.height = 3.3f + 8.6f * hash01(t.seed);
    }
}

// The first call builds the table, and call_once makes simultaneous first calls wait for it. The
// returned pointer refers to static storage and must not be freed.
const QuiBackdropTile *qui_backdrop_tiles()
{
    static std::once_flag once;
    std::call_once(once, [] { qui_backdrop_build_tiles(g_tiles); });
    return g_tiles;
}

// Appends a face given as four x, y, z triples. The handle must really point to a FaceList, since
// it is cast unchecked. Returns false and changes nothing when it is null or the list is full.
bool qui_backdrop_push_face(QuiBackdropFaces *faces, const float vertices[12], ImU32 color, int block, bool fade)
{
    auto *list = reinterpret_cast<FaceList *>(faces);
    if (!list || list->count >= kMaxFaces)
        return false;
    Face &f = list->faces[list->count++];
    for (int i = 0; i < 4; ++i)
        f.v[i] = Vec3{vertices[i * 3], vertices[i * 3 + 1], vertices[i * 3 + 2]};
    f.color = color;
    f.depth = 0;
    f.top_of = block;
    f.fade = fade;
    return true;
}

void qui_glow_rect(ImDrawList *dl, ImVec2 min, ImVec2 max, float radius, ImVec4 color, float strength, int layers)
{
    if (!dl || layers < 1)
        return;
    // Works from the largest, faintest rectangle inwards. With 4 layers the growth is 8, 6, 4 and
    // 2 pixels and the alpha factor 1/4, 2/4, 3/4 and 1. The layers are filled, so their alpha
    // also builds up inside the original rectangle.
    for (int k = layers; k >= 1; --k) {
        float grow = 2.0f * float(k);
        ImVec4 c = color;
        c.w = color.w * strength * 0.1f * float(layers - k + 1) / float(layers);
        dl->AddRectFilled(ImVec2(min.x - grow, min.y - grow), ImVec2(max.x + grow, max.y + grow),
                          ImGui::ColorConvertFloat4ToU32(c), radius + grow);
    }
}

namespace {

// Adapts the internal vertices to the flat array of the public function. The result is dropped, so
// a face beyond the capacity is simply not drawn.
void push(FaceList *list, const Vec3 v[4], ImU32 color, int block, bool fade)
{
    float flat[12];
    for (int i = 0; i < 4; ++i) {
        flat[i * 3] = v[i].x;
        flat[i * 3 + 1] = v[i].y;
        flat[i * 3 + 2] = v[i].z;
    }
    qui_backdrop_push_face(reinterpret_cast<QuiBackdropFaces *>(list), flat, color, block, fade);
}

void disc(ImDrawList *dl, ImVec2 c, float r, ImU32 col, int segments) { dl->AddCircleFilled(c, r, col, segments); }

void block_top(ImDrawList *dl, const Camera &cam, const QuiBackdropTile *tiles, int index)
{
    const QuiBackdropTile &b = tiles[index];
    const float x0 = b.x - b.width / 2, z0 = b.z - b.depth / 2, y = b.height;
    for (int i = 0; i < 24; ++i) {
        // Each speck derives four values from h + 1 to h + 4. Steps of 173 between specks keep
        // those inputs from overlapping within a block.
        uint32_t h = uint32_t(173 * i) + b.seed;
        // The start lies between 4% and 92% of the width and a speck is at most 5% wide, so it
        // ends by 97% and never hangs over the edge.
        float sx = x0 + (0.04f + 0.88f * hash01(h + 1)) * b.width;
        float sz = z0 + (0.04f + 0.88f * hash01(h + 2)) * b.depth;
        float w = (0.018f + 0.032f * hash01(h + 3)) * b.width;
        float d = (0.018f + 0.032f * hash01(h + 4)) * b.depth;
        Vec3 v[4] = {{sx, y, sz}, {sx + w, y, sz}, {sx + w, y, sz + d}, {sx, y, sz + d}};
        quad_flat(dl, cam, v, (i & 1) ? rgba(235, 237, 244, 18) : rgba(9, 12, 20, 22));
    }
    int shadows = 0;
    // Stops after four shadows, taken in table order, to limit the work and the darkening on one
    // top.
    for (int j = 0; j < kTiles && shadows < 4; ++j) {
        const QuiBackdropTile &o = tiles[j];
        if (o.seed == b.seed)
            continue;
        float d = o.height - b.height;
        if (!(d > 0))
            continue;
        // The shadow moves with the height difference: a block 4 units taller lands 1.24 further
        // along x and 0.68 back along z. The slopes agree with the light direction used in
        // cube_faces, so both must change together.
        float ox0 = o.x - o.width / 2 + 0.31f * d, ox1 = ox0 + o.width;
        float oz0 = o.z - o.depth / 2 - 0.17f * d, oz1 = oz0 + o.depth;
        // Clipping to this block's top keeps the shadow from being painted over the gap or a
        // neighbour.
        float ix0 = std::max(ox0, x0), ix1 = std::min(ox1, x0 + b.width);
        float iz0 = std::max(oz0, z0), iz1 = std::min(oz1, z0 + b.depth);
        if (ix1 <= ix0 || iz1 <= iz0)
            continue;
        Vec3 v[4] = {{ix0, y, iz0}, {ix1, y, iz0}, {ix1, y, iz1}, {ix0, y, iz1}};
        quad_flat(dl, cam, v, rgba(8, 12, 25, 92));
        ++shadows;
    }
}

// Adds the six sides of a cube with half edge length `half`, rotated about x, then y, then z
// around its own centre. Back sides are added too, because the cube is translucent and they show
// through.
void cube_faces(FaceList *list, const Camera &cam, Vec3 centre, float half, float a1, float a2, float turn,
                int alpha_front, int alpha_back)
{
    // Unit cube faces: normal and the four corners of each.
    static const Vec3 normals[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    // The same camera position that depth_of and project imply; a change to the view formulas has
    // to be repeated here.
    const Vec3 eye{1.65f * cam.sin_phi, 2.6f + cam.D, 1.65f * cam.cos_phi};
    for (const Vec3 &n : normals) {
        // Two axes spanning the face.
        Vec3 u = std::fabs(n.x) > 0 ? Vec3{0, 1, 0} : Vec3{1, 0, 0};
        Vec3 w{n.y * u.z - n.z * u.y, n.z * u.x - n.x * u.z, n.x * u.y - n.y * u.x};
        const float su[4] = {-1, 1, 1, -1}, sw[4] = {-1, -1, 1, 1};
        Vec3 v[4];
        for (int i = 0; i < 4; ++i) {
            Vec3 p{(n.x + u.x * su[i] + w.x * sw[i]) * half, (n.y + u.y * su[i] + w.y * sw[i]) * half,
                   (n.z + u.z * su[i] + w.z * sw[i]) * half};
            p = rotate_z(rotate_y(rotate_x(p, a1), a2), turn);
            v[i] = Vec3{p.x + centre.x, p.y + centre.y, p.z + centre.z};
        }
        Vec3 tn = rotate_z(rotate_y(rotate_x(n, a1), a2), turn);
        // Light from above and slightly to the side. Sides turned away are held at zero and keep
        // the base colour, not a darker one.
        float L = std::max(0.0f, 0.93f * tn.y - 0.31f * tn.x + 0.17f * tn.z);
        Vec3 fc{(v[0].x + v[2].x) / 2, (v[0].y + v[2].y) / 2, (v[0].z + v[2].z) / 2};
        // Positive when the side looks towards the camera, which selects the stronger of the two
        // alphas.
        float facing = tn.x * (eye.x - fc.x) + tn.y * (eye.y - fc.y) + tn.z * (eye.z - fc.z);
        push(list, v, rgbf(61 + 62 * L, 71 + 62 * L, 97 + 71 * L, facing > 0 ? alpha_front : alpha_back), -1,
             false);
    }
}

void fade_quad(ImDrawList *dl, const Camera &cam, const Face &f)
{
    // Vertical faces fade from the floor colour at their bottom edge to their colour at the top.
    float lo = std::min({f.v[0].y, f.v[1].y, f.v[2].y, f.v[3].y});
    float hi = std::max({f.v[0].y, f.v[1].y, f.v[2].y, f.v[3].y});
    ImVec2 p[4];
    ImU32 c[4];
    // Identical to the block field's background, so the feet of the walls melt into it.
    const ImU32 floor = rgba(22, 22, 24, 255);
    for (int i = 0; i < 4; ++i) {
        p[i] = project(cam, f.v[i]);
        // A face without height would divide by zero, so it takes its full colour.
        float t = hi > lo ? (f.v[i].y - lo) / (hi - lo) : 1.0f;
        // Smoothstep: 0.25 becomes about 0.16. The walls pushed here have corners only at the
        // bottom and the top, where it leaves 0 and 1 unchanged.
        t = t * t * (3 - 2 * t);
        c[i] = lerp_color(floor, f.color, t);
    }
    quad(dl, p, c);
}

} // namespace

// The camera must point to this file's Camera, and the block index must lie within 0 to 89;
// neither is checked.
void qui_backdrop_block_top(ImDrawList *dl, const void *camera, int block)
{
    block_top(dl, *static_cast<const Camera *>(camera), qui_backdrop_tiles(), block);
}

// Gathers all faces first, then sorts and paints them, because the draw list has no depth test.
// The face list is static, so two threads must not run this at once.
void qui_backdrop_block_field(ImDrawList *dl, ImVec2 origin, ImVec2 size, float t)
{
    if (!dl || size.x <= 0 || size.y <= 0)
        return;
    if (!std::isfinite(t))
        t = 0;
    static FaceList list; // fixed storage: nothing is allocated per frame
    list.count = 0;
    Camera cam{};
    float e = std::clamp(t / 6.0f, 0.0f, 1.0f);
    // The camera eases down from 31 to 30 in the first six seconds: at t = 3 it is at 30.5. After
    // that the height stays fixed.
    cam.D = 31.0f - e * e * (3 - 2 * e);
    cam.R = std::sqrt(cam.D * cam.D + 1.65f * 1.65f);
    // A slow sway between -0.01 and 0.06 radians.
    float phi = 0.025f + 0.035f * std::sin(0.045f * t);
    cam.sin_phi = std::sin(phi);
    cam.cos_phi = std::cos(phi);
    // Tied to the height alone, so a wider window shows more at the sides instead of enlarging the
    // scene.
    cam.f = 0.92f * size.y;
    cam.origin = origin;
    cam.size = size;
    const ImVec2 max(origin.x + size.x, origin.y + size.y);
    dl->PushClipRect(origin, max, true);
    dl->AddRectFilled(origin, max, rgba(22, 22, 24, 255));
    ImVec2 glow = project(cam, Vec3{0, 4, 0});
    // Eight faint discs, from 0.376 down to 0.152 of the height, overlap to form a soft glow that
    // is strongest in the middle.
    for (int n = 8; n >= 1; --n)
        disc(dl, glow, (0.12f + 0.032f * float(n)) * size.y, rgba(29, 45, 102, 5), 32);

    const QuiBackdropTile *tiles = qui_backdrop_tiles();
    const float cam_x = 1.65f * cam.sin_phi, cam_z = 1.65f * cam.cos_phi;
    for (int i = 0; i < kTiles; ++i) {
        const QuiBackdropTile &b = tiles[i];
        float dist = std::hypot(b.x, b.z);
        // Blocks start to darken 7 units from the centre and reach the full 38% loss at 16. At
        // 11.5 the factor is 0.81.
        float fade = std::clamp((dist - 7) / 9, 0.0f, 1.0f);
        float k = (1 - 0.38f * fade) * (0.66f + 0.39f * hash01(b.seed + 5));
        float near = std::max(1 - dist / 14, 0.0f);
        ImU32 top = rgbf(195 * k, 180 * k, 174 * k);
        ImU32 side_a = rgbf(48 * k, 53 * k, 14 * near + 65 * k);
        ImU32 side_b = rgbf(69 * k, 74 * k, 15 * near + 87 * k);
        float x0 = b.x - b.width / 2, x1 = b.x + b.width / 2, z0 = b.z - b.depth / 2, z1 = b.z + b.depth / 2;
        float h = b.height;
        // A wall is visible only from its own side. A block left of the camera shows its right
        // wall and one to the right its left wall; when the camera is above the block, neither is
        // added. The z walls follow the same rule.
        if (x1 < cam_x) {
            Vec3 v[4] = {{x1, 0, z0}, {x1, 0, z1}, {x1, h, z1}, {x1, h, z0}};
            push(&list, v, side_a, -1, true);
        } else if (x0 > cam_x) {
            Vec3 v[4] = {{x0, 0, z0}, {x0, 0, z1}, {x0, h, z1}, {x0, h, z0}};
            push(&list, v, side_b, -1, true);
        }
        if (z1 < cam_z) {
            Vec3 v[4] = {{x0, 0, z1}, {x1, 0, z1}, {x1, h, z1}, {x0, h, z1}};
            push(&list, v, side_b, -1, true);
        } else if (z0 > cam_z) {
            Vec3 v[4] = {{x0, 0, z0}, {x1, 0, z0}, {x1, h, z0}, {x0, h, z0}};
            push(&list, v, side_a, -1, true);
        }
        Vec3 v[4] = {{x0, h, z0}, {x1, h, z0}, {x1, h, z1}, {x0, h, z1}};
        // The top carries its block number so that its surface detail can be painted with it.
        push(&list, v, top, i, false);
    }
    const Vec3 objects[4] = {{-8.5f, 11.0f, -4.7f}, {7.6f, 11.3f, -4.0f}, {-7.8f, 11.4f, 6.3f}, {-1.0f, 12.1f, -0.3f}};
    for (int g = 0; g < 4; ++g) {
        float fg = float(g);
        Vec3 c = objects[g];
        c.y += 0.25f * std::sin(1.6f * fg + 0.5f * t);
        float turn = 0.42f * fg + 0.11f * t;
        // Two cubes share a centre and a turn about z, but the inner one spins the other way about
        // x and is more opaque.
        cube_faces(&list, cam, c, 1.37f, 1.4f * fg + 0.2f * t, 1.4f * fg + 0.29f * t, turn, 63, 31);
        cube_faces(&list, cam, c, 0.86f, 1.4f * fg - 0.17f * t, 1.4f * fg + 0.21f * t, turn, 104, 56);
    }
    for (int i = 0; i < list.count; ++i) {
        Face &f = list.faces[i];
        // Averages the four corners, one value per face, which is what the painter's order needs.
        f.depth = (depth_of(cam, f.v[0]) + depth_of(cam, f.v[1]) + depth_of(cam, f.v[2]) + depth_of(cam, f.v[3])) / 4;
    }
    face_list_sort(&list);
    for (int i = 0; i < list.count; ++i) {
        const Face &f = list.faces[i];
        if (f.fade)
            fade_quad(dl, cam, f);
        else
            quad_flat(dl, cam, f.v, f.color);
        // Painted right after its own top, so nearer faces later in the list still cover the
        // specks and shadows.
        if (f.top_of >= 0)
            block_top(dl, cam, tiles, f.top_of);
    }
    for (int i = 0; i < 7; ++i) {
        float fi = float(i);
        // Steps of 0.897 radians spread seven lights almost evenly around a full circle. The outer
        // ones also move slightly faster, so the spacing drifts over time.
        float a = (0.4f + 0.033f * fi) * t + 0.897f * fi;
        float r = 4 + 0.38f * fi;
        float y = 10.3f + 1.5f * std::sin(1.3f * a);
        ImVec2 p = project(cam, Vec3{r * std::cos(a), y, r * std::sin(a)});
        bool warm = i == 1 || i == 5;
        // Three discs of fixed pixel size make a halo, an inner glow and a core. They come after
        // the sorted faces, so no block ever hides them.
        disc(dl, p, 7.0f, warm ? rgba(188, 80, 66, 10) : rgba(123, 157, 230, 12), 12);
        disc(dl, p, 3.2f, warm ? rgba(220, 108, 87, 35) : rgba(161, 190, 244, 45), 10);
        disc(dl, p, 1.3f, rgba(225, 228, 242, 130), 8);
    }
    const ImU32 dark = IM_COL32(0, 0, 0, 155), clear = IM_COL32(0, 0, 0, 0);
    float bw = 0.18f * size.x, bh = 0.16f * size.y;
    // Colours run from the top left corner clockwise. The four bands darken the edges, and the
    // corners, where two bands overlap, become darkest.
    dl->AddRectFilledMultiColor(origin, ImVec2(origin.x + bw, max.y), dark, clear, clear, dark);
    dl->AddRectFilledMultiColor(ImVec2(max.x - bw, origin.y), max, clear, dark, dark, clear);
    dl->AddRectFilledMultiColor(origin, ImVec2(max.x, origin.y + bh), dark, dark, clear, clear);
    dl->AddRectFilledMultiColor(ImVec2(origin.x, max.y - bh), max, clear, clear, dark, dark);
    dl->PopClipRect();
}

void qui_gem_octagon(ImVec2 out[8], ImVec2 centre, float s, float k)
{
    static const float corners[8][2] = {{-0.7277f, -1.07565f}, {0.9277f, -0.92435f}, {1.019f, -0.805f},
                                         {0.841f, 0.975f},     {0.7277f, 1.07565f},  {-0.9277f, 0.92435f},
                                         {-1.019f, 0.805f},    {-0.841f, -0.975f}};
    float u = (1 - k) * s;
    for (int i = 0; i < 8; ++i)
        out[i] = ImVec2(centre.x + corners[i][0] * u, centre.y + corners[i][1] * u);
}

// Shades from p[0] to p[4], the opposite corner, with a fan of eight triangles around the centre.
// The average position serves as the centre, so the shape should be convex.
void qui_fill_octagon_gradient(ImDrawList *dl, const ImVec2 p[8], ImU32 a, ImU32 b)
{
    if (!dl)
        return;
    ImVec2 axis(p[4].x - p[0].x, p[4].y - p[0].y);
    float len2 = axis.x * axis.x + axis.y * axis.y;
    ImVec4 ca = ImGui::ColorConvertU32ToFloat4(a), cb = ImGui::ColorConvertU32ToFloat4(b);
    auto colour_at = [&](ImVec2 q) {
        // Projects the point onto the axis as a fraction of its length. If both corners coincide,
        // the whole shape takes the first colour.
        float t = len2 > 0 ? ((q.x - p[0].x) * axis.x + (q.y - p[0].y) * axis.y) / len2 : 0;
        t = std::clamp(t, 0.0f, 1.0f);
        // Every vertex keeps the first colour's alpha.
        return ImGui::ColorConvertFloat4ToU32(
            ImVec4(ca.x + (cb.x - ca.x) * t, ca.y + (cb.y - ca.y) * t, ca.z + (cb.z - ca.z) * t, ca.w));
    };
    ImVec2 centre(0, 0);
    for (int i = 0; i < 8; ++i) {
        centre.x += p[i].x / 8;
        centre.y += p[i].y / 8;
    }
    const ImVec2 uv = dl->_Data->TexUvWhitePixel;
    dl->PrimReserve(24, 9);
    const ImDrawIdx base = ImDrawIdx(dl->_VtxCurrentIdx);
    for (int i = 0; i < 8; ++i) {
        dl->PrimWriteIdx(base);
        dl->PrimWriteIdx(ImDrawIdx(base + 1 + i));
        // The wrap to the first corner closes the fan.
        dl->PrimWriteIdx(ImDrawIdx(base + 1 + (i + 1) % 8));
    }
    dl->PrimWriteVtx(centre, uv, colour_at(centre));
    for (int i = 0; i < 8; ++i)
        dl->PrimWriteVtx(p[i], uv, colour_at(p[i]));
}

void qui_backdrop_gem(ImDrawList *dl, ImVec2 origin, ImVec2 size, float t)
{
    if (!dl || size.x <= 0 || size.y <= 0)
        return;
    if (!std::isfinite(t))
        t = 0;
    const ImVec2 max(origin.x + size.x, origin.y + size.y);
    dl->AddRectFilledMultiColor(origin, max, rgba(13, 10, 29, 255), rgba(28, 18, 56, 255), rgba(17, 12, 37, 255),
                                rgba(9, 7, 20, 255));
    ImVec2 m(origin.x + size.x / 2, origin.y + size.y / 2);
    // Follows the larger of the two scaled dimensions but is capped by the height. At 1600 by 900,
    // 0.7 * 640 = 448 is cut to 0.42 * 900 = 378.
    float s = std::min(0.7f * std::max(0.4f * size.x, 0.46f * size.y), 0.42f * size.y);
    for (int i = 1; i <= 16; ++i)
        disc(dl, m, (0.3f + 0.064f * float(i)) * s, rgba(84, 64, 166, 4), 64);
    // Only the gem bobs, by 1.7% of the height; the halo behind it stays at m.
    ImVec2 c(m.x, m.y + 0.017f * size.y * std::sin(0.9f * t));
    ImVec2 o[8];
    // A second outline, shifted up and right, goes first so the body covers most of it and the
    // rest suggests thickness.
    qui_gem_octagon(o, ImVec2(c.x + 0.053f * s, c.y - 0.069f * s), s, 0);
    qui_fill_octagon_gradient(dl, o, rgba(56, 94, 112, 122), rgba(33, 28, 81, 122));
    dl->AddPolyline(o, 8, rgba(114, 141, 176, 154), ImDrawFlags_Closed, 1.0f);
    ImVec2 body[8], in1[8], in2[8], in3[8];
    qui_gem_octagon(body, c, s, 0);
    qui_gem_octagon(in1, c, s, 0.025f);
    qui_gem_octagon(in2, c, s, 0.064f);
    qui_gem_octagon(in3, c, s, 0.095f);
    qui_fill_octagon_gradient(dl, body, rgba(89, 126, 126, 190), rgba(36, 27, 100, 190));
    qui_fill_octagon_gradient(dl, in1, rgba(139, 167, 172, 149), rgba(66, 56, 147, 149));
    qui_fill_octagon_gradient(dl, in2, rgba(34, 53, 76, 220), rgba(23, 17, 61, 220));
    qui_fill_octagon_gradient(dl, in3, rgba(77, 113, 110, 185), rgba(33, 23, 82, 185));
    dl->AddPolyline(body, 8, rgba(181, 181, 228, 145), ImDrawFlags_Closed, 1.0f);
    dl->AddPolyline(in3, 8, rgba(149, 161, 201, 92), ImDrawFlags_Closed, 1.0f);
    // Bright lines on the top and upper left edges and a violet one at the bottom make the rim
    // look lit from above.
    dl->AddLine(in1[0], in1[1], rgba(210, 236, 226, 162), 2.0f);
    dl->AddLine(in1[7], in1[0], rgba(194, 221, 219, 140), 1.7f);
    dl->AddLine(in1[4], in1[5], rgba(133, 114, 224, 147), 2.0f);
}

// Counts lines at 0, 3, 6 and so on below the height, the same spacing as the drawing loop uses. A
// height of 7 gives 3, and zero or less gives 0.
int qui_backdrop_scanline_count(float height)
{
    int n = 0;
    for (float y = 0; y < height; y += 3)
        ++n;
    return n;
}

// Styles 1 and 2 paint their own scene and return early, without gradient, haze or scanlines.
// Other values get the gradient, and style 3 adds a spiral on top. A null front list merely leaves
// out the scanlines.
void qui_backdrop_draw_on(ImDrawList *back, ImDrawList *front, const QuiTheme *theme, ImVec2 origin, ImVec2 size,
                          float t)
{
    if (!back || !theme)
        return;
    const int style = int(theme->backdrop_style);
    if (style == 2) {
        qui_backdrop_gem(back, origin, size, t);
        return;
    }
    if (style == 1) {
        qui_backdrop_block_field(back, origin, size, t);
        return;
    }
    const ImVec4 bg = qui_theme_vec4(theme->background), bg2 = qui_theme_vec4(theme->background2);
    const ImVec4 accent = qui_theme_vec4(theme->accent);
    const float split = origin.y + 0.42f * size.y;
    const ImVec2 max(origin.x + size.x, origin.y + size.y);
    const ImU32 c1 = ImGui::ColorConvertFloat4ToU32(bg), c2 = ImGui::ColorConvertFloat4ToU32(bg2);
    back->AddRectFilledMultiColor(origin, ImVec2(max.x, split), c1, c1, c2, c2);
    back->AddRectFilledMultiColor(ImVec2(origin.x, split), max, c2, c2, c1, c1);
    // The lower edge keeps the accent's hue at zero alpha, so the haze fades out without a shift
    // towards black.
    back->AddRectFilledMultiColor(origin, ImVec2(max.x, origin.y + 90), with_alpha(accent, 0.1f),
                                  with_alpha(accent, 0.1f), with_alpha(accent, 0.0f), with_alpha(accent, 0.0f));
    if (style == 3) {
        const ImVec2 c(origin.x + 0.81f * size.x, origin.y + 0.47f * size.y);
        const float r = 0.43f * std::min(size.x, size.y), p = 0.035f * t;
        // Three trails, each offset by 0.12 radians and both thinner and fainter than the one
        // before. Each winds 13.4 radians, a little over two turns, from 5% of the radius to all
        // of it.
        for (int i = 0; i < 3; ++i) {
            ImU32 col = with_alpha(accent, 0.045f - 0.011f * float(i));
            ImVec2 prev{};
            for (int j = 0; j <= 160; ++j) {
                float ang = 13.4f * float(j) / 160 + p + 0.12f * float(i);
                float rad = r * (0.05f + 0.95f * float(j) / 160);
                ImVec2 q(c.x + rad * std::cos(ang), c.y + rad * std::sin(ang));
                // The first point has no predecessor and only sets the start of the next segment.
                if (j > 0)
                    back->AddLine(prev, q, col, 10.0f - 2.0f * float(i));
                prev = q;
            }
        }
    }
    if (theme->scanlines && front) {
        const ImU32 line = ImGui::ColorConvertFloat4ToU32(qui_theme_vec4(theme->scanline_color));
        for (float y = origin.y; y < max.y; y += 3)
            front->AddLine(ImVec2(origin.x, y), ImVec2(max.x, y), line, 1.0f);
    }
}

// Needs a current ImGui frame. The scanlines go to the foreground list and so lie over the
// launcher's windows, while the rest stays behind them.
void qui_backdrop_draw(ImVec2 origin, ImVec2 size)
{
    qui_backdrop_draw_on(ImGui::GetBackgroundDrawList(), ImGui::GetForegroundDrawList(), qui_active_theme, origin,
                         size, float(ImGui::GetTime()));
}
