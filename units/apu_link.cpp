// Provisional link of the APU to the cartridge's expansion sound, until the
// expansion-audio boards exist in this tree; then these forward to
// cyc_cart_audio_sample and cyc_cart_has_famicom_audio and this file goes away.
#include "units/apu_machine.h"

double cyc_apu_link_cart_audio() { return 0.0; }
bool cyc_apu_link_cart_famicom_audio() { return false; }
