// A stand-in for translated code that works for any cartridge: a page
// function that "translates" each ROM instruction when it reaches it, by
// reading its bytes from the ROM, and then runs it exactly as the translated
// template does (opcode fetch and program bytes as folded reads, data and
// stack cycles as real cycles, a store at $8000 or above ending the page).
// Installed in every record of test-only dispatch tables, it lets whole test
// ROMs run through the dispatcher with native spans.
#pragma once

#include <cstdint>

#include "machine/machine.h"
#include "machine/native_internal.h"

namespace native_test {

// The page functions return before an instruction that would start at or
// after this CPU cycle (the tests' checkpoints); all ones for none.
extern uint64_t page_stop_at;
// The idle self-jump (JMP to its own address) calls the native wait.
extern bool page_uses_wait;
// Page calls made, and instructions run by page functions.
extern uint64_t page_calls;
extern uint64_t page_instructions;

// Installs tables whose every record of bank 0..31 points at the generic
// page (all four variants), and restores the previous tables on destruction.
class GenericTables
{
public:
    GenericTables();
    ~GenericTables();
    GenericTables(const GenericTables&) = delete;
    GenericTables& operator=(const GenericTables&) = delete;

private:
    CycNativeTables saved_;
};

// Installs the given tables (any of them may alias the built ones) for the
// scope.
class TablesScope
{
public:
    explicit TablesScope(const CycNativeTables& tables) : saved_(cyc_native_data) { cyc_native_data = tables; }
    ~TablesScope() { cyc_native_data = saved_; }
    TablesScope(const TablesScope&) = delete;
    TablesScope& operator=(const TablesScope&) = delete;

private:
    CycNativeTables saved_;
};

// Runs the machine as the frame runner would (reset kick, stop flags
// cleared at frame ends) until the first instruction boundary at or after
// `cycle`.
void run_until(uint64_t cycle);

} // namespace native_test
