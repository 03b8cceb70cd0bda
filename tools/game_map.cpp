// The game's code map, page by page: the ranges, the runs of instruction
// starts (or, where the runs are not known, what bounds the search for
// them), the addresses that must not be starts, the bytes the map pins and
// the figures each page's instructions must show.
#include "tools/game_map.h"

namespace {

// Describes a run whose last is the address of its final instruction start, so that instruction's
// operand may lie beyond it. In bank 24, starts(0x8801, 0x8963, 142) ends on a JMP at $8963 whose
// operand reaches $8965. The fourth member tells this form from the bytes() form; the two flags
// after it begin clear and are set by wrapping the result in overlapping() or decoded().
XlGameRun starts(uint16_t first, uint16_t last, int16_t n)
{
    return XlGameRun{first, last, n, false, false, false};
}

// Describes a run whose last is its final byte, operands included. bytes(0x87CF, 0x8800, 22) ends
// at $8800 although its last start is the three-byte instruction at $87FE. The byte count is
// therefore last - first + 1: the runs of bank 16, quarter 0 give 323 + 685 = 1008, the page's
// "bytes" figure. Swapping this form for starts() without changing last would shift the end of the
// run.
XlGameRun bytes(uint16_t first, uint16_t last, int16_t n)
{
    return XlGameRun{first, last, n, true, false, false};
}

// Marks a run that shares bytes with a neighbouring one. The run is passed by value, so this wraps
// a starts() or bytes() call and returns a changed copy.
XlGameRun overlapping(XlGameRun r, bool decoded = false)
{
    r.overlaps = true;
    // This assigns the flag rather than adding to it, so overlapping(decoded(r)) would clear what
    // decoded() had set. Pass true as the second argument when a run needs both flags.
    r.decoded = decoded;
    return r;
}

// Sets only this flag and leaves overlaps as it was, so wrapping an overlapping() run in this
// function keeps both.
XlGameRun decoded(XlGameRun r)
{
    r.decoded = true;
    return r;
}

// The starts of each bus-cycle template in quarters 1, 2 and 3 of bank 24.
void add_templates(XlGamePage& p, unsigned column)
{
    // Each row holds one template's count for the three quarters. Together with the branches,
    // jumps, calls, returns, BRK and JAM, a column accounts for the whole page. Column 0 adds up
    // to 324; quarter 1 also has 83 branches, 25 JMPs, 15 JSRs and 4 RTSs, which makes its 451
    // starts. A changed count here must keep that sum in step with the page's starts.
    static const struct
    {
        const char* key;
        int n[3];
    } rows[] = {
        {"tpl:#", {122, 116, 95}}, {"tpl:implied", {48, 15, 26}}, {"tpl:zp read", {18, 12, 2}},
        {"tpl:zp write", {12, 3, 0}}, {"tpl:zp rmw", {3, 2, 0}}, {"tpl:zp,X read", {1, 0, 0}},
        {"tpl:zp,Y read", {1, 0, 0}}, {"tpl:zp,X rmw", {1, 0, 0}}, {"tpl:abs read", {3, 6, 2}},
        {"tpl:abs write", {0, 3, 1}}, {"tpl:abs rmw", {0, 2, 0}}, {"tpl:abs,X read", {21, 4, 13}},
        {"tpl:abs,Y read", {38, 35, 41}}, {"tpl:abs,X write", {9, 2, 40}}, {"tpl:abs,Y write", {32, 58, 30}},
        {"tpl:abs,X rmw", {1, 3, 1}}, {"tpl:(zp,X) read", {0, 0, 1}}, {"tpl:(zp,X) write", {1, 0, 0}},
        {"tpl:(zp),Y read", {1, 0, 0}}, {"tpl:PHA", {6, 0, 0}}, {"tpl:PLA", {6, 2, 0}},
    };
    // Rows are appended after the figures already in the page, zero counts included, so a template
    // that must not occur is stated as such. The column is the quarter less one and is not
    // range-checked: only 0, 1 and 2 are valid.
    for (const auto& r : rows)
        p.figures.push_back({r.key, r.n[column]});
}

// Bank 16, quarters 0 and 1: two pages with three runs between them.
void bank16(XlGameMap& m)
{
    // The braces zero or empty every member, so whatever a page does not set below, such as search
    // or stores, stays at its default. The region is also left unset here; build() fills it in
    // once all the pages exist.
    XlGamePage q0{};
    q0.bank = 16;
    q0.quarter = 0;
    q0.names[0] = "cyc_page_b16_q0_v0";
    q0.names[1] = "cyc_page_b16_q0_v1";
    q0.names[2] = "cyc_page_b16_q0_v2";
    q0.names[3] = "cyc_page_b16_q0_v3";
    q0.first = 0x800A;
    // Both first and last are instruction starts, whichever form the runs use. Here they agree
    // with the runs because the final LSR A is one byte long; in bank 24, quarter 1, last is $87FE
    // while the final run ends at $8800.
    q0.last = 0x83FF;
    // The total over the page's runs, 168 + 344 here. An edit to a run's count has to be carried
    // into this number and into the bank's record.
    q0.starts = 512;
    q0.runs = {bytes(0x800A, 0x814C, 168), bytes(0x8153, 0x83FF, 344)};
    // The first and last bytes of the six-byte gap between the two runs, $814D to $8152. A run
    // that grew by one byte at either side of the gap would collide with one of them.
    q0.non_entries = {0x814D, 0x8152};
    // Run 2 begins with fourteen NOPs; the last: LSR A, falling into quarter 1.
    q0.pins = {{0x814C, 0x60}, {0x8153, 0xEA}, {0x8154, 0xEA}, {0x8155, 0xEA}, {0x8156, 0xEA}, {0x8157, 0xEA},
               {0x8158, 0xEA}, {0x8159, 0xEA}, {0x815A, 0xEA}, {0x815B, 0xEA}, {0x815C, 0xEA}, {0x815D, 0xEA},
               {0x815E, 0xEA}, {0x815F, 0xEA}, {0x8160, 0xEA}, {0x83FF, 0x4A}};
    // Keys starting "f:" count one mnemonic in one addressing mode; "m:" keys, used on other
    // pages, count a mnemonic over its modes. The plain keys are totals that must agree with them:
    // the 206 reads, 83 stores, 6 rmw, 66 reg, 6 stack, 81 branches, 21 JMPs, 30 JSRs and 13 RTSs
    // add up to the 512 starts. Transfers are also split by destination, as in 79 branch-in + 2
    // branch-out = 81.
    q0.figures = {
        {"bytes", 1008},
        {"f:ADC #", 4}, {"f:ADC zp", 6}, {"f:AND #", 14}, {"f:CMP #", 18}, {"f:CMP zp", 4}, {"f:CMP zp,X", 8},
        {"f:CMP (zp),Y", 1}, {"f:CPX #", 15}, {"f:CPY #", 3}, {"f:LDA #", 38}, {"f:LDA zp", 35}, {"f:LDA zp,X", 16},
        {"f:LDA abs", 4}, {"f:LDA (zp),Y", 16}, {"f:LDX #", 3}, {"f:LDX zp", 6}, {"f:LDX abs,Y", 1}, {"f:LDY #", 4},
        {"f:LDY zp", 4}, {"f:ORA #", 3}, {"f:SBC #", 3}, {"read", 206},
        {"f:STA zp", 30}, {"f:STA zp,X", 26}, {"f:STA abs", 8}, {"f:STA abs,X", 3}, {"f:STA abs,Y", 2},
        {"f:STX zp", 1}, {"f:STY zp", 7}, {"f:STY zp,X", 6}, {"f:DEC zp", 4}, {"f:DEC zp,X", 1}, {"f:INC zp,X", 1},
        {"store", 83}, {"rmw", 6},
        {"f:BCC", 4}, {"f:BCS", 4}, {"f:BEQ", 36}, {"f:BMI", 2}, {"f:BNE", 35}, {"f:BPL", 0}, {"f:JMP abs", 21},
        {"f:JSR abs", 30}, {"f:RTS", 13},
        {"f:PHA", 3}, {"f:PLA", 3}, {"f:TAX", 3}, {"f:TAY", 4}, {"f:TXA", 2}, {"f:TYA", 5}, {"f:INY", 20},
        {"f:DEX", 1}, {"f:DEY", 1}, {"f:CLC", 7}, {"f:SEC", 3}, {"f:LSR A", 3}, {"f:ROL A", 3}, {"f:NOP", 14},
        {"reg", 66}, {"stack", 6}, {"unofficial", 0},
        {"branch", 81}, {"branch-in", 79}, {"branch-out", 2}, {"cross", 7}, {"jmp-in", 18}, {"jmp-out", 3},
        {"jsr-in", 26}, {"jsr-out", 4}, {"rts", 13}, {"end", 1}, {"bank-exit", 0}, {"idle", 0}, {"live", 173},
        {"back-branch", 2}, {"back-jmp", 7}, {"back-jsr", 16},
        {"jsr $8153", 15}, {"jmp-next", 0}, {"fold $8005", 1}, {"fold $814D", 1}, {"fold $8400", 1},
        {"read-abs-below", 2}, {"jmp-out $8400-$87FF", 3}, {"jsr-out $8400-$87FF", 4},
        {"branch-out $8400-$87FF", 2}, {"targets-in", 76}, {"targets:jmp-out", 2}, {"targets:jsr-out", 2},
        {"targets:branch-out", 1}, {"out-entries", 9},
    };
    // These lists hold distinct addresses, not one entry per instruction: the figures count eight
    // STA abs and five indexed stores, against seven addresses and four bases here. For an indexed
    // store the operand's base is listed, since the address written also depends on the index
    // register.
    q0.stores.abs = {0x4000, 0x4001, 0x4002, 0x4003, 0x4004, 0x4008, 0x400C};
    q0.stores.indexed_base = {0x4000, 0x4001, 0x4002, 0x4003};
    // The page is copied into the map, so any later change to the local variable would have no
    // effect on it.
    m.pages.push_back(q0);

    XlGamePage q1{};
    q1.bank = 16;
    q1.quarter = 1;
    q1.names[0] = "cyc_page_b16_q1_v0";
    q1.names[1] = "cyc_page_b16_q1_v1";
    q1.names[2] = "cyc_page_b16_q1_v2";
    q1.names[3] = "cyc_page_b16_q1_v3";
    q1.first = 0x8400;
    q1.last = 0x8683;
    q1.starts = 322;
    // The first run carries on from quarter 0 without a break: LSR A at $83FF is one byte, so the
    // next instruction starts at $8400. That is why four ranges over the two pages make three
    // runs. The split follows the 1 KB quarter, not the flow of the code.
    q1.runs = {bytes(0x8400, 0x8486, 71), bytes(0x848A, 0x8683, 251)};
    // All three bytes of the gap between the runs, $8487 to $8489.
    q1.non_entries = {0x8487, 0x8488, 0x8489};
    // Both runs end in RTS, so control does not fall from the first into the gap, nor from the
    // second past the end of the page.
    q1.pins = {{0x8486, 0x60}, {0x8683, 0x60}};
    q1.figures = {
        {"bytes", 641},
        {"f:ADC #", 1}, {"f:ADC zp", 2}, {"f:ADC zp,X", 2}, {"f:AND #", 17}, {"f:CMP #", 14}, {"f:CMP zp,X", 2},
        {"f:CPX #", 16}, {"f:LDA #", 9}, {"f:LDA zp", 7}, {"f:LDA zp,X", 15}, {"f:LDA abs,Y", 2},
        {"f:LDA (zp),Y", 16}, {"f:LDX zp", 18}, {"f:LDY #", 1}, {"f:LDY zp,X", 1}, {"f:ORA #", 3},
        {"f:ORA zp,X", 1}, {"f:SBC #", 4}, {"f:SBC zp,X", 1}, {"read", 132},
        {"f:STA zp", 11}, {"f:STA zp,X", 17}, {"f:STA abs,X", 7}, {"f:DEC zp", 3}, {"f:INC zp", 2},
        {"f:LSR zp", 1}, {"f:ROR zp", 1}, {"store", 35}, {"rmw", 7},
        {"f:BCC", 2}, {"f:BCS", 8}, {"f:BEQ", 30}, {"f:BMI", 0}, {"f:BNE", 17}, {"f:BPL", 1}, {"f:JMP abs", 21},
        {"f:JSR abs", 18}, {"f:RTS", 13},
        {"f:TAY", 1}, {"f:TYA", 2}, {"f:INY", 12}, {"f:DEY", 1}, {"f:CLC", 5}, {"f:SEC", 5}, {"f:LSR A", 11},
        {"f:ASL A", 1}, {"reg", 38}, {"stack", 0}, {"unofficial", 0},
        {"branch", 58}, {"branch-in", 58}, {"branch-out", 0}, {"cross", 5}, {"jmp-in", 19}, {"jmp-out", 2},
        {"jsr-in", 10}, {"jsr-out", 8}, {"rts", 13}, {"end", 0}, {"bank-exit", 0}, {"idle", 0}, {"live", 114},
        {"back-branch", 1}, {"back-jmp", 3}, {"back-jsr", 0},
        {"jsr $8153", 7}, {"jmp-next", 1}, {"fold $8487", 1}, {"fold $8684", 1}, {"jmp-out $8000-$83FF", 2},
        {"jsr-out $8000-$83FF", 8}, {"targets-in", 59}, {"targets:jmp-out", 2}, {"targets:jsr-out", 2},
        {"out-entries", 10},
    };
    q1.stores.indexed_base = {0x4000, 0x4001, 0x4002, 0x4003};
    m.pages.push_back(q1);
    // The record's count is the sum of its pages' starts, 512 + 322 = 834. The "mask" figures
    // count covered bytes instead, in total and per quarter: 1008 + 641 = 1649, with zeros for the
    // two quarters that have no page.
    m.records.push_back({16, 0, 834, "cyc_entries_b16", {"cyc_pages_b16_v0", "cyc_pages_b16_v1", "cyc_pages_b16_v2",
                                                         "cyc_pages_b16_v3"},
                         {{"mask", 1649}, {"mask $8000-$83FF", 1008}, {"mask $8400-$87FF", 641},
                          {"mask $8800-$8BFF", 0}, {"mask $8C00-$8FFF", 0}}});
}

void bank24(XlGameMap& m)
{
    // Quarter 0: its runs are not given; three gaps of 12, 6 and 2 bytes.
    XlGamePage q0{};
    q0.bank = 24;
    q0.quarter = 0;
    q0.names[0] = "cyc_page_b24_q0_v0";
    q0.names[1] = "cyc_page_b24_q0_v1";
    q0.names[2] = "cyc_page_b24_q0_v2";
    q0.names[3] = "cyc_page_b24_q0_v3";
    q0.first = 0x8008;
    q0.last = 0x83FE;
    q0.starts = 474;
    // With no runs to list, the gap sizes stand in for them. From $8008 to the last operand byte
    // at $8400 there are 1017 bytes; taking off 12 + 6 + 2 leaves the 997 of the "bytes" figure.
    // The starts total and the figures below narrow the result further.
    q0.search = {true, {12, 6, 2}};
    q0.pins = {{0x83FE, 0xB9}}; // LDA abs,Y, its operand up to $8400
    q0.figures = {
        {"bytes", 997},
        {"f:CMP #", 54}, {"f:LDA #", 43}, {"f:ADC #", 17}, {"f:LDX #", 9}, {"f:EOR #", 6}, {"f:SBC #", 6},
        {"f:LDY #", 5}, {"f:CPY #", 5}, {"f:AND #", 4}, {"f:LDA zp", 12}, {"f:LDX zp", 4}, {"f:ADC zp", 4},
        {"f:LDA abs", 2}, {"f:LDA abs,X", 18}, {"f:SBC abs,X", 6}, {"f:CMP abs,X", 2}, {"f:AND abs,X", 1},
        {"f:LDY abs,X", 1}, {"f:LDA abs,Y", 20}, {"read", 219},
        {"f:STA zp", 11}, {"f:STX zp", 5}, {"f:STA abs,X", 20}, {"f:STA abs,Y", 9}, {"store", 45}, {"rmw", 0},
        {"f:BEQ", 42}, {"f:BCS", 24}, {"f:BNE", 17}, {"f:BCC", 13}, {"f:BMI", 6}, {"f:BPL", 2}, {"f:JMP abs", 26},
        {"f:JSR abs", 12}, {"f:RTS", 1},
        {"f:CLC", 21}, {"f:SEC", 10}, {"f:TAX", 5}, {"f:TXA", 3}, {"f:TAY", 1}, {"f:TYA", 1}, {"f:PHA", 4},
        {"f:PLA", 4}, {"f:LSR A", 16}, {"f:ROL A", 2}, {"reg", 59}, {"stack", 8}, {"unofficial", 0}, {"jam", 0},
        {"brk", 0}, {"rti", 0}, {"jmi", 0},
        {"branch", 104}, {"branch-in", 102}, {"branch-out", 2}, {"cross", 14}, {"jmp-in", 26}, {"jmp-out", 0},
        {"jsr-in", 0}, {"jsr-out", 12}, {"rts", 1}, {"end", 1}, {"bank-exit", 0}, {"idle", 0},
        {"back-branch", 19}, {"back-jmp", 7},
        {"folded", 999}, {"read-abx-gap", 4}, {"read-abx-gap 12", 2}, {"read-abx-gap 6", 1}, {"read-abx-gap 2", 1},
        {"jsr-out $8400-$8FFF", 4}, {"jsr-out $C000-$CFFF", 8}, {"branch-out $8400-$8FFF", 2}, {"targets-in", 79},
        {"out-entries", 14},
    };
    m.pages.push_back(q0);

    XlGamePage q1{};
    q1.bank = 24;
    q1.quarter = 1;
    // The four names are indexed by variant, and the suffixes here show the order: bit 0 of the
    // index adds overlay and bit 1 adds pchist. Index 3 is therefore both, and the v0 to v3 names
    // on other pages fill the same four places.
    q1.names[0] = "cyc_native_b24_8400_stock";
    q1.names[1] = "cyc_native_b24_8400_overlay";
    q1.names[2] = "cyc_native_b24_8400_pchist";
    q1.names[3] = "cyc_native_b24_8400_overlay_pchist";
    q1.first = 0x8401;
    q1.last = 0x87FE;
    q1.starts = 451;
    // The middle runs are split around the table that follows the JSR at $86AD. Decoded as code,
    // the table ends in a NOP abs,X at $86B4 which takes $86B5 and $86B6 as its operand, yet $86B6
    // is also a start, being the table's first address. $86B7 is the start that follows the NOP.
    // Merging these runs would lose the double use of $86B6. The counts still add up to 451, since
    // each start is listed once.
    q1.runs = {bytes(0x8401, 0x85E8, 224),
               bytes(0x8609, 0x8632, 28),
               bytes(0x8639, 0x86AF, 55),
               overlapping(starts(0x86B0, 0x86B4, 3), true),
               overlapping(starts(0x86B6, 0x86B6, 1)),
               overlapping(starts(0x86B7, 0x86B7, 1), true),
               bytes(0x86B8, 0x876E, 76),
               bytes(0x8775, 0x87B8, 30),
               decoded(bytes(0x87B9, 0x87CE, 11)),
               bytes(0x87CF, 0x8800, 22)};
    // $8400 is the last operand byte of quarter 0's LDA abs,Y at $83FE, and $87FF is the first
    // operand byte of this page's STA abs,Y at $87FE. Both pages thus begin or end in
    // mid-instruction at a quarter boundary, and neither byte may be taken for an opcode.
    q1.non_entries = {0x8400, 0x87FF};
    // The address table at $86B0 ($86B6, $86D6, $86FC) decodes as LDX zp,Y,
    // DEC zp,X and NOP abs,X; the table at $87B9 holds the NOP # and the SAX.
    q1.pins = {{0x85E8, 0x60}, {0x8630, 0x4C}, {0x86AD, 0x20}, {0x86AE, 0xFC, true}, {0x86AF, 0xD1, true},
               {0x86B0, 0xB6}, {0x86B1, 0x86, true}, {0x86B2, 0xD6}, {0x86B3, 0x86, true}, {0x86B4, 0xFC},
               {0x86B5, 0x86, true}, {0x86B7, 0x60}, {0x876C, 0x4C}, {0x87B6, 0x20}, {0x87B7, 0xFC, true},
               {0x87B8, 0xD1, true}, {0x87C2, 0x89}, {0x87C4, 0x89}, {0x87C6, 0x89}, {0x87C9, 0x83}, {0x87FE, 0x99}};
    // The five unofficial instructions are the ones that come from the two tables: one NOP abs,X,
    // three NOP # and one SAX. The opcode bytes for all of them are pinned above.
    q1.figures = {
        {"m:ADC", 12}, {"m:SBC", 10}, {"rmw", 5},
        {"branch", 83}, {"branch-in", 80}, {"branch-out", 3}, {"cross", 5}, {"jmp-in", 17}, {"jmp-out", 8},
        {"jsr-in", 1}, {"jsr-out", 14}, {"rts", 4}, {"end", 1}, {"bank-exit", 1}, {"idle", 0}, {"brk", 0},
        {"rti", 0}, {"jmi", 0}, {"jam", 0}, {"overlap", 2}, {"unofficial", 5}, {"live", 152},
    };
    // This must come after the assignment to figures, which would otherwise replace the rows added
    // here. It must also come before the push_back, which copies the page.
    add_templates(q1, 0);
    m.pages.push_back(q1);

    XlGamePage q2{};
    q2.bank = 24;
    q2.quarter = 2;
    q2.names[0] = "cyc_native_b24_8800_stock";
    q2.names[1] = "cyc_native_b24_8800_overlay";
    q2.names[2] = "cyc_native_b24_8800_pchist";
    q2.names[3] = "cyc_native_b24_8800_overlay_pchist";
    q2.first = 0x8801;
    q2.last = 0x8BFF;
    q2.starts = 400;
    // These runs end on starts, so the byte gaps are smaller than they look: the JMP at $8963
    // occupies bytes up to $8965, and the gap before $8974 begins at $8966.
    q2.runs = {starts(0x8801, 0x8963, 142), starts(0x8974, 0x89CE, 35), starts(0x89F8, 0x8A0D, 10),
               starts(0x8A16, 0x8BD1, 196), starts(0x8BE0, 0x8BFF, 17)};
    // $8800 is the last operand byte of quarter 1's STA abs,Y. $8965 is the high byte of the JMP
    // operand at $8963 and $8966 the byte after it. $89D1, $8A0E and $8BD4 each follow the last
    // byte of a run, two of them closed by a JMP and one by an RTS.
    q2.non_entries = {0x8800, 0x8965, 0x8966, 0x89D1, 0x8A0E, 0x8BD4};
    // The last pin is a CMP # at $8BFF, the quarter's final byte. Its operand is at $8C00, which
    // is why quarter 3 starts at $8C01 and lists $8C00 as a non-entry.
    q2.pins = {{0x8963, 0x4C}, {0x89CE, 0x4C}, {0x8A02, 0x60}, {0x8A0D, 0x60}, {0x8BD1, 0x4C}, {0x8BFF, 0xC9}};
    q2.figures = {
        {"m:LDA", 102}, {"m:LDX", 6}, {"m:LDY", 1}, {"m:CMP", 40}, {"m:CPX", 1}, {"m:CPY", 2}, {"m:STA", 65},
        {"m:STX", 1}, {"m:DEC", 5}, {"m:INC", 2}, {"m:ADC", 12}, {"m:SBC", 1}, {"m:AND", 6}, {"m:ORA", 2},
        {"m:CLC", 9}, {"m:SEC", 1}, {"m:TAX", 3}, {"m:TXA", 2}, {"m:PLA", 2}, {"m:RTS", 7},
        {"m:BEQ", 31}, {"m:BNE", 22}, {"m:BCC", 7}, {"m:BCS", 7}, {"m:BMI", 1}, {"m:JMP", 24}, {"m:JSR", 38},
        {"unofficial", 0}, {"branch", 68}, {"branch-in", 65}, {"branch-out", 3}, {"cross", 8}, {"jmp-in", 21},
        {"jmp-out", 3}, {"jsr-in", 15}, {"jsr-out", 23}, {"rts", 7}, {"end", 1}, {"bank-exit", 0}, {"idle", 0},
        {"live-insns", 92}, {"live", 100},
    };
    add_templates(q2, 1);
    m.pages.push_back(q2);

    XlGamePage q3{};
    q3.bank = 24;
    q3.quarter = 3;
    q3.names[0] = "cyc_native_b24_8c00_stock";
    q3.names[1] = "cyc_native_b24_8c00_overlay";
    q3.names[2] = "cyc_native_b24_8c00_pchist";
    q3.names[3] = "cyc_native_b24_8c00_overlay_pchist";
    q3.first = 0x8C01;
    q3.last = 0x8F46;
    q3.starts = 332;
    // The second and third runs are split by one byte, $8F3D. BRK at $8F3C is a one-byte opcode,
    // but the processor pushes a return address two past it, so the next start is $8F3E and the
    // byte between is padding.
    q3.runs = {starts(0x8C01, 0x8CE9, 99), starts(0x8D1E, 0x8F3C, 229), starts(0x8F3E, 0x8F46, 4)};
    q3.non_entries = {0x8C00, 0x8CEA, 0x8D1D, 0x8F3D, 0x8F47};
    // These pins trace the decoding from the JSR $D1FC at $8F2E. Instruction lengths of 3, 3, 3, 2
    // and 3 lead through $8F31, $8F34, $8F37 and $8F39 to the BRK at $8F3C; after its padding,
    // lengths 3, 2 and 3 lead from $8F3E to $8F41, $8F43 and the JAM at $8F46. An error in one
    // length would move every later start. The entries marked true are operand bytes, not starts.
    q3.pins = {{0x8CE9, 0x60}, {0x8F2E, 0x20}, {0x8F2F, 0xFC, true}, {0x8F30, 0xD1, true}, {0x8F31, 0xDF}, {0x8F34, 0x8F},
               {0x8F37, 0xA1}, {0x8F39, 0xCD}, {0x8F3C, 0x00}, {0x8F3E, 0x5C}, {0x8F41, 0xF0}, {0x8F43, 0x5D},
               {0x8F46, 0x02}};
    // The four unofficial instructions are NOP abs,X, SAX abs, DCP abs,X and JAM. JAM is counted
    // there as well as under its own key, so the two figures must not be added together.
    q3.figures = {
        {"m:LDA", 95}, {"m:LDX", 5}, {"m:CMP", 28}, {"m:CPY", 1}, {"m:NOP", 1}, {"f:NOP abs,X", 1}, {"m:STA", 70},
        {"m:SAX", 1}, {"f:SAX abs", 1}, {"m:DCP", 1}, {"f:DCP abs,X", 1}, {"m:ADC", 10}, {"m:SBC", 12},
        {"m:AND", 1}, {"m:EOR", 1}, {"m:CLC", 10}, {"m:SEC", 12}, {"m:TAX", 4}, {"m:RTS", 5}, {"m:BRK", 1},
        {"m:JAM", 1},
        {"m:BEQ", 16}, {"m:BCC", 11}, {"m:BNE", 11}, {"m:BCS", 8}, {"m:BPL", 1}, {"m:JMP", 22}, {"m:JSR", 4},
        {"unofficial", 4}, {"branch", 47}, {"branch-in", 47}, {"branch-out", 0}, {"cross", 5}, {"jmp-in", 21},
        {"jmp-out", 1}, {"jsr-in", 0}, {"jsr-out", 4}, {"rts", 5}, {"brk", 1}, {"jam", 1}, {"bank-exit", 1},
        {"idle", 0}, {"live-insns", 78}, {"live", 83},
    };
    add_templates(q3, 2);
    m.pages.push_back(q3);
    // The starts add up as 474 + 451 + 400 + 332 = 1657. In the masks, a byte belongs to the
    // quarter it lies in, not to the page whose instruction owns it. Quarter 0 therefore has 996
    // and not its page's 997, because the operand byte at $8400 is counted in the next quarter.
    // Quarter 3's 787 includes $8C00 and the BRK padding at $8F3D.
    m.records.push_back({24, 0, 1657, "cyc_entries_b24", {"cyc_pages_b24_v0", "cyc_pages_b24_v1", "cyc_pages_b24_v2",
                                                          "cyc_pages_b24_v3"},
                         {{"mask", 3714}, {"mask $8000-$83FF", 996}, {"mask $8400-$87FF", 980},
                          {"mask $8800-$8BFF", 951}, {"mask $8C00-$8FFF", 787}}});
}

// Fills in what the bank 25 pages have in common; the caller adds runs, non-entries, pins and
// figures. The quarter also selects a row of the name table without a check, so it must be 0 to 3.
XlGamePage bank25_page(unsigned quarter, uint16_t first, uint16_t last, unsigned n)
{
    XlGamePage p{};
    p.bank = 25;
    p.quarter = quarter;
    // The table is static because it is the same for each call, and the page is given pointers to
    // string literals, which outlive the function.
    static const char* const names[4][4] = {
        {"cyc_page_b25_q0_v0", "cyc_page_b25_q0_v1", "cyc_page_b25_q0_v2", "cyc_page_b25_q0_v3"},
        {"cyc_page_b25_q1_v0", "cyc_page_b25_q1_v1", "cyc_page_b25_q1_v2", "cyc_page_b25_q1_v3"},
        {"cyc_page_b25_q2_v0", "cyc_page_b25_q2_v1", "cyc_page_b25_q2_v2", "cyc_page_b25_q2_v3"},
        {"cyc_page_b25_q3_v0", "cyc_page_b25_q3_v1", "cyc_page_b25_q3_v2", "cyc_page_b25_q3_v3"},
    };
    for (unsigned v = 0; v < 4; v++)
        p.names[v] = names[quarter][v];
    p.first = first;
    p.last = last;
    p.starts = n;
    return p;
}

void banks25_26(XlGameMap& m)
{
    XlGamePage q0 = bank25_page(0, 0x90DF, 0x936A, 181);
    // $910B, $910C and $910D are all starts, so an instruction of more than one byte at the first
    // or second covers the start after it. The run is cut in three there so that $910C alone
    // carries the decoded flag while its neighbours are only marked as overlapping. The seven
    // counts add up to 181.
    q0.runs = {overlapping(starts(0x90DF, 0x910B, 19)), overlapping(starts(0x910C, 0x910C, 1), true),
               overlapping(starts(0x910D, 0x91AD, 66)), starts(0x920E, 0x924D, 28), starts(0x924F, 0x9256, 4),
               starts(0x928B, 0x92FD, 51), starts(0x9355, 0x936A, 12)};
    // $924E is the padding byte after the BRK pinned at $924D, so the next run resumes at $924F,
    // as it does after the BRK in bank 24.
    q0.non_entries = {0x90DE, 0x91B0, 0x924E};
    q0.pins = {{0x910D, 0x22}, {0x924D, 0x00}, {0x936A, 0x4C}};
    // The read, store and rmw totals cover official instructions only. The 71 reads are LDA, LDX,
    // LDY, CMP, CPX, ADC, SBC, AND and EOR; the NOP abs and the five ANEs are counted under
    // "unofficial", which reaches 8 with the two JAMs.
    q0.figures = {
        {"m:LDA", 41}, {"m:LDX", 4}, {"m:LDY", 1}, {"m:CMP", 6}, {"m:CPX", 2}, {"m:NOP", 1}, {"f:NOP abs", 1},
        {"m:STA", 31}, {"f:STA (zp),Y", 6}, {"m:ADC", 7}, {"m:SBC", 5}, {"m:AND", 3}, {"m:EOR", 2}, {"m:ANE", 5},
        {"m:CLC", 5}, {"m:SEC", 5}, {"m:TAX", 2}, {"m:TXA", 2}, {"m:INX", 1}, {"m:BRK", 1}, {"m:JAM", 2},
        {"m:BNE", 9}, {"m:BEQ", 8}, {"m:BMI", 2}, {"m:BPL", 2}, {"m:BCC", 2}, {"m:BCS", 2}, {"m:JMP", 17},
        {"m:JSR", 13},
        {"read", 71}, {"store", 31}, {"rmw", 0}, {"reg", 15}, {"stack", 0}, {"unofficial", 8},
        {"branch", 25}, {"branch-in", 25}, {"branch-out", 0}, {"cross", 0}, {"jmp-in", 5}, {"jmp-out", 12},
        {"jsr-in", 0}, {"jsr-out", 13}, {"rts", 0}, {"brk", 1}, {"jam", 2}, {"bank-exit", 6}, {"idle", 0},
        {"overlap", 2}, {"live", 40},
    };
    m.pages.push_back(q0);

    XlGamePage q1 = bank25_page(1, 0x946F, 0x94F4, 58);
    q1.runs = {starts(0x946F, 0x94F4, 58)};
    // The bytes on either side of the single run. The JMP at $94F4 occupies bytes up to $94F6, so
    // $94F5 is its operand and not the start of anything.
    q1.non_entries = {0x946E, 0x94F5};
    q1.pins = {{0x94F4, 0x4C}};
    q1.figures = {
        {"m:LDA", 14}, {"m:CMP", 5}, {"m:STA", 9}, {"m:ADC", 4}, {"m:SBC", 1}, {"m:AND", 1}, {"m:EOR", 2},
        {"m:CLC", 3}, {"m:SEC", 1}, {"m:PHA", 1}, {"m:PLA", 1}, {"m:BNE", 4}, {"m:BEQ", 2}, {"m:BMI", 2},
        {"m:BCC", 1}, {"m:JMP", 3}, {"m:JSR", 4},
        {"read", 27}, {"store", 9}, {"rmw", 0}, {"reg", 4}, {"stack", 2}, {"unofficial", 0},
        {"branch", 9}, {"branch-in", 9}, {"cross", 0}, {"jmp-in", 1}, {"jmp-out", 2}, {"jsr-in", 0},
        {"jsr-out", 4}, {"rts", 0}, {"bank-exit", 0}, {"idle", 0}, {"live", 15},
    };
    m.pages.push_back(q1);

    XlGamePage q2 = bank25_page(2, 0x98BD, 0x9BEA, 333);
    // The counts 56 + 263 + 14 give the 333 passed to bank25_page(). The total is written twice,
    // so both places change together.
    q2.runs = {starts(0x98BD, 0x9929, 56), starts(0x993C, 0x9B9F, 263), starts(0x9BC8, 0x9BEA, 14)};
    q2.non_entries = {0x98BC, 0x9BEB};
    q2.pins = {{0x9B23, 0x20}, {0x9BEA, 0x60}};
    q2.figures = {
        {"m:LDA", 79}, {"m:LDX", 6}, {"m:LDY", 2}, {"m:CMP", 14}, {"m:CPX", 2}, {"m:NOP", 3}, {"f:NOP zp", 1},
        {"f:NOP #", 1}, {"f:NOP abs,X", 1}, {"m:STA", 65}, {"m:STX", 1}, {"f:LSR zp", 1}, {"f:TAS abs,Y", 1},
        {"f:SHY abs,X", 1}, {"f:SLO (zp),Y", 1}, {"m:ADC", 16}, {"m:SBC", 7}, {"m:AND", 6}, {"m:EOR", 8},
        {"m:ORA", 2}, {"m:CLC", 13}, {"m:SEC", 7}, {"m:INY", 7}, {"m:TAY", 5}, {"f:ASL A", 3}, {"m:TAX", 2},
        {"m:TXA", 2}, {"m:TYA", 1}, {"m:RTS", 10}, {"m:BEQ", 11}, {"m:BCS", 9}, {"m:BCC", 4}, {"m:BNE", 4},
        {"m:BMI", 1}, {"m:JMP", 14}, {"m:JSR", 25},
        {"read", 142}, {"store", 66}, {"rmw", 1}, {"reg", 40}, {"stack", 0}, {"unofficial", 6},
        {"branch", 29}, {"branch-in", 29}, {"cross", 3}, {"jmp-in", 11}, {"jmp-out", 3}, {"jsr-in", 7},
        {"jsr-out", 18}, {"rts", 10}, {"bank-exit", 4}, {"idle", 0}, {"jam", 0}, {"brk", 0}, {"live", 82},
    };
    m.pages.push_back(q2);

    XlGamePage q3 = bank25_page(3, 0x9C13, 0x9FE9, 176);
    q3.runs = {starts(0x9C13, 0x9C44, 20), starts(0x9D6D, 0x9D9C, 21), starts(0x9DE5, 0x9E7F, 66),
               starts(0x9F50, 0x9F86, 25), starts(0x9F89, 0x9FE9, 44)};
    // The byte before the first start and the byte after the closing one-byte RTS. The gaps inside
    // the page are not listed here; the runs alone describe them.
    q3.non_entries = {0x9C12, 0x9FEA};
    q3.pins = {{0x9FE9, 0x60}};
    q3.figures = {
        {"m:LDA", 46}, {"m:LDX", 5}, {"m:CMP", 12}, {"m:STA", 37}, {"f:INC abs", 2}, {"m:ADC", 5}, {"m:SBC", 2},
        {"m:AND", 2}, {"m:RTS", 12}, {"m:CLC", 4}, {"m:TAX", 4}, {"m:SEC", 2}, {"m:TXA", 2}, {"m:TAY", 1},
        {"m:PHA", 1}, {"m:PLA", 1}, {"m:BEQ", 12}, {"m:BNE", 5}, {"m:BCC", 3}, {"m:BMI", 2}, {"m:BPL", 1},
        {"m:BCS", 1}, {"m:JMP", 5}, {"m:JSR", 9},
        {"read", 72}, {"store", 37}, {"rmw", 2}, {"reg", 13}, {"stack", 2}, {"unofficial", 0},
        {"branch", 24}, {"branch-in", 24}, {"cross", 0}, {"jmp-in", 5}, {"jmp-out", 0}, {"jsr-in", 7},
        {"jsr-out", 2}, {"rts", 12}, {"bank-exit", 0}, {"idle", 0}, {"live", 51},
    };
    m.pages.push_back(q3);
    // The second number is the 4 KB slot counted from $8000: bank 25 lies at $9000, so it is 1,
    // and bank 29 at $D000 has 5. Quarters are the 1 KB parts of that slot. The count is 181 + 58
    // + 333 + 176 = 748. No mask figures are given, so that member stays empty.
    m.records.push_back({25, 1, 748, "cyc_entries_b25", {"cyc_pages_b25_v0", "cyc_pages_b25_v1", "cyc_pages_b25_v2",
                                                         "cyc_pages_b25_v3"}});

    // Bank 26, quarter 3: its runs are not given.
    XlGamePage b26{};
    b26.bank = 26;
    b26.quarter = 3;
    b26.names[0] = "cyc_page_b26_q3_v0";
    b26.names[1] = "cyc_page_b26_q3_v1";
    b26.names[2] = "cyc_page_b26_q3_v2";
    b26.names[3] = "cyc_page_b26_q3_v3";
    b26.first = 0xAD0C;
    b26.last = 0xAEEC;
    b26.starts = 99;
    // The gap list is empty, unlike that of bank 24, quarter 0. What bounds the search is the
    // first and last start, the total of 99, the pinned RTS at the end and the figures.
    b26.search = {true, {}};
    b26.pins = {{0xAEEC, 0x60}};
    b26.figures = {
        {"read", 46}, {"store", 12}, {"rmw", 0}, {"reg", 10}, {"stack", 0}, {"branch", 13}, {"jmp-in", 3},
        {"jmp-out", 0}, {"jsr-in", 2}, {"jsr-out", 3}, {"rts", 6}, {"brk", 0}, {"jam", 0}, {"rti", 0},
        {"unofficial", 4}, {"f:RLA (zp,X)", 1}, {"f:RLA zp,X", 1}, {"f:ARR #", 1}, {"f:LAX abs", 1},
        {"bank-exit", 1}, {"cross", 0}, {"branch-in", 13}, {"idle", 0}, {"live", 29},
    };
    m.pages.push_back(b26);
    m.records.push_back({26, 2, 99, "cyc_entries_b26", {"cyc_pages_b26_v0", "cyc_pages_b26_v1", "cyc_pages_b26_v2",
                                                        "cyc_pages_b26_v3"}});
}

void bank28(XlGameMap& m)
{
    XlGamePage q0{};
    q0.bank = 28;
    q0.quarter = 0;
    q0.names[0] = "cyc_page_b28_q0_v0";
    q0.names[1] = "cyc_page_b28_q0_v1";
    q0.names[2] = "cyc_page_b28_q0_v2";
    q0.names[3] = "cyc_page_b28_q0_v3";
    q0.first = 0xC008;
    q0.last = 0xC35F;
    q0.starts = 335;
    // Neither the runs nor the gap sizes are given, so the range, the 335 starts, the pins and the
    // figures have to settle the layout together.
    q0.search = {true, {}};
    q0.pins = {{0xC071, 0x4C}, {0xC072, 0x71, true}, {0xC073, 0xC0, true}, {0xC35F, 0x4C}}; // the idle loop: JMP $C071
    // The JMP that targets itself is counted as "idle", apart from the other jumps inside the
    // page: 3 jmp-in + 4 jmp-out + 1 idle = 8 JMPs. Counting it under jmp-in as well would break
    // that sum. The nine unofficial instructions are likewise kept out of the read, store and rmw
    // totals.
    q0.figures = {
        {"read", 113}, {"store", 68}, {"f:STA zp", 20}, {"f:STX zp", 1}, {"f:STA abs", 26}, {"f:STY abs", 1},
        {"f:STA abs,X", 14}, {"f:STA abs,Y", 5}, {"f:STA (zp),Y", 1}, {"rmw", 5}, {"f:INC zp", 3},
        {"f:DEC zp", 2}, {"reg", 41}, {"f:CLC", 6}, {"f:CLD", 1}, {"f:SED", 1}, {"f:SEI", 1}, {"f:TXS", 1},
        {"f:INX", 6}, {"f:INY", 5}, {"f:DEY", 1}, {"f:TAX", 2}, {"f:TAY", 6}, {"f:TXA", 4}, {"f:TYA", 6},
        {"f:ASL A", 1}, {"stack", 21}, {"f:PHA", 9}, {"f:PHP", 2}, {"f:PLA", 9}, {"f:PLP", 1},
        {"branch", 31}, {"back-branch", 14}, {"cross", 0}, {"m:JMP", 8}, {"jmp-in", 3}, {"jmp-out", 4}, {"idle", 1}, {"jmi", 0},
        {"m:JSR", 29}, {"jsr-in", 16}, {"jsr-out", 13}, {"rts", 9}, {"rti", 1}, {"brk", 0},
        {"unofficial", 9}, {"f:DCP (zp,X)", 5}, {"f:SLO (zp,X)", 1}, {"f:RLA zp,X", 1}, {"f:RLA abs,X", 1},
        {"f:RRA (zp,X)", 1}, {"jam", 0}, {"bank-exit", 15}, {"live", 103}, {"overlap", 4}, {"read-2002", 7},
    };
    m.pages.push_back(q0);

    XlGamePage q3{};
    q3.bank = 28;
    q3.quarter = 3;
    q3.names[0] = "cyc_page_b28_q3_v0";
    q3.names[1] = "cyc_page_b28_q3_v1";
    q3.names[2] = "cyc_page_b28_q3_v2";
    q3.names[3] = "cyc_page_b28_q3_v3";
    q3.first = 0xCCB1;
    q3.last = 0xCCD8;
    q3.starts = 21;
    q3.search = {true, {}};
    q3.pins = {{0xCCD8, 0x60}};
    q3.figures = {
        {"read", 7}, {"store", 5}, {"f:STA zp", 5}, {"rmw", 3}, {"f:INC zp", 1}, {"f:DEC zp", 2}, {"reg", 0},
        {"stack", 0}, {"branch", 4}, {"back-branch", 1}, {"cross", 0}, {"m:JMP", 0}, {"m:JSR", 0}, {"rts", 2}, {"rti", 0},
        {"brk", 0}, {"unofficial", 0}, {"jam", 0}, {"bank-exit", 0}, {"live", 6}, {"idle", 0},
    };
    m.pages.push_back(q3);
    // Only quarters 0 and 3 have pages, so the record's count is 335 + 21 = 356.
    m.records.push_back({28, 4, 356, "cyc_entries_b28", {"cyc_pages_b28_v0", "cyc_pages_b28_v1", "cyc_pages_b28_v2",
                                                         "cyc_pages_b28_v3"}});
}

void bank29(XlGameMap& m)
{
    XlGamePage q0{};
    q0.bank = 29;
    q0.quarter = 0;
    q0.names[0] = "cyc_page_29_0_v0";
    q0.names[1] = "cyc_page_29_0_v1";
    q0.names[2] = "cyc_page_29_0_v2";
    q0.names[3] = "cyc_page_29_0_v3";
    q0.first = 0xD0C2;
    q0.last = 0xD3FE;
    q0.starts = 339;
    // The last run ends at $D400, one byte into the next quarter, because the final STA abs at
    // $D3FE takes $D3FF and $D400 as its operand. The third run begins at $D1FC, the address
    // called by the JSRs pinned in bank 24 and in quarter 3 of this bank.
    q0.runs = {bytes(0xD0C2, 0xD153, 76), bytes(0xD182, 0xD1AF, 24), bytes(0xD1FC, 0xD219, 18),
               bytes(0xD230, 0xD240, 9), bytes(0xD260, 0xD400, 212)};
    q0.non_entries = {0xD154, 0xD1B0, 0xD21A, 0xD241, 0xD3FF};
    // The pins at $D217 spell JMP ($00E8), the page's one indirect jump. Those from $D3FE spell
    // STA $2006, low operand byte first; they fix the instruction that crosses into quarter 1.
    q0.pins = {{0xD153, 0x60}, {0xD217, 0x6C}, {0xD218, 0xE8, true}, {0xD219, 0x00, true}, {0xD240, 0x60},
               {0xD3FE, 0x8D}, {0xD3FF, 0x06, true}, {0xD400, 0x20, true}};
    // m:JMP includes the indirect jump, so its 7 is 3 jmp-in + 3 jmp-out + 1 jmi.
    q0.figures = {
        {"bytes", 656},
        {"m:LDA", 69}, {"m:LDX", 20}, {"m:LDY", 13}, {"m:STA", 60}, {"m:STX", 12}, {"m:STY", 4}, {"m:TAX", 1},
        {"m:TAY", 5}, {"m:TXA", 1}, {"m:AND", 9}, {"m:ORA", 3}, {"m:EOR", 3}, {"m:ADC", 8}, {"m:SBC", 4},
        {"m:CMP", 6}, {"m:CPX", 3}, {"m:CPY", 0}, {"m:ASL", 4}, {"f:ASL A", 4}, {"m:LSR", 4}, {"f:LSR A", 4}, {"m:ROL", 2}, {"f:ROL zp", 2}, {"m:INC", 5},
        {"m:DEC", 3}, {"m:INX", 7}, {"m:INY", 7}, {"m:DEX", 2}, {"m:DEY", 3}, {"m:CLC", 6}, {"m:SEC", 4},
        {"m:CLV", 0}, {"m:PHA", 2}, {"m:PLA", 4}, {"m:NOP", 0}, {"m:DCP", 0}, {"m:SAX", 0},
        {"m:BCC", 10}, {"m:BCS", 1}, {"m:BEQ", 6}, {"m:BNE", 17}, {"m:BMI", 0}, {"m:BPL", 3},
        {"m:JMP", 7}, {"jmi", 1}, {"m:JSR", 10}, {"m:RTS", 11}, {"unofficial", 0},
        {"branch", 37}, {"branch-in", 37}, {"branch-out", 0}, {"cross", 1}, {"jsr-in", 6}, {"jsr-out", 4},
        {"jmp-in", 3}, {"jmp-out", 3}, {"live", 99}, {"idle", 0}, {"bank-exit", 2},
    };
    m.pages.push_back(q0);

    XlGamePage q1{};
    q1.bank = 29;
    q1.quarter = 1;
    q1.names[0] = "cyc_page_29_1_v0";
    q1.names[1] = "cyc_page_29_1_v1";
    q1.names[2] = "cyc_page_29_1_v2";
    q1.names[3] = "cyc_page_29_1_v3";
    q1.first = 0xD401;
    q1.last = 0xD63F;
    q1.starts = 221;
    q1.runs = {bytes(0xD401, 0xD4EB, 122), bytes(0xD528, 0xD578, 34), bytes(0xD5BC, 0xD641, 65)};
    // $D400 belongs to quarter 0's STA, which is why this page starts at $D401. $D4EC with $D527,
    // and $D579 with $D5BB, are the first and last bytes of the two gaps. $D640 is the low operand
    // byte of the final JMP.
    q1.non_entries = {0xD400, 0xD4EC, 0xD527, 0xD579, 0xD5BB, 0xD640};
    q1.pins = {{0xD4EB, 0x60}, {0xD578, 0x60}, {0xD63F, 0x4C}, {0xD640, 0x1D, true}, {0xD641, 0xD6, true}};
    q1.figures = {
        {"bytes", 450},
        {"m:LDA", 43}, {"m:LDX", 10}, {"m:LDY", 9}, {"m:STA", 40}, {"m:STX", 4}, {"m:STY", 5}, {"m:TAX", 1},
        {"m:TAY", 0}, {"m:TXA", 1}, {"m:AND", 1}, {"m:ORA", 3}, {"m:EOR", 0}, {"m:ADC", 4}, {"m:SBC", 2},
        {"m:CMP", 9}, {"m:CPX", 1}, {"m:CPY", 2}, {"m:ASL", 0}, {"m:LSR", 6}, {"f:LSR A", 6}, {"m:ROL", 2}, {"f:ROL A", 2}, {"m:INC", 8},
        {"m:DEC", 2}, {"m:INX", 0}, {"m:INY", 9}, {"m:DEX", 1}, {"m:DEY", 0}, {"m:CLC", 5}, {"m:SEC", 2},
        {"m:CLV", 0}, {"m:PHA", 0}, {"m:PLA", 0}, {"m:NOP", 0}, {"m:DCP", 0}, {"m:SAX", 0},
        {"m:BCC", 5}, {"m:BCS", 1}, {"m:BEQ", 7}, {"m:BNE", 7}, {"m:BMI", 0}, {"m:BPL", 1},
        {"m:JMP", 4}, {"m:JSR", 20}, {"m:RTS", 6}, {"unofficial", 0},
        {"branch", 21}, {"branch-in", 21}, {"branch-out", 0}, {"cross", 0}, {"jsr-in", 7}, {"jsr-out", 13},
        {"jmp-in", 3}, {"jmp-out", 1}, {"jmi", 0}, {"live", 54}, {"idle", 0}, {"bank-exit", 0},
    };
    m.pages.push_back(q1);

    XlGamePage q3{};
    q3.bank = 29;
    q3.quarter = 3;
    q3.names[0] = "cyc_page_29_3_v0";
    q3.names[1] = "cyc_page_29_3_v1";
    q3.names[2] = "cyc_page_29_3_v2";
    q3.names[3] = "cyc_page_29_3_v3";
    q3.first = 0xDE33;
    q3.last = 0xDFFF;
    q3.starts = 222;
    // The second run ends at $E000, outside the bank. The last instruction starts on the bank's
    // final byte, $DFFF, and its operand is the first byte of bank 30.
    q3.runs = {bytes(0xDE33, 0xDF9E, 178), bytes(0xDFA8, 0xE000, 44)};
    q3.non_entries = {0xDE32, 0xDF9F, 0xDFA7};
    q3.pins = {{0xDE70, 0x20}, {0xDE71, 0xFC, true}, {0xDE72, 0xD1, true}, {0xDE73, 0x84}, {0xDE75, 0xB8},
               {0xDF9C, 0x4C}, {0xDF9D, 0x72, true}, {0xDF9E, 0xDF, true}, {0xDFFF, 0xD0}, {0xE000, 0x04, true}};
    q3.figures = {
        {"bytes", 453},
        {"m:LDA", 57}, {"m:LDX", 1}, {"m:LDY", 4}, {"m:STA", 23}, {"m:STX", 1}, {"m:STY", 1}, {"m:TAX", 1},
        {"m:TAY", 0}, {"m:TXA", 0}, {"m:AND", 2}, {"m:ORA", 0}, {"m:EOR", 0}, {"m:ADC", 3}, {"m:SBC", 0},
        {"m:CMP", 15}, {"m:CPX", 0}, {"m:CPY", 0}, {"m:ASL", 1}, {"f:ASL A", 1}, {"m:LSR", 5}, {"f:LSR A", 5}, {"m:ROL", 1}, {"f:ROL zp", 1}, {"m:INC", 1},
        {"m:DEC", 5}, {"m:INX", 8}, {"m:INY", 1}, {"m:DEX", 0}, {"m:DEY", 3}, {"m:CLC", 3}, {"m:SEC", 0},
        {"m:CLV", 1}, {"m:PHA", 2}, {"m:PLA", 3}, {"m:NOP", 1}, {"f:NOP abs,X", 1}, {"m:DCP", 1},
        {"f:DCP abs,X", 1}, {"m:SAX", 1}, {"f:SAX (zp,X)", 1},
        {"m:BCC", 3}, {"m:BCS", 1}, {"m:BEQ", 18}, {"m:BNE", 18}, {"m:BMI", 2}, {"m:BPL", 4},
        {"m:JMP", 6}, {"jmi", 0}, {"m:JSR", 18}, {"m:RTS", 7}, {"unofficial", 3},
        {"branch", 46}, {"branch-in", 43}, {"branch-out", 3}, {"cross", 4}, {"jsr-in", 14}, {"jsr-out", 4},
        {"jmp-in", 6}, {"jmp-out", 0}, {"live", 85}, {"idle", 0}, {"bank-exit", 3},
    };
    m.pages.push_back(q3);
    // The three pages cover 656 + 450 + 453 = 1559 bytes, but the mask is 1558 because the operand
    // byte at $E000 lies in bank 30. The byte at $D400 also crosses a page boundary but stays
    // within the bank, so it is still counted.
    m.records.push_back({29, 5, 782, "cyc_entries_29", {"cyc_pages_29_v0", "cyc_pages_29_v1", "cyc_pages_29_v2",
                                                        "cyc_pages_29_v3"},
                         {{"mask", 1558}, {"mask $D800-$DBFF", 0}}});
    // Records the one instruction that straddles banks 29 and 30. The opcode at $DFFF is BNE ($D0)
    // and its operand at $E000 is 4, so it goes on to $E001 when not taken and to $E001 + 4 =
    // $E005 when taken. The value repeats the pins for $E000 in both banks, and all three must
    // agree.
    m.boundary_addr = 0xDFFF;
    m.boundary_operand = 0x04;
}

void banks30_31(XlGameMap& m)
{
    XlGamePage e001{};
    e001.bank = 30;
    e001.quarter = 0;
    e001.names[0] = "cyc_page_30_0_v0";
    e001.names[1] = "cyc_page_30_0_v1";
    e001.names[2] = "cyc_page_30_0_v2";
    e001.names[3] = "cyc_page_30_0_v3";
    e001.first = 0xE001;
    e001.last = 0xE014;
    e001.starts = 11;
    e001.runs = {bytes(0xE001, 0xE014, 11)};
    // $E000 is the operand of the BNE in bank 29. It is both listed as a non-entry and pinned
    // below as an operand byte, although it lies before this page's first start.
    e001.non_entries = {0xE000};
    e001.pins = {{0xE000, 0x04, true}, {0xE014, 0x60}};
    // Small enough to check by hand: the figures name 11 instructions, and their lengths come to
    // 20 bytes, six of them from the two STA abs,X.
    e001.figures = {
        {"bytes", 20}, {"f:LDA #", 2}, {"f:LDX zp", 1}, {"f:STA abs,X", 2}, {"f:STX zp", 1}, {"f:INX", 1},
        {"f:PHA", 1}, {"f:PLA", 1}, {"f:BEQ", 1}, {"f:RTS", 1}, {"branch-in", 1}, {"cross", 0}, {"jsr-in", 0},
        {"jsr-out", 0}, {"jmp-in", 0}, {"jmp-out", 0}, {"unofficial", 0}, {"bank-exit", 0}, {"live", 5},
    };
    m.pages.push_back(e001);

    XlGamePage e535{};
    e535.bank = 30;
    e535.quarter = 1;
    e535.names[0] = "cyc_page_30_1_v0";
    e535.names[1] = "cyc_page_30_1_v1";
    e535.names[2] = "cyc_page_30_1_v2";
    e535.names[3] = "cyc_page_30_1_v3";
    e535.first = 0xE535;
    e535.last = 0xE6D5;
    e535.starts = 207;
    // One unbroken run. It ends at $E6D7, two bytes past the last start, because the final
    // instruction is a three-byte JMP.
    e535.runs = {bytes(0xE535, 0xE6D7, 207)};
    e535.pins = {{0xE6D5, 0x4C}};
    e535.figures = {
        {"bytes", 419},
        {"f:LDA #", 11}, {"f:LDA zp", 9}, {"f:LDA abs", 1}, {"f:LDA abs,X", 10}, {"f:LDA abs,Y", 8},
        {"f:LDA (zp),Y", 10}, {"f:LDX zp", 7}, {"f:LDX abs,Y", 1}, {"f:LDY #", 2},
        {"f:STA zp", 19}, {"f:STA abs", 6}, {"f:STA abs,X", 5}, {"f:STX zp", 3},
        {"f:ADC #", 6}, {"f:ADC zp", 5}, {"f:AND #", 1}, {"f:EOR #", 2}, {"f:ORA zp", 1}, {"f:ORA abs,X", 1},
        {"f:CMP #", 17}, {"f:CPX #", 2}, {"f:DEC zp", 3}, {"f:INC zp", 1},
        {"f:CLC", 10}, {"f:INY", 11}, {"f:TAX", 2}, {"f:TAY", 1}, {"f:TXA", 2}, {"f:ASL A", 1}, {"f:PLA", 2},
        {"f:BNE", 13}, {"f:BEQ", 11}, {"f:BCS", 8}, {"f:BCC", 2}, {"f:BMI", 1}, {"f:JSR abs", 1},
        {"f:JMP abs", 6}, {"f:RTS", 5},
        {"branch-in", 35}, {"branch-out", 0}, {"cross", 7}, {"back-branch", 7}, {"back-jmp", 5}, {"jsr-in", 1},
        {"jsr-out", 0}, {"jmp-in", 6}, {"read-ppu-status", 1},
        {"jmp-out", 0}, {"unofficial", 0}, {"bank-exit", 0}, {"live", 76},
    };
    m.pages.push_back(e535);
    // The pages cover 20 + 419 = 439 bytes. The mask is 440 because it also takes in $E000, the
    // byte that bank 29's mask leaves out.
    m.records.push_back({30, 6, 218, "cyc_entries_30", {"cyc_pages_30_v0", "cyc_pages_30_v1", "cyc_pages_30_v2",
                                                        "cyc_pages_30_v3"},
                         {{"mask", 440}}});

    XlGamePage f72a{};
    f72a.bank = 31;
    f72a.quarter = 1;
    f72a.names[0] = "cyc_page_31_1_v0";
    f72a.names[1] = "cyc_page_31_1_v1";
    f72a.names[2] = "cyc_page_31_1_v2";
    f72a.names[3] = "cyc_page_31_1_v3";
    f72a.first = 0xF72A;
    f72a.last = 0xF76C;
    f72a.starts = 35;
    f72a.runs = {bytes(0xF72A, 0xF76C, 35)};
    f72a.pins = {{0xF76C, 0x60}};
    f72a.figures = {
        {"bytes", 67}, {"f:LDA #", 3}, {"f:LDA zp", 1}, {"f:LDA abs,Y", 3}, {"f:LDY zp", 3}, {"f:STA zp", 9},
        {"f:STY zp", 1}, {"f:AND #", 1}, {"f:CMP #", 1}, {"f:INC zp", 1}, {"f:DEC zp", 1}, {"f:DEY", 2},
        {"f:INY", 2}, {"f:BNE", 1}, {"f:BEQ", 2}, {"f:JSR abs", 1}, {"f:RTS", 3},
        {"branch-in", 3}, {"cross", 0}, {"jsr-in", 0}, {"jsr-out", 1}, {"unofficial", 0}, {"bank-exit", 0},
    };
    m.pages.push_back(f72a);

    XlGamePage f82f{};
    f82f.bank = 31;
    f82f.quarter = 2;
    f82f.names[0] = "cyc_page_31_2_v0";
    f82f.names[1] = "cyc_page_31_2_v1";
    f82f.names[2] = "cyc_page_31_2_v2";
    f82f.names[3] = "cyc_page_31_2_v3";
    f82f.first = 0xF82F;
    f82f.last = 0xFB53;
    f82f.starts = 257;
    // A count of -1 means that the number of starts in that run is not given. Only the total of
    // 257 for the page is known, so the five runs fix the bytes, 14 + 95 + 154 + 207 + 75 = 545,
    // but not how the starts divide between them. Code that adds up run counts has to treat -1
    // separately.
    f82f.runs = {bytes(0xF82F, 0xF83C, -1), bytes(0xF84C, 0xF8AA, -1), bytes(0xF8B7, 0xF950, -1),
                 bytes(0xFA1D, 0xFAEB, -1), bytes(0xFB09, 0xFB53, -1)};
    // The byte just after each of the first four runs, so none of them can be extended without a
    // conflict.
    f82f.non_entries = {0xF83D, 0xF8AB, 0xF951, 0xFAEC};
    f82f.figures = {
        {"bytes", 545},
        {"f:LDA #", 37}, {"f:LDA zp", 24}, {"f:LDA abs", 2}, {"f:LDA abs,X", 2}, {"f:LDA abs,Y", 2},
        {"f:LDA (zp),Y", 1}, {"f:LDX #", 2}, {"f:LDX zp", 4}, {"f:LDX abs", 1}, {"f:LDY #", 3}, {"f:LDY zp", 1},
        {"f:STA zp", 48}, {"f:STA abs", 14}, {"f:STX zp", 4}, {"f:STX abs", 2}, {"f:STY abs", 2},
        {"f:ADC #", 2}, {"f:ADC zp", 1}, {"f:SBC #", 5}, {"f:AND #", 5}, {"f:ORA zp", 3}, {"f:CMP #", 3},
        {"f:CPX #", 1}, {"f:CPY #", 2}, {"f:INC zp", 7}, {"f:INC abs", 1}, {"f:DEC zp", 3}, {"f:DEC abs", 1},
        {"f:INX", 1}, {"f:INY", 2}, {"f:TAY", 1}, {"f:CLC", 2}, {"f:SEC", 3}, {"f:ASL A", 1},
        {"f:BNE", 17}, {"f:BEQ", 6}, {"f:BPL", 1}, {"f:BMI", 1}, {"f:BCC", 1}, {"f:JSR abs", 22},
        {"f:JMP abs", 4}, {"f:RTS", 12},
        {"branch-in", 26}, {"cross", 0}, {"jsr-in", 3}, {"jsr-out", 19}, {"jmp-in", 3}, {"jmp-out", 1},
        {"unofficial", 0}, {"bank-exit", 0},
    };
    m.pages.push_back(f82f);
    // Here no instruction crosses a bank boundary, so the mask is simply the sum of the pages'
    // bytes, 67 + 545 = 612.
    m.records.push_back({31, 7, 292, "cyc_entries_31", {"cyc_pages_31_v0", "cyc_pages_31_v1", "cyc_pages_31_v2",
                                                        "cyc_pages_31_v3"},
                         {{"mask", 612}}});
}

const char* region_of(const XlGamePage& p)
{
    // Region names follow the bank, except in bank 24, where quarters 0 and 1 have their own and
    // quarters 2 and 3 share one. Banks 30 and 31 reach the default, and so would a newly added
    // bank, so a new page needs its own case unless it belongs there. The strings must match those
    // in xl_game_regions().
    switch (p.bank) {
    case 16: return "bank16";
    case 24: return p.quarter == 0 ? "bank24_8008" : p.quarter == 1 ? "bank24_8401" : "bank24_8801";
    case 25:
    case 26: return "banks25_26";
    case 28: return "fixed_c008";
    case 29: return "fixed_d0c2";
    default: return "fixed_e001";
    }
}

// Collects the pages and records of each bank. The calls run in ascending bank order, and since
// each function appends to the same vectors, that order is the order of the finished map.
XlGameMap build()
{
    XlGameMap m{};
    bank16(m);
    bank24(m);
    banks25_26(m);
    bank28(m);
    bank29(m);
    banks30_31(m);
    // Done last and by reference, so that it reaches the copies stored in the map and covers the
    // pages of all the functions above.
    for (XlGamePage& p : m.pages)
        p.region = region_of(p);
    return m;
}

} // namespace

// Lists the names that region_of() can return, in the order in which their pages appear in the
// map. It is a separate list, so a region added or renamed in one place has to be changed in the
// other. Each call builds a new vector.
std::vector<std::string> xl_game_regions()
{
    return {"bank16", "bank24_8008", "bank24_8401", "bank24_8801", "banks25_26", "fixed_c008", "fixed_d0c2",
            "fixed_e001"};
}

const XlGameMap& xl_game_map()
{
    // The map is built on the first call and then shared. C++ guarantees that a local static is
    // initialised once even if threads call this together. The returned reference stays valid
    // until static objects are destroyed at exit, and the map cannot be changed through it.
    static const XlGameMap map = build();
    return map;
}
