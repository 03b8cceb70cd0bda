// Line reader shared by the input-script and Zapper-schedule readers.
#pragma once
#include <cstddef>
#include <cstdio>

// Longest line of the script formats, without its line end.
constexpr size_t k_script_line_max = 255;
// Buffer for one line: the characters, a CR, the LF and the terminator.
constexpr size_t k_script_line_buf = k_script_line_max + 3;

// Reads one line into buf (k_script_line_buf bytes), keeping its line end.
// Returns 1 for a line, 0 at the end of the file, -1 for a line that cannot be
// read: longer than k_script_line_max characters, or a read error.
int cyc_script_read_line(FILE *f, char *buf);
