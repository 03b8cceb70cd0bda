// Internal helpers of the emitters: the instruction being written, the kinds
// of bus cycle a form is made of, and the ways control leaves it.
#pragma once

#include <cstdint>
#include <set>
#include <string>

#include "tools/translator.h"

// The instruction being written, with what its code may rely on.
struct XlEmit
{
    std::string* out;
    const XlProgram* program;
    const XlPage* page;
    const XlInsn* insn;
    unsigned variant;                // XL_LIVE_READS | XL_PC_HIST
    const std::set<uint16_t>* resume; // starts of this page that code may continue into
    int laid_next;                   // the start whose code follows this one, or -1
    unsigned indent;                 // statement depth: 1 in the function body

    uint16_t pc() const { return insn->addr; }
    uint16_t next() const { return uint16_t(insn->addr + xl_step_length(insn->bytes[0])); }
    uint8_t b1() const { return insn->bytes[1]; }
    uint8_t b2() const { return insn->bytes[2]; }
    uint16_t word() const { return uint16_t(insn->bytes[1] | insn->bytes[2] << 8); }
};

std::string xl_format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// One statement line of the function body.
void xl_line(const XlEmit& e, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
// The same instruction one block deeper.
XlEmit xl_inner(const XlEmit& e);

// The read cycle of an operand byte (the compiled byte); the expression, for
// an immediate operand whose value the instruction uses.
std::string xl_operand(const XlEmit& e, unsigned index, unsigned flags);
void xl_emit_operand(const XlEmit& e, unsigned index, unsigned flags);
// A read cycle of a program byte the 6502 reads and drops: the byte after a
// one-byte instruction, the extra reads of a taken branch.
void xl_emit_program_dummy(const XlEmit& e, uint16_t addr, unsigned flags);

// The data read of a load at `ea` (a C++ expression) into v; may_be_ram: the
// address can lie below $2000, where the read observer may look.
void xl_emit_data_read(const XlEmit& e, const std::string& ea, bool may_be_ram);
// A data write of `value` at `ea`.
void xl_emit_data_write(const XlEmit& e, const std::string& ea, const std::string& value, bool may_be_ram,
                        unsigned flags);

// Control after the instruction's last cycle.
void xl_emit_exit(const XlEmit& e, uint16_t pc);            // cpu.pc := pc, return
void xl_emit_continue(const XlEmit& e, uint16_t target, bool at_end); // in the page or out
void xl_emit_next(const XlEmit& e);                         // on to the instruction after this one
// After a write at `ea`: the page returns when the write may have switched
// the PRG bank. The addresses the write can reach, lowest to highest (above
// $FFFF they wrap to the zero page), decide at translation where they can;
// otherwise `ea` is tested at run time. True when the page always returns.
bool xl_emit_switch_exit(const XlEmit& e, const std::string& ea, unsigned lowest, unsigned highest);
// Whether an address from lowest to highest (wrapping past $FFFF) lies below $2000.
bool xl_may_be_ram(unsigned lowest, unsigned highest);

// The register effects of the operations, as statements; v is the operand,
// t the result of a read-modify-write.
void xl_emit_read_op(const XlEmit& e, XlOp op);
void xl_emit_modify_op(const XlEmit& e, XlOp op);
// The second half of SLO, RLA, SRE, RRA, DCP and ISC, after the final write.
void xl_emit_modify_after(const XlEmit& e, XlOp op);
void xl_emit_implied_op(const XlEmit& e, XlOp op);
const char* xl_branch_condition(XlOp op);

// The forms, one function each (emit_read.cpp, emit_write.cpp,
// emit_modify.cpp, emit_stack.cpp, emit_control.cpp).
void emit_read_imm(const XlEmit& e, XlOp op);
void emit_read_zp(const XlEmit& e, XlOp op);
void emit_read_zp_index(const XlEmit& e, XlOp op, char index);
void emit_read_abs(const XlEmit& e, XlOp op);
void emit_read_abs_index(const XlEmit& e, XlOp op, char index);
void emit_read_ind_x(const XlEmit& e, XlOp op);
void emit_read_ind_y(const XlEmit& e, XlOp op);

void emit_store_zp(const XlEmit& e, XlOp op);
void emit_store_zp_index(const XlEmit& e, XlOp op, char index);
void emit_store_abs(const XlEmit& e, XlOp op);
void emit_store_abs_index(const XlEmit& e, XlOp op, char index);
void emit_store_ind_x(const XlEmit& e, XlOp op);
void emit_store_ind_y(const XlEmit& e, XlOp op);
void emit_store_high_abs_index(const XlEmit& e, XlOp op, char index);
void emit_store_high_ind_y(const XlEmit& e, XlOp op);

void emit_rmw_acc(const XlEmit& e, XlOp op);
void emit_rmw_zp(const XlEmit& e, XlOp op);
void emit_rmw_zp_x(const XlEmit& e, XlOp op);
void emit_rmw_abs(const XlEmit& e, XlOp op);
void emit_rmw_abs_index(const XlEmit& e, XlOp op, char index);
void emit_rmw_ind_x(const XlEmit& e, XlOp op);
void emit_rmw_ind_y(const XlEmit& e, XlOp op);

void emit_implied(const XlEmit& e, XlOp op);
void emit_push(const XlEmit& e, XlOp op);
void emit_pull(const XlEmit& e, XlOp op);

void emit_branch(const XlEmit& e, XlOp op);
void emit_jmp(const XlEmit& e);
void emit_jmp_indirect(const XlEmit& e);
void emit_jsr(const XlEmit& e);
void emit_rts(const XlEmit& e);
void emit_rti(const XlEmit& e);
void emit_brk(const XlEmit& e);
void emit_jam(const XlEmit& e);
