// Progress tracking: the game's mode, stage, lives, special-weapon ammunition
// and score read once a frame, turned into achievement events, the
// leaderboard score and the presence text.
#include "runtime/game/game.h"

#include "runtime/achievements.h"
#include "runtime/guest_memory.h"

#include <cstdio>
#include <cstring>

namespace {

// Game RAM and the modes the module tells apart.
constexpr uint16_t k_mode = 0x0000;
constexpr uint16_t k_stage = 0x0020;
constexpr uint16_t k_lives = 0x0022;
constexpr uint16_t k_ammo = 0x051C;
constexpr uint16_t k_weapon_kind = 0x051D;
// Each byte holds two decimal digits, so the three bytes give six digits.
constexpr uint16_t k_score_low = 0x07E4;  // packed BCD up to $07E6, the highest digits last

enum : uint8_t {
    MODE_TITLE = 2,
    MODE_MISSION_START = 4,
    MODE_PLAYING = 5,
    MODE_GAME_OVER = 6,
    MODE_STAGE_CLEAR = 8,
    MODE_MISSION_COMPLETE = 9,
};

constexpr unsigned k_stage_count = 6;
constexpr unsigned k_leaderboard = 1;

void presence(const VrtProgress &p, uint8_t mode, uint8_t stage, uint8_t lives, char *out, size_t size)
{
    switch (mode) {
    case MODE_PLAYING:
        std::snprintf(out, size, "Stage %d of 6, %d %s left", stage + 1, lives, lives == 1 ? "life" : "lives");
        break;
    // Uses the stage last seen while playing, not the stage byte read this frame.
    case MODE_STAGE_CLEAR:
        std::snprintf(out, size, "Stage %d of 6 cleared", p.current_stage + 1);
        break;
    case MODE_MISSION_COMPLETE:
        std::snprintf(out, size, "Mission complete");
        break;
    case MODE_MISSION_START:
        std::snprintf(out, size, "Starting a new mission");
        break;
    default:
        std::snprintf(out, size, "At the title screen");
        break;
    }
}

}  // namespace

// Reads from the highest byte down. With $07E6=$01, $07E5=$23 and $07E4=$45 the digits make 12345,
// and the result is 123450.
uint32_t vrt_score()
{
    uint32_t s = 0;
    for (int a = 2; a >= 0; --a) {
        const uint8_t b = cyc_guest_peek(uint16_t(k_score_low + a));
        s = s * 10 + (b >> 4);
        s = s * 10 + (b & 15);
    }
    return s * 10;  // the last digit on screen is always 0
}

void vrt_track_progress()
{
    VrtProgress &p = vrt_module.progress;
    const uint8_t mode = cyc_guest_peek(k_mode);
    const uint8_t stage = cyc_guest_peek(k_stage);
    const uint8_t lives = cyc_guest_peek(k_lives);
    const uint8_t ammo = cyc_guest_peek(k_ammo);
    const uint32_t score = vrt_score();

    // The first call only records a baseline. Without it the zeroed previous values would make the
    // RAM's current contents look like changes and could fire events.
    if (!p.primed) {
        p.prev_mode = mode;
        p.prev_stage = stage;
        p.prev_lives = lives;
        p.prev_ammo = ammo;
        p.prev_score = score;
        if (mode == MODE_PLAYING)
            p.current_stage = stage;
        p.primed = 1;
        return;
    }
    // Only the frame that enters this mode resets the mission. whole_mission is set here, so a
    // mission joined halfway cannot earn game_no_death.
    if (mode == MODE_MISSION_START && p.prev_mode != MODE_MISSION_START) {
        p.stage_deaths = 0;
        p.weapon_used = 0;
        p.mission_deaths = 0;
        p.whole_mission = 1;
        p.weapons = 0;
    }
    // Both frames must be in play, so counters the game rewrites between modes are not taken for
    // deaths, pickups or shots.
    if (mode == MODE_PLAYING && p.prev_mode == MODE_PLAYING) {
        if (lives < p.prev_lives) {
            p.stage_deaths++;
            p.mission_deaths++;
        }
        if (ammo > p.prev_ammo) {
            // A weapon was picked up.
            const uint8_t kind = cyc_guest_peek(k_weapon_kind);
            const char *event = kind == 1 ? "weapon_bazooka" : kind == 2 ? "weapon_grenades"
                                : kind == 4 ? "weapon_flamethrower" : nullptr;
            if (event) {
                ql_ach_event(event);
                const uint32_t before = p.weapons;
                // The kinds 1, 2 and 4 are separate bits, so 7 means all three were picked up in
                // this mission. Comparing with the earlier value fires weapon_all once.
                p.weapons |= kind;
                if (p.weapons == 7 && before != 7)
                    ql_ach_event("weapon_all");
            }
        } else if (ammo + 1 == p.prev_ammo && lives == p.prev_lives) {
            // Only a drop of exactly one with the lives unchanged counts as a shot; ammunition
            // lost along with a life does not.
            p.weapon_used = 1;
        }
    }
    // A rise above 50000 in one frame is not believed. Going from 49900 to 50100 fires score_50k,
    // but a jump from 0 to 123450 fires nothing.
    if (mode != MODE_TITLE && score > p.prev_score && score - p.prev_score <= 50000 && score >= 50000) {
        if (p.prev_score < 50000)
            ql_ach_event("score_50k");
        if (score >= 100000 && p.prev_score < 100000)
            ql_ach_event("score_100k");
    }
    if (mode == MODE_STAGE_CLEAR && p.prev_mode == MODE_PLAYING && p.current_stage < k_stage_count) {
        char event[16];
        std::snprintf(event, sizeof event, "stage%u_clear", unsigned(p.current_stage) + 1);
        ql_ach_event(event);
        if (p.stage_deaths == 0)
            ql_ach_event("stage_no_death");
        if (p.weapon_used == 0)
            ql_ach_event("stage_knife_only");
        if (lives == 1)
            ql_ach_event("stage_last_life");
        // Stages count from 0, so the last one is 5. The score is sent here even when the mission
        // had deaths.
        if (p.current_stage == k_stage_count - 1) {
            if (p.whole_mission && p.mission_deaths == 0)
                ql_ach_event("game_no_death");
            ql_ach_leaderboard(k_leaderboard, int(score));
        }
        // The next stage starts afresh, while mission_deaths keeps counting for game_no_death.
        p.stage_deaths = 0;
        p.weapon_used = 0;
    }
    if (mode == MODE_GAME_OVER && p.prev_mode == MODE_PLAYING)
        ql_ach_leaderboard(k_leaderboard, int(score));

    // Must come after every comparison above, or no change would ever be seen.
    p.prev_mode = mode;
    p.prev_stage = stage;
    p.prev_lives = lives;
    p.prev_ammo = ammo;
    p.prev_score = score;
    // Updated only in play, so the stage-clear frame still knows which stage was played.
    if (mode == MODE_PLAYING)
        p.current_stage = stage;

    char text[64];
    presence(p, mode, stage, lives, text, sizeof text);
    // The text is sent only when it differs from the last one, not on every frame.
    if (std::strcmp(text, p.last_presence) != 0) {
        std::memcpy(p.last_presence, text, sizeof text);
        ql_ach_presence(text);
    }
}
