/*
 * Reads script files one bounded line at a time: the opener yields a stream under a size cap, and
 * the reader then consumes it until 0 or -1.
 */
#include "runtime/script_line.h"

#include "platform/files.h"

int cyc_script_read_line(FILE *f, char *buf)
{
    size_t n = 0;
    bool too_long = false;
    int c;
    while ((c = std::fgetc(f)) != EOF && c != '\n') {
        // Keeps 256 characters, room for 255 and a CR; an overlong line is still consumed to its
        // end. LF and terminator bring the most written to 258 bytes.
        if (n < k_script_line_max + 1)
            buf[n++] = char(c);
        else
            too_long = true;
    }
    if (std::ferror(f))
        return -1;
    if (c == EOF && n == 0)
        return 0;
    // A CR of a CR LF line end is not part of the line's length.
    size_t length = (n > 0 && buf[n - 1] == '\r') ? n - 1 : n;
    if (length > k_script_line_max)
        too_long = true;
    if (c == '\n')
        buf[n++] = '\n';
    buf[n] = 0;
    return too_long ? -1 : 1;
}

FILE *cyc_script_open(const char *path, const char *what)
{
    char why[256];
    FILE *f = plat_open_regular_file(path, k_script_file_max, nullptr, why, sizeof why);
    if (!f)
        std::fprintf(stderr, "cannot read %s%s%s: %s\n", what, *what ? " " : "", path, why);
    return f;
}
