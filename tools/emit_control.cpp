// Control-flow forms: branches, JMP, JMP indirect, JSR, RTS, RTI, BRK and
// JAM. Targets fixed at translation continue inside the page when they are
// one of its starts and leave it otherwise; computed targets always leave.
#include "tools/emit.h"

void emit_branch(const XlEmit& e, XlOp op)
{
    const uint16_t next = e.next();
    const uint16_t target = uint16_t(next + int8_t(e.b1()));
    xl_line(e, "if (%s) {", xl_branch_condition(op));
    const XlEmit taken = xl_inner(e);
    // The operand cycle polls; a branch within its page polls no more, so an
    // interrupt arriving on its last cycle waits one instruction. A crossing
    // branch polls again on its last cycle but keeps an IRQ already pending.
    xl_emit_operand(taken, 1, 1);
    if ((target & 0xFF00) == (next & 0xFF00)) {
        xl_emit_program_dummy(taken, next, 4);
    } else {
        xl_emit_program_dummy(taken, next, 0);
        xl_emit_program_dummy(taken, uint16_t((next & 0xFF00) | (target & 0xFF)), 6);
    }
    xl_emit_continue(taken, target, false);
    xl_line(e, "}");
    xl_emit_operand(e, 1, 5);
    xl_emit_continue(e, next, true);
}

void emit_jmp(const XlEmit& e)
{
    xl_emit_operand(e, 1, 0);
    xl_emit_operand(e, 2, 5);
    xl_emit_continue(e, e.word(), true);
}

void emit_jmp_indirect(const XlEmit& e)
{
    const unsigned ptr = e.word();
    xl_emit_operand(e, 1, 0);
    xl_emit_operand(e, 2, 0);
    // The pointer's high byte comes from the same page: $xxFF wraps to $xx00.
    xl_line(e, "lo = cyc_cpu_read(0x%04X, 0);", ptr);
    xl_line(e, "hi = cyc_cpu_read(0x%04X, 5);", (ptr & 0xFF00) | ((ptr + 1) & 0xFF));
    xl_line(e, "cpu.pc = uint16_t(hi << 8 | lo);");
    xl_line(e, "return;");
}

void emit_jsr(const XlEmit& e)
{
    const uint16_t ret = uint16_t(e.pc() + 2); // the address of its own last byte
    xl_emit_operand(e, 1, 0);
    xl_line(e, "cyc_cpu_read(0x100 + cpu.s, 0);");
    xl_line(e, "cyc_cpu_write(0x100 + cpu.s, 0x%02X, 0);", ret >> 8);
    xl_line(e, "cyc_cpu_write(0x100 + uint8_t(cpu.s - 1), 0x%02X, 0);", ret & 0xFF);
    xl_emit_operand(e, 2, 5);
    xl_line(e, "cpu.s = uint8_t(cpu.s - 2);");
    xl_emit_continue(e, e.word(), true);
}

void emit_rts(const XlEmit& e)
{
    xl_emit_program_dummy(e, uint16_t(e.pc() + 1), 0);
    xl_line(e, "cyc_cpu_read(0x100 + cpu.s, 0);");
    xl_line(e, "lo = cyc_cpu_read(0x100 + uint8_t(cpu.s + 1), 0);");
    xl_line(e, "hi = cyc_cpu_read(0x100 + uint8_t(cpu.s + 2), 0);");
    xl_line(e, "cyc_cpu_read(uint16_t(hi << 8 | lo), 5);");
    xl_line(e, "cpu.s = uint8_t(cpu.s + 2);");
    xl_line(e, "cpu.pc = uint16_t((hi << 8 | lo) + 1);");
    xl_line(e, "if (cyc_observers.rts_observer)");
    xl_line(xl_inner(e), "cyc_observers.rts_observer();");
    xl_line(e, "return;");
}

void emit_rti(const XlEmit& e)
{
    xl_emit_program_dummy(e, uint16_t(e.pc() + 1), 0);
    xl_line(e, "cyc_cpu_read(0x100 + cpu.s, 0);");
    // The pulled I flag is in place before the last cycle polls.
    xl_line(e, "cyc_cpu_set_p(cyc_cpu_read(0x100 + uint8_t(cpu.s + 1), 0));");
    xl_line(e, "lo = cyc_cpu_read(0x100 + uint8_t(cpu.s + 2), 0);");
    xl_line(e, "hi = cyc_cpu_read(0x100 + uint8_t(cpu.s + 3), 5);");
    xl_line(e, "cpu.s = uint8_t(cpu.s + 3);");
    xl_line(e, "cyc_hr_context_pop();");
    xl_line(e, "cpu.pc = uint16_t(hi << 8 | lo);");
    xl_line(e, "return;");
}

void emit_brk(const XlEmit& e)
{
    // The interrupt sequence reads the signature byte, pushes PC + 2 and the
    // status with B set, and takes the vector.
    xl_line(e, "cpu.pc = 0x%04X;", e.pc());
    xl_line(e, "cyc_cpu_interrupt(true);");
    xl_line(e, "return;");
}

void emit_jam(const XlEmit& e)
{
    // The CPU locks up with PC on the opcode; only power-on frees it.
    xl_line(e, "cpu.pc = 0x%04X;", e.pc());
    xl_line(e, "cyc_cpu_jam();");
    xl_line(e, "return;");
}
