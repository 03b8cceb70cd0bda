// The GLSL shader preset: the game texture drawn through a user's program with
// raw OpenGL calls between SDL's own renderer calls. Every piece of GL state
// touched is saved and put back, so the crosshair and menu that SDL draws
// afterwards see the renderer as they left it.
#include "host/host.h"
#include "host/video/video_internal.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

namespace {

// Four corners of the viewport as (x, y, u, v); v runs from 1 at the bottom
// to 0 at the top, which shows the picture upright.
const float k_vertices[16] = {
    0, 0, 0, 1, //
    1, 0, 1, 1, //
    0, 1, 0, 0, //
    1, 1, 1, 0, //
};

const char *const k_entry_names[HOST_GL_ENTRY_COUNT] = {
    "glGetString",         "glGetIntegerv",
    "glIsEnabled",         "glEnable",
    "glDisable",           "glActiveTexture",
    "glBindTexture",       "glViewport",
    "glCreateShader",      "glShaderSource",
    "glCompileShader",     "glGetShaderiv",
    "glGetShaderInfoLog",  "glDeleteShader",
    "glCreateProgram",     "glAttachShader",
    "glBindAttribLocation", "glLinkProgram",
    "glGetProgramiv",      "glGetProgramInfoLog",
    "glUseProgram",        "glDeleteProgram",
    "glGetUniformLocation", "glUniform1i",
    "glUniform2f",         "glGenVertexArrays",
    "glBindVertexArray",   "glDeleteVertexArrays",
    "glGenBuffers",        "glBindBuffer",
    "glBufferData",        "glDeleteBuffers",
    "glVertexAttribPointer", "glEnableVertexAttribArray",
    "glGenSamplers",       "glBindSampler",
    "glSamplerParameteri", "glDeleteSamplers",
    "glDrawArrays",
};

bool fetch_entry_points(HostGl *gl)
{
    void **slot = reinterpret_cast<void **>(gl);
    for (int i = 0; i < HOST_GL_ENTRY_COUNT; i++) {
        slot[i] = SDL_GL_GetProcAddress(k_entry_names[i]);
        if (!slot[i])
            return false;
    }
    return true;
}

bool version_at_least_3_3(const HostGl &gl)
{
    const char *text = reinterpret_cast<const char *>(gl.GetString(GL_VERSION));
    int major = 0, minor = 0;
    if (!text || std::sscanf(text, "%d.%d", &major, &minor) != 2)
        return false;
    return major > 3 || (major == 3 && minor >= 3);
}

// Deletes what creation made so far, while its context is still current.
void delete_objects(HostVideoShader *s)
{
    const HostGl &gl = s->gl;
    if (s->sampler)
        gl.DeleteSamplers(1, &s->sampler);
    if (s->vertex_buffer)
        gl.DeleteBuffers(1, &s->vertex_buffer);
    if (s->vertex_array)
        gl.DeleteVertexArrays(1, &s->vertex_array);
    if (s->program)
        gl.DeleteProgram(s->program);
    s->sampler = s->vertex_buffer = s->vertex_array = s->program = 0;
}

HostVideoShader *fail(HostVideoShader *s)
{
    if (s && s->context && SDL_GL_GetCurrentContext() == s->context)
        delete_objects(s);
    std::free(s);
    return nullptr;
}

// The source of the path (the shipped presets in the program's folder first),
// with the sampler settings a preset gives.
char *load_program_source(HostVideoShader *s, const char *path)
{
    unsigned filter = 0, wrap = GL_CLAMP_TO_EDGE;
    char *source = host_shader_program_source(path, &filter, &wrap);
    if (source) {
        s->filter = filter;
        s->wrap = wrap;
    }
    return source;
}

// The whole compile and link logs of the last creation; the reason line keeps only
// their start.
std::string g_compiler_log;

// Adds the whole info log of a shader or program object (`get_iv` and `get_log` are
// the getters of its kind; both kinds take the same arguments) under the heading `what`.
void keep_log(const char *what, GLuint object, PFNGLGETSHADERIVPROC get_iv, PFNGLGETSHADERINFOLOGPROC get_log)
{
    GLint whole = 0;
    get_iv(object, GL_INFO_LOG_LENGTH, &whole);
    if (whole <= 0)
        return;
    std::string log(size_t(whole), '\0');
    GLsizei got = 0;
    get_log(object, whole, &got, log.data());
    log.resize(size_t(got < 0 ? 0 : got > whole ? whole : got));
    if (!g_compiler_log.empty() && g_compiler_log.back() != '\n')
        g_compiler_log += '\n';
    g_compiler_log += what;
    g_compiler_log += ":\n";
    g_compiler_log += log;
}

// The file's name without its folders: the reason names the preset it is about.
const char *base_name(const char *path)
{
    const char *slash = std::strrchr(path, '/');
    const char *backslash = std::strrchr(path, '\\');
    const char *cut = slash > backslash ? slash : backslash;
    return cut ? cut + 1 : path;
}

bool link_program(HostVideoShader *s, GLuint vertex, GLuint fragment)
{
    const HostGl &gl = s->gl;
    s->program = gl.CreateProgram();
    if (!s->program)
        return false;
    gl.AttachShader(s->program, vertex);
    gl.AttachShader(s->program, fragment);
    gl.BindAttribLocation(s->program, 0, "VertexCoord");
    gl.BindAttribLocation(s->program, 1, "TexCoord");
    gl.LinkProgram(s->program);
    GLint linked = 0;
    gl.GetProgramiv(s->program, GL_LINK_STATUS, &linked);
    if (linked)
        return true;
    char log[513] = "";
    GLsizei n = 0;
    gl.GetProgramInfoLog(s->program, 512, &n, log);
    log[n < 0 ? 0 : n > 512 ? 512 : n] = '\0';
    std::fprintf(stderr, "[Video shader] link: %s\n", log);
    keep_log("link", s->program, gl.GetProgramiv, gl.GetProgramInfoLog);
    std::snprintf(host_shader_error, sizeof host_shader_error, "the shader does not link: %s", log);
    return false;
}

bool make_vertex_data(HostVideoShader *s)
{
    const HostGl &gl = s->gl;
    GLint saved_array = 0, saved_buffer = 0;
    gl.GetIntegerv(GL_VERTEX_ARRAY_BINDING, &saved_array);
    gl.GetIntegerv(GL_ARRAY_BUFFER_BINDING, &saved_buffer);
    gl.GenVertexArrays(1, &s->vertex_array);
    gl.GenBuffers(1, &s->vertex_buffer);
    gl.GenSamplers(1, &s->sampler);
    if (!s->vertex_array || !s->vertex_buffer || !s->sampler)
        return false;
    gl.BindVertexArray(s->vertex_array);
    gl.BindBuffer(GL_ARRAY_BUFFER, s->vertex_buffer);
    gl.BufferData(GL_ARRAY_BUFFER, sizeof k_vertices, k_vertices, GL_STATIC_DRAW);
    gl.VertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 16, reinterpret_cast<const void *>(uintptr_t(0)));
    gl.VertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 16, reinterpret_cast<const void *>(uintptr_t(8)));
    gl.EnableVertexAttribArray(0);
    gl.EnableVertexAttribArray(1);
    gl.BindBuffer(GL_ARRAY_BUFFER, GLuint(saved_buffer));
    gl.BindVertexArray(GLuint(saved_array));
    gl.SamplerParameteri(s->sampler, GL_TEXTURE_WRAP_S, GLint(s->wrap));
    gl.SamplerParameteri(s->sampler, GL_TEXTURE_WRAP_T, GLint(s->wrap));
    s->u_texture = gl.GetUniformLocation(s->program, "Texture");
    s->u_input_size = gl.GetUniformLocation(s->program, "InputSize");
    s->u_texture_size = gl.GetUniformLocation(s->program, "TextureSize");
    s->u_output_size = gl.GetUniformLocation(s->program, "OutputSize");
    s->u_frame_count = gl.GetUniformLocation(s->program, "FrameCount");
    s->u_frame_direction = gl.GetUniformLocation(s->program, "FrameDirection");
    return true;
}

} // namespace

GLuint host_shader_compile_stage(HostVideoShader *s, GLenum stage, const char *source, const char *define_line)
{
    const HostGl &gl = s->gl;
    GLuint object = gl.CreateShader(stage);
    if (!object)
        return 0;
    const char *newline = std::strchr(source, '\n');
    if (std::strncmp(source, "#version ", 9) == 0 && newline) {
        // The source's own version line must stay first; the define follows it.
        const GLchar *strings[3] = {source, define_line, newline + 1};
        const GLint lengths[3] = {GLint(newline + 1 - source), -1, -1};
        gl.ShaderSource(object, 3, strings, lengths);
    } else {
        const GLchar *strings[3] = {"#version 130\n", define_line, source};
        gl.ShaderSource(object, 3, strings, nullptr);
    }
    gl.CompileShader(object);
    GLint compiled = 0;
    gl.GetShaderiv(object, GL_COMPILE_STATUS, &compiled);
    if (compiled)
        return object;
    char log[513] = "";
    GLsizei n = 0;
    gl.GetShaderInfoLog(object, 512, &n, log);
    log[n < 0 ? 0 : n > 512 ? 512 : n] = '\0';
    std::fprintf(stderr, "[Video shader] compile: %s\n", log);
    keep_log(stage == GL_VERTEX_SHADER ? "vertex stage" : "fragment stage", object, gl.GetShaderiv,
             gl.GetShaderInfoLog);
    std::snprintf(host_shader_error, sizeof host_shader_error, "the shader does not compile: %s", log);
    gl.DeleteShader(object);
    return 0;
}

static HostVideoShader *create(SDL_Renderer *renderer, const char *path);

HostVideoShader *host_shader_create(SDL_Renderer *renderer, const char *path)
{
    g_compiler_log.clear();
    HostVideoShader *s = create(renderer, path);
    // Every reason names the preset it is about, as the reasons of the source do.
    if (!s && path && *path) {
        const char *name = base_name(path);
        const size_t n = std::strlen(name);
        const char after = host_shader_error[n];
        if (!(std::strncmp(host_shader_error, name, n) == 0 && (after == ':' || after == ' '))) {
            char reason[sizeof host_shader_error];
            std::snprintf(reason, sizeof reason, "%s", host_shader_error[0] ? host_shader_error : "it does not build");
            // A long reason is cut at the buffer's end; the notice and the log say so.
            if (std::snprintf(host_shader_error, sizeof host_shader_error, "%s: %s", name, reason) < 0)
                host_shader_error[0] = '\0';
        }
    }
    return s;
}

const char *host_shader_compiler_log() { return g_compiler_log.c_str(); }

void host_shader_notice_text(const char *reason, const char *compiler_log, char *out, size_t size)
{
    if (!out || size == 0)
        return;
    const std::string text = reason ? reason : "";
    const size_t line_end = text.find('\n');
    std::string line = text.substr(0, line_end);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\r'))
        line.pop_back();
    // The reason's buffer cuts where it ends: a first line that reaches that end is cut.
    // A compiler's log goes on past its first line.
    const bool cut = line_end == std::string::npos && text.size() + 1 >= sizeof host_shader_error;
    const bool more = line_end != std::string::npos || cut;
    if (!more && line.size() < size) {
        std::snprintf(out, size, "%s", line.c_str());
        return;
    }
    // Three dots: the window's notice font has no ellipsis character.
    const std::string rest = compiler_log && *compiler_log ? "... (the session log has the whole compiler log)" : "...";
    // The line ends after a whole word, with room for the ending.
    const size_t room = size > rest.size() + 1 ? size - rest.size() - 1 : 0;
    if (line.size() > room || cut) {
        // The last word of a cut reason is itself cut.
        const size_t at = std::min(room, cut && !line.empty() ? line.size() - 1 : line.size());
        const size_t space = line.rfind(' ', at);
        line.resize(space == std::string::npos ? 0 : space);
        while (!line.empty() && (line.back() == ' ' || line.back() == ':' || line.back() == ','))
            line.pop_back();
    }
    std::snprintf(out, size, "%s%s", line.c_str(), rest.c_str());
}

static HostVideoShader *create(SDL_Renderer *renderer, const char *path)
{
    host_shader_error[0] = '\0';
    SDL_RendererInfo info;
    if (!renderer || !path || SDL_GetRendererInfo(renderer, &info) != 0 || !info.name ||
        std::strcmp(info.name, "opengl") != 0) {
        std::snprintf(host_shader_error, sizeof host_shader_error,
                      "shaders need the OpenGL renderer; this window has \"%s\"",
                      renderer && SDL_GetRendererInfo(renderer, &info) == 0 && info.name ? info.name : "none");
        return nullptr;
    }
    if (SDL_RenderFlush(renderer) != 0 || !SDL_GL_GetCurrentContext()) {
        std::snprintf(host_shader_error, sizeof host_shader_error, "the OpenGL context is not ready");
        return nullptr;
    }
    HostVideoShader *s = static_cast<HostVideoShader *>(std::calloc(1, sizeof(HostVideoShader)));
    if (!s)
        return nullptr;
    if (!fetch_entry_points(&s->gl) || !version_at_least_3_3(s->gl)) {
        std::snprintf(host_shader_error, sizeof host_shader_error, "shaders need OpenGL 3.3");
        return fail(s);
    }
    s->context = SDL_GL_GetCurrentContext();
    s->filter = 0;
    s->wrap = GL_CLAMP_TO_EDGE;

    char *source = load_program_source(s, path);
    if (!source)
        return fail(s);
    GLuint vertex = host_shader_compile_stage(s, GL_VERTEX_SHADER, source, "#define VERTEX\n");
    GLuint fragment = host_shader_compile_stage(s, GL_FRAGMENT_SHADER, source, "#define FRAGMENT\n");
    std::free(source);
    bool linked = vertex && fragment && link_program(s, vertex, fragment);
    if (vertex)
        s->gl.DeleteShader(vertex);
    if (fragment)
        s->gl.DeleteShader(fragment);
    if (!linked || !make_vertex_data(s)) {
        if (!host_shader_error[0])
            std::snprintf(host_shader_error, sizeof host_shader_error, "it does not build on this OpenGL");
        return fail(s);
    }
    return s;
}

bool host_shader_draw(HostVideoShader *s, SDL_Window *window, SDL_Renderer *renderer, SDL_Texture *texture, int x,
                      int y, int w, int h, bool linear)
{
    if (!s || !window || !renderer || !texture)
        return false;
    if (SDL_GetRenderTarget(renderer) || SDL_RenderIsClipEnabled(renderer) || SDL_RenderFlush(renderer) != 0 ||
        SDL_GL_GetCurrentContext() != s->context)
        return false;

    // The game rectangle in output pixels: logical -> window -> drawable.
    int wx0 = 0, wy0 = 0, wx1 = 0, wy1 = 0;
    SDL_RenderLogicalToWindow(renderer, float(x), float(y), &wx0, &wy0);
    SDL_RenderLogicalToWindow(renderer, float(x + w), float(y + h), &wx1, &wy1);
    int win_w = 0, win_h = 0, out_w = 0, out_h = 0, tex_w = 0, tex_h = 0;
    SDL_GetWindowSize(window, &win_w, &win_h);
    if (win_w < 1 || win_h < 1 || SDL_GetRendererOutputSize(renderer, &out_w, &out_h) != 0 ||
        SDL_QueryTexture(texture, nullptr, nullptr, &tex_w, &tex_h) != 0)
        return false;
    const int64_t x0 = int64_t(out_w) * wx0 / win_w;
    const int64_t x1 = int64_t(out_w) * wx1 / win_w;
    const int64_t y0 = int64_t(out_h) * wy0 / win_h;
    const int64_t y1 = int64_t(out_h) * wy1 / win_h;
    if (x0 >= x1 || y0 >= y1)
        return false;

    const HostGl &gl = s->gl;
    const bool blend = gl.IsEnabled(GL_BLEND);
    const bool scissor = gl.IsEnabled(GL_SCISSOR_TEST);
    GLint viewport[4] = {}, program = 0, vertex_array = 0, active = 0, texture_2d = 0, sampler = 0;
    gl.GetIntegerv(GL_VIEWPORT, viewport);
    gl.GetIntegerv(GL_CURRENT_PROGRAM, &program);
    gl.GetIntegerv(GL_VERTEX_ARRAY_BINDING, &vertex_array);
    gl.GetIntegerv(GL_ACTIVE_TEXTURE, &active);
    gl.ActiveTexture(GL_TEXTURE0);
    gl.GetIntegerv(GL_TEXTURE_BINDING_2D, &texture_2d);
    gl.GetIntegerv(GL_SAMPLER_BINDING, &sampler);
    const bool texture_2d_on = gl.IsEnabled(GL_TEXTURE_2D);

    // A texture SDL padded to a larger size would need other coordinates.
    float scale_u = 0, scale_v = 0;
    bool drawn = false;
    if (SDL_GL_BindTexture(texture, &scale_u, &scale_v) == 0) {
        if (scale_u == 1.0f && scale_v == 1.0f) {
            GLenum filter = s->filter ? s->filter : linear ? GL_LINEAR : GL_NEAREST;
            gl.SamplerParameteri(s->sampler, GL_TEXTURE_MIN_FILTER, GLint(filter));
            gl.SamplerParameteri(s->sampler, GL_TEXTURE_MAG_FILTER, GLint(filter));
            gl.BindSampler(0, s->sampler);
            gl.Disable(GL_BLEND);
            gl.Disable(GL_SCISSOR_TEST);
            gl.Viewport(GLint(x0), GLint(out_h - y1), GLsizei(x1 - x0), GLsizei(y1 - y0));
            gl.UseProgram(s->program);
            gl.BindVertexArray(s->vertex_array);
            if (s->u_texture >= 0)
                gl.Uniform1i(s->u_texture, 0);
            if (s->u_input_size >= 0)
                gl.Uniform2f(s->u_input_size, float(tex_w), float(tex_h));
            if (s->u_texture_size >= 0)
                gl.Uniform2f(s->u_texture_size, float(tex_w), float(tex_h));
            if (s->u_output_size >= 0)
                gl.Uniform2f(s->u_output_size, float(x1 - x0), float(y1 - y0));
            if (s->u_frame_count >= 0)
                gl.Uniform1i(s->u_frame_count, s->frame_count);
            if (s->u_frame_direction >= 0)
                gl.Uniform1i(s->u_frame_direction, 1);
            s->frame_count = s->frame_count == INT32_MAX ? 0 : s->frame_count + 1;
            gl.DrawArrays(GL_TRIANGLE_STRIP, 0, 4);
            drawn = true;
        }
        SDL_GL_UnbindTexture(texture);
    }

    gl.ActiveTexture(GL_TEXTURE0);
    gl.BindSampler(0, GLuint(sampler));
    gl.BindTexture(GL_TEXTURE_2D, GLuint(texture_2d));
    if (texture_2d_on)
        gl.Enable(GL_TEXTURE_2D);
    else
        gl.Disable(GL_TEXTURE_2D);
    gl.ActiveTexture(GLenum(active));
    if (blend)
        gl.Enable(GL_BLEND);
    if (scissor)
        gl.Enable(GL_SCISSOR_TEST);
    gl.BindVertexArray(GLuint(vertex_array));
    gl.UseProgram(GLuint(program));
    gl.Viewport(viewport[0], viewport[1], viewport[2], viewport[3]);
    return drawn;
}

void host_shader_destroy(HostVideoShader *s, bool context_lost)
{
    if (!s)
        return;
    if (!context_lost && SDL_GL_GetCurrentContext() == s->context)
        delete_objects(s);
    std::free(s);
}

bool host_shader_check_program(const char *path, char *why, size_t why_size)
{
    if (why && why_size)
        why[0] = '\0';
    unsigned filter = 0, wrap = 0;
    char *source = host_shader_program_source(path, &filter, &wrap);
    if (!source) {
        if (why && why_size)
            std::snprintf(why, why_size, "%s", host_shader_error);
        return false;
    }
    // Built once for each program text: the launcher asks every frame its list shows.
    static std::map<std::string, std::string> built; // path and text -> why not, "" when it builds
    const std::string key = std::string(path) + '\n' + source;
    std::free(source);
    auto known = built.find(key);
    if (known == built.end()) {
        known = built.emplace(key, "").first;
        // As the game window builds it: SDL's "opengl" renderer on a window of its own,
        // hidden, with the caller's context made current again afterwards.
        SDL_Window *window_before = SDL_GL_GetCurrentWindow();
        SDL_GLContext context_before = SDL_GL_GetCurrentContext();
        int index = -1;
        for (int i = 0; i < SDL_GetNumRenderDrivers(); i++) {
            SDL_RendererInfo info;
            if (SDL_GetRenderDriverInfo(i, &info) == 0 && info.name && std::strcmp(info.name, "opengl") == 0)
                index = i;
        }
        SDL_Window *window =
            index < 0 ? nullptr : SDL_CreateWindow("", 0, 0, 16, 16, SDL_WINDOW_HIDDEN | SDL_WINDOW_OPENGL);
        SDL_Renderer *renderer = window ? SDL_CreateRenderer(window, index, SDL_RENDERER_ACCELERATED) : nullptr;
        if (renderer) {
            HostVideoShader *shader = host_shader_create(renderer, path);
            if (!shader)
                known->second = host_shader_error[0] ? host_shader_error : "it does not build on this OpenGL";
            host_shader_destroy(shader, false);
        }
        // Without a window or an OpenGL renderer to try it in, only the game can tell.
        if (renderer)
            SDL_DestroyRenderer(renderer);
        if (window)
            SDL_DestroyWindow(window);
        if (context_before)
            SDL_GL_MakeCurrent(window_before, context_before);
    }
    if (why && why_size)
        std::snprintf(why, why_size, "%s", known->second.c_str());
    return known->second.empty();
}
