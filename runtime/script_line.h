// Line reader shared by the input-script and Zapper-schedule readers.
#pragma once
#include <cstddef>
#include <cstdio>

// Longest line of the script formats, without its line end.
constexpr size_t k_script_line_max = 255;
// Buffer for one line: the characters, a CR, the LF and the terminator.
constexpr size_t k_script_line_buf = k_script_line_max + 3;
// The largest script file read: hours of frame-by-frame input, far beyond any run.
constexpr size_t k_script_file_max = size_t(64) << 20;

// Reads one line into buf (k_script_line_buf bytes), keeping its line end.
// Returns 1 for a line, 0 at the end of the file, -1 for a line that cannot be
// read: longer than k_script_line_max characters, or a read error.
int cyc_script_read_line(FILE *f, char *buf);

// Opens a script for the reader above through the one bounded read; null after the
// line "cannot read WHAT PATH: REASON" on standard error (WHAT may be empty).
FILE *cyc_script_open(const char *path, const char *what);
