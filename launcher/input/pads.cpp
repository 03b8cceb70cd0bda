// The launcher's eight pad slots: the game controllers connected right now, opened so
// their buttons, sticks and gyroscope can be read, each with an identity that survives
// re-plugging (a hash of its GUID and its device path or serial).
#include "launcher/input/input.h"

#include "platform/checksum.h"

#include <SDL.h>

#include <cstdio>
#include <cstring>
#include <string>

// Each refresh walks SDL's device list, opens newly seen controllers into a fixed table of slots,
// reads their gyroscope on request and closes the slots whose device is gone. That table owns the
// SDL handles, and the button queries look a pad up in it by instance id, so they see nothing of a
// pad until a refresh has opened it. The latest result is also kept as a copy that can be fetched
// without calling SDL. Closing everything empties the table and that list, and a later refresh
// opens the pads again.
QuiPadSlot qui_pad_slots[QUI_PAD_SLOTS];

namespace {
QuiPadInfo last_list[QUI_PAD_SLOTS];
int last_count = 0;
} // namespace

// The pointer stays the same between calls, and the next refresh overwrites what it points to.
// Read no further than count: a refresh copies just the entries it filled and leaves older data
// behind them.
const QuiPadInfo *qui_pad_list(int *count)
{
    if (count)
        *count = last_count;
    return last_list;
}

namespace {

constexpr int kGyro = 2; // SDL_SENSOR_GYRO

// Cuts text to fit and terminates it; null gives an empty string. With size 4, "abcdef" becomes
// "abc". size must be at least 1, since size - 1 would wrap round at zero.
void copy_cut(char *out, size_t size, const char *text)
{
    size_t n = text ? std::strlen(text) : 0;
    if (n > size - 1)
        n = size - 1;
    if (n)
        std::memcpy(out, text, n);
    out[n] = '\0';
}

// The sensor is switched off first, while the handle is still open. Zeroing then clears
// controller, whose null marks the slot as free.
void release_slot(QuiPadSlot *slot)
{
    if (slot->controller) {
        if (slot->gyro_enabled)
            SDL_GameControllerSetSensorEnabled(slot->controller, static_cast<SDL_SensorType>(kGyro), SDL_FALSE);
        SDL_GameControllerClose(slot->controller);
    }
    std::memset(slot, 0, sizeof *slot);
}

bool starts_with(const char *text, const char *prefix)
{
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

} // namespace

// A free slot is skipped before its id is compared: its instance_id may be 0, which is also a real
// SDL id, or left over from a failed open.
QuiPadSlot *qui_pad_slot_find(int instance_id)
{
    for (QuiPadSlot &slot : qui_pad_slots)
        if (slot.controller && slot.instance_id == instance_id)
            return &slot;
    return nullptr;
}

// Leaves out empty when no identity can be formed, so callers can tell by its first character.
void qui_pad_stable_id(char out[65], const char *guid, const char *path, const char *serial)
{
    out[0] = '\0';
    const char *key = nullptr;
    char tag = 0;
    // Other paths, such as /dev/input/event3, can be numbered differently after re-plugging, so
    // they fall through to the serial.
    if (path && (starts_with(path, "\\\\?\\") || starts_with(path, "\\\\.\\") || starts_with(path, "/dev/input/by-id/") ||
                 starts_with(path, "/sys/devices/"))) {
        key = path;
        tag = 'p';
    } else if (serial) {
        key = serial;
        tag = 's';
    } else {
        return;
    }
    size_t key_len = std::strlen(key);
    if (key_len == 0 || !guid)
        return;
    size_t guid_len = std::strlen(guid);
    if (guid_len > 40 || key_len > 32768)
        return;
    // GUID, a zero byte, the tag and the key: the tag keeps a serial from ever
    // hashing like a path of the same text.
    std::string bytes;
    bytes.reserve(guid_len + key_len + 2);
    bytes.append(guid, guid_len);
    // Both strings were measured with strlen and hold no zero byte, so this one marks where the
    // GUID ends and the two parts cannot run together.
    bytes.push_back('\0');
    bytes.push_back(tag);
    bytes.append(key, key_len);
    uint8_t digest[32];
    qui_sha256(bytes.data(), bytes.size(), digest);
    // 32 bytes make 64 hex digits, which with the terminator fill the 65 characters of out.
    plat_hex_lower(digest, sizeof digest, out);
}

// A slot stays open while its pad is in the returned list, so a small capacity also closes the
// pads beyond it. Null pads or a capacity below 1 returns 0 and changes nothing.
int qui_pad_refresh(QuiPadInfo *pads, int capacity, bool gyro_wanted)
{
    if (!pads || capacity < 1)
        return 0;
    const int n = capacity < QUI_PAD_SLOTS ? capacity : QUI_PAD_SLOTS;
    std::memset(pads, 0, sizeof(QuiPadInfo) * size_t(n));
    int filled = 0;
    for (int k = 0; k < SDL_NumJoysticks() && filled < n; ++k) {
        if (!SDL_IsGameController(k))
            continue;
        // The index k can shift as devices come and go; the instance id holds for the whole
        // connection, so slots are matched by it.
        SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(k);
        if (id < 0)
            continue;
        QuiPadInfo &info = pads[filled];
        info.instance_id = id;
        const char *name = SDL_GameControllerNameForIndex(k);
        copy_cut(info.name, sizeof info.name, name ? name : "Gamepad");
        SDL_JoystickGetGUIDString(SDL_JoystickGetDeviceGUID(k), info.guid, sizeof info.guid);

        QuiPadSlot *slot = qui_pad_slot_find(id);
        if (!slot) {
            for (QuiPadSlot &s : qui_pad_slots)
                if (!s.controller) {
                    slot = &s;
                    break;
                }
            if (slot) {
                slot->controller = SDL_GameControllerOpen(k);
                slot->instance_id = id;
                if (slot->controller) {
                    qui_pad_stable_id(slot->stable_id, info.guid, SDL_GameControllerPath(slot->controller),
                                      SDL_GameControllerGetSerial(slot->controller));
                    char *mapping = SDL_GameControllerMapping(slot->controller);
                    std::fprintf(stderr, "[launcher] gamepad opened: id=%u name=\"%s\" guid=%s mapping=\"%s\"\n",
                                 unsigned(id), info.name[0] ? info.name : "Gamepad", info.guid[0] ? info.guid : "unknown",
                                 mapping ? mapping : "");
                    if (mapping)
                        SDL_free(mapping);
                } else {
                    // A failed open leaves the slot free; the device is tried again next frame.
                    slot = nullptr;
                }
            }
        }
        // A pad without a slot is still listed, with an empty stable_id and no gyro reading.
        if (slot) {
            SDL_GameController *c = slot->controller;
            if (gyro_wanted) {
                // The flag is set only when SDL reports success, so a failed enable is tried again
                // at the next refresh.
                if (!slot->gyro_enabled && SDL_GameControllerHasSensor(c, static_cast<SDL_SensorType>(kGyro)) &&
                    SDL_GameControllerSetSensorEnabled(c, static_cast<SDL_SensorType>(kGyro), SDL_TRUE) == 0)
                    slot->gyro_enabled = 1;
                if (slot->gyro_enabled) {
                    float data[3] = {0, 0, 0};
                    if (SDL_GameControllerGetSensorData(c, static_cast<SDL_SensorType>(kGyro), data, 3) == 0) {
                        // SDL gives rotation rates around x, y and z in radians per second; this
                        // keeps z.
                        info.gyro_rate = data[2];
                        info.gyro_valid = 1;
                    }
                }
            } else if (slot->gyro_enabled) {
                SDL_GameControllerSetSensorEnabled(c, static_cast<SDL_SensorType>(kGyro), SDL_FALSE);
                slot->gyro_enabled = 0;
            }
            copy_cut(info.stable_id, sizeof info.stable_id, slot->stable_id);
        }
        ++filled;
    }
    // Slots are freed after the device walk, so a pad arriving at a full table gets its slot at
    // the next refresh.
    for (QuiPadSlot &slot : qui_pad_slots) {
        if (!slot.controller)
            continue;
        bool listed = false;
        for (int i = 0; i < filled; ++i)
            if (pads[i].instance_id == slot.instance_id)
                listed = true;
        if (!listed)
            release_slot(&slot);
    }
    std::memcpy(last_list, pads, sizeof(QuiPadInfo) * size_t(filled));
    last_count = filled;
    return filled;
}

// An unknown pad counts as released, so waiting for the release of an unplugged one ends.
bool qui_pad_all_released(int instance_id)
{
    QuiPadSlot *slot = qui_pad_slot_find(instance_id);
    if (!slot)
        return true;
    for (int b = 0; b <= 20; ++b)
        if (SDL_GameControllerGetButton(slot->controller, static_cast<SDL_GameControllerButton>(b)))
            return false;
    for (int a = 0; a < 6; ++a) {
        int v = SDL_GameControllerGetAxis(slot->controller, static_cast<SDL_GameControllerAxis>(a));
        // Axes reach about 32767, so a stick or trigger counts as at rest up to 7999, roughly a
        // quarter of its travel.
        if (v <= -8000 || v >= 8000)
            return false;
    }
    return true;
}

// Bit b stands for SDL button b: buttons 0 and 1 held together give 3. An unknown pad gives 0, the
// same as nothing pressed.
uint32_t qui_pad_buttons(int instance_id)
{
    QuiPadSlot *slot = qui_pad_slot_find(instance_id);
    if (!slot)
        return 0;
    unsigned mask = 0;
    for (int b = 0; b <= 20; ++b)
        if (SDL_GameControllerGetButton(slot->controller, static_cast<SDL_GameControllerButton>(b)))
            mask |= 1u << b;
    return mask;
}

// Needs SDL still running, because releasing a slot calls into it.
void qui_pad_close_all()
{
    last_count = 0;
    for (QuiPadSlot &slot : qui_pad_slots)
        if (slot.controller)
            release_slot(&slot);
}
