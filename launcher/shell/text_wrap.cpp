// Text wrapped at blanks, never inside a word.
#include "launcher/shell/text_wrap.h"

#include "launcher/services/services.h"

#include <imgui_internal.h>

#include <cstring>

namespace {

bool blank(char c) { return c == ' ' || c == '\t'; }

// The end of the UTF-8 character that starts at `p`.
const char *next_char(const char *p, const char *end)
{
    if (p >= end)
        return end;
    ++p;
    while (p < end && (static_cast<unsigned char>(*p) & 0xC0) == 0x80)
        ++p;
    return p;
}

float measure_imgui(const char *begin, const char *end, void *) { return ImGui::CalcTextSize(begin, end).x; }

// One line of the text (no line break inside) wrapped into `out`.
void wrap_line(const char *s, const char *end, float width,
               float (*measure)(const char *, const char *, void *), void *user, std::string &out)
{
    while (s < end) {
        // The last blank before which the line still fits, or the end when all of it does;
        // each stretch is measured from the line's start, only as far as it fits.
        const char *fit = nullptr;
        for (const char *q = s + 1; q <= end; ++q) {
            if (q < end && (!blank(*q) || blank(q[-1])))
                continue;
            if (measure(s, q, user) > width)
                break;
            if (q == end) {
                out.append(s, end);
                return;
            }
            fit = q;
        }
        if (fit) {
            out.append(s, fit);
            out += '\n';
            s = fit;
            while (s < end && blank(*s))
                ++s;
            continue;
        }
        // The first word alone is wider than the line: as much of it as fits, cut after
        // a path separator when one fits.
        const char *word_end = s;
        while (word_end < end && blank(*word_end))
            ++word_end;
        while (word_end < end && !blank(*word_end))
            ++word_end;
        const char *cut = next_char(s, word_end);
        while (cut < word_end) {
            const char *q = next_char(cut, word_end);
            if (measure(s, q, user) > width)
                break;
            cut = q;
        }
        for (const char *q = cut; q > s + 1; --q)
            if (q[-1] == '/' || q[-1] == '\\') {
                cut = q;
                break;
            }
        out.append(s, cut);
        s = cut;
        while (s < end && blank(*s))
            ++s;
        if (s < end)
            out += '\n';
    }
}

} // namespace

std::string qui_wrap_at_blanks(const char *text, float width, float (*measure)(const char *, const char *, void *),
                               void *user)
{
    std::string out;
    if (!text)
        return out;
    const char *p = text;
    for (;;) {
        const char *nl = std::strchr(p, '\n');
        const char *end = nl ? nl : p + std::strlen(p);
        wrap_line(p, end, width, measure, user, out);
        if (!nl)
            break;
        out += '\n';
        p = nl + 1;
    }
    return out;
}

std::string qui_wrap_at_blanks(const char *text, float width) { return qui_wrap_at_blanks(text, width, measure_imgui, nullptr); }

void qui_text_wrapped(const char *text)
{
    ImGuiWindow *w = ImGui::GetCurrentWindow();
    // The wrap position as ImGui::TextUnformatted would take it, the region's edge when
    // none is pushed.
    const float pos = w->DC.TextWrapPos < 0.0f ? 0.0f : w->DC.TextWrapPos;
    const std::string lines = qui_wrap_at_blanks(text ? text : "", ImGui::CalcWrapWidthForPos(w->DC.CursorPos, pos));
    ImGui::PushTextWrapPos(-1.0f);
    ImGui::TextUnformatted(lines.c_str(), lines.c_str() + lines.size());
    ImGui::PopTextWrapPos();
}

void qui_text_wrapped_colored(const ImVec4 &c, const char *text)
{
    ImGui::PushStyleColor(ImGuiCol_Text, c);
    qui_text_wrapped(text);
    ImGui::PopStyleColor();
}

void qui_text_wrapped_colored(const QuiColor &c, const char *text)
{
    qui_text_wrapped_colored(ImVec4(c.r, c.g, c.b, c.a), text);
}
