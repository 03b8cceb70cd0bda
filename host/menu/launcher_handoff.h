// The launcher hand-off's pieces, shared with the tests.
#pragma once
#include <cstddef>
#include <cstdint>

struct HostSettings;
struct QuiGameSettings;
struct QuiLaunchConfig;
struct QuiBiosCheck;
struct GameHooks;
struct HostFdsOptions;
struct QuarnModProvider;
enum QuiRunResult : int32_t;

constexpr int HOST_ACCEPTED_DIGESTS = 8;

// The launcher's run entry; the tests put a scripted stand-in here.
typedef QuiRunResult (*HostLauncherRunFn)(const char *title, QuiGameSettings *settings, const QuiLaunchConfig *config,
                                 const char *asset_folder, const char *initial_image, char *out_image,
                                 size_t out_size);
extern HostLauncherRunFn host_launcher_run;

// 0 play, 1 closed by the user, 2 failure (also a rebuild or a flagged disc).
int host_launcher_handoff(HostSettings *settings, const char *config_path, const GameHooks *hooks,
                          const char **rom_path_inout, bool disk_system, const HostFdsOptions *fds,
                          const QuarnModProvider *mods);
// Actions 0..count-1 are the shortcuts in `order`, then players' L and R.
void host_settings_to_launcher(const HostSettings *h, QuiGameSettings *q, const int *order, int count);
void host_settings_from_launcher(const QuiGameSettings *q, HostSettings *h, const int *order, int count);
// Up to `capacity` digests of 64 hex digits separated by commas and spaces; the count parsed.
int host_parse_sha256_list(const char *text, uint8_t (*out)[32], int capacity);
int host_fds_bios_verify(void *user, const char *chosen, const char *image_path, QuiBiosCheck *result);
// The launcher's cartridge check, answered by the NES machine: non-zero when the
// image parses as an iNES or NES 2.0 image with a valid header of a supported
// board; otherwise zero with the runtime's refusal reason in `reason`.
int32_t host_cartridge_check(void *user, const uint8_t *bytes, size_t size, char *reason, int32_t reason_size);
// The launcher's read of a chosen image: the runtime's own bounded read of a ROM, so a
// FIFO, a device or a file larger than any cartridge is refused at once with its reason.
int32_t host_image_read(void *user, const char *path, uint8_t **data_out, size_t *size_out, char *error,
                        int32_t error_size);
void host_image_release(void *user, uint8_t *data);
