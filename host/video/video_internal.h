// The shader preset's record: the OpenGL entry points it fetches by name, the
// GL objects it owns and the uniform locations it sets at every draw.
#pragma once
#include "host/host.h"

#include <SDL.h>
#include <SDL_opengl.h>

// GL 1.x entry points have no pointer types in SDL's extension header.
typedef const GLubyte *(APIENTRY *HostGlGetString)(GLenum name);
typedef void(APIENTRY *HostGlGetIntegerv)(GLenum name, GLint *data);
typedef GLboolean(APIENTRY *HostGlIsEnabled)(GLenum cap);
typedef void(APIENTRY *HostGlEnable)(GLenum cap);
typedef void(APIENTRY *HostGlBindTexture)(GLenum target, GLuint texture);
typedef void(APIENTRY *HostGlViewport)(GLint x, GLint y, GLsizei w, GLsizei h);
typedef void(APIENTRY *HostGlDrawArrays)(GLenum mode, GLint first, GLsizei count);

// In the order they are fetched; a missing one fails creation.
struct HostGl
{
    HostGlGetString GetString;
    HostGlGetIntegerv GetIntegerv;
    HostGlIsEnabled IsEnabled;
    HostGlEnable Enable;
    HostGlEnable Disable;
    PFNGLACTIVETEXTUREPROC ActiveTexture;
    HostGlBindTexture BindTexture;
    HostGlViewport Viewport;
    PFNGLCREATESHADERPROC CreateShader;
    PFNGLSHADERSOURCEPROC ShaderSource;
    PFNGLCOMPILESHADERPROC CompileShader;
    PFNGLGETSHADERIVPROC GetShaderiv;
    PFNGLGETSHADERINFOLOGPROC GetShaderInfoLog;
    PFNGLDELETESHADERPROC DeleteShader;
    PFNGLCREATEPROGRAMPROC CreateProgram;
    PFNGLATTACHSHADERPROC AttachShader;
    PFNGLBINDATTRIBLOCATIONPROC BindAttribLocation;
    PFNGLLINKPROGRAMPROC LinkProgram;
    PFNGLGETPROGRAMIVPROC GetProgramiv;
    PFNGLGETPROGRAMINFOLOGPROC GetProgramInfoLog;
    PFNGLUSEPROGRAMPROC UseProgram;
    PFNGLDELETEPROGRAMPROC DeleteProgram;
    PFNGLGETUNIFORMLOCATIONPROC GetUniformLocation;
    PFNGLUNIFORM1IPROC Uniform1i;
    PFNGLUNIFORM2FPROC Uniform2f;
    PFNGLGENVERTEXARRAYSPROC GenVertexArrays;
    PFNGLBINDVERTEXARRAYPROC BindVertexArray;
    PFNGLDELETEVERTEXARRAYSPROC DeleteVertexArrays;
    PFNGLGENBUFFERSPROC GenBuffers;
    PFNGLBINDBUFFERPROC BindBuffer;
    PFNGLBUFFERDATAPROC BufferData;
    PFNGLDELETEBUFFERSPROC DeleteBuffers;
    PFNGLVERTEXATTRIBPOINTERPROC VertexAttribPointer;
    PFNGLENABLEVERTEXATTRIBARRAYPROC EnableVertexAttribArray;
    PFNGLGENSAMPLERSPROC GenSamplers;
    PFNGLBINDSAMPLERPROC BindSampler;
    PFNGLSAMPLERPARAMETERIPROC SamplerParameteri;
    PFNGLDELETESAMPLERSPROC DeleteSamplers;
    HostGlDrawArrays DrawArrays;
};
constexpr int HOST_GL_ENTRY_COUNT = 39;
static_assert(sizeof(HostGl) == HOST_GL_ENTRY_COUNT * sizeof(void *), "one pointer per GL entry point");

struct HostVideoShader
{
    HostGl gl;
    SDL_GLContext context; // current at creation; other contexts are never touched
    GLuint program;
    GLuint vertex_array;
    GLuint vertex_buffer;
    GLuint sampler;
    GLint u_texture, u_input_size, u_texture_size, u_output_size, u_frame_count, u_frame_direction;
    GLenum filter; // 0 until a preset sets it: the host's linear setting decides
    GLenum wrap;
    int frame_count;
};

GLuint host_shader_compile_stage(HostVideoShader *shader, GLenum stage, const char *source, const char *define_line);
