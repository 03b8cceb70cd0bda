// Read-modify-write forms: shifts, rotates, INC and DEC on memory and the
// unofficial SLO, RLA, SRE, RRA, DCP and ISC. After the address cycles (the
// indexed forms always make their dummy read) the old value is read, written
// back unchanged, and the new value written on the last cycle; a combined
// opcode's second half follows that write.
#include "tools/emit.h"

namespace {

void modify_at(const XlEmit& e, XlOp op, const std::string& ea, unsigned lowest, unsigned highest)
{
    const bool ram = xl_may_be_ram(lowest, highest);
    xl_line(e, "v = cyc_cpu_read(%s, 0);", ea.c_str());
    // Only a write observer sees the read of a read-modify-write.
    if (ram)
        xl_line(e, "if (cyc_observers.ram_write_observer) v = cyc_cpu_ram_read_observed(0x%04X, %s, v);", e.pc(),
                ea.c_str());
    xl_emit_data_write(e, ea, "v", ram, 0);
    xl_emit_modify_op(e, op);
    xl_emit_data_write(e, ea, "t", ram, 5);
    xl_emit_modify_after(e, op);
    if (!xl_emit_switch_exit(e, ea, lowest, highest))
        xl_emit_next(e);
}

} // namespace

void emit_rmw_acc(const XlEmit& e, XlOp op)
{
    xl_emit_program_dummy(e, uint16_t(e.pc() + 1), 5);
    xl_line(e, "v = cpu.a;");
    xl_emit_modify_op(e, op);
    xl_line(e, "cpu.a = t;");
    xl_emit_next(e);
}

void emit_rmw_zp(const XlEmit& e, XlOp op)
{
    xl_emit_operand(e, 1, 0);
    modify_at(e, op, xl_format("0x%04X", e.b1()), e.b1(), e.b1());
}

void emit_rmw_zp_x(const XlEmit& e, XlOp op)
{
    xl_emit_operand(e, 1, 0);
    xl_line(e, "cyc_cpu_read(0x%04X, 0);", e.b1());
    xl_line(e, "ea = uint8_t(0x%02X + cpu.x);", e.b1());
    modify_at(e, op, "ea", 0, 0xFF);
}

void emit_rmw_abs(const XlEmit& e, XlOp op)
{
    xl_emit_operand(e, 1, 0);
    xl_emit_operand(e, 2, 0);
    modify_at(e, op, xl_format("0x%04X", e.word()), e.word(), e.word());
}

void emit_rmw_abs_index(const XlEmit& e, XlOp op, char index)
{
    const unsigned base = e.word();
    xl_emit_operand(e, 1, 0);
    xl_emit_operand(e, 2, 0);
    xl_line(e, "ea = uint16_t(0x%04X + cpu.%c);", base, index);
    xl_line(e, "cyc_cpu_read(uint16_t(0x%04X | (ea & 0xFF)), 0);", base & 0xFF00);
    modify_at(e, op, "ea", base, base + 0xFF);
}

void emit_rmw_ind_x(const XlEmit& e, XlOp op)
{
    xl_emit_operand(e, 1, 0);
    xl_line(e, "cyc_cpu_read(0x%04X, 0);", e.b1());
    xl_line(e, "lo = cyc_cpu_read(uint8_t(0x%02X + cpu.x), 0);", e.b1());
    xl_line(e, "hi = cyc_cpu_read(uint8_t(0x%02X + cpu.x + 1), 0);", e.b1());
    xl_line(e, "ea = uint16_t(hi << 8 | lo);");
    modify_at(e, op, "ea", 0, 0xFFFF);
}

void emit_rmw_ind_y(const XlEmit& e, XlOp op)
{
    xl_emit_operand(e, 1, 0);
    xl_line(e, "lo = cyc_cpu_read(0x%04X, 0);", e.b1());
    xl_line(e, "hi = cyc_cpu_read(0x%04X, 0);", uint8_t(e.b1() + 1));
    xl_line(e, "ea = uint16_t((hi << 8 | lo) + cpu.y);");
    xl_line(e, "cyc_cpu_read(uint16_t(hi << 8 | (ea & 0xFF)), 0);");
    modify_at(e, op, "ea", 0, 0xFFFF);
}
