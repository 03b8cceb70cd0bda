// The Datach barcode reader's entry point.
#pragma once

bool cyc_datach_barcode(const char *digits, unsigned module_cycles);
