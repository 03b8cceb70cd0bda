// Listing the plain files of one folder.
#include "platform/files.h"

#include <dirent.h>
#include <sys/stat.h>

#include <string>

// The list is emptied first, so a failure leaves no old names. Names come in readdir order,
// unsorted.
bool plat_list_files(const char *path, std::vector<std::string> &names)
{
    names.clear();
    if (!path || !*path)
        return false;
    DIR *dir = opendir(path);
    if (!dir)
        return false;
    while (dirent *e = readdir(dir)) {
        std::string full = std::string(path) + "/" + e->d_name;
        struct stat st;
        // stat follows links, so a link to a regular file is listed.
        if (stat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode))
            names.push_back(e->d_name);
    }
    closedir(dir);
    return true;
}
