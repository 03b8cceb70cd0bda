// The build's table of compiled RAM views. The translator writes it into the
// build tree as translated/ram_view_data.inc, defining the array
// cyc_compiled_views; this system compiles no views, so the table is empty
// and code in RAM always runs on the interpreter.
#include "machine/machine.h"

#if __has_include("translated/ram_view_data.inc")
#include "translated/ram_view_data.inc"
const CycRamView* const cyc_ramview_table = cyc_compiled_views;
const unsigned cyc_ramview_table_count = sizeof cyc_compiled_views / sizeof cyc_compiled_views[0];
#else
const CycRamView* const cyc_ramview_table = nullptr;
const unsigned cyc_ramview_table_count = 0;
#endif
