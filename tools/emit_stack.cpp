// One-byte forms: the implied register and flag instructions, and the pushes
// and pulls. Each reads the byte after its opcode and drops it; stack cycles
// are plain cycles that no RAM observer sees.
#include "tools/emit.h"

void emit_implied(const XlEmit& e, XlOp op)
{
    xl_emit_program_dummy(e, uint16_t(e.pc() + 1), 5);
    xl_emit_implied_op(e, op);
    xl_emit_next(e);
}

void emit_push(const XlEmit& e, XlOp op)
{
    xl_emit_program_dummy(e, uint16_t(e.pc() + 1), 0);
    // PHP pushes B and bit 5 set.
    xl_line(e, "cyc_cpu_write(0x100 + cpu.s, %s, 5);", op == XL_PHA ? "cpu.a" : "cyc_cpu_pack_p(true)");
    xl_line(e, "cpu.s--;");
    xl_emit_next(e);
}

void emit_pull(const XlEmit& e, XlOp op)
{
    xl_emit_program_dummy(e, uint16_t(e.pc() + 1), 0);
    xl_line(e, "cyc_cpu_read(0x100 + cpu.s, 0);");
    xl_line(e, "cpu.s++;");
    xl_line(e, "v = cyc_cpu_read(0x100 + cpu.s, 5);");
    if (op == XL_PLA) {
        xl_line(e, "cpu.a = v;");
        xl_line(e, "cpu.z = v == 0;");
        xl_line(e, "cpu.n = v >> 7;");
    } else {
        // The last cycle polled with the old I flag.
        xl_line(e, "cyc_cpu_set_p(v);");
    }
    xl_emit_next(e);
}
