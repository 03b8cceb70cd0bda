// Read forms: loads, arithmetic, logic, compares, BIT and the reading
// unofficial opcodes. The operand bytes come first, then the address cycles,
// then one data read with flags 5 that ends the instruction. Indexed and
// (zp),Y reads add a dummy read at the uncorrected address only when the
// index carries into the next page.
#include "tools/emit.h"

void emit_read_imm(const XlEmit& e, XlOp op)
{
    // The value comes from the read: a cheat on the byte reaches the operation.
    xl_line(e, "v = %s;", xl_operand(e, 1, 5).c_str());
    xl_emit_read_op(e, op);
    xl_emit_next(e);
}

void emit_read_zp(const XlEmit& e, XlOp op)
{
    xl_emit_operand(e, 1, 0);
    xl_emit_data_read(e, xl_format("0x%04X", e.b1()), true);
    xl_emit_read_op(e, op);
    xl_emit_next(e);
}

void emit_read_zp_index(const XlEmit& e, XlOp op, char index)
{
    xl_emit_operand(e, 1, 0);
    xl_line(e, "cyc_cpu_read(0x%04X, 0);", e.b1()); // the unindexed address
    xl_line(e, "ea = uint8_t(0x%02X + cpu.%c);", e.b1(), index);
    xl_emit_data_read(e, "ea", true);
    xl_emit_read_op(e, op);
    xl_emit_next(e);
}

void emit_read_abs(const XlEmit& e, XlOp op)
{
    xl_emit_operand(e, 1, 0);
    xl_emit_operand(e, 2, 0);
    xl_emit_data_read(e, xl_format("0x%04X", e.word()), e.word() < 0x2000);
    xl_emit_read_op(e, op);
    xl_emit_next(e);
}

void emit_read_abs_index(const XlEmit& e, XlOp op, char index)
{
    const unsigned base = e.word();
    xl_emit_operand(e, 1, 0);
    xl_emit_operand(e, 2, 0);
    xl_line(e, "ea = uint16_t(0x%04X + cpu.%c);", base, index);
    if (base & 0xFF) // a base at the start of a page cannot carry
        xl_line(e, "if ((ea & 0xFF00) != 0x%04X) cyc_cpu_read(uint16_t(ea - 0x100), 0);", base & 0xFF00);
    xl_emit_data_read(e, "ea", xl_may_be_ram(base, base + 0xFF));
    xl_emit_read_op(e, op);
    xl_emit_next(e);
}

void emit_read_ind_x(const XlEmit& e, XlOp op)
{
    xl_emit_operand(e, 1, 0);
    xl_line(e, "cyc_cpu_read(0x%04X, 0);", e.b1());
    xl_line(e, "lo = cyc_cpu_read(uint8_t(0x%02X + cpu.x), 0);", e.b1());
    xl_line(e, "hi = cyc_cpu_read(uint8_t(0x%02X + cpu.x + 1), 0);", e.b1());
    xl_line(e, "ea = uint16_t(hi << 8 | lo);");
    xl_emit_data_read(e, "ea", true);
    xl_emit_read_op(e, op);
    xl_emit_next(e);
}

void emit_read_ind_y(const XlEmit& e, XlOp op)
{
    xl_emit_operand(e, 1, 0);
    // The pointer's high byte wraps within the zero page.
    xl_line(e, "lo = cyc_cpu_read(0x%04X, 0);", e.b1());
    xl_line(e, "hi = cyc_cpu_read(0x%04X, 0);", uint8_t(e.b1() + 1));
    xl_line(e, "ea = uint16_t((hi << 8 | lo) + cpu.y);");
    xl_line(e, "if ((ea >> 8) != hi) cyc_cpu_read(uint16_t(ea - 0x100), 0);");
    xl_emit_data_read(e, "ea", true);
    xl_emit_read_op(e, op);
    xl_emit_next(e);
}
