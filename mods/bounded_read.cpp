// Whole-file reads of archives, ROM images and pack files, bounded at 256 MiB, through
// the program's one bounded read.
#include "mods/mods.h"

#include "platform/files.h"

#include <sys/stat.h>

static constexpr size_t bounded_file_limit = 268435456;

bool read_bounded_file(const std::filesystem::path &path, std::vector<uint8_t> &out, std::string *error)
{
    try {
        switch (plat_read_regular_file(path.c_str(), bounded_file_limit, out, nullptr, 0)) {
        case PLAT_READ_OK:
            return true;
        case PLAT_READ_TOO_LARGE:
            set_error_text(error, "archive is too large");
            return false;
        case PLAT_READ_NOT_REGULAR: {
            // A folder is there but has no bytes; a FIFO or device is nothing to open.
            struct stat st;
            const bool folder = ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
            set_error_text(error, (folder ? "cannot read " : "cannot open ") + path.string());
            return false;
        }
        case PLAT_READ_FAILED:
            set_error_text(error, "cannot read " + path.string());
            return false;
        default:
            set_error_text(error, "cannot open " + path.string());
            return false;
        }
    } catch (const std::exception &) {
        set_error_text(error, "cannot read " + path.native());
        return false;
    }
}
