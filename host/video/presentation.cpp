// The game texture and its draw: a plain copy (nearest or linear, as the
// texture's scale mode says), or sharp scaling: a whole-factor nearest
// enlargement into an off-screen target, then one linear step to the window,
// so pixels stay crisp at sizes between whole multiples.
#include "host/host.h"

#include <SDL.h>

#include <climits>
#include <cstdio>
#include <cstdlib>

// Mode 0 is nearest and any other value linear, so a negative mode, which means "leave the filter
// alone", has to be caught by the caller.
static void apply_scale_mode(SDL_Texture *texture, int32_t mode)
{
    SDL_SetTextureScaleMode(texture, mode == 0 ? SDL_ScaleModeNearest : SDL_ScaleModeLinear);
}

// Works with no target present too, and clears the pointer with the sizes so that
// ensure_sharp_target makes a new one instead of reusing a freed texture.
static void drop_sharp_target(HostPresentation *p)
{
    if (p->sharp_target)
        SDL_DestroyTexture(p->sharp_target);
    p->sharp_target = nullptr;
    p->sharp_width = 0;
    p->sharp_height = 0;
}

HostPresentation *host_presentation_create(SDL_Renderer *renderer, uint32_t format, int width, int height,
                                           int32_t scale_mode)
{
    if (!renderer)
        return nullptr;
    // The zeroed block matters: the first resize sees a null texture, so it neither takes the
    // early return nor destroys anything.
    HostPresentation *p = static_cast<HostPresentation *>(std::calloc(1, sizeof(HostPresentation)));
    if (!p)
        return nullptr;
    p->renderer = renderer;
    p->format = format;
    p->scale_mode = scale_mode;
    if (!host_presentation_resize(p, width, height)) {
        // A failed resize has stored no texture, so the block is all there is to free.
        std::free(p);
        return nullptr;
    }
    return p;
}

// Returns 1 when the texture has the asked size, 0 on failure. An unchanged size keeps the texture
// and its contents; a new one starts without a picture until the next upload.
int host_presentation_resize(HostPresentation *p, int width, int height)
{
    if (!p || width <= 0 || height <= 0)
        return 0;
    if (p->texture && p->width == width && p->height == height)
        return 1;
    // The new texture is made before the old one is destroyed, so a failure leaves the
    // presentation drawable at its former size.
    SDL_Texture *texture = SDL_CreateTexture(p->renderer, p->format, SDL_TEXTUREACCESS_STREAMING, width, height);
    if (!texture)
        return 0;
    SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_NONE);
    // The filter belongs to the texture, not the renderer, so the stored mode is applied again to
    // each new one.
    if (p->scale_mode >= 0)
        apply_scale_mode(texture, p->scale_mode);
    if (p->texture)
        SDL_DestroyTexture(p->texture);
    drop_sharp_target(p);
    p->texture = texture;
    p->width = width;
    p->height = height;
    return 1;
}

// The mode is stored even when it cannot be applied yet, for resize to use. Once applied, the
// result is SDL's own, where 0 is success, unlike the 1 of the other functions here.
int host_presentation_set_scale_mode(HostPresentation *p, int32_t mode)
{
    if (!p)
        return mode;
    p->scale_mode = mode;
    if (mode < 0 || !p->texture)
        return mode;
    return SDL_SetTextureScaleMode(p->texture, mode == 0 ? SDL_ScaleModeNearest : SDL_ScaleModeLinear);
}

// The presentation keeps ownership, and a resize to another size destroys this texture, so fetch
// the pointer again after one.
SDL_Texture *host_presentation_texture(const HostPresentation *p)
{
    return p ? p->texture : nullptr;
}

int host_presentation_upload(HostPresentation *p, const void *pixels, int pitch)
{
    if (!p || !pixels || pitch <= 0 || !p->texture)
        return 0;
    // The null rectangle replaces the whole texture, so `pixels` must hold `height` rows of
    // `pitch` bytes.
    return SDL_UpdateTexture(p->texture, nullptr, pixels, pitch) == 0 ? 1 : 0;
}

// The direct copy after a sharp failure: nearest under the sharp filter.
static int draw_fallback(HostPresentation *p, SDL_Texture *source, const SDL_Rect *src, const SDL_Rect *dst)
{
    // A failed pass may leave the sharp target bound, and the copy would then land there instead
    // of in the window.
    SDL_SetRenderTarget(p->renderer, nullptr);
    return SDL_RenderCopy(p->renderer, source, src, dst) == 0 ? 1 : 0;
}

// A sharp target of W x H, made when missing or of another size; false means
// the fallback draws this frame.
static bool ensure_sharp_target(HostPresentation *p, int w, int h)
{
    if (p->sharp_target && p->sharp_width == w && p->sharp_height == h)
        return true;
    SDL_RendererInfo info;
    // A limit of 0 means the renderer states none, so that side goes unchecked.
    if (SDL_GetRendererInfo(p->renderer, &info) == 0 &&
        ((info.max_texture_width > 0 && w > info.max_texture_width) ||
         (info.max_texture_height > 0 && h > info.max_texture_height))) {
        // The flag limits the message to the first of a run of failures; the next target made
        // clears it.
        if (!p->sharp_fallback)
            std::fprintf(stderr,
                         "quarn-presentation: sharp target %dx%d exceeds renderer limit %dx%d; using nearest "
                         "fallback\n",
                         w, h, info.max_texture_width, info.max_texture_height);
        p->sharp_fallback = 1;
        drop_sharp_target(p);
        return false;
    }
    // Freed first, so two large targets never exist together; if creation then fails, the next
    // draw tries again.
    drop_sharp_target(p);
    SDL_Texture *target = SDL_CreateTexture(p->renderer, SDL_PIXELFORMAT_RGBA8888, SDL_TEXTUREACCESS_TARGET, w, h);
    if (!target) {
        if (!p->sharp_fallback)
            std::fprintf(stderr, "quarn-presentation: sharp target creation failed: %s; using nearest fallback\n",
                         SDL_GetError());
        p->sharp_fallback = 1;
        return false;
    }
    p->sharp_fallback = 0;
    p->sharp_target = target;
    p->sharp_width = w;
    p->sharp_height = h;
    // The second pass overwrites the window's pixels whatever alpha the target holds.
    SDL_SetTextureBlendMode(target, SDL_BLENDMODE_NONE);
    SDL_SetTextureScaleMode(target, SDL_ScaleModeLinear);
    return true;
}

int host_presentation_draw(HostPresentation *p, SDL_Texture *source, const SDL_Rect *src, const SDL_Rect *dst,
                           int picture_w, int picture_h, int factor)
{
    if (!p || !source)
        return 0;
    if (factor <= 1)
        return SDL_RenderCopy(p->renderer, source, src, dst) == 0 ? 1 : 0;
    // The division tests for overflow before multiplying: at factor 4 a side may be at most
    // 536870911. A 256x224 picture gives a 1024x896 target.
    if (picture_w <= 0 || picture_h <= 0 || picture_w > INT_MAX / factor || picture_h > INT_MAX / factor)
        return draw_fallback(p, source, src, dst);
    const int w = picture_w * factor;
    const int h = picture_h * factor;
    if (!ensure_sharp_target(p, w, h))
        return draw_fallback(p, source, src, dst);
    // First pass with the source's own scale mode (nearest under the sharp
    // filter), second pass linear: only the last fractional step blends.
    if (SDL_SetRenderTarget(p->renderer, p->sharp_target) != 0 ||
        SDL_RenderCopy(p->renderer, source, src, nullptr) != 0 || SDL_SetRenderTarget(p->renderer, nullptr) != 0 ||
        SDL_RenderCopy(p->renderer, p->sharp_target, nullptr, dst) != 0)
        return draw_fallback(p, source, src, dst);
    return 1;
}

// The renderer is only borrowed and must still exist here, since SDL_DestroyRenderer frees its
// textures itself.
void host_presentation_destroy(HostPresentation *p)
{
    if (!p)
        return;
    drop_sharp_target(p);
    if (p->texture)
        SDL_DestroyTexture(p->texture);
    std::free(p);
}
