// The text a frame drew, read back from the glyph quads of every window's draw
// list (popups and tooltips included): spaces leave no glyph, and characters the
// test font lacks draw as its '?'.
#pragma once

#include <imgui.h>

#include <map>
#include <string>
#include <utility>

namespace qui_test {

// `s` as the read-back shows it: without blanks, past-Latin-1 characters as '?'.
inline std::string glyph_form(const std::string &s)
{
    std::string out;
    for (size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        unsigned cp = c;
        size_t n = 1;
        if (c >= 0xF0)
            n = 4, cp = c & 0x07;
        else if (c >= 0xE0)
            n = 3, cp = c & 0x0F;
        else if (c >= 0xC0)
            n = 2, cp = c & 0x1F;
        for (size_t k = 1; k < n && i + k < s.size(); ++k)
            cp = cp << 6 | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        i += n;
        if (cp == ' ' || cp == '\t' || cp == '\n')
            continue;
        if (cp > 0xFF)
            cp = '?';
        if (cp < 0x80) {
            out += char(cp);
        } else {
            out += char(0xC0 | (cp >> 6));
            out += char(0x80 | (cp & 0x3F));
        }
    }
    return out;
}

// The glyphs of the last rendered frame, in drawing order.
inline std::string drawn_text()
{
    const ImFont *font = ImGui::GetIO().Fonts->Fonts[0];
    std::map<std::pair<float, float>, unsigned> glyphs;
    for (const ImFontGlyph &g : font->Glyphs)
        if (g.Visible)
            glyphs[{g.U0, g.V0}] = g.Codepoint;
    std::string out;
    const ImDrawData *dd = ImGui::GetDrawData();
    for (int l = 0; dd && l < dd->CmdListsCount; ++l) {
        const ImDrawList *dl = dd->CmdLists[l];
        const ImDrawIdx *idx = dl->IdxBuffer.Data;
        for (int i = 0; i + 5 < dl->IdxBuffer.Size;) {
            const ImDrawIdx a = idx[i];
            const bool quad = idx[i + 1] == a + 1 && idx[i + 2] == a + 2 && idx[i + 3] == a &&
                              idx[i + 4] == a + 2 && idx[i + 5] == a + 3;
            const ImVec2 uv = dl->VtxBuffer[a].uv;
            auto it = quad ? glyphs.find({uv.x, uv.y}) : glyphs.end();
            if (it == glyphs.end()) {
                ++i;
                continue;
            }
            const unsigned cp = it->second;
            if (cp < 0x80) {
                out += char(cp);
            } else {
                out += char(0xC0 | (cp >> 6));
                out += char(0x80 | (cp & 0x3F));
            }
            i += 6;
        }
    }
    return out;
}

// Whether the read-back `text` holds `part`.
inline bool drawn_has(const std::string &text, const std::string &part)
{
    return text.find(glyph_form(part)) != std::string::npos;
}

} // namespace qui_test
