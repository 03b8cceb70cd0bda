// The fixture's generated pages against the interpreter, cycle for cycle.
// From the same machine state both make the same bus cycles (address, read
// or write, value, cycle flags, DMA, the data bus after the cycle), show the
// same registers at every opcode fetch, and every page function returns with
// the PC of the instruction that runs next. An IRQ, an NMI and the stop flag
// injected at every cycle of the NMI handler's battery change nothing of
// that, and all four variants agree.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fixture/fixture_tables.h"
#include "machine/cart.h"
#include "machine/machine.h"
#include "machine/native_internal.h"
#include "runtime/states.h"
#include "tools/translator.h"
#include "tools_test_support.h"

namespace {

// The histogram variants count into arrays that exist only while the PC
// histogram is on; it is switched on at the first power-on of the process.
const bool histogram_on = [] {
    setenv("HR_PCHIST", tools_test::scratch("pc_hist.txt").c_str(), 1);
    return true;
}();

struct Cycle
{
    uint16_t addr;
    uint8_t value, write, flags, dma, bus;
    unsigned call; // the page function call it ran in, 0 outside one (not compared)
    bool operator==(const Cycle& o) const
    {
        return addr == o.addr && value == o.value && write == o.write && flags == o.flags && dma == o.dma &&
               bus == o.bus;
    }
};

struct Fetch
{
    size_t index;
    uint16_t pc;
    uint8_t regs[10]; // A X Y S C Z I D V N
    bool operator==(const Fetch& o) const
    {
        return index == o.index && pc == o.pc && std::memcmp(regs, o.regs, sizeof regs) == 0;
    }
};

struct Trace
{
    std::vector<Cycle> cycles;
    std::vector<Fetch> fetches;
    std::vector<std::pair<size_t, uint16_t>> returns; // page function returns: next cycle index, PC
    CycCpuState end;
};

enum Inject
{
    INJECT_NONE,
    INJECT_IRQ,
    INJECT_NMI,
    INJECT_STOP,
};

struct Probe
{
    Trace* trace;
    Inject kind;
    size_t at;
    size_t limit;
} probe_now;
unsigned page_call; // the page function running now, 0 for none

void probe(const CycBusCycle* b)
{
    Trace& t = *probe_now.trace;
    const size_t i = t.cycles.size();
    t.cycles.push_back(Cycle{b->addr, b->value, b->write, b->flags, b->dma, cyc_hw.data_bus, page_call});
    if ((b->code & 3) == 3 && !b->dma) {
        const CycCpuState& c = cyc_cpu;
        t.fetches.push_back(Fetch{i, b->addr, {c.a, c.x, c.y, c.s, c.c, c.z, c.i, c.d, c.v, c.n}});
    }
    if (i == probe_now.at) {
        if (probe_now.kind == INJECT_IRQ)
            cyc_cart.board.irq_out = 1;
        else if (probe_now.kind == INJECT_NMI)
            cyc_cpu.nmi_edge = 1;
        else if (probe_now.kind == INJECT_STOP)
            cyc_run.stop = 1;
    }
    // The handler's vector read acknowledges the board's IRQ.
    if (!b->write && b->addr == 0xFFFE)
        cyc_cart.board.irq_out = 0;
    if (i + 1 >= probe_now.limit)
        cyc_run.stop = 1;
}

// Installs dispatch tables for the scope.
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

std::vector<uint8_t> save_state()
{
    uint8_t* data = nullptr;
    size_t size = 0;
    char err[256];
    EXPECT_TRUE(cyc_state_save_buffer(&data, &size, err, sizeof err)) << err;
    std::vector<uint8_t> out(data, data + size);
    std::free(data);
    return out;
}

void load_state(const std::vector<uint8_t>& state)
{
    char err[256];
    ASSERT_TRUE(cyc_state_load_buffer(state.data(), state.size(), err, sizeof err)) << err;
    cyc_span_stop();
    cyc_span.fast_on = 0; // every cycle on the clock, where the probe sees it
}

// Runs from `state` until the first instruction boundary at or after `limit`
// cycles: on the interpreter alone (variant < 0) or with the fixture's pages
// of `variant`, the way the slice runner calls them.
Trace run(const std::vector<uint8_t>& state, int variant, Inject kind = INJECT_NONE, size_t at = SIZE_MAX,
          size_t limit = 100000)
{
    Trace t;
    load_state(state);
    probe_now = Probe{&t, kind, at, limit};
    TablesScope scope(fixture::tables(variant < 0 ? 0 : variant));
    cyc_bus_probe = probe;
    while (t.cycles.size() < limit) {
        cyc_run.stop = 0; // as the frame runner does at a frame's end
        if (cyc_cpu.jammed) {
            cyc_cpu_dummy_read();
            continue;
        }
        unsigned off = 0;
        const CycDispatchRecord* rec = nullptr;
        if (variant >= 0 && cyc_native_entry(cyc_cpu.pc))
            rec = cyc_native_lookup(cyc_cpu.pc, &off);
        if (rec && rec->pages && rec->pages[off >> 10]) {
            cyc_span.fast_on = 0;
            page_call = unsigned(t.returns.size() + 1);
            rec->pages[off >> 10]();
            page_call = 0;
            t.returns.emplace_back(t.cycles.size(), cyc_cpu.pc);
        } else {
            cyc_cpu_interpret();
        }
    }
    cyc_bus_probe = nullptr;
    t.end = cyc_cpu;
    return t;
}

std::string describe(const Cycle& c)
{
    char buf[96];
    std::snprintf(buf, sizeof buf, "%s $%04X value $%02X flags %u dma %u bus $%02X", c.write ? "write" : "read",
                  c.addr, c.value, c.flags, c.dma, c.bus);
    return buf;
}

// A page function returns at the boundary after a stop request and after
// an interrupt sequence (or BRK): the next opcode fetch belongs to another call.
void expect_returned_after(const Trace& native, size_t from, const std::string& what)
{
    const unsigned call = native.cycles[from].call;
    if (!call)
        return;
    for (size_t i = from + 1; i < native.cycles.size(); i++)
        if (std::any_of(native.fetches.begin(), native.fetches.end(), [&](const Fetch& f) { return f.index == i; })) {
            EXPECT_NE(native.cycles[i].call, call) << what << ": the page ran on past cycle " << from;
            return;
        }
}

// The native trace against the interpreter's; `what` names the case.
void expect_same(const Trace& native, const Trace& interp, const std::string& what)
{
    const size_t n = std::min(native.cycles.size(), interp.cycles.size());
    for (size_t i = 0; i < n; i++)
        if (!(native.cycles[i] == interp.cycles[i])) {
            ADD_FAILURE() << what << ": cycle " << i << ": page " << describe(native.cycles[i]) << ", interpreter "
                          << describe(interp.cycles[i]);
            return;
        }
    ASSERT_EQ(native.cycles.size(), interp.cycles.size()) << what;
    ASSERT_EQ(native.fetches.size(), interp.fetches.size()) << what;
    for (size_t i = 0; i < native.fetches.size(); i++)
        ASSERT_TRUE(native.fetches[i] == interp.fetches[i])
            << what << ": registers at the fetch of $" << std::hex << native.fetches[i].pc << " (cycle " << std::dec
            << native.fetches[i].index << ")";
    EXPECT_EQ(std::memcmp(&native.end, &interp.end, sizeof native.end), 0) << what << ": CPU state at the end";
    // Every page function left the PC at the instruction fetched next.
    for (const auto& [index, pc] : native.returns) {
        if (index >= native.cycles.size() || native.cycles[index].dma)
            continue;
        const auto at = index; // clang 14 cannot capture a structured binding in a lambda
        const bool fetch = std::any_of(native.fetches.begin(), native.fetches.end(),
                                       [&](const Fetch& f) { return f.index == at; });
        if (fetch) {
            EXPECT_EQ(native.cycles[index].addr, pc) << what << ": page returned at cycle " << index;
        }
    }
    for (size_t i = 0; i < native.cycles.size(); i++)
        if (!native.cycles[i].write && (native.cycles[i].addr == 0xFFFB || native.cycles[i].addr == 0xFFFF))
            expect_returned_after(native, i, what + ", interrupt sequence");
}

uint8_t peek(uint16_t addr)
{
    uint8_t v = 0;
    cyc_machine_peek(addr, &v);
    return v;
}

class FixtureCycles : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(histogram_on);
        image_ = tools_test::read_text(VORTHUNE_FIXTURE_ROM);
        ASSERT_FALSE(image_.empty()) << VORTHUNE_FIXTURE_ROM;
    }

    // Powers the fixture on and runs it on the interpreter to the first
    // instruction of its NMI handler after a few frames.
    void SetUp() override
    {
        cyc_native_enabled = false;
        ASSERT_TRUE(cyc_machine_load_rom(reinterpret_cast<const uint8_t*>(image_.data()), image_.size()));
        cyc_machine_power_on(0);
        cyc_exec_power_on();
        for (int f = 0; f < 3; f++)
            cyc_run_frame();
        cyc_native_enabled = true;
        nmi_ = uint16_t(peek(0xFFFA) | peek(0xFFFB) << 8);
        for (int guard = 0; cyc_cpu.pc != nmi_ && guard < 100000; guard++)
            cyc_cpu_interpret();
        ASSERT_EQ(cyc_cpu.pc, nmi_);
        at_nmi_ = save_state();
        for (uint16_t a = 0xC000; a < 0xFFF0; a++)
            if (peek(a) == 0x4C && peek(a + 1) == (a & 0xFF) && peek(a + 2) == a >> 8)
                idle_ = a;
        ASSERT_NE(idle_, 0);
    }

    void TearDown() override { cyc_native_enabled = true; }

    static std::string image_;
    uint16_t nmi_ = 0, idle_ = 0;
    std::vector<uint8_t> at_nmi_;
};

std::string FixtureCycles::image_;

} // namespace

TEST_F(FixtureCycles, EveryVariantMakesTheInterpretersCyclesOverFrames)
{
    const size_t cycles = 3 * 29781;
    const Trace interp = run(at_nmi_, -1, INJECT_NONE, SIZE_MAX, cycles);
    ASSERT_GT(interp.fetches.size(), 1000u);
    for (int v = 0; v < 4; v++) {
        const Trace native = run(at_nmi_, v, INJECT_NONE, SIZE_MAX, cycles);
        expect_same(native, interp, "variant " + std::to_string(v));
        // Nearly all of it ran in page functions: the code map covers the fixture.
        EXPECT_GT(native.returns.size(), 50u) << "variant " << v;
    }
}

TEST_F(FixtureCycles, InterruptsAndStopAtEveryCycleOfTheBattery)
{
    // The battery: from the NMI handler's first instruction back to the idle loop.
    const Trace whole = run(at_nmi_, -1, INJECT_NONE, SIZE_MAX, 29781);
    size_t window = 0;
    for (const Fetch& f : whole.fetches)
        if (f.pc == idle_) {
            window = f.index;
            break;
        }
    ASSERT_GT(window, 1000u);

    // Checkpoints at instruction boundaries every 32 cycles or so, so that a
    // case runs a short stretch and not the whole battery.
    struct Checkpoint
    {
        size_t index;
        std::vector<uint8_t> state;
    };
    std::vector<Checkpoint> marks;
    {
        load_state(at_nmi_);
        Trace t;
        probe_now = Probe{&t, INJECT_NONE, SIZE_MAX, SIZE_MAX};
        cyc_bus_probe = probe;
        while (t.cycles.size() < window) {
            if (marks.empty() || t.cycles.size() >= marks.back().index + 32) {
                cyc_bus_probe = nullptr;
                marks.push_back(Checkpoint{t.cycles.size(), save_state()});
                cyc_bus_probe = probe;
            }
            cyc_cpu_interpret();
        }
        cyc_bus_probe = nullptr;
    }

    static const char* const NAMES[] = {"", "IRQ", "NMI", "stop"};
    const size_t tail = 48; // long enough for the interrupt sequence and the handler's start
    unsigned failures = 0;
    for (size_t j = 0; j < window && failures < 3; j++) {
        size_t m = 0;
        while (m + 1 < marks.size() && marks[m + 1].index <= j)
            m++;
        const size_t at = j - marks[m].index;
        for (Inject kind : {INJECT_IRQ, INJECT_NMI, INJECT_STOP}) {
            const Trace interp = run(marks[m].state, -1, kind, at, at + tail);
            const Trace native = run(marks[m].state, 0, kind, at, at + tail);
            const int before = ::testing::Test::HasFailure() ? 1 : 0;
            const std::string what = std::string(NAMES[kind]) + " at battery cycle " + std::to_string(j);
            expect_same(native, interp, what);
            if (kind == INJECT_STOP && at < native.cycles.size())
                expect_returned_after(native, at, what);
            if (!before && ::testing::Test::HasFailure())
                failures++;
        }
    }
}

TEST_F(FixtureCycles, JamLocksThePageAsTheInterpreter)
{
    load_state(at_nmi_);
    cyc_cpu.pc = 0xF810; // LDA #$01, then JAM: the code map's entry
    const std::vector<uint8_t> state = save_state();
    const Trace interp = run(state, -1, INJECT_NONE, SIZE_MAX, 300);
    for (int v = 0; v < 4; v++) {
        const Trace native = run(state, v, INJECT_NONE, SIZE_MAX, 300);
        expect_same(native, interp, "JAM, variant " + std::to_string(v));
        EXPECT_EQ(native.end.jammed, 1);
        EXPECT_EQ(native.end.pc, 0xF812);
        ASSERT_FALSE(native.returns.empty());
        EXPECT_EQ(native.returns.front().second, 0xF812);
    }
}

TEST_F(FixtureCycles, OverlayVariantsReadDummyBytesFromTheLiveImage)
{
    // The byte after far_code's RTS ($F803) is not code: a live image may
    // hold anything there. The RTS's dummy read shows it on the bus.
    CycCartState& cart = cyc_cart;
    const size_t offset = 0xF803; // fixed 16 KB bank 3 at $C000
    ASSERT_EQ(cart.prg[offset], 0xEA);
    ASSERT_EQ(peek(0xF802), 0x60);
    cart.prg[offset] = 0x5D;
    const Trace interp = run(at_nmi_, -1, INJECT_NONE, SIZE_MAX, 29781);
    const Trace stock = run(at_nmi_, 0, INJECT_NONE, SIZE_MAX, 29781);
    const Trace live = run(at_nmi_, 1, INJECT_NONE, SIZE_MAX, 29781);
    const Trace live_hist = run(at_nmi_, 3, INJECT_NONE, SIZE_MAX, 29781);
    cart.prg[offset] = 0xEA;
    expect_same(live, interp, "variant 1 with a changed live byte");
    expect_same(live_hist, interp, "variant 3 with a changed live byte");
    size_t i = 0;
    while (i < interp.cycles.size() && interp.cycles[i].addr != 0xF803)
        i++;
    ASSERT_LT(i, interp.cycles.size());
    EXPECT_EQ(interp.cycles[i].value, 0x5D);
    ASSERT_LT(i, stock.cycles.size());
    EXPECT_EQ(stock.cycles[i].addr, 0xF803);
    EXPECT_EQ(stock.cycles[i].value, 0xEA) << "the stock variant reads the byte it was translated from";
}

TEST_F(FixtureCycles, EntryBitsAreExactlyThePagesStarts)
{
    unsigned starts = 0;
    load_state(at_nmi_);
    const CycCpuState cpu = cyc_cpu;
    for (int v = 0; v < 4; v++) {
        const CycNativeTables t = fixture::tables(v);
        for (unsigned bank = 0; bank < CYC_NATIVE_BANKS; bank++)
            for (unsigned w = 0; w < CYC_NATIVE_WINDOWS; w++) {
                const CycDispatchRecord& rec = t.variant[0][bank][w];
                if (!rec.entry_bitmap)
                    continue;
                for (unsigned off = 0; off < 0x1000; off++) {
                    const bool bit = (rec.entry_bitmap[off >> 3] >> (off & 7)) & 1;
                    const CycPageFn fn = rec.pages[off >> 10];
                    if (!fn) {
                        EXPECT_FALSE(bit) << "a start in a quarter without a page function";
                        continue;
                    }
                    // With an NMI pending, a start makes its fetch and the
                    // interrupt sequence; any other PC returns untouched.
                    cyc_cpu = cpu;
                    const uint16_t pc = uint16_t(0x8000 + w * 0x1000 + off);
                    cyc_cpu.pc = pc;
                    cyc_cpu.nmi_pending = 1;
                    const uint64_t before = cyc_cpu_cycles();
                    fn();
                    const bool ran = cyc_cpu_cycles() != before;
                    EXPECT_EQ(ran, bit) << "variant " << v << " bank " << bank << " $" << std::hex << pc;
                    EXPECT_EQ(cyc_cpu.pc, ran ? nmi_ : pc);
                    starts += bit;
                }
            }
    }
    EXPECT_GT(starts, 4 * 300u);
}

TEST_F(FixtureCycles, WholeFramesWithSpansAndTheWaitLeaveTheInterpretersMachine)
{
    const int frames = 12;
    load_state(at_nmi_);
    cyc_native_enabled = false;
    for (int f = 0; f < frames; f++)
        cyc_run_frame();
    const std::string cpu(reinterpret_cast<const char*>(&cyc_cpu), sizeof cyc_cpu);
    const std::string hw(reinterpret_cast<const char*>(&cyc_hw), sizeof cyc_hw);
    const uint64_t state_hash = cyc_machine_hash_state();
    const uint64_t memory_hash = cyc_machine_hash_memory();

    CycWaitStats w0, w1;
    cyc_wait_stats_snapshot(&w0);
    CycExecCounters c0, c1;
    load_state(at_nmi_);
    cyc_native_enabled = true;
    cyc_exec_counters(&c0);
    const uint64_t start = cyc_cpu_cycles();
    {
        TablesScope scope(fixture::tables(0));
        for (int f = 0; f < frames; f++)
            cyc_run_frame();
    }
    cyc_exec_counters(&c1);
    cyc_wait_stats_snapshot(&w1);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&cyc_cpu), sizeof cyc_cpu), cpu);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&cyc_hw), sizeof cyc_hw), hw);
    EXPECT_EQ(cyc_machine_hash_state(), state_hash);
    EXPECT_EQ(cyc_machine_hash_memory(), memory_hash);
    const uint64_t ran = cyc_cpu_cycles() - start;
    EXPECT_GT(c1.native_cycles - c0.native_cycles, ran * 99 / 100) << "the idle loop and the battery ran natively";
    EXPECT_GT(w1.entries, w0.entries) << "the idle loop waited in bulk";
    EXPECT_GT(w1.cycles, w0.cycles);
}

TEST(FixtureTranslation, DataAgreesWithTheImage)
{
    const std::string image = tools_test::read_text(VORTHUNE_FIXTURE_ROM);
    ASSERT_TRUE(cyc_machine_load_rom(reinterpret_cast<const uint8_t*>(image.data()), image.size()));
    // The constants the runtime checks come from the machine's own hashes.
    EXPECT_STREQ(fixture::target.program_name, "fixture");
    EXPECT_STREQ(fixture::target.title, "Translator fixture");
    EXPECT_EQ(fixture::target.prg_hash, cyc_prg_hash());
    CycRomHeader h;
    ASSERT_TRUE(cyc_rom_parse(reinterpret_cast<const uint8_t*>(image.data()), image.size(), &h));
    EXPECT_TRUE(cyc_cart_meta_matches(&h, fixture::target.meta_hash, false));

    // The three instructions that run into the next window, and nothing else.
    unsigned records = 0;
    for (unsigned b = 0; b < CYC_NATIVE_BANKS; b++)
        for (unsigned w = 0; w < CYC_NATIVE_WINDOWS; w++)
            for (unsigned k = 0; k < 2; k++)
                records += fixture::boundary[b][w][k].count != 0;
    EXPECT_EQ(records, 3u);
    const CycBoundaryRecord& w1 = fixture::boundary[0][0][1]; // LDA #$5A at $8FFF, bank 0
    EXPECT_EQ(w1.prg_offset, 0x1000u);
    EXPECT_EQ(w1.count, 1);
    EXPECT_EQ(w1.needs_next_bank, 1) << "UxROM switches $8000-$BFFF: window 1 must hold bank 1";
    EXPECT_EQ(w1.expected[0], 0x5A);
    const CycBoundaryRecord& w4 = fixture::boundary[3][3][0]; // LDA $C055 at $BFFE, bank 3
    EXPECT_EQ(w4.prg_offset, 0xC000u);
    EXPECT_EQ(w4.count, 1);
    EXPECT_EQ(w4.needs_next_bank, 0) << "$C000 is the fixed bank";
    EXPECT_EQ(w4.expected[0], 0xC0);
    const CycBoundaryRecord& w6 = fixture::boundary[13][5][1]; // LDA #$77 at $DFFF
    EXPECT_EQ(w6.prg_offset, 0xE000u);
    EXPECT_EQ(w6.needs_next_bank, 0);
    EXPECT_EQ(w6.expected[0], 0x77);

    // Every chunk hash is the FNV-1a 64 of the masked bytes in the guard's range.
    size_t size = 0;
    const uint8_t* prg = cyc_prg_pristine_image(&size);
    ASSERT_EQ(size, 0x10000u);
    for (unsigned c = 0; c < CYC_NATIVE_CHUNKS; c++) {
        const uint32_t start = c * 1024, end = std::min(start + 1026, (start & ~0xFFFu) + 4096);
        uint64_t h64 = CYC_FNV64_BASIS;
        for (uint32_t i = start; i < end && i < size; i++)
            if ((fixture::code_mask[i >> 3] >> (i & 7)) & 1)
                h64 = (h64 ^ prg[i]) * CYC_FNV64_PRIME;
        EXPECT_EQ(fixture::chunk_hash[c], h64) << "chunk " << c;
    }
    // The operand at $E000 is masked with its instruction.
    EXPECT_TRUE((fixture::code_mask[0xE000 >> 3] >> (0xE000 & 7)) & 1);
}

namespace {

// RAM observers: every call with the registers at that moment.
struct ObserverCall
{
    char kind; // 'r' read, 'w' write, 't' RTS
    uint16_t pc, offset;
    uint8_t value;
    uint8_t regs[10]; // A X Y S C Z I D V N
    size_t cycle;     // the bus cycles seen before the call (not compared)
    bool operator==(const ObserverCall& o) const
    {
        return kind == o.kind && pc == o.pc && offset == o.offset && value == o.value &&
               std::memcmp(regs, o.regs, sizeof regs) == 0;
    }
};

std::vector<ObserverCall>* observer_calls;

ObserverCall observed(char kind, uint16_t pc, uint16_t offset, uint8_t value)
{
    const CycCpuState& c = cyc_cpu;
    return ObserverCall{kind, pc, offset, value, {c.a, c.x, c.y, c.s, c.c, c.z, c.i, c.d, c.v, c.n},
                        probe_now.trace ? probe_now.trace->cycles.size() : 0};
}

uint8_t observe_read(uint16_t pc, uint16_t offset, uint8_t value)
{
    observer_calls->push_back(observed('r', pc, offset, value));
    // A changed byte shows which byte the instruction goes on with.
    return offset == 0x0310 ? uint8_t(value ^ 0x41) : value;
}

bool observe_write(uint16_t pc, uint16_t offset, uint8_t value)
{
    observer_calls->push_back(observed('w', pc, offset, value));
    return offset == 0x0330; // consumed: RAM keeps its byte
}

void observe_rts()
{
    observer_calls->push_back(observed('t', cyc_cpu.pc, 0, 0));
}

class ObserversScope
{
public:
    ObserversScope(std::vector<ObserverCall>* calls, bool read, bool write) : saved_(cyc_observers)
    {
        observer_calls = calls;
        cyc_observers.ram_read_observer = read ? observe_read : nullptr;
        cyc_observers.ram_write_observer = write ? observe_write : nullptr;
        cyc_observers.rts_observer = observe_rts;
    }
    ~ObserversScope() { cyc_observers = saved_; }
    ObserversScope(const ObserversScope&) = delete;
    ObserversScope& operator=(const ObserversScope&) = delete;

private:
    CycObserverSlots saved_;
};

std::string describe(const ObserverCall& c)
{
    char buf[128];
    std::snprintf(buf, sizeof buf, "%c at $%04X offset $%03X value $%02X A=%02X X=%02X Y=%02X C%u Z%u V%u N%u",
                  c.kind, c.pc, c.offset, c.value, c.regs[0], c.regs[1], c.regs[2], c.regs[4], c.regs[5], c.regs[8],
                  c.regs[9]);
    return buf;
}

// The registers a read-modify-write instruction shows at its final write and
// once it is done, from those at its fetch and the byte it wrote back
// unchanged: the shift, rotate or step with its flags comes before the final
// write, the second half of a combined opcode after it, and DCP sets no flag
// before its compare.
struct ModifyView
{
    uint8_t at_final[10];
    uint8_t after[10];
};

ModifyView modify_view(XlOp op, const uint8_t before[10], uint8_t v)
{
    enum { A, X, Y, S, C, Z, I, D, V, N };
    ModifyView m;
    std::memcpy(m.at_final, before, 10);
    uint8_t* f = m.at_final;
    uint8_t r = v;
    auto zn = [](uint8_t* regs, uint8_t x) {
        regs[Z] = x == 0;
        regs[N] = x >> 7;
    };
    switch (op) {
    case XL_ASL: case XL_SLO: f[C] = v >> 7; r = uint8_t(v << 1); zn(f, r); break;
    case XL_LSR: case XL_SRE: f[C] = v & 1; r = uint8_t(v >> 1); zn(f, r); break;
    case XL_ROL: case XL_RLA: r = uint8_t(v << 1 | before[C]); f[C] = v >> 7; zn(f, r); break;
    case XL_ROR: case XL_RRA: r = uint8_t(v >> 1 | before[C] << 7); f[C] = v & 1; zn(f, r); break;
    case XL_INC: case XL_ISC: r = uint8_t(v + 1); zn(f, r); break;
    case XL_DEC: r = uint8_t(v - 1); zn(f, r); break;
    case XL_DCP: r = uint8_t(v - 1); break;
    default: break;
    }
    std::memcpy(m.after, f, 10);
    uint8_t* a = m.after;
    auto add = [&](uint8_t m8) {
        const unsigned sum = a[A] + m8 + a[C];
        a[V] = ((a[A] ^ sum) & (m8 ^ sum) & 0x80) != 0;
        a[C] = sum > 0xFF;
        a[A] = uint8_t(sum);
        zn(a, a[A]);
    };
    switch (op) {
    case XL_SLO: a[A] |= r; zn(a, a[A]); break;
    case XL_RLA: a[A] &= r; zn(a, a[A]); break;
    case XL_SRE: a[A] ^= r; zn(a, a[A]); break;
    case XL_RRA: add(r); break;
    case XL_ISC: add(uint8_t(~r)); break;
    case XL_DCP: a[C] = a[A] >= r; a[Z] = a[A] == r; a[N] = uint8_t(a[A] - r) >> 7; break;
    default: break;
    }
    return m;
}

struct ObservedRun
{
    Trace trace;
    std::vector<ObserverCall> calls;
};

ObservedRun observed_run(const std::vector<uint8_t>& state, int variant, bool read, bool write)
{
    ObservedRun r;
    ObserversScope scope(&r.calls, read, write);
    r.trace = run(state, variant, INJECT_NONE, SIZE_MAX, 29781);
    return r;
}

bool memory_modify(uint8_t opcode)
{
    const XlOpcode e = xl_opcode(opcode);
    return e.op >= XL_ASL && e.op <= XL_ISC && e.mode != XL_IMP;
}

} // namespace

TEST_F(FixtureCycles, ObserversSeeWhatTheInterpreterShowsThem)
{
    // Both observers, then the read observer alone: a read-modify-write
    // offers its read only while a write observer is installed.
    for (const bool write : {true, false}) {
        const std::string mode = write ? "read and write observers" : "read observer alone";
        const ObservedRun interp = observed_run(at_nmi_, -1, true, write);
        ASSERT_GT(interp.calls.size(), 40u) << mode;
        for (int v = 0; v < 4; v++) {
            const ObservedRun native = observed_run(at_nmi_, v, true, write);
            const std::string what = mode + ", variant " + std::to_string(v);
            expect_same(native.trace, interp.trace, what);
            const size_t n = std::min(native.calls.size(), interp.calls.size());
            for (size_t i = 0; i < n; i++)
                ASSERT_TRUE(native.calls[i] == interp.calls[i])
                    << what << ": call " << i << ": page " << describe(native.calls[i]) << ", interpreter "
                    << describe(interp.calls[i]);
            ASSERT_EQ(native.calls.size(), interp.calls.size()) << what;
        }

        if (!write) {
            for (const ObserverCall& c : interp.calls)
                EXPECT_FALSE(c.kind == 'r' && memory_modify(peek(c.pc))) << describe(c);
            continue;
        }
        // Each read-modify-write on RAM, as the interpreter offered it.
        unsigned modifies = 0, combined = 0;
        std::vector<bool> seen(256);
        for (size_t i = 0; i < interp.calls.size(); i++) {
            const ObserverCall& c = interp.calls[i];
            const uint8_t opcode = peek(c.pc);
            if (c.kind != 'w' || !memory_modify(opcode))
                continue;
            // The dummy write of the byte read, then the final write.
            ASSERT_LT(i + 1, interp.calls.size());
            const ObserverCall& last = interp.calls[i + 1];
            ASSERT_EQ(last.kind, 'w') << describe(c);
            ASSERT_EQ(last.pc, c.pc);
            ASSERT_EQ(last.offset, c.offset);
            const bool read_offered = i > 0 && interp.calls[i - 1].kind == 'r' && interp.calls[i - 1].pc == c.pc;
            EXPECT_TRUE(read_offered) << describe(c);
            auto fetch = std::find_if(interp.trace.fetches.rbegin(), interp.trace.fetches.rend(),
                                      [&](const Fetch& f) { return f.pc == c.pc && f.index < c.cycle; });
            ASSERT_NE(fetch, interp.trace.fetches.rend()) << describe(c);
            auto next = std::find_if(interp.trace.fetches.begin(), interp.trace.fetches.end(),
                                     [&](const Fetch& f) { return f.index > last.cycle; });
            ASSERT_NE(next, interp.trace.fetches.end());
            const XlOp op = xl_opcode(opcode).op;
            const ModifyView want = modify_view(op, fetch->regs, c.value);
            EXPECT_EQ(std::memcmp(last.regs, want.at_final, 10), 0) << "at the final write: " << describe(last);
            EXPECT_EQ(std::memcmp(next->regs, want.after, 10), 0) << "after " << describe(last);
            if (read_offered) {
                EXPECT_EQ(std::memcmp(interp.calls[i - 1].regs, fetch->regs, 10), 0) << "at the read of " << describe(c);
            }
            modifies++;
            combined += op >= XL_SLO;
            seen[opcode] = true;
            i++;
        }
        EXPECT_GE(modifies, 20u);
        EXPECT_GE(combined, 10u);
        // Every addressing mode of the combined opcodes, and the official ones.
        for (uint8_t opcode : {0x07, 0x37, 0x4F, 0x7F, 0xDB, 0xFB, 0x13, 0x33, 0x43, 0x63, 0xD3, 0xE3, 0x06, 0x46,
                               0x36, 0x2E, 0xEE, 0xCE, 0xFE, 0xDE, 0x5E, 0x7E})
            EXPECT_TRUE(seen[opcode]) << "opcode $" << std::hex << unsigned(opcode) << " not observed";
    }
}
