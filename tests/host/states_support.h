// A states module wired to a fake machine: serialising hands out copies of
// a chosen byte string (or a size without contents), loading records what it
// got and may refuse; the frame counter is a variable.
#pragma once
#include "host/host.h"
#include "host/states/states_internal.h"
#include "host_test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace fake_machine {

// Inline variables are shared by all source files that include this header, so they keep their
// values between tests until SetUp resets them.
inline std::string next_state = "state";
inline size_t next_size = 0; // non-zero: a buffer of this size, contents unset
inline bool serialize_fails = false;
inline bool load_refuses = false;
inline bool allowed = true;
inline std::vector<std::string> loaded;
inline int frame = 0;
// Counts successful calls only; a forced failure returns before it.
inline int serialized = 0;

// The buffer comes from malloc and is handed over: the fake keeps no pointer and does not free it.
inline bool serialize(uint8_t **data, size_t *size, char *err, size_t err_size)
{
    if (serialize_fails) {
        std::snprintf(err, err_size, "out of memory");
        return false;
    }
    serialized++;
    // next_size wins over next_state. An empty state still asks malloc for one byte, so size 0
    // does not come with a null pointer by chance.
    const size_t n = next_size ? next_size : next_state.size();
    *data = static_cast<uint8_t *>(std::malloc(n ? n : 1));
    if (!next_size)
        std::memcpy(*data, next_state.data(), n);
    *size = n;
    return true;
}

inline bool load(const void *data, size_t size, char *err, size_t err_size)
{
    if (load_refuses) {
        std::snprintf(err, err_size, "save state sections do not match this machine");
        return false;
    }
    // Copied by length, so the record outlives the caller's buffer and keeps zero bytes.
    loaded.emplace_back(static_cast<const char *>(data), size);
    return true;
}

inline bool states_allowed()
{
    return allowed;
}

inline int frame_counter()
{
    return frame;
}

} // namespace fake_machine

class StatesTest : public ::testing::Test {
protected:
    HostScratch dir;

    void SetUp() override
    {
        namespace fm = fake_machine;
        fm::next_state = "state";
        fm::next_size = 0;
        fm::serialize_fails = fm::load_refuses = false;
        fm::allowed = true;
        fm::loaded.clear();
        fm::frame = 0;
        fm::serialized = 0;
        // Tests may call SetUp again midway, so the module is shut down before it is set up anew.
        host_states_shutdown();
        host_states.selected_slot = 0;
        host_states.rewind_enabled = true;
        host_states.rewind_depth = 100;
        host_states.rewind_interval = 4;
        HostMenuContext c = {};
        c.frame_counter = fm::frame_counter;
        c.serialize_state = fm::serialize;
        c.load_state = fm::load;
        c.states_allowed = fm::states_allowed;
        c.seconds_per_frame = 1.0 / 60.0;
        // A member, so the text behind c.state_path stays valid for the whole test.
        state_path = dir.path("saves/Game.veriraze");
        c.state_path = state_path.c_str();
        host_states_init(nullptr, &c);
    }
    void TearDown() override { host_states_shutdown(); }

    // Asks the module for the name, so tests follow its naming scheme.
    std::string slot_file(int slot)
    {
        char path[1300];
        host_slot_path(slot, path, sizeof path);
        return path;
    }

    std::string state_path;
};
