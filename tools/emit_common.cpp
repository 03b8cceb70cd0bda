// What every form is made of: program-byte cycles with the compiled byte,
// data cycles through the observed RAM paths, the register effects of the
// operations (those of the interpreter, statement for statement), and the
// ways control leaves an instruction.
#include <cstdarg>
#include <cstdio>

#include "tools/emit.h"

std::string xl_format(const char* fmt, ...)
{
    char buf[512];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    return buf;
}

void xl_line(const XlEmit& e, const char* fmt, ...)
{
    char buf[512];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    e.out->append(4 * e.indent, ' ');
    e.out->append(buf);
    e.out->push_back('\n');
}

XlEmit xl_inner(const XlEmit& e)
{
    XlEmit in = e;
    in.indent++;
    return in;
}

std::string xl_operand(const XlEmit& e, unsigned index, unsigned flags)
{
    // Operand bytes are folded in every variant: the code guard compares
    // them with the image before a page runs under a code overlay.
    return xl_format("cyc_cpu_read_folded(0x%04X, 0x%02X, %u)", unsigned(uint16_t(e.pc() + index)),
                     e.insn->bytes[index], flags);
}

void xl_emit_operand(const XlEmit& e, unsigned index, unsigned flags)
{
    xl_line(e, "%s;", xl_operand(e, index, flags).c_str());
}

void xl_emit_program_dummy(const XlEmit& e, uint16_t addr, unsigned flags)
{
    uint8_t byte = 0;
    if (addr < 0x8000) {
        // Past $FFFF: the read lands in RAM like any other read.
        xl_line(e, "cyc_cpu_read(0x%04X, %u);", addr, flags);
    } else if (!xl_known_byte(*e.program, *e.page, *e.insn, addr, &byte)) {
        // Another window whose bank this page cannot know: read what is mapped.
        xl_line(e, "cyc_cpu_read_live(0x%04X, 0x00, %u);", addr, flags);
    } else if (e.variant & XL_LIVE_READS) {
        xl_line(e, "cyc_cpu_read_live(0x%04X, 0x%02X, %u);", addr, byte, flags);
    } else {
        xl_line(e, "cyc_cpu_read_folded(0x%04X, 0x%02X, %u);", addr, byte, flags);
    }
}

void xl_emit_data_read(const XlEmit& e, const std::string& ea, bool may_be_ram)
{
    if (may_be_ram)
        xl_line(e, "v = cyc_cpu_ram_read_observed(0x%04X, %s, cyc_cpu_read(%s, 5));", e.pc(), ea.c_str(),
                ea.c_str());
    else
        xl_line(e, "v = cyc_cpu_read(%s, 5);", ea.c_str());
}

void xl_emit_data_write(const XlEmit& e, const std::string& ea, const std::string& value, bool may_be_ram,
                        unsigned flags)
{
    if (may_be_ram)
        xl_line(e, "cyc_cpu_ram_write_observed(0x%04X, %s, %s, %u);", e.pc(), ea.c_str(), value.c_str(), flags);
    else
        xl_line(e, "cyc_cpu_write(%s, %s, %u);", ea.c_str(), value.c_str(), flags);
}

void xl_emit_exit(const XlEmit& e, uint16_t pc)
{
    xl_line(e, "cpu.pc = 0x%04X;", pc);
    xl_line(e, "return;");
}

void xl_emit_continue(const XlEmit& e, uint16_t target, bool at_end)
{
    if (!e.resume->count(target)) {
        xl_emit_exit(e, target);
        return;
    }
    if (at_end && int(target) == e.laid_next)
        return; // the code of the target follows
    xl_line(e, "goto I_%04X;", target);
}

void xl_emit_next(const XlEmit& e)
{
    xl_emit_continue(e, e.next(), true);
}

bool xl_may_be_ram(unsigned lowest, unsigned highest)
{
    for (unsigned a = lowest; a <= highest; a++)
        if ((a & 0xFFFF) < 0x2000)
            return true;
    return false;
}

bool xl_emit_switch_exit(const XlEmit& e, const std::string& ea, unsigned lowest, unsigned highest)
{
    const uint32_t floor = e.program->board.switch_floor;
    // A base in cartridge space ends the page whatever the index: even the
    // writes that wrap to the zero page.
    bool high = lowest >= floor, low = false;
    if (!high)
        for (unsigned a = lowest; a <= highest; a++)
            ((a & 0xFFFF) >= floor ? high : low) = true;
    if (high && !low) {
        // Every address it can write may switch the bank under this page.
        xl_emit_exit(e, e.next());
        return true;
    }
    if (high) {
        xl_line(e, "if (%s >= 0x%04X) {", ea.c_str(), unsigned(floor));
        xl_emit_exit(xl_inner(e), e.next());
        xl_line(e, "}");
    }
    return false;
}

namespace {

void zn(const XlEmit& e, const char* reg)
{
    xl_line(e, "cpu.z = %s == 0;", reg);
    xl_line(e, "cpu.n = %s >> 7;", reg);
}

void compare(const XlEmit& e, const char* reg, const char* value)
{
    xl_line(e, "cpu.c = %s >= %s;", reg, value);
    xl_line(e, "cpu.z = %s == %s;", reg, value);
    xl_line(e, "cpu.n = uint8_t(%s - %s) >> 7;", reg, value);
}

} // namespace

void xl_emit_read_op(const XlEmit& e, XlOp op)
{
    switch (op) {
    case XL_LDA: xl_line(e, "cpu.a = v;"); zn(e, "v"); break;
    case XL_LDX: xl_line(e, "cpu.x = v;"); zn(e, "v"); break;
    case XL_LDY: xl_line(e, "cpu.y = v;"); zn(e, "v"); break;
    case XL_AND: xl_line(e, "cpu.a &= v;"); zn(e, "cpu.a"); break;
    case XL_ORA: xl_line(e, "cpu.a |= v;"); zn(e, "cpu.a"); break;
    case XL_EOR: xl_line(e, "cpu.a ^= v;"); zn(e, "cpu.a"); break;
    case XL_ADC: xl_line(e, "cyc_cpu_adc(v);"); break;
    case XL_SBC: xl_line(e, "cyc_cpu_sbc(v);"); break;
    case XL_CMP: compare(e, "cpu.a", "v"); break;
    case XL_CPX: compare(e, "cpu.x", "v"); break;
    case XL_CPY: compare(e, "cpu.y", "v"); break;
    case XL_BIT:
        xl_line(e, "cpu.z = (cpu.a & v) == 0;");
        xl_line(e, "cpu.v = (v >> 6) & 1;");
        xl_line(e, "cpu.n = v >> 7;");
        break;
    case XL_LAX: xl_line(e, "cpu.a = cpu.x = v;"); zn(e, "v"); break;
    case XL_LAS: xl_line(e, "cpu.a = cpu.x = cpu.s = uint8_t(cpu.s & v);"); zn(e, "cpu.a"); break;
    case XL_NOP: break;
    case XL_ANC: xl_line(e, "cpu.a &= v;"); zn(e, "cpu.a"); xl_line(e, "cpu.c = cpu.n;"); break;
    case XL_ALR:
        xl_line(e, "t = uint8_t(cpu.a & v);");
        xl_line(e, "cpu.c = t & 1;");
        xl_line(e, "cpu.a = uint8_t(t >> 1);");
        xl_line(e, "cpu.z = cpu.a == 0;");
        xl_line(e, "cpu.n = 0;");
        break;
    case XL_ARR:
        xl_line(e, "t = cpu.c;");
        xl_line(e, "cpu.a = uint8_t(((cpu.a & v) >> 1) | (t << 7));");
        xl_line(e, "cpu.z = cpu.a == 0;");
        xl_line(e, "cpu.c = (cpu.a >> 6) & 1;");
        xl_line(e, "cpu.v = ((cpu.a >> 6) ^ (cpu.a >> 5)) & 1;");
        xl_line(e, "cpu.n = t;");
        break;
    case XL_ANE: xl_line(e, "cpu.a = uint8_t(cpu.x & v);"); zn(e, "cpu.a"); break;
    case XL_LXA: xl_line(e, "cpu.a = cpu.x = v;"); zn(e, "v"); break;
    case XL_SBX:
        xl_line(e, "t = uint8_t(cpu.a & cpu.x);");
        xl_line(e, "cpu.c = t >= v;");
        xl_line(e, "cpu.z = t == v;");
        xl_line(e, "cpu.x = uint8_t(t - v);");
        xl_line(e, "cpu.n = cpu.x >> 7;");
        break;
    default: break;
    }
}

void xl_emit_modify_op(const XlEmit& e, XlOp op)
{
    // The shift, rotate or step of the memory byte, with its flags: all of it
    // is in place before the final write, where an observer or a device may
    // look. DCP's decrement sets no flag of its own.
    switch (op) {
    case XL_ASL:
    case XL_SLO: xl_line(e, "cpu.c = v >> 7;"); xl_line(e, "t = uint8_t(v << 1);"); zn(e, "t"); break;
    case XL_LSR:
    case XL_SRE: xl_line(e, "cpu.c = v & 1;"); xl_line(e, "t = uint8_t(v >> 1);"); zn(e, "t"); break;
    case XL_ROL:
    case XL_RLA: xl_line(e, "t = uint8_t(v << 1 | cpu.c);"); xl_line(e, "cpu.c = v >> 7;"); zn(e, "t"); break;
    case XL_ROR:
    case XL_RRA: xl_line(e, "t = uint8_t(v >> 1 | cpu.c << 7);"); xl_line(e, "cpu.c = v & 1;"); zn(e, "t"); break;
    case XL_INC:
    case XL_ISC: xl_line(e, "t = uint8_t(v + 1);"); zn(e, "t"); break;
    case XL_DEC: xl_line(e, "t = uint8_t(v - 1);"); zn(e, "t"); break;
    case XL_DCP: xl_line(e, "t = uint8_t(v - 1);"); break;
    default: break;
    }
}

void xl_emit_modify_after(const XlEmit& e, XlOp op)
{
    // The second half of a combined opcode comes after the final write.
    switch (op) {
    case XL_SLO: xl_line(e, "cpu.a |= t;"); zn(e, "cpu.a"); break;
    case XL_RLA: xl_line(e, "cpu.a &= t;"); zn(e, "cpu.a"); break;
    case XL_SRE: xl_line(e, "cpu.a ^= t;"); zn(e, "cpu.a"); break;
    // The ADC takes the bit the rotate shifted out as its carry.
    case XL_RRA: xl_line(e, "cyc_cpu_adc(t);"); break;
    case XL_DCP: compare(e, "cpu.a", "t"); break;
    case XL_ISC: xl_line(e, "cyc_cpu_sbc(t);"); break;
    default: break;
    }
}

void xl_emit_implied_op(const XlEmit& e, XlOp op)
{
    switch (op) {
    case XL_CLC: xl_line(e, "cpu.c = 0;"); break;
    case XL_SEC: xl_line(e, "cpu.c = 1;"); break;
    case XL_CLI: xl_line(e, "cpu.i = 0;"); break;
    case XL_SEI: xl_line(e, "cpu.i = 1;"); break;
    case XL_CLV: xl_line(e, "cpu.v = 0;"); break;
    case XL_CLD: xl_line(e, "cpu.d = 0;"); break;
    case XL_SED: xl_line(e, "cpu.d = 1;"); break;
    case XL_INX: xl_line(e, "cpu.x++;"); zn(e, "cpu.x"); break;
    case XL_INY: xl_line(e, "cpu.y++;"); zn(e, "cpu.y"); break;
    case XL_DEX: xl_line(e, "cpu.x--;"); zn(e, "cpu.x"); break;
    case XL_DEY: xl_line(e, "cpu.y--;"); zn(e, "cpu.y"); break;
    case XL_TAX: xl_line(e, "cpu.x = cpu.a;"); zn(e, "cpu.x"); break;
    case XL_TAY: xl_line(e, "cpu.y = cpu.a;"); zn(e, "cpu.y"); break;
    case XL_TXA: xl_line(e, "cpu.a = cpu.x;"); zn(e, "cpu.a"); break;
    case XL_TYA: xl_line(e, "cpu.a = cpu.y;"); zn(e, "cpu.a"); break;
    case XL_TSX: xl_line(e, "cpu.x = cpu.s;"); zn(e, "cpu.x"); break;
    case XL_TXS: xl_line(e, "cpu.s = cpu.x;"); break;
    default: break;
    }
}

const char* xl_branch_condition(XlOp op)
{
    switch (op) {
    case XL_BPL: return "!cpu.n";
    case XL_BMI: return "cpu.n";
    case XL_BVC: return "!cpu.v";
    case XL_BVS: return "cpu.v";
    case XL_BCC: return "!cpu.c";
    case XL_BCS: return "cpu.c";
    case XL_BNE: return "!cpu.z";
    case XL_BEQ: return "cpu.z";
    default: return "false";
    }
}
