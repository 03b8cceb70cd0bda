// The dispatch data of the translated program: the four variant tables of
// dispatch records, the boundary records, the code mask and the chunk
// hashes. The translator writes the regions' part of it into the build tree
// as translated/dispatch_data.inc, which declares the regions' entry bitmaps
// and page arrays and defines the initializers below (positional, bank by
// bank, window by window). A build without translated code has no such file:
// every record is empty, and every chunk holds the hash of nothing.
#include "machine/machine.h"

#if __has_include("translated/dispatch_data.inc")
#include "translated/dispatch_data.inc"
#else
#define CYC_NATIVE_TABLE_V0_INIT
#define CYC_NATIVE_TABLE_V1_INIT
#define CYC_NATIVE_TABLE_V2_INIT
#define CYC_NATIVE_TABLE_V3_INIT
#define CYC_NATIVE_BOUNDARY_INIT
#define CYC_NATIVE_CODE_MASK_INIT
#define CYC_BASIS_4 CYC_FNV64_BASIS, CYC_FNV64_BASIS, CYC_FNV64_BASIS, CYC_FNV64_BASIS
#define CYC_BASIS_16 CYC_BASIS_4, CYC_BASIS_4, CYC_BASIS_4, CYC_BASIS_4
#define CYC_BASIS_64 CYC_BASIS_16, CYC_BASIS_16, CYC_BASIS_16, CYC_BASIS_16
#define CYC_NATIVE_CHUNK_HASH_INIT CYC_BASIS_64, CYC_BASIS_64
#endif

const CycDispatchRecord cyc_native_table_v0[CYC_NATIVE_BANKS][CYC_NATIVE_WINDOWS] = {CYC_NATIVE_TABLE_V0_INIT};
const CycDispatchRecord cyc_native_table_v1[CYC_NATIVE_BANKS][CYC_NATIVE_WINDOWS] = {CYC_NATIVE_TABLE_V1_INIT};
const CycDispatchRecord cyc_native_table_v2[CYC_NATIVE_BANKS][CYC_NATIVE_WINDOWS] = {CYC_NATIVE_TABLE_V2_INIT};
const CycDispatchRecord cyc_native_table_v3[CYC_NATIVE_BANKS][CYC_NATIVE_WINDOWS] = {CYC_NATIVE_TABLE_V3_INIT};
const CycBoundaryRecord cyc_native_boundary_table[CYC_NATIVE_BANKS][CYC_NATIVE_WINDOWS][2] = {CYC_NATIVE_BOUNDARY_INIT};
const uint8_t cyc_native_code_mask[CYC_NATIVE_PRG_SIZE / 8] = {CYC_NATIVE_CODE_MASK_INIT};
const uint64_t cyc_native_chunk_hash[CYC_NATIVE_CHUNKS] = {CYC_NATIVE_CHUNK_HASH_INIT};
