// Every file the program creates, replaces or removes goes through the one checked
// writer of platform/ (the walk that follows no link but by the shared-folder rule, and
// the steps made relative to the folder it opened). This test reads the program's
// sources and lists every other call that could create, replace, rename, remove or open
// a file for writing: fopen or freopen with a writing mode (or a mode it cannot read),
// open and openat with a flag other than the reading ones, creat, the file streams that
// write, the standard library's file system operations that make or remove names,
// rename, link, symlink, mkdir, mkfifo, unlink, unlinkat, rmdir, remove, temporary
// files, raw system calls, a spawned child's opened files, and any of the distinctive
// writing or removing functions taken by address or looked up by name. A call site
// outside the writer's own files fails the test with its place, unless the short list
// below names it with its reason. A removal matters as much as a write: through another
// user's link on the way it would delete the player's own files.
//
// What is read: the folders the program is built from (platform, machine, units,
// runtime, host, translated, mods, launcher) and the sources the build generates into
// them. Left out: tests/ (the tests' own scaffolding), tools/ (the translator and the
// artwork maker, which only the build runs, on the build's own output folder, and which
// are no part of the program a player runs) and bench/ (off by default, a developer's
// measurements, never installed).
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The writer's own files: every write and removal of the program ends in their calls.
const std::set<std::string> k_writer_files = {"platform/file_replace.cpp", "platform/path_walk.cpp",
                                              "platform/path_remove.cpp"};

// The calls elsewhere that write no file a player names, each with its reason.
struct Allowed {
    const char *file;
    const char *call;
    const char *argument;  // a part of the call's arguments that tells it from others
    const char *reason;
};
const Allowed k_allowed[] = {
    {"runtime/diag_tee.cpp", "freopen", "\"/dev/null\"",
     "a standard stream that has no descriptor is given the null device: nothing is created"},
    {"platform/process.cpp", "posix_spawn_file_actions_addopen", "2, \"/dev/null\"",
     "a child's error output is thrown away into the null device"},
    {"platform/process.cpp", "posix_spawn_file_actions_addopen", "1, \"/dev/null\"",
     "a child whose output nobody reads writes it into the null device"},
};

struct Token {
    enum Kind { identifier, text, number, punctuation } kind;
    std::string value;  // a string literal's content without its quotes
    int line;
};

// The source without comments, as tokens; string and character literals are kept
// whole, so that a name in a text or a comment is never taken for a call.
std::vector<Token> tokens_of(const std::string &s)
{
    std::vector<Token> out;
    int line = 1;
    size_t i = 0;
    const size_t n = s.size();
    auto ident_char = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
    while (i < n) {
        const char c = s[i];
        if (c == '\n') {
            ++line;
            ++i;
        } else if (std::isspace(static_cast<unsigned char>(c))) {
            ++i;
        } else if (c == '/' && i + 1 < n && s[i + 1] == '/') {
            while (i < n && s[i] != '\n')
                ++i;
        } else if (c == '/' && i + 1 < n && s[i + 1] == '*') {
            i += 2;
            while (i + 1 < n && !(s[i] == '*' && s[i + 1] == '/')) {
                if (s[i] == '\n')
                    ++line;
                ++i;
            }
            i += 2;
        } else if (c == 'R' && i + 1 < n && s[i + 1] == '"') {
            // A raw string: R"delimiter( ... )delimiter"
            const size_t open = s.find('(', i + 2);
            std::string close(1, ')');
            close.append(s, i + 2, open - i - 2);
            close.push_back('"');
            const size_t end = s.find(close, open);
            const std::string body = s.substr(open + 1, end - open - 1);
            out.push_back({Token::text, body, line});
            line += int(std::count(body.begin(), body.end(), '\n'));
            i = end + close.size();
        } else if (c == '"' || c == '\'') {
            std::string body;
            ++i;
            while (i < n && s[i] != c) {
                if (s[i] == '\\' && i + 1 < n) {
                    body += s[i];
                    ++i;
                }
                body += s[i];
                ++i;
            }
            ++i;
            out.push_back({c == '"' ? Token::text : Token::number, body, line});
        } else if (ident_char(c)) {
            const size_t start = i;
            while (i < n && ident_char(s[i]))
                ++i;
            const std::string word = s.substr(start, i - start);
            const bool digit = std::isdigit(static_cast<unsigned char>(word[0]));
            // A prefix joined to a literal (u8"...", L"...") belongs to it.
            if (!digit && i < n && (s[i] == '"' || s[i] == '\'') &&
                (word == "u8" || word == "u" || word == "U" || word == "L"))
                continue;
            out.push_back({digit ? Token::number : Token::identifier, word, line});
        } else if ((c == ':' && i + 1 < n && s[i + 1] == ':') || (c == '-' && i + 1 < n && s[i + 1] == '>')) {
            out.push_back({Token::punctuation, s.substr(i, 2), line});
            i += 2;
        } else if (c == '#' && s.find_first_not_of(" \t", i + 1) != std::string::npos &&
                   s.compare(s.find_first_not_of(" \t", i + 1), 7, "include") == 0) {
            // The header an include names is no call.
            while (i < n && s[i] != '\n')
                ++i;
        } else if (c == '#' && i + 1 < n && s[i + 1] == '#') {
            out.push_back({Token::punctuation, "##", line});
            i += 2;
        } else {
            out.push_back({Token::punctuation, std::string(1, c), line});
            ++i;
        }
    }
    return out;
}

// Names no program code outside the writer has a reason to use at all.
const std::set<std::string> k_always = {
    "ofstream", "fstream", "wofstream", "wfstream", "basic_ofstream", "basic_fstream", "filebuf", "wfilebuf",
    "basic_filebuf", "creat", "creat64", "tmpfile", "tmpfile64", "tmpnam", "tempnam", "mkstemp", "mkstemp64",
    "mkostemp", "mkostemp64", "mkstemps", "mkostemps", "mkdtemp", "copy_file", "copy_symlink", "create_directory",
    "create_directories", "create_symlink", "create_directory_symlink", "create_hard_link", "resize_file",
    "copy_options", "renameat", "renameat2", "linkat", "symlinkat", "mkdirat", "mkfifo", "mkfifoat", "mknod",
    "mknodat", "openat2", "O_TMPFILE", "SYS_open", "SYS_openat", "SYS_openat2", "SYS_creat", "SYS_rename",
    "SYS_renameat", "SYS_renameat2", "SYS_link", "SYS_linkat", "SYS_symlink", "SYS_symlinkat", "SYS_mkdir",
    "SYS_mkdirat", "SYS_mknod", "SYS_mknodat", "SYS_truncate", "__NR_open", "__NR_openat", "__NR_openat2",
    "__NR_creat", "__NR_rename", "__NR_renameat", "__NR_renameat2", "SDL_RWFromFile", "SDL_SaveBMP",
    "SDL_SaveBMP_RW", "IMG_SavePNG", "stbi_write_png", "fopen64", "freopen64", "open64", "openat64",
    // Removals.
    "unlinkat", "rmdir", "SYS_unlink", "SYS_unlinkat", "SYS_rmdir", "__NR_unlink", "__NR_unlinkat", "__NR_rmdir",
};

// Writing functions whose every use is looked at: a call's arguments decide, any other
// use (taken by address) is listed.
const std::set<std::string> k_checked = {"fopen",  "freopen", "openat", "fopencookie", "posix_spawn_file_actions_addopen",
                                         "unlink"};

// Common words that are the function only when called as one.
const std::set<std::string> k_called = {"open", "rename", "link", "symlink", "mkdir", "truncate", "copy", "remove_all",
                                        "remove"};

// The open flags that neither write, create nor truncate.
const std::set<std::string> k_reading_flags = {"O_RDONLY", "O_CLOEXEC",  "O_NOFOLLOW", "O_NONBLOCK", "O_NOCTTY",
                                               "O_DIRECTORY", "O_PATH", "O_NOATIME", "O_LARGEFILE", "O_NDELAY"};

const std::set<std::string> k_keywords = {"return", "co_return", "co_await", "co_yield", "else",  "do",
                                          "case",   "throw",     "and",      "or",       "not",   "sizeof"};

struct Finding {
    std::string file;
    int line;
    std::string call;
    std::string arguments;
};

// The arguments of the call whose '(' is at `open`: each as its tokens.
std::vector<std::vector<Token>> arguments_at(const std::vector<Token> &t, size_t open, size_t &end)
{
    std::vector<std::vector<Token>> args(1);
    int depth = 0;
    for (size_t i = open; i < t.size(); ++i) {
        const std::string &v = t[i].value;
        if (t[i].kind == Token::punctuation && (v == "(" || v == "[" || v == "{")) {
            if (depth++ == 0)
                continue;
        } else if (t[i].kind == Token::punctuation && (v == ")" || v == "]" || v == "}")) {
            if (--depth == 0) {
                end = i;
                if (args.size() == 1 && args[0].empty())
                    args.clear();
                return args;
            }
        } else if (depth == 1 && t[i].kind == Token::punctuation && v == ",") {
            args.emplace_back();
            continue;
        }
        args.back().push_back(t[i]);
    }
    end = t.size();
    return args;
}

std::string text_of(const std::vector<std::vector<Token>> &args)
{
    std::string out;
    for (size_t a = 0; a < args.size(); ++a) {
        if (a)
            out += ", ";
        for (size_t i = 0; i < args[a].size(); ++i) {
            const Token &k = args[a][i];
            const bool word = k.kind != Token::punctuation;
            if (k.value == "|")
                out += " | ";
            else if (i && word && args[a][i - 1].kind != Token::punctuation)
                out += ' ' + (k.kind == Token::text ? "\"" + k.value + "\"" : k.value);
            else
                out += k.kind == Token::text ? "\"" + k.value + "\"" : k.value;
        }
    }
    return out;
}

// A mode given as one literal that neither writes, appends nor updates.
bool reading_mode(const std::vector<Token> &arg)
{
    return arg.size() == 1 && arg[0].kind == Token::text && arg[0].value.find_first_of("wa+") == std::string::npos;
}

// Flags made only of reading flags joined by '|'.
bool reading_flags(const std::vector<Token> &arg)
{
    if (arg.empty())
        return false;
    for (const Token &k : arg) {
        if (k.kind == Token::identifier && k_reading_flags.count(k.value))
            continue;
        if (k.kind == Token::punctuation && (k.value == "|" || k.value == "(" || k.value == ")"))
            continue;
        return false;
    }
    return true;
}

// Every call in `source` that could write a file, with the reason it is listed.
std::vector<Finding> writes_in(const std::string &file, const std::string &source)
{
    const std::vector<Token> t = tokens_of(source);
    std::vector<Finding> found;
    auto punct = [&](size_t i, const char *v) { return i < t.size() && t[i].kind == Token::punctuation && t[i].value == v; };
    for (size_t i = 0; i < t.size(); ++i) {
        if (t[i].kind != Token::identifier)
            continue;
        const std::string &name = t[i].value;
        const bool always = k_always.count(name) > 0, checked = k_checked.count(name) > 0,
                   called = k_called.count(name) > 0;
        const bool lookup = name == "dlsym" || name == "dlvsym";
        if (!always && !checked && !called && !lookup)
            continue;
        // A member (x.open, p->open) or a member of a type of the program's own
        // (Session::open) is no call of the C library.
        const bool member = i > 0 && (punct(i - 1, ".") || punct(i - 1, "->"));
        bool foreign = false;
        if (i > 1 && punct(i - 1, "::") && t[i - 2].kind == Token::identifier) {
            // `return ::unlink(p)` is the global function, not a member of a type "return".
            const std::string &q = t[i - 2].value;
            foreign = q != "std" && q != "filesystem" && q != "fs" && !k_keywords.count(q);
        }
        const bool call = punct(i + 1, "(");
        size_t end = i;
        std::vector<std::vector<Token>> args;
        if (call)
            args = arguments_at(t, i + 1, end);
        auto list = [&](const std::string &why) {
            found.push_back({file, t[i].line, name, text_of(args) + (why.empty() ? "" : " [" + why + "]")});
        };
        if (always) {
            if (!member)
                list("");
            continue;
        }
        if (lookup) {
            for (const auto &a : args)
                for (const Token &k : a)
                    if (k.kind == Token::text && (k_checked.count(k.value) || k_called.count(k.value) ||
                                                  k_always.count(k.value)))
                        list("looked up by name");
            continue;
        }
        if (member || foreign)
            continue;
        if (!call) {
            // Taken by address, or named in a macro: only the distinctive names count.
            if (checked)
                list("used other than in a call");
            continue;
        }
        // A declaration (`void open(...)`, `std::string link(...)`) names no call.
        if (i > 0 && t[i - 1].kind == Token::identifier && !k_keywords.count(t[i - 1].value))
            continue;
        if (name == "fopen" || name == "freopen" || name == "fopencookie") {
            if (args.size() < 2 || !reading_mode(args[1]))
                list("");
        } else if (name == "open") {
            // One argument is no open(2): a function of the program's own.
            if (args.size() >= 2 && !reading_flags(args[1]))
                list("");
        } else if (name == "openat") {
            if (args.size() < 3 || !reading_flags(args[2]))
                list("");
        } else if (name == "posix_spawn_file_actions_addopen") {
            if (args.size() < 4 || !reading_flags(args[3]))
                list("");
        } else if (name == "copy") {
            // std::copy of ranges is no file operation; std::filesystem::copy is.
            if (i > 1 && punct(i - 1, "::") && (t[i - 2].value == "fs" || t[i - 2].value == "filesystem"))
                list("");
        } else if (name == "remove") {
            // remove(path) of C and std::filesystem::remove(path[, error]) remove a name;
            // std::remove(first, last, value) moves elements of a range.
            if (args.size() <= 2)
                list("");
        } else {
            list("");
        }
    }
    return found;
}

std::string read_all(const fs::path &path)
{
    std::ifstream f(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

bool source_file(const fs::path &p)
{
    const std::string e = p.extension().string();
    return e == ".cpp" || e == ".cc" || e == ".c" || e == ".h" || e == ".hpp" || e == ".inc";
}

// The program's sources as (name from the checkout or "generated/...", text).
std::vector<std::pair<std::string, std::string>> program_sources(std::vector<std::string> &folders_without_files)
{
    std::vector<std::pair<std::string, std::string>> out;
    const fs::path root = VORTHUNE_SOURCE_DIR;
    for (const char *folder : {"platform", "machine", "units", "runtime", "host", "translated", "mods", "launcher"}) {
        size_t before = out.size();
        for (const auto &e : fs::recursive_directory_iterator(root / folder))
            if (e.is_regular_file() && source_file(e.path()))
                out.emplace_back(e.path().lexically_relative(root).generic_string(), read_all(e.path()));
        if (out.size() == before)
            folders_without_files.push_back(folder);
    }
    const fs::path generated = fs::path(VORTHUNE_BINARY_DIR) / "generated";
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(generated, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        if (it->is_regular_file() && source_file(it->path()))
            out.emplace_back("generated/" + it->path().lexically_relative(generated).generic_string(),
                             read_all(it->path()));
    return out;
}

// The scanner itself first: what it must find, and what it must leave alone, so that a
// pass of the listing below means there is nothing to find.
TEST(FileWrites, TheListingFindsEveryFormOfAWriteAndNothingElse)
{
    const struct {
        const char *code;
        bool listed;
    } cases[] = {
        {"FILE *f = std::fopen(path, \"wb\");", true},
        {"FILE *f = fopen(path, \"a\");", true},
        {"FILE *f = fopen(path, \"r+b\");", true},
        {"FILE *f = fopen(path, mode);", true},
        {"FILE *f = fopen(\n  path,\n  \"w\"\n);", true},
        {"auto *opener = &fopen;", true},
        {"#define OPEN_FOR_WRITING fopen", true},
        {"freopen(name, \"w\", stdout);", true},
        {"int fd = ::open(path, O_WRONLY | O_CREAT, 0600);", true},
        {"int fd = open(path, O_RDWR);", true},
        {"int fd = open(path, flags);", true},
        {"int fd = openat(dir, name, O_CREAT | O_EXCL | O_WRONLY, 0644);", true},
        {"int fd = openat(dir, name, flags);", true},
        {"int fd = open64(path, O_RDONLY);", true},
        {"return open(path, O_TRUNC | O_WRONLY);", true},
        {"int fd = creat(path, 0600);", true},
        {"std::ofstream out(path);", true},
        {"std::fstream io(path);", true},
        {"fs::copy_file(a, b);", true},
        {"std::filesystem::create_directories(p, ec);", true},
        {"fs::copy(a, b, fs::copy_options::recursive);", true},
        {"fs::rename(a, b);", true},
        {"std::rename(a, b);", true},
        {"if (rename(a, b) != 0) {}", true},
        {"::link(a, b);", true},
        {"symlink(to, name);", true},
        {"mkdir(path, 0777);", true},
        {"renameat(a, b, c, d);", true},
        {"mkfifo(path, 0600);", true},
        {"int fd = mkstemp(templ);", true},
        {"FILE *t = tmpfile();", true},
        {"syscall(SYS_openat, dir, name, flags);", true},
        {"posix_spawn_file_actions_addopen(&a, 1, out, O_WRONLY | O_CREAT | O_TRUNC, 0600);", true},
        {"void *f = dlsym(RTLD_DEFAULT, \"fopen\");", true},
        {"SDL_RWops *rw = SDL_RWFromFile(path, \"rb\");", true},
        // Removals.
        {"unlink(path);", true},
        {"if (::unlink(path.c_str()) != 0) {}", true},
        {"return ::unlink(path.c_str()) == 0 || errno == ENOENT;", true},
        {"return ::open(path, O_WRONLY | O_CREAT, 0600);", true},
        {"auto *remover = &unlink;", true},
        {"unlinkat(dir, name, AT_REMOVEDIR);", true},
        {"::rmdir(path.c_str());", true},
        {"const bool ok = std::remove(path) == 0;", true},
        {"return remove(path) == 0 ? 0 : -1;", true},
        {"fs::remove(package_folder, ec);", true},
        {"std::filesystem::remove(p);", true},
        {"fs::remove_all(p, ec);", true},
        {"remove_all(p);", true},
        {"syscall(SYS_unlinkat, dir, name, 0);", true},
        {"void *f = dlsym(RTLD_DEFAULT, \"rmdir\");", true},
        {"FILE *f = std::fopen(path, \"rb\");", false},
        {"FILE *f = fopen(path, \"r\");", false},
        {"int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);", false},
        {"int fd = openat(dir, name, O_PATH | O_NOFOLLOW);", false},
        {"posix_spawn_file_actions_addopen(&a, 0, \"/dev/null\", O_RDONLY, 0);", false},
        {"// fopen(path, \"w\") would follow a link", false},
        {"/* open(path, O_WRONLY) */", false},
        {"const char *text = \"fopen(path, \\\"w\\\")\";", false},
        {"std::ifstream in(path);", false},
        {"plat_file_rename(a, b, true);", false},
        {"f.open(path);", false},
        {"session->rename(a, b);", false},
        {"void open(StateSection next);", false},
        {"open(StateSection::package);", false},
        {"std::string link(size_t(n), '\\0');", false},
        {"link.resize(3);", false},
        {"bool open = false;", false},
        {"Catalog::rename(a, b);", false},
        {"std::copy(a.begin(), a.end(), out);", false},
        {"plat_file_remove(path, why, sizeof why);", false},
        {"names.erase(std::remove(names.begin(), names.end(), name), names.end());", false},
        {"v.erase(std::remove_if(v.begin(), v.end(), gone), v.end());", false},
        {"list.remove(x);", false},
        {"if (!ops->remove(ops->user, &e)) {}", false},
        {"bool remove(void *user, const Entry *entry);", false},
        {"Catalog::remove(a);", false},
        {"const bool remove = ImGui::Button(\"Remove\");", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(!writes_in("case.cpp", c.code).empty(), c.listed) << c.code;
}

TEST(FileWrites, EveryFileTheProgramWritesGoesThroughTheCheckedWriter)
{
    std::vector<std::string> empty;
    const auto sources = program_sources(empty);
    EXPECT_TRUE(empty.empty()) << "no sources under " << empty.front() << "/";
    ASSERT_GT(sources.size(), 300u) << "the program's sources were not found under " << VORTHUNE_SOURCE_DIR;

    std::vector<int> used(std::size(k_allowed), 0);
    std::ostringstream listed;
    size_t writer_calls = 0;
    for (const auto &[file, text] : sources) {
        for (const Finding &f : writes_in(file, text)) {
            if (k_writer_files.count(file)) {
                ++writer_calls;
                continue;
            }
            bool allowed = false;
            for (size_t a = 0; a < std::size(k_allowed); ++a) {
                if (f.file == k_allowed[a].file && f.call == k_allowed[a].call &&
                    f.arguments.find(k_allowed[a].argument) != std::string::npos) {
                    ++used[a];
                    allowed = true;
                }
            }
            if (!allowed)
                listed << "  " << f.file << ":" << f.line << ": " << f.call << "(" << f.arguments << ")\n";
        }
    }
    EXPECT_EQ(listed.str(), "") << "files written or removed beside the checked writer of platform/ (route them "
                                   "through plat_file_open_write, plat_file_replace or the atomic writer, and "
                                   "removals through plat_file_remove, plat_dir_remove or a removal relative to a "
                                   "folder the walk opened):\n"
                                << listed.str();
    // The writer itself is where the writes are.
    EXPECT_GT(writer_calls, 5u);
    // An entry of the list that no longer matches exactly one call is stale or too wide.
    for (size_t a = 0; a < std::size(k_allowed); ++a)
        EXPECT_EQ(used[a], 1) << k_allowed[a].file << " " << k_allowed[a].call << "(" << k_allowed[a].argument
                              << "): " << k_allowed[a].reason;
}

}  // namespace
