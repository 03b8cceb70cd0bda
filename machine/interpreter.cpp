// The 6502 interpreter: one instruction of the 2A03's CPU core per call, with
// every bus cycle of the real chip in the real order (dummy reads and dummy
// writes included). All 256 opcodes: official, unofficial and JAM. There is
// no decimal mode.
#include <array>
#include <utility>

#include "machine/bus_decode.h"
#include "machine/clock_cycle.h"
#include "machine/cpu_cycles.h"
#include "machine/core.h"
#include "machine/interpreter.h"
#include "machine/machine.h"

namespace {

enum Mode : uint8_t
{
    IMP, // implied or accumulator: one dummy read of the next byte
    IMM,
    ZP,
    ZPX,
    ZPY,
    ABS,
    ABX,
    ABY,
    IZX, // (zp,X)
    IZY, // (zp),Y
    REL,
    NON, // sequence of its own (stack, jumps, BRK, JAM)
};

enum Op : uint8_t
{
    // read class
    LDA, LDX, LDY, AND, ORA, EOR, ADC, SBC, CMP, CPX, CPY, BIT, LAX, LAS, NOP,
    ANC, ALR, ARR, ANE, LXA, SBX,
    // write class
    STA, STX, STY, SAX, SHA, SHX, SHY, TAS,
    // read-modify-write class (memory or accumulator)
    ASL, LSR, ROL, ROR, INC, DEC, SLO, RLA, SRE, RRA, DCP, ISC,
    // implied
    CLC, SEC, CLI, SEI, CLV, CLD, SED, INX, INY, DEX, DEY, TAX, TAY, TXA, TYA, TSX, TXS,
    // branches
    BPL, BMI, BVC, BVS, BCC, BCS, BNE, BEQ,
    // own sequences
    BRK, JAM, PHA, PHP, PLA, PLP, JSR, RTS, RTI, JMP, JMI,
};

struct Entry
{
    Op op;
    Mode mode;
};

// clang-format off
constexpr Entry TABLE[256] = {
    {BRK,NON},{ORA,IZX},{JAM,NON},{SLO,IZX},{NOP,ZP },{ORA,ZP },{ASL,ZP },{SLO,ZP },
    {PHP,NON},{ORA,IMM},{ASL,IMP},{ANC,IMM},{NOP,ABS},{ORA,ABS},{ASL,ABS},{SLO,ABS},
    {BPL,REL},{ORA,IZY},{JAM,NON},{SLO,IZY},{NOP,ZPX},{ORA,ZPX},{ASL,ZPX},{SLO,ZPX},
    {CLC,IMP},{ORA,ABY},{NOP,IMP},{SLO,ABY},{NOP,ABX},{ORA,ABX},{ASL,ABX},{SLO,ABX},
    {JSR,NON},{AND,IZX},{JAM,NON},{RLA,IZX},{BIT,ZP },{AND,ZP },{ROL,ZP },{RLA,ZP },
    {PLP,NON},{AND,IMM},{ROL,IMP},{ANC,IMM},{BIT,ABS},{AND,ABS},{ROL,ABS},{RLA,ABS},
    {BMI,REL},{AND,IZY},{JAM,NON},{RLA,IZY},{NOP,ZPX},{AND,ZPX},{ROL,ZPX},{RLA,ZPX},
    {SEC,IMP},{AND,ABY},{NOP,IMP},{RLA,ABY},{NOP,ABX},{AND,ABX},{ROL,ABX},{RLA,ABX},
    {RTI,NON},{EOR,IZX},{JAM,NON},{SRE,IZX},{NOP,ZP },{EOR,ZP },{LSR,ZP },{SRE,ZP },
    {PHA,NON},{EOR,IMM},{LSR,IMP},{ALR,IMM},{JMP,NON},{EOR,ABS},{LSR,ABS},{SRE,ABS},
    {BVC,REL},{EOR,IZY},{JAM,NON},{SRE,IZY},{NOP,ZPX},{EOR,ZPX},{LSR,ZPX},{SRE,ZPX},
    {CLI,IMP},{EOR,ABY},{NOP,IMP},{SRE,ABY},{NOP,ABX},{EOR,ABX},{LSR,ABX},{SRE,ABX},
    {RTS,NON},{ADC,IZX},{JAM,NON},{RRA,IZX},{NOP,ZP },{ADC,ZP },{ROR,ZP },{RRA,ZP },
    {PLA,NON},{ADC,IMM},{ROR,IMP},{ARR,IMM},{JMI,NON},{ADC,ABS},{ROR,ABS},{RRA,ABS},
    {BVS,REL},{ADC,IZY},{JAM,NON},{RRA,IZY},{NOP,ZPX},{ADC,ZPX},{ROR,ZPX},{RRA,ZPX},
    {SEI,IMP},{ADC,ABY},{NOP,IMP},{RRA,ABY},{NOP,ABX},{ADC,ABX},{ROR,ABX},{RRA,ABX},
    {NOP,IMM},{STA,IZX},{NOP,IMM},{SAX,IZX},{STY,ZP },{STA,ZP },{STX,ZP },{SAX,ZP },
    {DEY,IMP},{NOP,IMM},{TXA,IMP},{ANE,IMM},{STY,ABS},{STA,ABS},{STX,ABS},{SAX,ABS},
    {BCC,REL},{STA,IZY},{JAM,NON},{SHA,IZY},{STY,ZPX},{STA,ZPX},{STX,ZPY},{SAX,ZPY},
    {TYA,IMP},{STA,ABY},{TXS,IMP},{TAS,ABY},{SHY,ABX},{STA,ABX},{SHX,ABY},{SHA,ABY},
    {LDY,IMM},{LDA,IZX},{LDX,IMM},{LAX,IZX},{LDY,ZP },{LDA,ZP },{LDX,ZP },{LAX,ZP },
    {TAY,IMP},{LDA,IMM},{TAX,IMP},{LXA,IMM},{LDY,ABS},{LDA,ABS},{LDX,ABS},{LAX,ABS},
    {BCS,REL},{LDA,IZY},{JAM,NON},{LAX,IZY},{LDY,ZPX},{LDA,ZPX},{LDX,ZPY},{LAX,ZPY},
    {CLV,IMP},{LDA,ABY},{TSX,IMP},{LAS,ABY},{LDY,ABX},{LDA,ABX},{LDX,ABY},{LAX,ABY},
    {CPY,IMM},{CMP,IZX},{NOP,IMM},{DCP,IZX},{CPY,ZP },{CMP,ZP },{DEC,ZP },{DCP,ZP },
    {INY,IMP},{CMP,IMM},{DEX,IMP},{SBX,IMM},{CPY,ABS},{CMP,ABS},{DEC,ABS},{DCP,ABS},
    {BNE,REL},{CMP,IZY},{JAM,NON},{DCP,IZY},{NOP,ZPX},{CMP,ZPX},{DEC,ZPX},{DCP,ZPX},
    {CLD,IMP},{CMP,ABY},{NOP,IMP},{DCP,ABY},{NOP,ABX},{CMP,ABX},{DEC,ABX},{DCP,ABX},
    {CPX,IMM},{SBC,IZX},{NOP,IMM},{ISC,IZX},{CPX,ZP },{SBC,ZP },{INC,ZP },{ISC,ZP },
    {INX,IMP},{SBC,IMM},{NOP,IMP},{SBC,IMM},{CPX,ABS},{SBC,ABS},{INC,ABS},{ISC,ABS},
    {BEQ,REL},{SBC,IZY},{JAM,NON},{ISC,IZY},{NOP,ZPX},{SBC,ZPX},{INC,ZPX},{ISC,ZPX},
    {SED,IMP},{SBC,ABY},{NOP,IMP},{ISC,ABY},{NOP,ABX},{SBC,ABX},{INC,ABX},{ISC,ABX},
};
// clang-format on

CycCpuState& cpu = cyc_cpu;

// The full cycles stay out of line, so that the plain ones inline small.
[[gnu::noinline]] uint8_t rd_full(uint16_t addr, uint8_t flags)
{
    uint8_t v;
    if ((addr & 0xE007) == 0x2002 && cyc_plain_left && cyc_plain_status_read(addr, flags, &v))
        return v;
    return cyc_cpu_read_inline(addr, flags);
}

[[gnu::noinline]] void wr_full(uint16_t addr, uint8_t value, uint8_t flags)
{
    cyc_cpu_write_inline(addr, value, flags);
}

[[gnu::always_inline]] inline uint8_t rd(uint16_t addr, uint8_t flags = 0)
{
    if (cyc_plain_left && cyc_plain_memory(addr))
        return cyc_plain_read(addr, addr < 0x2000 ? CYC_CODE_RAM_READ : CYC_CODE_IO_READ, flags);
    return rd_full(addr, flags);
}

[[gnu::always_inline]] inline void wr(uint16_t addr, uint8_t value, uint8_t flags = 0)
{
    if (cyc_plain_left && addr < 0x2000)
        cyc_plain_write(addr, value, flags);
    else
        wr_full(addr, value, flags);
}

// The value a read of the instruction at pc hands on: a RAM observer may
// change it.
[[gnu::always_inline]] inline uint8_t rd_observed(uint16_t pc, uint16_t addr, uint8_t value)
{
    if (addr < 0x2000 && cyc_observers.ram_read_observer)
        return cyc_cpu_ram_read_observed(pc, addr, value);
    return value;
}

// The last write of a store or read-modify-write, which a RAM observer may
// consume.
inline void wr_observed(uint16_t pc, uint16_t addr, uint8_t value, uint8_t flags = CYC_CF_END)
{
    if (addr < 0x2000 && cyc_observers.ram_write_observer)
        cyc_cpu_ram_write_observed(pc, addr, value, flags);
    else
        wr(addr, value, flags);
}

inline uint16_t stack(uint8_t s)
{
    return uint16_t(0x100 | s);
}

inline void set_zn(uint8_t v)
{
    cpu.z = v == 0;
    cpu.n = v >> 7;
}

inline unsigned length_of(Mode m)
{
    switch (m) {
    case IMP: return 1;
    case ABS:
    case ABX:
    case ABY: return 3;
    default: return 2;
    }
}

// The address cycles of a memory mode, up to the final access. Indexed
// modes make the dummy read of the uncorrected address (base high byte, low
// byte already indexed) on a page crossing, or always for the write and
// read-modify-write classes. `base_hi` and `crossed` serve the store-high
// group, whose stored value and address depend on them.
struct Address
{
    uint16_t addr;
    uint8_t base_hi;
    bool crossed;
};

[[gnu::always_inline]] inline Address address_of(Mode mode, uint16_t t, bool always_dummy)
{
    Address r{0, 0, false};
    switch (mode) {
    case ZP:
        r.addr = rd(uint16_t(t + 1));
        break;
    case ZPX:
    case ZPY: {
        uint8_t zp = rd(uint16_t(t + 1));
        rd(zp);
        r.addr = uint8_t(zp + (mode == ZPX ? cpu.x : cpu.y));
        break;
    }
    case ABS: {
        uint8_t lo = rd(uint16_t(t + 1));
        uint8_t hi = rd(uint16_t(t + 2));
        r.addr = uint16_t(hi << 8 | lo);
        break;
    }
    case ABX:
    case ABY: {
        uint8_t lo = rd(uint16_t(t + 1));
        uint8_t hi = rd(uint16_t(t + 2));
        unsigned sum = lo + (mode == ABX ? cpu.x : cpu.y);
        r.base_hi = hi;
        r.crossed = sum > 0xFF;
        if (r.crossed || always_dummy)
            rd(uint16_t(hi << 8 | (sum & 0xFF)));
        r.addr = uint16_t((hi << 8) + sum);
        break;
    }
    case IZX: {
        uint8_t zp = rd(uint16_t(t + 1));
        rd(zp);
        uint8_t ptr = uint8_t(zp + cpu.x);
        uint8_t lo = rd(ptr);
        uint8_t hi = rd(uint8_t(ptr + 1));
        r.addr = uint16_t(hi << 8 | lo);
        break;
    }
    case IZY: {
        uint8_t zp = rd(uint16_t(t + 1));
        uint8_t lo = rd(zp);
        uint8_t hi = rd(uint8_t(zp + 1));
        unsigned sum = lo + cpu.y;
        r.base_hi = hi;
        r.crossed = sum > 0xFF;
        if (r.crossed || always_dummy)
            rd(uint16_t(hi << 8 | (sum & 0xFF)));
        r.addr = uint16_t((hi << 8) + sum);
        break;
    }
    default:
        break;
    }
    return r;
}

inline void compare(uint8_t reg, uint8_t v)
{
    cpu.c = reg >= v;
    cpu.z = reg == v;
    cpu.n = uint8_t(reg - v) >> 7;
}

[[gnu::always_inline]] inline void apply_read(Op op, uint8_t v)
{
    switch (op) {
    case LDA: cpu.a = v; set_zn(v); break;
    case LDX: cpu.x = v; set_zn(v); break;
    case LDY: cpu.y = v; set_zn(v); break;
    case AND: cpu.a &= v; set_zn(cpu.a); break;
    case ORA: cpu.a |= v; set_zn(cpu.a); break;
    case EOR: cpu.a ^= v; set_zn(cpu.a); break;
    case ADC: cyc_cpu_adc(v); break;
    case SBC: cyc_cpu_sbc(v); break;
    case CMP: compare(cpu.a, v); break;
    case CPX: compare(cpu.x, v); break;
    case CPY: compare(cpu.y, v); break;
    case BIT:
        cpu.z = (cpu.a & v) == 0;
        cpu.v = (v >> 6) & 1;
        cpu.n = v >> 7;
        break;
    case LAX: cpu.a = cpu.x = v; set_zn(v); break;
    case LAS:
        cpu.a = cpu.x = cpu.s = uint8_t(cpu.s & v);
        set_zn(cpu.a);
        break;
    case NOP: break;
    case ANC:
        cpu.a &= v;
        set_zn(cpu.a);
        cpu.c = cpu.n;
        break;
    case ALR: {
        uint8_t t = uint8_t(cpu.a & v);
        cpu.c = t & 1;
        cpu.a = uint8_t(t >> 1);
        cpu.z = cpu.a == 0;
        cpu.n = 0;
        break;
    }
    case ARR: {
        uint8_t old_c = cpu.c;
        cpu.a = uint8_t(((cpu.a & v) >> 1) | (old_c << 7));
        cpu.z = cpu.a == 0;
        cpu.c = (cpu.a >> 6) & 1;
        cpu.v = ((cpu.a >> 6) ^ (cpu.a >> 5)) & 1;
        cpu.n = old_c;
        break;
    }
    case ANE: cpu.a = uint8_t(cpu.x & v); set_zn(cpu.a); break;
    case LXA: cpu.a = cpu.x = v; set_zn(v); break;
    case SBX: {
        uint8_t t = uint8_t(cpu.a & cpu.x);
        cpu.c = t >= v;
        cpu.z = t == v;
        cpu.x = uint8_t(t - v);
        cpu.n = cpu.x >> 7;
        break;
    }
    default: break;
    }
}

// The modify step of the read-modify-write class; returns the new value and
// applies the register side of the combined unofficial operations.
// The shift, rotate or step of a read-modify-write with its own flags, all
// in place before the final write; DCP's decrement sets none.
[[gnu::always_inline]] inline uint8_t apply_modify(Op op, uint8_t v)
{
    uint8_t r = v;
    switch (op) {
    case ASL:
    case SLO: cpu.c = v >> 7; r = uint8_t(v << 1); set_zn(r); break;
    case LSR:
    case SRE: cpu.c = v & 1; r = uint8_t(v >> 1); set_zn(r); break;
    case ROL:
    case RLA: r = uint8_t(v << 1 | cpu.c); cpu.c = v >> 7; set_zn(r); break;
    case ROR:
    case RRA: r = uint8_t(v >> 1 | cpu.c << 7); cpu.c = v & 1; set_zn(r); break;
    case INC:
    case ISC: r = uint8_t(v + 1); set_zn(r); break;
    case DEC: r = uint8_t(v - 1); set_zn(r); break;
    case DCP: r = uint8_t(v - 1); break;
    default: break;
    }
    return r;
}

// The second half of a combined opcode, after the final write.
[[gnu::always_inline]] inline void apply_modify_after(Op op, uint8_t r)
{
    switch (op) {
    case SLO: cpu.a |= r; set_zn(cpu.a); break;
    case RLA: cpu.a &= r; set_zn(cpu.a); break;
    case SRE: cpu.a ^= r; set_zn(cpu.a); break;
    case RRA: cyc_cpu_adc(r); break; // the carry is the bit the rotate shifted out
    case DCP: compare(cpu.a, r); break;
    case ISC: cyc_cpu_sbc(r); break;
    default: break;
    }
}

[[gnu::always_inline]] inline void run_implied(Op op)
{
    switch (op) {
    case CLC: cpu.c = 0; break;
    case SEC: cpu.c = 1; break;
    case CLI: cpu.i = 0; break;
    case SEI: cpu.i = 1; break;
    case CLV: cpu.v = 0; break;
    case CLD: cpu.d = 0; break;
    case SED: cpu.d = 1; break;
    case INX: cpu.x++; set_zn(cpu.x); break;
    case INY: cpu.y++; set_zn(cpu.y); break;
    case DEX: cpu.x--; set_zn(cpu.x); break;
    case DEY: cpu.y--; set_zn(cpu.y); break;
    case TAX: cpu.x = cpu.a; set_zn(cpu.x); break;
    case TAY: cpu.y = cpu.a; set_zn(cpu.y); break;
    case TXA: cpu.a = cpu.x; set_zn(cpu.a); break;
    case TYA: cpu.a = cpu.y; set_zn(cpu.a); break;
    case TSX: cpu.x = cpu.s; set_zn(cpu.x); break;
    case TXS: cpu.s = cpu.x; break;
    default: break;
    }
}

[[gnu::always_inline]] inline bool branch_taken(Op op)
{
    switch (op) {
    case BPL: return !cpu.n;
    case BMI: return cpu.n;
    case BVC: return !cpu.v;
    case BVS: return cpu.v;
    case BCC: return !cpu.c;
    case BCS: return cpu.c;
    case BNE: return !cpu.z;
    case BEQ: return cpu.z;
    default: return false;
    }
}

// Read class: the operand or the data read is the last cycle.
[[gnu::always_inline]] inline void run_read(Op op, Mode mode, uint16_t t)
{
    uint8_t v;
    if (mode == IMM) {
        v = rd(uint16_t(t + 1), CYC_CF_END);
    } else {
        Address a = address_of(mode, t, false);
        v = rd_observed(t, a.addr, rd(a.addr, CYC_CF_END));
    }
    apply_read(op, v);
    cpu.pc = uint16_t(t + length_of(mode));
}

// Write class, the store-high group included.
[[gnu::always_inline]] inline void run_write(Op op, Mode mode, uint16_t t)
{
    Address a = address_of(mode, t, true);
    uint8_t v = 0;
    uint16_t addr = a.addr;
    switch (op) {
    case STA: v = cpu.a; break;
    case STX: v = cpu.x; break;
    case STY: v = cpu.y; break;
    case SAX: v = uint8_t(cpu.a & cpu.x); break;
    case SHA:
    case TAS:
    case SHX:
    case SHY: {
        if (op == TAS)
            cpu.s = uint8_t(cpu.a & cpu.x);
        // The high-byte term drops out when a DMA stole the cycles just
        // before this write.
        uint8_t h1 = cyc_span.dma_run ? 0xFF : uint8_t(a.base_hi + 1);
        uint8_t index_reg = op == SHY ? cpu.y : cpu.x;
        if (op == SHX)
            v = uint8_t(cpu.x & h1);
        else if (op == SHY)
            v = uint8_t(cpu.y & h1);
        else
            v = uint8_t(cpu.a & (cpu.x | 0xF5) & h1);
        // On a page crossing the carried high byte is ANDed on the bus.
        if (a.crossed)
            addr = uint16_t(((addr >> 8) & index_reg) << 8 | (addr & 0xFF));
        break;
    }
    default: break;
    }
    wr_observed(t, addr, v);
    cpu.pc = uint16_t(t + length_of(mode));
}

// Read-modify-write class: read, write the old value back, write the result.
[[gnu::always_inline]] inline void run_modify(Op op, Mode mode, uint16_t t)
{
    if (mode == IMP) {
        rd(uint16_t(t + 1), CYC_CF_END);
        cpu.a = apply_modify(op, cpu.a);
        cpu.pc = uint16_t(t + 1);
        return;
    }
    Address a = address_of(mode, t, true);
    uint8_t v = rd(a.addr);
    // Only a write observer opens the read of a read-modify-write to the read
    // observer; both writes are offered to the write observer.
    if (cyc_observers.ram_write_observer)
        v = cyc_cpu_ram_read_observed(t, a.addr, v);
    wr_observed(t, a.addr, v, 0);
    uint8_t r = apply_modify(op, v);
    wr_observed(t, a.addr, r, CYC_CF_END);
    apply_modify_after(op, r);
    cpu.pc = uint16_t(t + length_of(mode));
}

[[gnu::always_inline]] inline void run_branch(Op op, uint16_t t)
{
    uint16_t next = uint16_t(t + 2);
    if (!branch_taken(op)) {
        rd(uint16_t(t + 1), CYC_CF_END);
        cpu.pc = next;
        return;
    }
    // The operand cycle polls (and may drop a pending IRQ); a branch within
    // the page polls no more, so an IRQ arriving on its last cycle waits one
    // instruction.
    int8_t off = int8_t(rd(uint16_t(t + 1), CYC_CF_POLL));
    uint16_t target = uint16_t(next + off);
    if ((target & 0xFF00) == (next & 0xFF00)) {
        rd(next, CYC_CF_LAST);
    } else {
        rd(next, 0);
        rd(uint16_t((next & 0xFF00) | (target & 0xFF)), CYC_CF_END_KEEP);
    }
    cpu.pc = target;
}

[[gnu::always_inline]] inline void run_special(Op op, uint16_t t)
{
    switch (op) {
    case BRK:
        cyc_cpu_interrupt(true);
        break;
    case JAM:
        cyc_cpu_jam();
        break;
    case PHA:
    case PHP:
        rd(uint16_t(t + 1));
        wr(stack(cpu.s), op == PHA ? cpu.a : uint8_t(cyc_cpu_pack_p(true)), CYC_CF_END);
        cpu.s--;
        cpu.pc = uint16_t(t + 1);
        break;
    case PLA:
    case PLP: {
        rd(uint16_t(t + 1));
        rd(stack(cpu.s));
        cpu.s++;
        uint8_t v = rd(stack(cpu.s), CYC_CF_END);
        // PLP changes I after the last cycle polled with the old flag.
        if (op == PLA) {
            cpu.a = v;
            set_zn(v);
        } else {
            cyc_cpu_set_p(v);
        }
        cpu.pc = uint16_t(t + 1);
        break;
    }
    case JSR: {
        uint8_t lo = rd(uint16_t(t + 1));
        rd(stack(cpu.s));
        uint16_t ret = uint16_t(t + 2);
        wr(stack(cpu.s), uint8_t(ret >> 8));
        wr(stack(uint8_t(cpu.s - 1)), uint8_t(ret));
        uint8_t hi = rd(uint16_t(t + 2), CYC_CF_END);
        cpu.s = uint8_t(cpu.s - 2);
        cpu.pc = uint16_t(hi << 8 | lo);
        break;
    }
    case RTS: {
        rd(uint16_t(t + 1));
        rd(stack(cpu.s));
        uint8_t lo = rd(stack(uint8_t(cpu.s + 1)));
        uint8_t hi = rd(stack(uint8_t(cpu.s + 2)));
        uint16_t pulled = uint16_t(hi << 8 | lo);
        rd(pulled, CYC_CF_END);
        cpu.s = uint8_t(cpu.s + 2);
        cpu.pc = uint16_t(pulled + 1);
        if (cyc_observers.rts_observer) {
            cyc_observers.rts_observer();
            cyc_plain_left = 0;
        }
        break;
    }
    case RTI: {
        rd(uint16_t(t + 1));
        rd(stack(cpu.s));
        // The pulled I flag is in place before the last cycle polls.
        cyc_cpu_set_p(rd(stack(uint8_t(cpu.s + 1))));
        uint8_t lo = rd(stack(uint8_t(cpu.s + 2)));
        uint8_t hi = rd(stack(uint8_t(cpu.s + 3)), CYC_CF_END);
        cpu.s = uint8_t(cpu.s + 3);
        cyc_hr_context_pop();
        cpu.pc = uint16_t(hi << 8 | lo);
        break;
    }
    case JMP: {
        uint8_t lo = rd(uint16_t(t + 1));
        uint8_t hi = rd(uint16_t(t + 2), CYC_CF_END);
        cpu.pc = uint16_t(hi << 8 | lo);
        break;
    }
    case JMI: {
        uint8_t lo = rd(uint16_t(t + 1));
        uint8_t hi = rd(uint16_t(t + 2));
        // The pointer's low byte wraps within its page.
        uint8_t tl = rd(uint16_t(hi << 8 | lo));
        uint8_t th = rd(uint16_t(hi << 8 | uint8_t(lo + 1)), CYC_CF_END);
        cpu.pc = uint16_t(th << 8 | tl);
        break;
    }
    default:
        break;
    }
}

// One handler per opcode: operation and addressing mode are constants in
// each, so the helpers above fold to that opcode's own cycles.
template <unsigned OPCODE>
void run_opcode(uint16_t t)
{
    constexpr Entry e = TABLE[OPCODE];
    if constexpr (e.op <= SBX) {
        if constexpr (e.mode == IMP) {
            // The one-byte NOPs: a dummy read of the next byte.
            rd(uint16_t(t + 1), CYC_CF_END);
            cpu.pc = uint16_t(t + 1);
        } else {
            run_read(e.op, e.mode, t);
        }
    } else if constexpr (e.op <= TAS) {
        run_write(e.op, e.mode, t);
    } else if constexpr (e.op <= ISC) {
        run_modify(e.op, e.mode, t);
    } else if constexpr (e.op <= TXS) {
        rd(uint16_t(t + 1), CYC_CF_END);
        run_implied(e.op);
        cpu.pc = uint16_t(t + 1);
    } else if constexpr (e.op <= BEQ) {
        run_branch(e.op, t);
    } else {
        run_special(e.op, t);
    }
}

template <size_t... I>
constexpr std::array<CycOpcodeHandler, 256> opcode_handlers(std::index_sequence<I...>)
{
    return {&run_opcode<I>...};
}

} // namespace

constexpr std::array<CycOpcodeHandler, 256> cyc_opcode_handlers = opcode_handlers(std::make_index_sequence<256>{});

void cyc_cpu_interpret_full(uint16_t t)
{
    cyc_cpu_cycle_begin(t, CYC_CODE_FETCH_INTERP);
    if (cyc_trace_switch)
        cyc_cpu_trace_insn(t);
    const uint8_t opcode = cyc_bus_read_inline(t);
    cyc_cpu_cycle_finish(false);
    if (cpu.nmi_pending || cpu.irq_pending || cpu.reset_pending) {
        // The fetched opcode is dropped; PC stays on it for the return.
        cyc_cpu_interrupt(false);
        return;
    }
    cyc_opcode_handlers[opcode](t);
}

void cyc_cpu_interpret()
{
    cyc_cpu_interpret_inline();
}
