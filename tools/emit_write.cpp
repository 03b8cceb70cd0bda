// Write forms: STA, STX, STY, SAX and the unofficial stores that AND the
// address's high byte into the value. Indexed stores always make the dummy
// read at the uncorrected address; the write is the last cycle (flags 5).
// A write that may reach the board's bank registers ends the page, so that
// the dispatcher looks the bank under the next instruction up again.
#include "tools/emit.h"

namespace {

const char* stored(XlOp op)
{
    switch (op) {
    case XL_STA: return "cpu.a";
    case XL_STX: return "cpu.x";
    case XL_STY: return "cpu.y";
    default: return "uint8_t(cpu.a & cpu.x)"; // SAX
    }
}

} // namespace

void emit_store_zp(const XlEmit& e, XlOp op)
{
    xl_emit_operand(e, 1, 0);
    xl_emit_data_write(e, xl_format("0x%04X", e.b1()), stored(op), true, 5);
    xl_emit_next(e);
}

void emit_store_zp_index(const XlEmit& e, XlOp op, char index)
{
    xl_emit_operand(e, 1, 0);
    xl_line(e, "cyc_cpu_read(0x%04X, 0);", e.b1());
    xl_line(e, "ea = uint8_t(0x%02X + cpu.%c);", e.b1(), index);
    xl_emit_data_write(e, "ea", stored(op), true, 5);
    xl_emit_next(e);
}

void emit_store_abs(const XlEmit& e, XlOp op)
{
    const std::string ea = xl_format("0x%04X", e.word());
    xl_emit_operand(e, 1, 0);
    xl_emit_operand(e, 2, 0);
    xl_emit_data_write(e, ea, stored(op), e.word() < 0x2000, 5);
    if (!xl_emit_switch_exit(e, ea, e.word(), e.word()))
        xl_emit_next(e);
}

void emit_store_abs_index(const XlEmit& e, XlOp op, char index)
{
    const unsigned base = e.word();
    xl_emit_operand(e, 1, 0);
    xl_emit_operand(e, 2, 0);
    xl_line(e, "ea = uint16_t(0x%04X + cpu.%c);", base, index);
    xl_line(e, "cyc_cpu_read(uint16_t(0x%04X | (ea & 0xFF)), 0);", base & 0xFF00); // always, crossing or not
    xl_emit_data_write(e, "ea", stored(op), xl_may_be_ram(base, base + 0xFF), 5);
    if (!xl_emit_switch_exit(e, "ea", base, base + 0xFF))
        xl_emit_next(e);
}

void emit_store_ind_x(const XlEmit& e, XlOp op)
{
    xl_emit_operand(e, 1, 0);
    xl_line(e, "cyc_cpu_read(0x%04X, 0);", e.b1());
    xl_line(e, "lo = cyc_cpu_read(uint8_t(0x%02X + cpu.x), 0);", e.b1());
    xl_line(e, "hi = cyc_cpu_read(uint8_t(0x%02X + cpu.x + 1), 0);", e.b1());
    xl_line(e, "ea = uint16_t(hi << 8 | lo);");
    xl_emit_data_write(e, "ea", stored(op), true, 5);
    if (!xl_emit_switch_exit(e, "ea", 0, 0xFFFF))
        xl_emit_next(e);
}

void emit_store_ind_y(const XlEmit& e, XlOp op)
{
    xl_emit_operand(e, 1, 0);
    xl_line(e, "lo = cyc_cpu_read(0x%04X, 0);", e.b1());
    xl_line(e, "hi = cyc_cpu_read(0x%04X, 0);", uint8_t(e.b1() + 1));
    xl_line(e, "ea = uint16_t((hi << 8 | lo) + cpu.y);");
    xl_line(e, "cyc_cpu_read(uint16_t(hi << 8 | (ea & 0xFF)), 0);");
    xl_emit_data_write(e, "ea", stored(op), true, 5);
    if (!xl_emit_switch_exit(e, "ea", 0, 0xFFFF))
        xl_emit_next(e);
}

namespace {

// The value and the address of SHA, SHX, SHY and TAS after their dummy read:
// the high-byte term is the base's high byte + 1 unless a DMA took the cycles
// just before, and on a page crossing the carried high byte is ANDed on the
// bus with the stored register.
void store_high_value(const XlEmit& e, XlOp op, const std::string& h1, const std::string& crossed)
{
    if (op == XL_TAS)
        xl_line(e, "cpu.s = uint8_t(cpu.a & cpu.x);");
    xl_line(e, "t = cyc_span.dma_run ? 0xFF : %s;", h1.c_str());
    if (op == XL_SHX)
        xl_line(e, "v = uint8_t(cpu.x & t);");
    else if (op == XL_SHY)
        xl_line(e, "v = uint8_t(cpu.y & t);");
    else
        xl_line(e, "v = uint8_t(cpu.a & (cpu.x | 0xF5) & t);");
    if (!crossed.empty())
        xl_line(e, "if (%s) ea = uint16_t(((ea >> 8) & cpu.%c) << 8 | (ea & 0xFF));", crossed.c_str(),
                op == XL_SHY ? 'y' : 'x');
}

} // namespace

void emit_store_high_abs_index(const XlEmit& e, XlOp op, char index)
{
    const unsigned base = e.word();
    xl_emit_operand(e, 1, 0);
    xl_emit_operand(e, 2, 0);
    xl_line(e, "ea = uint16_t(0x%04X + cpu.%c);", base, index);
    xl_line(e, "cyc_cpu_read(uint16_t(0x%04X | (ea & 0xFF)), 0);", base & 0xFF00);
    const bool can_cross = (base & 0xFF) != 0;
    store_high_value(e, op, xl_format("0x%02X", uint8_t((base >> 8) + 1)),
                     can_cross ? xl_format("(ea & 0xFF00) != 0x%04X", base & 0xFF00) : std::string());
    xl_emit_data_write(e, "ea", "v", true, 5);
    // The AND only lowers the address: it stays within what the base reaches.
    if (!xl_emit_switch_exit(e, "ea", base, base + 0xFF))
        xl_emit_next(e);
}

void emit_store_high_ind_y(const XlEmit& e, XlOp op)
{
    xl_emit_operand(e, 1, 0);
    xl_line(e, "lo = cyc_cpu_read(0x%04X, 0);", e.b1());
    xl_line(e, "hi = cyc_cpu_read(0x%04X, 0);", uint8_t(e.b1() + 1));
    xl_line(e, "ea = uint16_t((hi << 8 | lo) + cpu.y);");
    xl_line(e, "cyc_cpu_read(uint16_t(hi << 8 | (ea & 0xFF)), 0);");
    store_high_value(e, op, "uint8_t(hi + 1)", "(ea >> 8) != hi");
    xl_emit_data_write(e, "ea", "v", true, 5);
    if (!xl_emit_switch_exit(e, "ea", 0, 0xFFFF))
        xl_emit_next(e);
}
