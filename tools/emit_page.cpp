// The frame of a page function: the entry switch over the page's
// instruction starts, the prologue in front of every instruction (stop test,
// the idle-loop wait of a JMP to itself, the PC histogram, the opcode fetch
// with its interrupt exit), and the form of each instruction in address
// order, so that one instruction falls into the next.
#include <set>

#include "tools/emit.h"

namespace {

// Compares each page of the bank with the window remembered from the previous match, where -1
// means no match yet. The first differing window settles it. A bank with no pages, or with pages
// in just one window, gives false.
bool in_several_windows(const XlProgram& program, unsigned bank)
{
    int window = -1;
    for (const XlPage& p : program.pages) {
        if (p.bank != bank)
            continue;
        if (window >= 0 && unsigned(window) != p.window)
            return true;
        window = int(p.window);
    }
    return false;
}

// Bank 3 in window 1 becomes "03" when that is its sole window and "03_w1" when it also has pages
// elsewhere. The answer depends on the whole page list, so adding a page in a second window
// renames everything generated for that bank.
std::string bank_part(const XlProgram& program, unsigned bank, unsigned window)
{
    return in_several_windows(program, bank) ? xl_format("%02u_w%u", bank, window) : xl_format("%02u", bank);
}

// The comparisons rely on the order of the XlOp values: reads end at XL_SBX, stores at XL_TAS,
// read-modify-writes at XL_ISC, register and flag operations at XL_TXS, branches at XL_BEQ. A new
// operation must sit inside its group or it reaches the wrong forms. A pair of operation and mode
// without a case writes nothing after the prologue.
void emit_form(const XlEmit& e)
{
    const XlOpcode oc = xl_opcode(e.insn->bytes[0]);
    const XlOp op = oc.op;
    if (op <= XL_SBX) {
        switch (oc.mode) {
        case XL_IMP: emit_implied(e, op); break; // the one-byte NOPs
        case XL_IMM: emit_read_imm(e, op); break;
        case XL_ZP: emit_read_zp(e, op); break;
        case XL_ZPX: emit_read_zp_index(e, op, 'x'); break;
        case XL_ZPY: emit_read_zp_index(e, op, 'y'); break;
        case XL_ABS: emit_read_abs(e, op); break;
        case XL_ABX: emit_read_abs_index(e, op, 'x'); break;
        case XL_ABY: emit_read_abs_index(e, op, 'y'); break;
        case XL_IZX: emit_read_ind_x(e, op); break;
        case XL_IZY: emit_read_ind_y(e, op); break;
        default: break;
        }
    } else if (op <= XL_TAS) {
        // These four have forms of their own in the absolute indexed and indirect Y modes; the
        // other modes ignore the flag.
        const bool high = op == XL_SHA || op == XL_SHX || op == XL_SHY || op == XL_TAS;
        switch (oc.mode) {
        case XL_ZP: emit_store_zp(e, op); break;
        case XL_ZPX: emit_store_zp_index(e, op, 'x'); break;
        case XL_ZPY: emit_store_zp_index(e, op, 'y'); break;
        case XL_ABS: emit_store_abs(e, op); break;
        case XL_ABX:
            high ? emit_store_high_abs_index(e, op, 'x') : emit_store_abs_index(e, op, 'x');
            break;
        case XL_ABY:
            high ? emit_store_high_abs_index(e, op, 'y') : emit_store_abs_index(e, op, 'y');
            break;
        case XL_IZX: emit_store_ind_x(e, op); break;
        case XL_IZY: high ? emit_store_high_ind_y(e, op) : emit_store_ind_y(e, op); break;
        default: break;
        }
    } else if (op <= XL_ISC) {
        switch (oc.mode) {
        // Here the implied mode means the accumulator: the old value comes from cpu.a and no data
        // cycle is made.
        case XL_IMP: emit_rmw_acc(e, op); break;
        case XL_ZP: emit_rmw_zp(e, op); break;
        case XL_ZPX: emit_rmw_zp_x(e, op); break;
        case XL_ABS: emit_rmw_abs(e, op); break;
        case XL_ABX: emit_rmw_abs_index(e, op, 'x'); break;
        case XL_ABY: emit_rmw_abs_index(e, op, 'y'); break;
        case XL_IZX: emit_rmw_ind_x(e, op); break;
        case XL_IZY: emit_rmw_ind_y(e, op); break;
        default: break;
        }
    } else if (op <= XL_TXS) {
        emit_implied(e, op);
    } else if (op <= XL_BEQ) {
        emit_branch(e, op);
    } else {
        switch (op) {
        case XL_BRK: emit_brk(e); break;
        case XL_JAM: emit_jam(e); break;
        case XL_PHA:
        case XL_PHP: emit_push(e, op); break;
        case XL_PLA:
        case XL_PLP: emit_pull(e, op); break;
        case XL_JSR: emit_jsr(e); break;
        case XL_RTS: emit_rts(e); break;
        case XL_RTI: emit_rti(e); break;
        case XL_JMP: emit_jmp(e); break;
        case XL_JMI: emit_jmp_indirect(e); break;
        default: break;
        }
    }
}

// Code that falls from one instruction into the next does not update cpu.pc, so it is stored
// before returning. None of this instruction's cycles has run yet, and the page can be entered
// again at the same start.
void emit_stop_test(const XlEmit& e)
{
    xl_line(e, "if (cyc_run.stop) { cpu.pc = 0x%04X; return; }", e.pc());
}

// The stop test precedes the fetch, so a stopped run spends no cycle here. The histogram comes
// before the fetch too, so an instruction displaced by an interrupt is still counted. On that exit
// cpu.pc is set first, because the interrupt sequence pushes it as the return address.
void emit_prologue(const XlEmit& e)
{
    const uint8_t* b = e.insn->bytes;
    emit_stop_test(e);
    // At $C123 the bytes 4C 23 C1 match: the operand word equals the instruction's own address.
    if (b[0] == 0x4C && e.word() == e.pc()) {
        // An idle loop: the passes that fit before the next device event are
        // paid in bulk; the pass that follows runs on the clock.
        xl_line(e, "cyc_native_wait(0x%04X, 0x%02X);", e.pc(), b[2]);
        // The stop flag may have changed during the wait, so it is tested again before another
        // opcode is fetched.
        emit_stop_test(e);
    }
    if (e.variant & XL_PC_HIST)
        xl_line(e, "cyc_hr_pc_hist(0x%04X);", e.pc());
    // A pending interrupt takes the place of this instruction after its fetch.
    xl_line(e, "if (cyc_cpu_fetch_opcode(0x%04X, 0x%02X)) { cpu.pc = 0x%04X; cyc_cpu_interrupt(false); return; }",
            e.pc(), b[0], e.pc());
}

// The table order relies on XL_LIVE_READS being bit 0 and XL_PC_HIST bit 1.
const char* variant_name(unsigned variant)
{
    static const char* const names[4] = {"stock", "overlay: live dummy reads", "PC histogram",
                                         "overlay and PC histogram"};
    return names[variant & 3];
}

} // namespace

// A name given in the program's tables wins. Otherwise bank 3, quarter 2, variant 0 gives
// "cyc_page_03_2_v0", with "_w1" after the bank if it needs its window.
std::string xl_page_name(const XlProgram& program, const XlPage& page, unsigned variant)
{
    const auto named = program.names.pages.find({page.bank, page.window, page.quarter});
    if (named != program.names.pages.end())
        return named->second[variant & 3];
    return "cyc_page_" + bank_part(program, page.bank, page.window) + xl_format("_%u_v%u", page.quarter, variant);
}

// The name carries no variant, so all variants of a bank in a window share it.
std::string xl_entries_name(const XlProgram& program, unsigned bank, unsigned window)
{
    const auto named = program.names.entries.find({bank, window});
    if (named != program.names.entries.end())
        return named->second;
    return "cyc_entries_" + bank_part(program, bank, window);
}

std::string xl_pages_name(const XlProgram& program, unsigned bank, unsigned window, unsigned variant)
{
    const auto named = program.names.arrays.find({bank, window});
    if (named != program.names.arrays.end())
        return named->second[variant & 3];
    return "cyc_pages_" + bank_part(program, bank, window) + xl_format("_v%u", variant);
}

// The page's instructions must be in address order without duplicates, since each address becomes
// a case and a label. A page with none still yields a valid function that just returns.
std::string xl_emit_page(const XlProgram& program, const XlPage& page, unsigned variant)
{
    std::string out;
    // Window 1, quarter 2 starts at $8000 + $1000 + $800 = $9800 and ends at $9BFF.
    const unsigned first = 0x8000 + page.window * 0x1000 + page.quarter * 0x400;
    out += xl_format("// $%04X-$%04X of bank %02u in window $%04X, variant %u (%s).\n", first, first + 0x3FF,
                     page.bank, 0x8000 + page.window * 0x1000, variant, variant_name(variant));
    out += "void " + xl_page_name(program, page, variant) + "()\n{\n";
    out += "    CycCpuState& cpu = cyc_cpu;\n";
    // Declared ahead of the switch because a C++ goto may not jump forward past an initialization.
    out += "    [[maybe_unused]] uint8_t v = 0, t = 0, lo = 0, hi = 0;\n";
    out += "    [[maybe_unused]] uint16_t ea = 0;\n";
    out += "    switch (cpu.pc) {\n";
    for (const XlInsn& insn : page.insns)
        out += xl_format("    case 0x%04X: goto I_%04X;\n", insn.addr, insn.addr);
    // cpu.pc is left as it was and no cycle has been spent.
    out += "    default: return; // not an instruction start of this page\n";
    out += "    }\n";

    // An instruction whose bytes run into the next window is entered only
    // through the dispatcher, which checks that window's bank first.
    std::set<uint16_t> resume;
    // Filled before any instruction is written: a forward branch must already find its target
    // here, or xl_emit_continue would turn it into an exit.
    for (const XlInsn& insn : page.insns)
        if (!insn.boundary)
            resume.insert(insn.addr);

    for (size_t i = 0; i < page.insns.size(); i++) {
        const XlInsn& insn = page.insns[i];
        XlEmit e{};
        e.out = &out;
        e.program = &program;
        e.page = &page;
        e.insn = &insn;
        e.variant = variant;
        e.resume = &resume;
        // This is the neighbour in the text, not necessarily the next instruction executed. With
        // overlapping starts at $9800 (three bytes) and $9801, it is $9801 while next() is $9803,
        // so a goto or an exit is written. After the last instruction, -1 matches no address.
        e.laid_next = i + 1 < page.insns.size() ? int(page.insns[i + 1].addr) : -1;
        e.indent = 1;
        char bytes[16];
        const unsigned n = xl_step_length(insn.bytes[0]) > 2 ? 3 : xl_step_length(insn.bytes[0]);
        if (n == 1)
            std::snprintf(bytes, sizeof bytes, "%02X", insn.bytes[0]);
        else if (n == 2)
            std::snprintf(bytes, sizeof bytes, "%02X %02X", insn.bytes[0], insn.bytes[1]);
        else
            std::snprintf(bytes, sizeof bytes, "%02X %02X %02X", insn.bytes[0], insn.bytes[1], insn.bytes[2]);
        // The label stands before the prologue, so a goto inside the page also passes the stop
        // test and the interrupt check; a loop that stays in the page can still be left.
        out += xl_format("\nI_%04X: // %-9s %s\n", insn.addr, bytes, xl_disassemble(insn.addr, insn.bytes).c_str());
        emit_prologue(e);
        emit_form(e);
    }
    out += "}\n";
    return out;
}
