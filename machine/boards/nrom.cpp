// NROM (mapper 0): no registers; a 16 KB image appears at $8000 and at $C000.
#include "machine/cart_internal.h"

void cyc_nrom_power_on()
{
    cyc_cart_default_layout();
}
