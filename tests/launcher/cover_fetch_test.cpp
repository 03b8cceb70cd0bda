// The cover fetch with the download injected (no network): templates, serial forms,
// the picture test, the fetch's outcome codes and texts, and the curl download run
// against a stand-in program.
#include "launcher/services/cover_fetch.h"

#include "../support/scratch.h"
#include "platform/threads.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <map>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Truncates, so a shorter picture written over a longer one leaves no old tail; the probe test
// reuses a single path for all its cases.
void write_file(const std::string &path, const Bytes &b)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(b.data()), static_cast<std::streamsize>(b.size()));
}

// A missing file reads as an empty string, just like an empty one, so tests that care about the
// difference ask exists() as well.
std::string read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// True for folders as well as files, since only the success of stat counts.
bool exists(const std::string &p)
{
    struct stat st;
    return stat(p.c_str(), &st) == 0;
}

// Builds just the opening of a PNG: signature, IHDR header, then width and height with the high
// byte first, so 256 becomes 0, 0, 1, 0. There is no image data and no checksum, which is enough
// for a probe that accepts it on its header and size.
Bytes png(uint32_t w, uint32_t h, size_t size = 2048)
{
    Bytes b = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 0x0D, 'I', 'H', 'D', 'R'};
    for (uint32_t v : {w, h})
        for (int k = 3; k >= 0; --k)
            b.push_back(static_cast<uint8_t>(v >> (8 * k)));
    // Pads with zeros up to the wanted size, by default 2048 bytes, so that a case fails for its
    // own reason and not for being too small.
    b.resize(size, 0);
    return b;
}

// A JPEG: SOI, the given segments, then a start of frame of `sof` kind.
Bytes jpeg(uint8_t sof, unsigned w, unsigned h, const Bytes &before = {}, int components = 3, int len_adjust = 0)
{
    Bytes b;
    b.reserve(4096);
    b.push_back(0xFF);
    b.push_back(0xD8);
    for (uint8_t x : before)
        b.push_back(x);
    // The segment length counts its own two bytes, one for precision, four for the dimensions, one
    // for the component count and three per component: 8 + 3 * 3 = 17. A len_adjust of 1 gives 18,
    // which no longer agrees with the count.
    const unsigned len = 8 + 3 * components + len_adjust;
    // A JPEG frame stores the height before the width, the reverse of the parameter order.
    b.insert(b.end(), {0xFF, sof, uint8_t(len >> 8), uint8_t(len), 8, uint8_t(h >> 8), uint8_t(h), uint8_t(w >> 8),
                       uint8_t(w), uint8_t(components)});
    b.resize(4096, 0);
    return b;
}

// The length of 6 covers its own two bytes and the four letters, so a walk over the segments lands
// exactly on the frame that follows.
const Bytes kApp0 = {0xFF, 0xE0, 0x00, 0x06, 'J', 'F', 'I', 'F'};

TEST(CoverFetch, TemplateTest)
{
    const std::string long_tail(400 - 8 - 8, 'a');
    struct Case {
        std::string t;
        bool ok;
    } cases[] = {
        {"https://covers.example.org/{serial}.jpg", true},
        {"https://a/{serial}/{serial}_x-1.png", true},
        {"https://covers.example.org/box.jpg", false},
        {"https://covers.example.org/{serial} .jpg", false},
        {"https://covers.example.org/{serial}.jpg?x=1", false},
        {"http://covers.example.org/{serial}.jpg", false},
        {"https://-covers/{serial}", false},
        {"https://{serial}", false},
        {"https://x/{serial" , false},
        {"https://" + long_tail + "{serial}", false},                // 400 characters
        {"https://" + long_tail.substr(1) + "{serial}", true},       // 399
        {"", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.t);
        EXPECT_EQ(qui_cover_template_valid(c.t.c_str()), c.ok);
        // With false as the second argument the offer follows the template's validity; with true
        // nothing is offered, however good the template.
        EXPECT_EQ(qui_cover_fetch_offered(c.t.c_str(), false), c.ok);
        EXPECT_FALSE(qui_cover_fetch_offered(c.t.c_str(), true));
    }
    EXPECT_FALSE(qui_cover_template_valid(nullptr));
}

// The accepted forms are four letters and five digits in either case, with a dash, an underscore
// or nothing between them and at most one dot before the last two digits. All of them come out as
// the same upper-case, dashed text. One letter or digit too few, a doubled separator or a trailing
// space is refused.
TEST(CoverFetch, SerialForms)
{
    struct Case {
        const char *in;
        const char *out;
    } cases[] = {
        {"SLUS-01234", "SLUS-01234"}, {"slus_012.34", "SLUS-01234"}, {"SLUS01234", "SLUS-01234"},
        {"sces-123.45", "SCES-12345"}, {"SLUS-1234", nullptr},        {"SLUS-012345", nullptr},
        {"SLU-01234", nullptr},        {"SLUS--01234", nullptr},      {"SLUS-01.234", nullptr},
        {"SLUS-012..34", nullptr},     {"SLUS-01234 ", nullptr},      {"", nullptr},
        {"SL1S-01234", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.in);
        // Preset to a wrong text, so a call that reports success without writing the serial is
        // noticed.
        char out[QUI_COVER_SERIAL_SIZE] = "x";
        EXPECT_EQ(qui_cover_normalize_serial(c.in, out), c.out != nullptr);
        if (c.out) {
            EXPECT_STREQ(out, c.out);
        }
    }
}

// These are the numbers that qui_cover_fetch_poll returns, so they have to stay in step with the
// outcomes expected in FetchOutcomes. 0 and the out-of-range 10 give an empty text, not a null
// pointer.
TEST(CoverFetch, StatusTexts)
{
    const std::map<int, std::string> texts = {
        {0, ""},
        {1, "Fetching the cover..."},
        {2, "Cover saved."},
        {3, "No cover for this disc at the source."},
        {4, "The cover could not be fetched (no network?)."},
        {5, "The file that came back is not a picture."},
        {6, "This disc has no serial to look up."},
        {7, "This system has no curl to fetch the cover with."},
        {8, "The cover could not be saved in the game folder."},
        {9, "This game does not name a place to fetch covers from."},
        {10, ""},
    };
    for (const auto &[code, text] : texts)
        EXPECT_EQ(qui_cover_status_text(code), text) << code;
}

TEST(CoverFetch, PictureProbe)
{
    TestScratch dir("qui_cover_probe_");
    // Extra 0xFF bytes may come before a marker, and the markers D0 and 01 carry no length. A walk
    // that read a length after them would miss the frame.
    Bytes fills = {0xFF, 0xFF, 0xFF, 0xD0, 0xFF, 0x01};
    // 8200 bytes of 0xFF go in front of a valid frame. The file is still refused, so the probe
    // gives up at some point instead of walking on until it finds the frame.
    Bytes many_fills(2 * 4100, 0xFF);
    // The sizes pin the limits from both sides: 64 and 4096 pass as a side, 32 and 5000 do not. A
    // file of 1023 bytes is too small, and 8388609 bytes is one more than 8 MiB.
    struct Case {
        const char *what;
        Bytes data;
        int w, h; // 0: refused
    } cases[] = {
        {"png 256x224", png(256, 224), 256, 224},
        {"png 32x32", png(32, 32), 0, 0},
        {"png 5000x1000", png(5000, 1000), 0, 0},
        {"png 4096x64", png(4096, 64), 4096, 64},
        {"png under 1024 bytes", png(256, 256, 1023), 0, 0},
        {"png without IHDR first", [] { Bytes b = png(256, 256); b[12] = 'X'; return b; }(), 0, 0},
        {"jpeg baseline", jpeg(0xC0, 640, 480, kApp0), 640, 480},
        {"jpeg progressive", jpeg(0xC2, 300, 400), 300, 400},
        {"jpeg arithmetic", jpeg(0xC9, 300, 400), 0, 0},
        {"jpeg fill and standalone markers", jpeg(0xC1, 128, 128, fills), 128, 128},
        {"jpeg with a table segment", jpeg(0xC0, 100, 90, {0xFF, 0xC4, 0x00, 0x02}), 100, 90},
        {"jpeg frame length wrong", jpeg(0xC0, 640, 480, {}, 3, 1), 0, 0},
        {"jpeg with no components", jpeg(0xC0, 640, 480, {}, 0), 0, 0},
        {"jpeg scan before the frame", jpeg(0xC0, 640, 480, {0xFF, 0xDA}), 0, 0},
        {"jpeg segment past the end", [] { Bytes b = {0xFF, 0xD8, 0xFF, 0xE1, 0xFF, 0xFF}; b.resize(2000); return b; }(), 0, 0},
        {"jpeg too many markers", [&] {
             Bytes b(2 + many_fills.size(), 0xFF);
             b[1] = 0xD8;
             const Bytes f = jpeg(0xC0, 640, 480);
             // Skips the second picture's own start marker, so its frame follows directly on the
             // fill.
             b.insert(b.end(), f.begin() + 2, f.end());
             return b;
         }(), 0, 0},
        {"html page", [] { std::string s(2000, ' '); s.replace(0, 15, "<html>404</html"); return Bytes(s.begin(), s.end()); }(), 0, 0},
        {"over 8 MiB", [] { Bytes b = png(256, 256); b.resize(8388609); return b; }(), 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string p = dir.path("pic");
        write_file(p, c.data);
        // Preset to -1, so a refusal has to write 0 into both; the missing file below is checked
        // the same way.
        int w = -1, h = -1;
        EXPECT_EQ(qui_cover_probe_image(p.c_str(), &w, &h), c.w != 0);
        EXPECT_EQ(w, c.w);
        EXPECT_EQ(h, c.h);
    }
    int w = -1, h = -1;
    EXPECT_FALSE(qui_cover_probe_image(dir.path("missing").c_str(), &w, &h));
    EXPECT_EQ(w, 0);
}

// The injected download: answers by serial, and saves what the test put there.
struct FakeSource {
    std::map<std::string, int> codes;     // by URL
    std::map<std::string, Bytes> bodies;  // by URL, written on code 0
    std::vector<std::string> asked;
    PlatEvent *hold = nullptr;            // the download waits on it when set
};

// Runs away from the test's thread, as the held fetch in OneFetchAtATimeAndUnusableDestinations
// shows. Nothing here is locked, so tests fill the source before the start and read it only after
// the fetch has ended.
int fake_download(void *data, const char *url, const char *file)
{
    FakeSource *s = static_cast<FakeSource *>(data);
    // Waits before recording the URL, so a held download has not yet been counted as asked.
    if (s->hold)
        plat_event_wait(s->hold, PLAT_WAIT_FOREVER);
    s->asked.push_back(url);
    const auto code = s->codes.find(url);
    // A URL without an entry answers 1, which the fetch takes as no cover at the source, so cases
    // list only the URLs that differ.
    const int c = code == s->codes.end() ? 1 : code->second;
    if (c == 0)
        write_file(file, s->bodies[url]);
    return c;
}

// Polls until the state is no longer 1, which means still fetching. After 10000 tries, at least
// ten seconds, it returns 1, so a stuck fetch fails the caller's check instead of hanging the
// test.
int wait_fetch(char *serial)
{
    for (int i = 0; i < 10000; ++i) {
        const int r = qui_cover_fetch_poll(serial);
        if (r != 1)
            return r;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return 1;
}

const char *kTemplate = "https://covers.example.org/{serial}/front.jpg";
// Has to spell out kTemplate with the serial filled in, or the fake's entries match no request and
// each one answers 1.
std::string url_of(const char *serial) { return std::string("https://covers.example.org/") + serial + "/front.jpg"; }

// Each case runs a whole fetch: start, poll to the end, then compare the state, the serial, the
// number of downloads and what is left on disk. Serials are tried in order until one yields a
// picture, and the normalized form goes into the URL.
TEST(CoverFetch, FetchOutcomes)
{
    TestScratch dir("qui_cover_fetch_");
    const std::string dest = dir.path("launcher-cover.jpg");
    const Bytes cover = jpeg(0xC0, 512, 512, kApp0);
    // The two spellings in the first case both become SLUS-01234, so one download is expected.
    // With a 404 and a network failure the result is 4, not 3, because the cover may still exist.
    // A missing curl ends the fetch after one request, as the next serial would fare no better.
    struct Case {
        const char *what;
        const char *tmpl;
        std::vector<const char *> serials;
        std::map<std::string, int> codes;
        int expected;
        size_t asked;
        const char *saved_serial;
    } cases[] = {
        {"one form of one serial", kTemplate, {"slus_012.34", "SLUS01234"}, {}, 3, 1, ""},
        {"404 for each", kTemplate, {"SLUS-01234", "SLES-11111"}, {}, 3, 2, ""},
        {"404 then no network", kTemplate, {"SLUS-01234", "SLES-11111"}, {{url_of("SLES-11111"), 2}}, 4, 2, ""},
        {"html with 200", kTemplate, {"SLUS-01234"}, {{url_of("SLUS-01234"), 0}}, 5, 1, ""},
        {"second serial found", kTemplate, {"SLUS-01234", "SLES-11111"}, {{url_of("SLES-11111"), 0}}, 2, 2, "SLES-11111"},
        {"no curl stops at once", kTemplate, {"SLUS-01234", "SLES-11111"}, {{url_of("SLUS-01234"), 3}}, 7, 1, ""},
        {"no serial", kTemplate, {}, {}, 6, 0, ""},
        {"no usable serial", kTemplate, {"12345"}, {}, 6, 0, ""},
        {"template without serial", "https://covers.example.org/front.jpg", {"SLUS-01234"}, {}, 9, 0, ""},
        {"template with a query", "https://covers.example.org/{serial}?a", {"SLUS-01234"}, {}, 9, 0, ""},
        {"no template", nullptr, {"SLUS-01234"}, {}, 9, 0, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A cover saved by an earlier case would otherwise make the check for the destination file
        // wrong.
        std::remove(dest.c_str());
        FakeSource src;
        src.codes = c.codes;
        for (const auto &[url, code] : c.codes)
            src.bodies[url] = std::string(c.what) == "html with 200" ? Bytes(3000, '<') : cover;
        // The start returns 1 even without a usable template or serial; those failures arrive
        // through the poll as 9 and 6.
        ASSERT_EQ(qui_cover_fetch_start(c.tmpl, c.serials.data(), static_cast<int>(c.serials.size()), dest.c_str(),
                                        fake_download, &src),
                  1);
        char serial[QUI_COVER_SERIAL_SIZE] = "x";
        EXPECT_EQ(wait_fetch(serial), c.expected);
        EXPECT_STREQ(serial, c.saved_serial);
        EXPECT_EQ(src.asked.size(), c.asked);
        // The finished flag is handed out once per fetch, while the state itself can be polled
        // again.
        EXPECT_EQ(qui_cover_fetch_take_finished(), 1);
        EXPECT_EQ(qui_cover_fetch_take_finished(), 0);
        EXPECT_EQ(exists(dest), c.expected == 2);
        EXPECT_FALSE(exists(dest + ".part"));
        if (c.expected == 2) {
            EXPECT_EQ(read_file(dest), std::string(cover.begin(), cover.end()));
        }
        // The finished state stays until the next start.
        EXPECT_EQ(qui_cover_fetch_poll(serial), c.expected);
    }
}

TEST(CoverFetch, OneFetchAtATimeAndUnusableDestinations)
{
    TestScratch dir("qui_cover_one_");
    PlatEvent hold;
    plat_event_init(&hold, true, false);
    FakeSource src;
    src.hold = &hold;
    const char *serials[] = {"SLUS-01234"};
    const std::string dest = dir.path("cover.jpg");
    ASSERT_EQ(qui_cover_fetch_start(kTemplate, serials, 1, dest.c_str(), fake_download, &src), 1);
    char serial[QUI_COVER_SERIAL_SIZE];
    EXPECT_EQ(qui_cover_fetch_poll(serial), 1);
    // Refused because the first fetch is still held inside its download. The event is set only
    // afterwards, or the first fetch could end before this call.
    EXPECT_EQ(qui_cover_fetch_start(kTemplate, serials, 1, dest.c_str(), fake_download, &src), 0);
    plat_event_set(&hold);
    EXPECT_EQ(wait_fetch(serial), 3);

    // An empty destination and one of 1025 characters are turned down by the start itself, with 0
    // and no state to poll.
    EXPECT_EQ(qui_cover_fetch_start(kTemplate, serials, 1, "", fake_download, &src), 0);
    EXPECT_EQ(qui_cover_fetch_start(kTemplate, serials, 1, std::string(1025, 'd').c_str(), fake_download, &src), 0);
    // A folder in the destination's place: the picture cannot be moved there, and
    // the folder is not removed to make room.
    FakeSource found;
    found.codes[url_of("SLUS-01234")] = 0;
    found.bodies[url_of("SLUS-01234")] = png(300, 300);
    const std::string folder = dir.path("taken");
    mkdir(folder.c_str(), 0755);
    // The file inside shows afterwards that the folder's contents were left alone.
    write_file(folder + "/inside", {1});
    ASSERT_EQ(qui_cover_fetch_start(kTemplate, serials, 1, folder.c_str(), fake_download, &found), 1);
    EXPECT_EQ(wait_fetch(serial), 8);
    EXPECT_FALSE(exists(folder + ".part"));
    EXPECT_TRUE(exists(folder + "/inside"));
    // Destroyed only after the held fetch has ended, as its download waits on this event.
    plat_event_destroy(&hold);
}

// A stand-in for curl: records its arguments in the -o file and prints a status.
class FakeCurl : public ::testing::Test {
protected:
    TestScratch dir{"qui_cover_curl_"};
    std::string curl = dir.path("curl");
    // Writes a shell script that finds the argument after -o, stores all its arguments in that
    // file one per line, prints the status and exits with the given code. The file is written
    // whatever the status is, so a test can tell whether a failed download was cleaned up. The
    // status becomes a printf format, so it must not contain a percent sign.
    void make(const char *status, int exit_code)
    {
        std::ofstream s(curl);
        s << "#!/bin/sh\nout=\"\"\nprev=\"\"\nfor a in \"$@\"; do [ \"$prev\" = \"-o\" ] && out=\"$a\"; prev=\"$a\"; done\n"
          << "printf '%s\\n' \"$@\" > \"$out\"\nprintf '" << status << "'\nexit " << exit_code << "\n";
        // Closed before use, so the script is complete on disk and not still open for writing when
        // it is executed.
        s.close();
        chmod(curl.c_str(), 0755);
    }
};

TEST_F(FakeCurl, DownloadPassesAnArgumentVector)
{
    make("200", 0);
    const std::string file = dir.path("cover.part");
    const std::string url = "https://covers.example.org/SLUS-01234/front.jpg";
    EXPECT_EQ(qui_cover_download(curl.c_str(), url.c_str(), file.c_str()), 0);
    // One argument per line proves that nothing was split or joined by a shell, and that
    // %{http_code} arrived as typed. The order matters too, with the URL last.
    EXPECT_EQ(read_file(file), "-s\n-S\n-L\n--max-time\n20\n--proto\n=https\n--proto-redir\n=https\n-o\n" + file +
                                   "\n-w\n%{http_code}\n" + url + "\n");
    EXPECT_FALSE(exists(file + ".code"));

    make("404", 0);
    // The script has written the file by now, so its absence shows that the download removed it.
    EXPECT_EQ(qui_cover_download(curl.c_str(), url.c_str(), file.c_str()), 1);
    EXPECT_FALSE(exists(file));
    // The whole status has to match; reading only the first three digits would take 2000 for 200.
    make("2000", 0);
    EXPECT_EQ(qui_cover_download(curl.c_str(), url.c_str(), file.c_str()), 2);
    // A non-zero exit code wins over a status of 200.
    make("200", 6);
    EXPECT_EQ(qui_cover_download(curl.c_str(), url.c_str(), file.c_str()), 2);
    EXPECT_FALSE(exists(file));
    EXPECT_EQ(qui_cover_download(dir.path("no-curl").c_str(), url.c_str(), file.c_str()), 2);
}

// The script would answer 200 and leave a file behind, so a result of 2 with no file shows that it
// was not started.
TEST_F(FakeCurl, UnsafeUrlsNeverReachTheProgram)
{
    make("200", 0);
    const std::string file = dir.path("cover.part");
    for (const char *url : {"http://x/a.jpg", "https://", "https://x/a b.jpg", "https://x/a.jpg;rm -rf",
                            "https://x/$(id)", "https://x/`id`", "https://x/a.jpg?q=1"}) {
        SCOPED_TRACE(url);
        EXPECT_EQ(qui_cover_download(curl.c_str(), url, file.c_str()), 2);
        EXPECT_FALSE(exists(file));
    }
    // The prefix has 10 characters, so this URL is 450 long and is refused for its length alone,
    // since every character in it is allowed.
    EXPECT_EQ(qui_cover_download(curl.c_str(), ("https://x/" + std::string(440, 'a')).c_str(), file.c_str()), 2);
    EXPECT_EQ(qui_cover_download(curl.c_str(), "https://x/a.jpg", ""), 2);
}

} // namespace
