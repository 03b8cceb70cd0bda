#include "runtime/script_line.h"

int cyc_script_read_line(FILE *f, char *buf)
{
    size_t n = 0;
    bool too_long = false;
    int c;
    while ((c = std::fgetc(f)) != EOF && c != '\n') {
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
