// The generic page: the translated instruction template, applied to whatever
// ROM instruction the PC reaches. See generic_page.h.
#include "generic_page.h"

#include "machine/cart.h"

namespace native_test {

// The cycle count at which a page returns to its caller, tested before each instruction; all ones
// means no limit. run_until sets it and puts it back.
uint64_t page_stop_at = ~uint64_t(0);
// When false, a jump to itself is executed pass by pass like any other instruction, without
// calling cyc_native_wait.
bool page_uses_wait = true;
uint64_t page_calls;
// Counted before the opcode fetch, so a fetch that turns into an interrupt is included.
uint64_t page_instructions;

namespace {

// IMP also covers the accumulator forms of the shifts. REL and NON get no address from address_of;
// execute reads their operand bytes itself.
enum Mode : uint8_t { IMP, IMM, ZP, ZPX, ZPY, ABS, ABX, ABY, IZX, IZY, REL, NON };

// The order is part of the logic: execute picks a group by comparing with its last member (SBX,
// TAS, ISC, TXS, BEQ). A new operation must go inside its group, or it will run with another
// group's bus accesses.
enum Op : uint8_t {
    LDA, LDX, LDY, AND, ORA, EOR, ADC, SBC, CMP, CPX, CPY, BIT, LAX, LAS, NOP,
    ANC, ALR, ARR, ANE, LXA, SBX,
    STA, STX, STY, SAX, SHA, SHX, SHY, TAS,
    ASL, LSR, ROL, ROR, INC, DEC, SLO, RLA, SRE, RRA, DCP, ISC,
    CLC, SEC, CLI, SEI, CLV, CLD, SED, INX, INY, DEX, DEY, TAX, TAY, TXA, TYA, TSX, TXS,
    BPL, BMI, BVC, BVS, BCC, BCS, BNE, BEQ,
    BRK, JAM, PHA, PHP, PLA, PLP, JSR, RTS, RTI, JMP, JMI,
};

// TABLE is indexed by the opcode byte with eight entries per row, so $4C is in row 9, column 4,
// counting from 0: {JMP,NON}.
struct Entry { Op op; Mode mode; };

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
// Each page sets this on entry from its variant; program_dummy reads it because the helpers are
// not templates.
bool overlay_variant;

// The byte the "translation" folds in: the ROM byte mapped there now.
uint8_t rom_byte(uint16_t addr)
{
    // The result stays 0 when the peek is refused.
    uint8_t v = 0;
    cyc_machine_peek(addr, &v);
    return v;
}

// An operand byte: a folded read of the compiled byte.
uint8_t operand(uint16_t addr, uint8_t flags = 0)
{
    // An instruction at the end of ROM can run out of it: with the opcode at $FFFF the operand
    // address wraps to $0000, which is RAM and needs an ordinary read.
    if (!cyc_cart_in_prg_rom(addr))
        return cyc_cpu_read(addr, flags);
    return cyc_cpu_read_folded(addr, rom_byte(addr), flags);
}

// A dummy read of a program byte that is not an operand: live under an overlay.
uint8_t program_dummy(uint16_t addr, uint8_t flags)
{
    if (!cyc_cart_in_prg_rom(addr))
        return cyc_cpu_read(addr, flags);
    // An operand stays folded even under an overlay; only these dummy reads take the live path,
    // still passing the ROM byte along.
    if (overlay_variant)
        return cyc_cpu_read_live(addr, rom_byte(addr), flags);
    return cyc_cpu_read_folded(addr, rom_byte(addr), flags);
}

inline uint8_t rd(uint16_t addr, uint8_t flags = 0) { return cyc_cpu_read(addr, flags); }
inline void wr(uint16_t addr, uint8_t v, uint8_t flags = 0) { cyc_cpu_write(addr, v, flags); }
// The stack stays in page 1 only if s has been cut to 8 bits first, which is why callers cast
// sums: $FF + 1 must give $0100, not $0200.
inline uint16_t stack(uint8_t s) { return uint16_t(0x100 | s); }
inline void set_zn(uint8_t v) { cpu.z = v == 0; cpu.n = v >> 7; }

// Only the modes that reach address_of, plus IMM and IMP, depend on this; branches, jumps and
// stack operations set PC themselves.
unsigned length_of(Mode m)
{
    switch (m) {
    case IMP: return 1;
    case ABS: case ABX: case ABY: return 3;
    default: return 2;
    }
}

// base_hi is the high byte before indexing and is filled in only by ABX, ABY and IZY; the SHA,
// SHX, SHY and TAS stores need it for their data.
struct Address { uint16_t addr; uint8_t base_hi; bool crossed; };

// Performs the reads that come before the data access, in bus order, and leaves the data access to
// execute. Stores and read-modify-write operations pass always_dummy because they make the extra
// indexed read even without a page crossing; loads make it only on a crossing.
Address address_of(Mode mode, uint16_t t, bool always_dummy)
{
    Address r{0, 0, false};
    switch (mode) {
    case ZP: r.addr = operand(uint16_t(t + 1)); break;
    case ZPX:
    case ZPY: {
        uint8_t zp = operand(uint16_t(t + 1));
        // The CPU reads the unindexed zero page address while it adds the index, so this read has
        // a cycle of its own.
        rd(zp);
        // The cast keeps the sum in the zero page: $F0 + $20 gives $10.
        r.addr = uint8_t(zp + (mode == ZPX ? cpu.x : cpu.y));
        break;
    }
    case ABS: {
        uint8_t lo = operand(uint16_t(t + 1));
        uint8_t hi = operand(uint16_t(t + 2));
        r.addr = uint16_t(hi << 8 | lo);
        break;
    }
    case ABX:
    case ABY: {
        uint8_t lo = operand(uint16_t(t + 1));
        uint8_t hi = operand(uint16_t(t + 2));
        unsigned sum = lo + (mode == ABX ? cpu.x : cpu.y);
        r.base_hi = hi;
        // With base $20F0 and index $20 the low sum is $110: the extra read goes to $2010, before
        // the carry is applied, and the final address is $2110.
        r.crossed = sum > 0xFF;
        if (r.crossed || always_dummy)
            rd(uint16_t(hi << 8 | (sum & 0xFF)));
        r.addr = uint16_t((hi << 8) + sum);
        break;
    }
    case IZX: {
        uint8_t zp = operand(uint16_t(t + 1));
        rd(zp);
        uint8_t ptr = uint8_t(zp + cpu.x);
        uint8_t lo = rd(ptr);
        // The pointer's high byte also comes from the zero page, so a pointer at $FF takes it from
        // $00. IZY wraps the same way.
        uint8_t hi = rd(uint8_t(ptr + 1));
        r.addr = uint16_t(hi << 8 | lo);
        break;
    }
    case IZY: {
        uint8_t zp = operand(uint16_t(t + 1));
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
    default: break;
    }
    return r;
}

// Carry means no borrow. Comparing $10 with $20 leaves C = 0 and Z = 0, and the difference $F0
// sets N.
void compare(uint8_t reg, uint8_t v)
{
    cpu.c = reg >= v;
    cpu.z = reg == v;
    cpu.n = uint8_t(reg - v) >> 7;
}

// Works on registers and flags only; the bus read is already done. NOP falls to the default, so
// its memory forms keep their reads and change nothing.
void apply_read(Op op, uint8_t v)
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
    // N and V come from the memory byte itself, and only Z depends on A.
    case BIT: cpu.z = (cpu.a & v) == 0; cpu.v = (v >> 6) & 1; cpu.n = v >> 7; break;
    case LAX: cpu.a = cpu.x = v; set_zn(v); break;
    case LAS: cpu.a = cpu.x = cpu.s = uint8_t(cpu.s & v); set_zn(cpu.a); break;
    case ANC: cpu.a &= v; set_zn(cpu.a); cpu.c = cpu.n; break;
    case ALR: {
        uint8_t t = uint8_t(cpu.a & v);
        cpu.c = t & 1;
        cpu.a = uint8_t(t >> 1);
        cpu.z = cpu.a == 0;
        cpu.n = 0;
        break;
    }
    case ARR: {
        // The old carry is saved because it becomes both bit 7 and N after C has been replaced.
        // With A = $FF, operand $80 and C = 0, A becomes $40, so bit 6 sets C, and bits 6 and 5
        // differ, which sets V.
        uint8_t old_c = cpu.c;
        cpu.a = uint8_t(((cpu.a & v) >> 1) | (old_c << 7));
        cpu.z = cpu.a == 0;
        cpu.c = (cpu.a >> 6) & 1;
        cpu.v = ((cpu.a >> 6) ^ (cpu.a >> 5)) & 1;
        cpu.n = old_c;
        break;
    }
    // A does not enter the result, here or in LXA, as if the chip-dependent constant that real
    // chips OR into A were $FF.
    case ANE: cpu.a = uint8_t(cpu.x & v); set_zn(cpu.a); break;
    case LXA: cpu.a = cpu.x = v; set_zn(v); break;
    case SBX: {
        // The subtraction ignores the incoming carry and sets C as a compare does: $30 minus $10
        // leaves X = $20 and C = 1.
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

// Returns the byte to write back. The combined operations also update A or the flags with that new
// byte.
uint8_t apply_modify(Op op, uint8_t v)
{
    uint8_t r = v;
    switch (op) {
    case ASL: cpu.c = v >> 7; r = uint8_t(v << 1); set_zn(r); break;
    case LSR: cpu.c = v & 1; r = uint8_t(v >> 1); set_zn(r); break;
    // The result is formed before C is overwritten, because the old carry enters at bit 0. ROR,
    // RLA and RRA depend on the same order.
    case ROL: r = uint8_t(v << 1 | cpu.c); cpu.c = v >> 7; set_zn(r); break;
    case ROR: r = uint8_t(v >> 1 | cpu.c << 7); cpu.c = v & 1; set_zn(r); break;
    case INC: r = uint8_t(v + 1); set_zn(r); break;
    case DEC: r = uint8_t(v - 1); set_zn(r); break;
    case SLO: cpu.c = v >> 7; r = uint8_t(v << 1); cpu.a |= r; set_zn(cpu.a); break;
    case RLA: r = uint8_t(v << 1 | cpu.c); cpu.c = v >> 7; cpu.a &= r; set_zn(cpu.a); break;
    case SRE: cpu.c = v & 1; r = uint8_t(v >> 1); cpu.a ^= r; set_zn(cpu.a); break;
    // The bit rotated out must be in C before the addition, which uses it as its carry in.
    case RRA: r = uint8_t(v >> 1 | cpu.c << 7); cpu.c = v & 1; cyc_cpu_adc(r); break;
    case DCP: r = uint8_t(v - 1); compare(cpu.a, r); break;
    case ISC: r = uint8_t(v + 1); cyc_cpu_sbc(r); break;
    default: break;
    }
    return r;
}

void run_implied(Op op)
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
    // TXS leaves the flags alone, unlike TSX.
    case TXS: cpu.s = cpu.x; break;
    default: break;
    }
}

bool branch_taken(Op op)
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

// Runs the instruction at t after its opcode fetch; false when the page must
// return (computed target, a store that may switch banks, BRK, JAM).
bool execute(const Entry e, uint16_t t)
{
    if (e.op <= SBX) {
        if (e.mode == IMP) {
            // NOP is the only implied operation in this group, so there is no value to apply, just
            // the read of the following byte.
            program_dummy(uint16_t(t + 1), CYC_CF_END);
        } else if (e.mode == IMM) {
            apply_read(e.op, operand(uint16_t(t + 1), CYC_CF_END));
        } else {
            Address a = address_of(e.mode, t, false);
            // The bus read runs first, and its value goes through the observing call, whose result
            // is what the instruction uses.
            apply_read(e.op, cyc_cpu_ram_read_observed(t, a.addr, rd(a.addr, CYC_CF_END)));
        }
        cpu.pc = uint16_t(t + length_of(e.mode));
        return true;
    }
    if (e.op <= TAS) {
        Address a = address_of(e.mode, t, true);
        uint8_t v = 0;
        uint16_t addr = a.addr;
        switch (e.op) {
        case STA: v = cpu.a; break;
        case STX: v = cpu.x; break;
        case STY: v = cpu.y; break;
        case SAX: v = uint8_t(cpu.a & cpu.x); break;
        default: {
            if (e.op == TAS)
                cpu.s = uint8_t(cpu.a & cpu.x);
            // The stored value is normally masked with the base high byte plus one. When dma_run
            // is set, $FF takes that mask out.
            uint8_t h1 = cyc_span.dma_run ? 0xFF : uint8_t(a.base_hi + 1);
            uint8_t index_reg = e.op == SHY ? cpu.y : cpu.x;
            if (e.op == SHX)
                v = uint8_t(cpu.x & h1);
            else if (e.op == SHY)
                v = uint8_t(cpu.y & h1);
            else
                v = uint8_t(cpu.a & (cpu.x | 0xF5) & h1);
            // On a crossing the high byte of the address is changed too. SHX $20F0,Y with Y = $20
            // and X = $05 stores $05 & $21 = $01, and the address $2110 becomes $0110.
            if (a.crossed)
                addr = uint16_t(((addr >> 8) & index_reg) << 8 | (addr & 0xFF));
            break;
        }
        }
        cyc_cpu_ram_write_observed(t, addr, v, CYC_CF_END);
        cpu.pc = uint16_t(t + length_of(e.mode));
        // This tests the address actually written, after any change to its high byte. If a store
        // below $8000 switches the bank under the PC, the page loop notices before the next
        // instruction.
        return addr < 0x8000;
    }
    if (e.op <= ISC) {
        if (e.mode == IMP) {
            program_dummy(uint16_t(t + 1), CYC_CF_END);
            cpu.a = apply_modify(e.op, cpu.a);
            cpu.pc = uint16_t(t + 1);
            return true;
        }
        Address a = address_of(e.mode, t, true);
        uint8_t v = cyc_cpu_ram_read_observed(t, a.addr, rd(a.addr));
        // The 6502 writes the unmodified byte back before the result, so a device at this address
        // sees two writes. Dropping the first would also shorten the instruction by a cycle.
        wr(a.addr, v);
        uint8_t r = apply_modify(e.op, v);
        cyc_cpu_ram_write_observed(t, a.addr, r, CYC_CF_END);
        cpu.pc = uint16_t(t + length_of(e.mode));
        return a.addr < 0x8000;
    }
    if (e.op <= TXS) {
        program_dummy(uint16_t(t + 1), CYC_CF_END);
        run_implied(e.op);
        cpu.pc = uint16_t(t + 1);
        return true;
    }
    if (e.op <= BEQ) {
        const uint16_t next = uint16_t(t + 2);
        if (!branch_taken(e.op)) {
            operand(uint16_t(t + 1), CYC_CF_END);
            cpu.pc = next;
            return true;
        }
        // The offset is signed and counts from the following instruction. From $80F0, an offset of
        // $10 gives next = $80F2 and target = $8102; the pages differ, so dummy reads go to $80F2
        // and then $8002. Within one page a single dummy read is enough.
        const int8_t off = int8_t(operand(uint16_t(t + 1), CYC_CF_POLL));
        const uint16_t target = uint16_t(next + off);
        if ((target & 0xFF00) == (next & 0xFF00)) {
            program_dummy(next, CYC_CF_LAST);
        } else {
            program_dummy(next, 0);
            program_dummy(uint16_t((next & 0xFF00) | (target & 0xFF)), CYC_CF_END_KEEP);
        }
        cpu.pc = target;
        return true;
    }
    switch (e.op) {
    case BRK:
        cyc_cpu_interrupt(true);
        return false;
    case JAM:
        cyc_cpu_jam();
        return false;
    case PHA:
    case PHP:
        program_dummy(uint16_t(t + 1), 0);
        wr(stack(cpu.s), e.op == PHA ? cpu.a : uint8_t(cyc_cpu_pack_p(true)), CYC_CF_END);
        cpu.s--;
        cpu.pc = uint16_t(t + 1);
        return true;
    case PLA:
    case PLP: {
        program_dummy(uint16_t(t + 1), 0);
        // The stack is read once at the old pointer before the increment; the value is dropped,
        // but the cycle counts.
        rd(stack(cpu.s));
        cpu.s++;
        uint8_t v = rd(stack(cpu.s), CYC_CF_END);
        if (e.op == PLA) {
            cpu.a = v;
            set_zn(v);
        } else {
            cyc_cpu_set_p(v);
        }
        cpu.pc = uint16_t(t + 1);
        return true;
    }
    case JSR: {
        uint8_t lo = operand(uint16_t(t + 1));
        rd(stack(cpu.s));
        // The pushed address is that of the last operand byte, not of the next instruction: a JSR
        // at $8000 pushes $8002, and RTS adds the 1 to return to $8003. The high operand byte is
        // fetched only after both pushes, as on the CPU.
        uint16_t ret = uint16_t(t + 2);
        wr(stack(cpu.s), uint8_t(ret >> 8));
        wr(stack(uint8_t(cpu.s - 1)), uint8_t(ret));
        uint8_t hi = operand(uint16_t(t + 2), CYC_CF_END);
        cpu.s = uint8_t(cpu.s - 2);
        cpu.pc = uint16_t(hi << 8 | lo);
        return true;
    }
    case RTS: {
        program_dummy(uint16_t(t + 1), 0);
        rd(stack(cpu.s));
        uint8_t lo = rd(stack(uint8_t(cpu.s + 1)));
        uint8_t hi = rd(stack(uint8_t(cpu.s + 2)));
        uint16_t pulled = uint16_t(hi << 8 | lo);
        rd(pulled, CYC_CF_END);
        cpu.s = uint8_t(cpu.s + 2);
        cpu.pc = uint16_t(pulled + 1);
        // The observer is optional and runs after S and PC are updated, so it sees the state at
        // the return target.
        if (cyc_observers.rts_observer)
            cyc_observers.rts_observer();
        return false;
    }
    case RTI: {
        program_dummy(uint16_t(t + 1), 0);
        rd(stack(cpu.s));
        cyc_cpu_set_p(rd(stack(uint8_t(cpu.s + 1))));
        uint8_t lo = rd(stack(uint8_t(cpu.s + 2)));
        uint8_t hi = rd(stack(uint8_t(cpu.s + 3)), CYC_CF_END);
        cpu.s = uint8_t(cpu.s + 3);
        cyc_hr_context_pop();
        cpu.pc = uint16_t(hi << 8 | lo);
        return false;
    }
    case JMP: {
        uint8_t lo = operand(uint16_t(t + 1));
        uint8_t hi = operand(uint16_t(t + 2), CYC_CF_END);
        cpu.pc = uint16_t(hi << 8 | lo);
        return true;
    }
    case JMI: {
        uint8_t lo = operand(uint16_t(t + 1));
        uint8_t hi = operand(uint16_t(t + 2));
        uint8_t tl = rd(uint16_t(hi << 8 | lo));
        // The pointer's low byte wraps without a carry: JMP ($10FF) takes its high byte from
        // $1000.
        uint8_t th = rd(uint16_t(hi << 8 | uint8_t(lo + 1)), CYC_CF_END);
        cpu.pc = uint16_t(th << 8 | tl);
        return false;
    }
    default:
        return false;
    }
}

// Runs instructions until the PC leaves its 1 KB quarter, its bank or PRG ROM, a stop is due, an
// interrupt is taken, or execute asks to return. Variant is a bit set fixed at compile time that
// selects overlay reads and the PC histogram.
template <unsigned Variant>
void generic_page()
{
    page_calls++;
    overlay_variant = (Variant & CYC_VARIANT_OVERLAY) != 0;
    const uint16_t quarter = cyc_cpu.pc & 0xFC00;
    // The bank is noted on entry and compared before each instruction, because a write can change
    // what is mapped at the same address.
    const unsigned bank = cyc_prg_bank_of(cyc_cpu.pc);
    for (;;) {
        const uint16_t t = cyc_cpu.pc;
        // Control left the page's range: the dispatcher looks again.
        if ((t & 0xFC00) != quarter || cyc_prg_bank_of(t) != bank || !cyc_cart_in_prg_rom(t))
            return;
        const uint8_t op = rom_byte(t);
        // The idle self-jump skips whole passes before each pass.
        if (page_uses_wait && op == 0x4C && rom_byte(uint16_t(t + 1)) == uint8_t(t) &&
            rom_byte(uint16_t(t + 2)) == uint8_t(t >> 8))
            cyc_native_wait(t, uint8_t(t >> 8));
        // Tested after the wait, which may have moved the clock or raised the stop, and before the
        // fetch, so the page leaves on an instruction boundary with the PC at an instruction not
        // yet begun.
        if (cyc_run.stop || cyc_cpu_cycles() >= page_stop_at)
            return;
        if (Variant & CYC_VARIANT_HISTOGRAM)
            cyc_hr_pc_hist(t);
        page_instructions++;
        if (cyc_cpu_fetch_opcode(t, op)) {
            // The fetched opcode is discarded for an interrupt, so the PC must name this
            // instruction for it to be run after the return.
            cyc_cpu.pc = t;
            cyc_cpu_interrupt(false);
            return;
        }
        if (!execute(TABLE[op], t))
            return;
    }
}

// One table serves all the records. The constructor sets its 4096 bits, as many as there are
// addresses in four 1 KB pages.
uint8_t all_entries[512];
// The four slots can share one function because a page takes its quarter from the PC at run time.
const CycPageFn pages_v0[4] = {generic_page<0>, generic_page<0>, generic_page<0>, generic_page<0>};
const CycPageFn pages_v1[4] = {generic_page<1>, generic_page<1>, generic_page<1>, generic_page<1>};
const CycPageFn pages_v2[4] = {generic_page<2>, generic_page<2>, generic_page<2>, generic_page<2>};
const CycPageFn pages_v3[4] = {generic_page<3>, generic_page<3>, generic_page<3>, generic_page<3>};
const CycPageFn* const variant_pages[4] = {pages_v0, pages_v1, pages_v2, pages_v3};
// These have static storage because cyc_native_data keeps pointers to them while a GenericTables
// object is in place.
CycDispatchRecord generic_records[4][CYC_NATIVE_BANKS][CYC_NATIVE_WINDOWS];

} // namespace

// The old tables are copied before the body changes anything, so nested objects unwind correctly:
// the inner one restores the outer one's pointers. The counters restart with each object.
GenericTables::GenericTables() : saved_(cyc_native_data)
{
    for (uint8_t& b : all_entries)
        b = 0xFF;
    for (unsigned v = 0; v < 4; v++)
        for (unsigned bank = 0; bank < CYC_NATIVE_BANKS; bank++)
            for (unsigned w = 0; w < CYC_NATIVE_WINDOWS; w++)
                generic_records[v][bank][w] = CycDispatchRecord{all_entries, variant_pages[v]};
    cyc_native_data.variant[0] = generic_records[0];
    cyc_native_data.variant[1] = generic_records[1];
    cyc_native_data.variant[2] = generic_records[2];
    cyc_native_data.variant[3] = generic_records[3];
    page_calls = 0;
    page_instructions = 0;
}

GenericTables::~GenericTables()
{
    // The counters are left as they are, so they can still be read after the tables are restored.
    cyc_native_data = saved_;
}

// Stops at the first instruction boundary at or after the given cycle, so the clock may pass it by
// part of an instruction. The cycles of a reset still owed count towards it.
void run_until(uint64_t cycle)
{
    page_stop_at = cycle;
    if (cyc_cpu.reset_not_run)
        cyc_cpu_reset_kick();
    while (cyc_cpu_cycles() < cycle) {
        // A stop left standing would make the page return before its first instruction and this
        // loop would make no progress. Clearing the frame flags with it lets a run continue across
        // frame ends.
        if (cyc_run.stop) {
            cyc_run.stop = 0;
            cyc_run.frame_done = 0;
            cyc_run.mid_frame_event = 0;
        }
        cyc_run_slice();
    }
    // Without this, a later run would leave each page at once, because the clock is already past
    // the old limit.
    page_stop_at = ~uint64_t(0);
}

} // namespace native_test
