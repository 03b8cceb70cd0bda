// Stand-in for the Datach barcode reader, which is not built yet: no barcode is accepted.
#include "runtime/pending/datach.h"

bool cyc_datach_barcode(const char *, unsigned)
{
    return false;
}
