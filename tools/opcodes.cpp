// The 6502 opcode table of the translator: the same operation and addressing
// form for each of the 256 opcodes as the interpreter's, so that a translated
// instruction makes the cycles the interpreter makes.
#include <cstdio>

#include "tools/translator.h"

namespace {

// clang-format off
constexpr XlOpcode TABLE[256] = {
    {XL_BRK,XL_NON},{XL_ORA,XL_IZX},{XL_JAM,XL_NON},{XL_SLO,XL_IZX},{XL_NOP,XL_ZP },{XL_ORA,XL_ZP },{XL_ASL,XL_ZP },{XL_SLO,XL_ZP },
    {XL_PHP,XL_NON},{XL_ORA,XL_IMM},{XL_ASL,XL_IMP},{XL_ANC,XL_IMM},{XL_NOP,XL_ABS},{XL_ORA,XL_ABS},{XL_ASL,XL_ABS},{XL_SLO,XL_ABS},
    {XL_BPL,XL_REL},{XL_ORA,XL_IZY},{XL_JAM,XL_NON},{XL_SLO,XL_IZY},{XL_NOP,XL_ZPX},{XL_ORA,XL_ZPX},{XL_ASL,XL_ZPX},{XL_SLO,XL_ZPX},
    {XL_CLC,XL_IMP},{XL_ORA,XL_ABY},{XL_NOP,XL_IMP},{XL_SLO,XL_ABY},{XL_NOP,XL_ABX},{XL_ORA,XL_ABX},{XL_ASL,XL_ABX},{XL_SLO,XL_ABX},
    {XL_JSR,XL_NON},{XL_AND,XL_IZX},{XL_JAM,XL_NON},{XL_RLA,XL_IZX},{XL_BIT,XL_ZP },{XL_AND,XL_ZP },{XL_ROL,XL_ZP },{XL_RLA,XL_ZP },
    {XL_PLP,XL_NON},{XL_AND,XL_IMM},{XL_ROL,XL_IMP},{XL_ANC,XL_IMM},{XL_BIT,XL_ABS},{XL_AND,XL_ABS},{XL_ROL,XL_ABS},{XL_RLA,XL_ABS},
    {XL_BMI,XL_REL},{XL_AND,XL_IZY},{XL_JAM,XL_NON},{XL_RLA,XL_IZY},{XL_NOP,XL_ZPX},{XL_AND,XL_ZPX},{XL_ROL,XL_ZPX},{XL_RLA,XL_ZPX},
    {XL_SEC,XL_IMP},{XL_AND,XL_ABY},{XL_NOP,XL_IMP},{XL_RLA,XL_ABY},{XL_NOP,XL_ABX},{XL_AND,XL_ABX},{XL_ROL,XL_ABX},{XL_RLA,XL_ABX},
    {XL_RTI,XL_NON},{XL_EOR,XL_IZX},{XL_JAM,XL_NON},{XL_SRE,XL_IZX},{XL_NOP,XL_ZP },{XL_EOR,XL_ZP },{XL_LSR,XL_ZP },{XL_SRE,XL_ZP },
    {XL_PHA,XL_NON},{XL_EOR,XL_IMM},{XL_LSR,XL_IMP},{XL_ALR,XL_IMM},{XL_JMP,XL_NON},{XL_EOR,XL_ABS},{XL_LSR,XL_ABS},{XL_SRE,XL_ABS},
    {XL_BVC,XL_REL},{XL_EOR,XL_IZY},{XL_JAM,XL_NON},{XL_SRE,XL_IZY},{XL_NOP,XL_ZPX},{XL_EOR,XL_ZPX},{XL_LSR,XL_ZPX},{XL_SRE,XL_ZPX},
    {XL_CLI,XL_IMP},{XL_EOR,XL_ABY},{XL_NOP,XL_IMP},{XL_SRE,XL_ABY},{XL_NOP,XL_ABX},{XL_EOR,XL_ABX},{XL_LSR,XL_ABX},{XL_SRE,XL_ABX},
    {XL_RTS,XL_NON},{XL_ADC,XL_IZX},{XL_JAM,XL_NON},{XL_RRA,XL_IZX},{XL_NOP,XL_ZP },{XL_ADC,XL_ZP },{XL_ROR,XL_ZP },{XL_RRA,XL_ZP },
    {XL_PLA,XL_NON},{XL_ADC,XL_IMM},{XL_ROR,XL_IMP},{XL_ARR,XL_IMM},{XL_JMI,XL_NON},{XL_ADC,XL_ABS},{XL_ROR,XL_ABS},{XL_RRA,XL_ABS},
    {XL_BVS,XL_REL},{XL_ADC,XL_IZY},{XL_JAM,XL_NON},{XL_RRA,XL_IZY},{XL_NOP,XL_ZPX},{XL_ADC,XL_ZPX},{XL_ROR,XL_ZPX},{XL_RRA,XL_ZPX},
    {XL_SEI,XL_IMP},{XL_ADC,XL_ABY},{XL_NOP,XL_IMP},{XL_RRA,XL_ABY},{XL_NOP,XL_ABX},{XL_ADC,XL_ABX},{XL_ROR,XL_ABX},{XL_RRA,XL_ABX},
    {XL_NOP,XL_IMM},{XL_STA,XL_IZX},{XL_NOP,XL_IMM},{XL_SAX,XL_IZX},{XL_STY,XL_ZP },{XL_STA,XL_ZP },{XL_STX,XL_ZP },{XL_SAX,XL_ZP },
    {XL_DEY,XL_IMP},{XL_NOP,XL_IMM},{XL_TXA,XL_IMP},{XL_ANE,XL_IMM},{XL_STY,XL_ABS},{XL_STA,XL_ABS},{XL_STX,XL_ABS},{XL_SAX,XL_ABS},
    {XL_BCC,XL_REL},{XL_STA,XL_IZY},{XL_JAM,XL_NON},{XL_SHA,XL_IZY},{XL_STY,XL_ZPX},{XL_STA,XL_ZPX},{XL_STX,XL_ZPY},{XL_SAX,XL_ZPY},
    {XL_TYA,XL_IMP},{XL_STA,XL_ABY},{XL_TXS,XL_IMP},{XL_TAS,XL_ABY},{XL_SHY,XL_ABX},{XL_STA,XL_ABX},{XL_SHX,XL_ABY},{XL_SHA,XL_ABY},
    {XL_LDY,XL_IMM},{XL_LDA,XL_IZX},{XL_LDX,XL_IMM},{XL_LAX,XL_IZX},{XL_LDY,XL_ZP },{XL_LDA,XL_ZP },{XL_LDX,XL_ZP },{XL_LAX,XL_ZP },
    {XL_TAY,XL_IMP},{XL_LDA,XL_IMM},{XL_TAX,XL_IMP},{XL_LXA,XL_IMM},{XL_LDY,XL_ABS},{XL_LDA,XL_ABS},{XL_LDX,XL_ABS},{XL_LAX,XL_ABS},
    {XL_BCS,XL_REL},{XL_LDA,XL_IZY},{XL_JAM,XL_NON},{XL_LAX,XL_IZY},{XL_LDY,XL_ZPX},{XL_LDA,XL_ZPX},{XL_LDX,XL_ZPY},{XL_LAX,XL_ZPY},
    {XL_CLV,XL_IMP},{XL_LDA,XL_ABY},{XL_TSX,XL_IMP},{XL_LAS,XL_ABY},{XL_LDY,XL_ABX},{XL_LDA,XL_ABX},{XL_LDX,XL_ABY},{XL_LAX,XL_ABY},
    {XL_CPY,XL_IMM},{XL_CMP,XL_IZX},{XL_NOP,XL_IMM},{XL_DCP,XL_IZX},{XL_CPY,XL_ZP },{XL_CMP,XL_ZP },{XL_DEC,XL_ZP },{XL_DCP,XL_ZP },
    {XL_INY,XL_IMP},{XL_CMP,XL_IMM},{XL_DEX,XL_IMP},{XL_SBX,XL_IMM},{XL_CPY,XL_ABS},{XL_CMP,XL_ABS},{XL_DEC,XL_ABS},{XL_DCP,XL_ABS},
    {XL_BNE,XL_REL},{XL_CMP,XL_IZY},{XL_JAM,XL_NON},{XL_DCP,XL_IZY},{XL_NOP,XL_ZPX},{XL_CMP,XL_ZPX},{XL_DEC,XL_ZPX},{XL_DCP,XL_ZPX},
    {XL_CLD,XL_IMP},{XL_CMP,XL_ABY},{XL_NOP,XL_IMP},{XL_DCP,XL_ABY},{XL_NOP,XL_ABX},{XL_CMP,XL_ABX},{XL_DEC,XL_ABX},{XL_DCP,XL_ABX},
    {XL_CPX,XL_IMM},{XL_SBC,XL_IZX},{XL_NOP,XL_IMM},{XL_ISC,XL_IZX},{XL_CPX,XL_ZP },{XL_SBC,XL_ZP },{XL_INC,XL_ZP },{XL_ISC,XL_ZP },
    {XL_INX,XL_IMP},{XL_SBC,XL_IMM},{XL_NOP,XL_IMP},{XL_SBC,XL_IMM},{XL_CPX,XL_ABS},{XL_SBC,XL_ABS},{XL_INC,XL_ABS},{XL_ISC,XL_ABS},
    {XL_BEQ,XL_REL},{XL_SBC,XL_IZY},{XL_JAM,XL_NON},{XL_ISC,XL_IZY},{XL_NOP,XL_ZPX},{XL_SBC,XL_ZPX},{XL_INC,XL_ZPX},{XL_ISC,XL_ZPX},
    {XL_SED,XL_IMP},{XL_SBC,XL_ABY},{XL_NOP,XL_IMP},{XL_ISC,XL_ABY},{XL_NOP,XL_ABX},{XL_SBC,XL_ABX},{XL_INC,XL_ABX},{XL_ISC,XL_ABX},
};
// clang-format on

const char* const NAMES[] = {
    "LDA", "LDX", "LDY", "AND", "ORA", "EOR", "ADC", "SBC", "CMP", "CPX", "CPY", "BIT", "LAX", "LAS", "NOP",
    "ANC", "ALR", "ARR", "ANE", "LXA", "SBX", "STA", "STX", "STY", "SAX", "SHA", "SHX", "SHY", "TAS", "ASL",
    "LSR", "ROL", "ROR", "INC", "DEC", "SLO", "RLA", "SRE", "RRA", "DCP", "ISC", "CLC", "SEC", "CLI", "SEI",
    "CLV", "CLD", "SED", "INX", "INY", "DEX", "DEY", "TAX", "TAY", "TXA", "TYA", "TSX", "TXS", "BPL", "BMI",
    "BVC", "BVS", "BCC", "BCS", "BNE", "BEQ", "BRK", "JAM", "PHA", "PHP", "PLA", "PLP", "JSR", "RTS", "RTI",
    "JMP", "JMP",
};
// The names are looked up by the numeric value of XlOp, so the array must follow the enumerator
// order, with XL_JMI last. The assertion checks the count alone: two swapped names would still
// compile and would mislabel every listing. XL_JMI has its own entry but the same text as the
// absolute jump, "JMP"; the operand form tells them apart.
static_assert(sizeof NAMES / sizeof NAMES[0] == XL_JMI + 1, "one name per operation");

} // namespace

// The uint8_t argument spans exactly the 256 entries, so the lookup needs no range check, and
// unofficial opcodes get an answer too. Opcode $EB, for instance, comes back as the same XL_SBC,
// XL_IMM pair as $E9.
XlOpcode xl_opcode(uint8_t opcode)
{
    return TABLE[opcode];
}

// Returns a pointer to a string literal, which the caller must not free. The op is used as an
// index unchecked, so it must be a real XlOp value.
const char* xl_op_name(XlOp op)
{
    return NAMES[op];
}

// Distance in bytes from an instruction's start to the start of the one after it. It depends on
// the opcode alone: $A9 (LDA immediate) gives 2, $AD (LDA absolute) gives 3, $60 (RTS) gives 1.
unsigned xl_step_length(uint8_t opcode)
{
    const XlOpcode e = TABLE[opcode];
    switch (e.mode) {
    case XL_IMP: return 1;
    // The three absolute modes carry a 16-bit address after the opcode.
    case XL_ABS:
    case XL_ABX:
    case XL_ABY: return 3;
    // XL_NON covers instructions of different lengths, so here the operation decides and not the
    // mode.
    case XL_NON:
        switch (e.op) {
        // BRK counts its padding byte, because the return address the 6502 pushes for it lies two
        // bytes past the opcode.
        case XL_BRK: return 2;
        case XL_JSR:
        case XL_JMP:
        case XL_JMI: return 3;
        default: return 1; // JAM, stack instructions, RTS, RTI
        }
    // The remaining modes of the table (immediate, zero page, the indirect forms and relative)
    // have one operand byte. A mode added to the table with another length needs its own case, or
    // it is taken as 2 here.
    default: return 2;
    }
}

// Differs from xl_step_length for BRK alone: $00 gives 1 here and 2 there, since the processor
// fetches the byte after BRK but discards its value.
unsigned xl_folded_length(uint8_t opcode)
{
    return TABLE[opcode].op == XL_BRK ? 1 : xl_step_length(opcode);
}

// `b` must point at three readable bytes even for a one-byte instruction, since the operand word
// is formed before the mode is known. `addr` matters for branches only. The text does not identify
// the opcode uniquely: $E9 and $EB both print as SBC immediate.
std::string xl_disassemble(uint16_t addr, const uint8_t* b)
{
    const XlOpcode e = TABLE[b[0]];
    const char* name = NAMES[e.op];
    // Low byte first: the bytes 4C 05 80 give $8005 and print as "JMP $8005".
    const unsigned word = unsigned(b[1] | b[2] << 8);
    char text[48];
    switch (e.mode) {
    // The table gives the accumulator shifts ($0A, $2A, $4A, $6A) the implied mode, so they are
    // picked out by operation to print the "A" operand.
    case XL_IMP:
        if (e.op == XL_ASL || e.op == XL_LSR || e.op == XL_ROL || e.op == XL_ROR)
            std::snprintf(text, sizeof text, "%s A", name);
        else
            std::snprintf(text, sizeof text, "%s", name);
        break;
    case XL_IMM: std::snprintf(text, sizeof text, "%s #$%02X", name, b[1]); break;
    // Two digits mark a zero-page operand and four an absolute one, which keeps "LDA $12" distinct
    // from "LDA $0012".
    case XL_ZP: std::snprintf(text, sizeof text, "%s $%02X", name, b[1]); break;
    case XL_ZPX: std::snprintf(text, sizeof text, "%s $%02X,X", name, b[1]); break;
    case XL_ZPY: std::snprintf(text, sizeof text, "%s $%02X,Y", name, b[1]); break;
    case XL_ABS: std::snprintf(text, sizeof text, "%s $%04X", name, word); break;
    case XL_ABX: std::snprintf(text, sizeof text, "%s $%04X,X", name, word); break;
    case XL_ABY: std::snprintf(text, sizeof text, "%s $%04X,Y", name, word); break;
    case XL_IZX: std::snprintf(text, sizeof text, "%s ($%02X,X)", name, b[1]); break;
    case XL_IZY: std::snprintf(text, sizeof text, "%s ($%02X),Y", name, b[1]); break;
    case XL_REL:
        // The offset is signed and counts from the end of the two-byte branch: F0 FB at $8010
        // gives $8010 + 2 - 5 = $800D. The cast to uint16_t wraps a target past $FFFF round to the
        // bottom of the address space.
        std::snprintf(text, sizeof text, "%s $%04X", name, unsigned(uint16_t(addr + 2 + int8_t(b[1]))));
        break;
    // JAM prints its opcode byte because several opcodes share that operation. Stack instructions
    // and returns fall through to the bare name.
    case XL_NON:
        if (e.op == XL_JSR || e.op == XL_JMP)
            std::snprintf(text, sizeof text, "%s $%04X", name, word);
        else if (e.op == XL_JMI)
            std::snprintf(text, sizeof text, "%s ($%04X)", name, word);
        else if (e.op == XL_BRK)
            std::snprintf(text, sizeof text, "BRK");
        else if (e.op == XL_JAM)
            std::snprintf(text, sizeof text, "JAM ($%02X)", b[0]);
        else
            std::snprintf(text, sizeof text, "%s", name);
        break;
    }
    // The local buffer is copied into the returned string. `text` starts uninitialised and the
    // switch has no default, so each mode the table uses must have a case that fills it.
    return text;
}
