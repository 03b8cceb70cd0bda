// What the save-state code reaches outside the machine and unit records: the
// native span, RAM views and hook sites of the native code, the trace values,
// the disk-system provider and the build's target identity. Kept in one place
// so the serialiser does not depend on where those live.
#pragma once
#include <cstddef>
#include <cstdint>

void cyc_state_link_span_flush();            // pay the open native span to the devices
void cyc_state_link_ramview_revalidate();    // re-check RAM views after memory changed
void cyc_state_link_forget_hook_site();      // the hook site last returned to
void cyc_state_link_trace(uint64_t *hash, uint32_t *cycles);
void cyc_state_link_set_trace(uint64_t hash, uint32_t cycles);
bool cyc_state_link_disk_present();          // a disk-system provider is present
size_t cyc_state_link_disk_record_size();    // its host record (0 without one)
const char *cyc_state_link_program_name();   // the translated program's name, or null
uint32_t cyc_state_link_meta_hash();         // metadata hash of the target ROM
