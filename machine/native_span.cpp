// The native span record and its statistics. Spans themselves open only
// while translated code runs; until then the record stays cleared and every
// cycle runs the full clock.
#include "machine/machine.h"

CycNativeSpan cyc_span;
CycSpanStats cyc_span_stats;
