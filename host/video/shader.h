// Shader presets (OpenGL 3.3 through SDL's "opengl" renderer): the program
// sources a ".glsl" file or a one-pass ".glslp" preset gives, and the shader
// that draws the picture with one.
#pragma once

#include <cstddef>

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;
struct HostVideoShader;

HostVideoShader *host_shader_create(SDL_Renderer *renderer, const char *path);
bool host_shader_draw(HostVideoShader *shader, SDL_Window *window, SDL_Renderer *renderer, SDL_Texture *texture,
                      int x, int y, int w, int h, bool linear);
void host_shader_destroy(HostVideoShader *shader, bool context_lost);
// The program source of a ".glsl" file or a one-pass ".glslp" preset (heap
// text), or null; a preset may set *filter (GL_LINEAR / GL_NEAREST) and *wrap.
char *host_shader_load_source(const char *path, unsigned *filter, unsigned *wrap);
// As host_shader_load_source; "assets/shaders/..." is looked for beside the program first.
char *host_shader_program_source(const char *path, unsigned *filter, unsigned *wrap);
char *host_shader_read_file(const char *path); // 1 to 131072 bytes, heap text
// Why the last source load or shader start failed, one line for the player; a
// start that failed names the preset first ("crt.glslp: ...").
extern char host_shader_error[256];
// The whole compile and link logs of the last host_shader_create (empty when the
// program never reached the compiler), for the session log.
const char *host_shader_compiler_log();
// The window's notice of a shader that did not load: the reason's first line, cut
// at a word with an ellipsis when it goes on (a further line, a reason cut at its
// buffer's end, or a compiler log longer than the line), and then where the rest is.
void host_shader_notice_text(const char *reason, const char *compiler_log, char *out, size_t size);
// Whether `path` gives a program source (no drawing): true, or false with the reason.
bool host_shader_check(const char *path, char *why, size_t why_size);
// As host_shader_check, and whether that program compiles and links for the game
// window's OpenGL renderer, tried in a hidden window (once per program text; the
// caller's GL context is current again afterwards).
bool host_shader_check_program(const char *path, char *why, size_t why_size);
