// The instruction kinds by which the game's code map counts a page, shared by
// the image checks and the fixture image.
#pragma once

#include <cstdint>
#include <string>

#include "tools/translator.h"

// The addressing form as the map writes it: "#", "zp,X", "(zp),Y", "A" ...;
// empty for implied instructions and branches.
inline const char* xl_game_mode_name(uint8_t opcode)
{
    const XlOpcode e = xl_opcode(opcode);
    switch (e.mode) {
    case XL_IMP: return (e.op == XL_ASL || e.op == XL_LSR || e.op == XL_ROL || e.op == XL_ROR) ? "A" : "";
    case XL_IMM: return "#";
    case XL_ZP: return "zp";
    case XL_ZPX: return "zp,X";
    case XL_ZPY: return "zp,Y";
    case XL_ABS: return "abs";
    case XL_ABX: return "abs,X";
    case XL_ABY: return "abs,Y";
    case XL_IZX: return "(zp,X)";
    case XL_IZY: return "(zp),Y";
    case XL_REL: return "";
    case XL_NON:
        if (e.op == XL_JMP || e.op == XL_JSR)
            return "abs";
        return e.op == XL_JMI ? "(abs)" : "";
    }
    return "";
}

// The opcodes outside the 6502's documented set, the JAMs among them.
inline bool xl_game_unofficial(uint8_t opcode)
{
    switch (xl_opcode(opcode).op) {
    case XL_LAX: case XL_LAS: case XL_ANC: case XL_ALR: case XL_ARR: case XL_ANE: case XL_LXA: case XL_SBX:
    case XL_SAX: case XL_SHA: case XL_SHX: case XL_SHY: case XL_TAS: case XL_SLO: case XL_RLA: case XL_SRE:
    case XL_RRA: case XL_DCP: case XL_ISC: case XL_JAM:
        return true;
    case XL_NOP: return opcode != 0xEA;
    default: return opcode == 0xEB;
    }
}

inline bool xl_game_branch(XlOp op)
{
    return op >= XL_BPL && op <= XL_BEQ;
}

// Whether the next instruction can follow this one in address order.
inline bool xl_game_falls_through(XlOp op)
{
    return op != XL_JMP && op != XL_JMI && op != XL_RTS && op != XL_RTI && op != XL_BRK && op != XL_JAM;
}

// Whether the instruction writes memory (stores and read-modify-writes).
inline bool xl_game_writes(XlOp op, XlMode mode)
{
    if (op >= XL_STA && op <= XL_TAS)
        return true;
    return op >= XL_ASL && op <= XL_ISC && mode != XL_IMP;
}

// "f:LDA zp,X": the key of the instruction's form among a page's figures.
inline std::string xl_game_form_key(uint8_t opcode)
{
    const std::string mode = xl_game_mode_name(opcode);
    return "f:" + std::string(xl_op_name(xl_opcode(opcode).op)) + (mode.empty() ? "" : " " + mode);
}

// The kind a page counts the instruction under: "read", "store", "rmw",
// "reg", "stack", "unofficial", or empty for the transfers.
inline std::string xl_game_kind(uint8_t opcode)
{
    const XlOpcode e = xl_opcode(opcode);
    if (xl_game_unofficial(opcode))
        return "unofficial";
    if (e.op <= XL_SBX && e.op != XL_NOP)
        return "read";
    if (e.op == XL_STA || e.op == XL_STX || e.op == XL_STY)
        return "store";
    if (e.op >= XL_ASL && e.op <= XL_DEC && e.mode != XL_IMP)
        return "rmw";
    if (e.op == XL_NOP || (e.op >= XL_ASL && e.op <= XL_ROR) || (e.op >= XL_CLC && e.op <= XL_TXS))
        return "reg";
    if (e.op == XL_PHA || e.op == XL_PHP || e.op == XL_PLA || e.op == XL_PLP)
        return "stack";
    return "";
}

// "tpl:abs,X read": the key of the bus-cycle template the instruction uses
// among a page's figures; empty for transfers, returns, BRK and JAM.
inline std::string xl_game_template_key(uint8_t opcode)
{
    const XlOpcode e = xl_opcode(opcode);
    switch (e.op) {
    case XL_PHA: return "tpl:PHA";
    case XL_PHP: return "tpl:PHP";
    case XL_PLA: return "tpl:PLA";
    case XL_PLP: return "tpl:PLP";
    default: break;
    }
    if (e.mode == XL_IMP)
        return "tpl:implied";
    if (e.mode == XL_IMM)
        return "tpl:#";
    if (e.mode == XL_NON || e.mode == XL_REL)
        return "";
    const char* cls = e.op <= XL_SBX ? "read" : e.op <= XL_TAS ? "write" : e.op <= XL_ISC ? "rmw" : nullptr;
    return cls ? "tpl:" + std::string(xl_game_mode_name(opcode)) + " " + cls : "";
}
