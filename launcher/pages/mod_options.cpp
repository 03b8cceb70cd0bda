// The controls that edit one mod option: check box, choice combo, integer field
// (or slider), binding slots and text field. The value always travels as text;
// the control edits a copy and hands it to the provider only when the user has
// finished an edit, and the provider's answer decides what shows next frame.
#include "launcher/pages/mods_page.h"

#include "launcher/input/input.h"
#include "launcher/shell/file_request.h"
#include "launcher/shell/launch_job.h"
#include "launcher/shell/settings_pages.h"
#include "launcher/shell/shell.h"
#include "launcher/model/model.h"
#include "launcher/services/services.h"

#include <SDL.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

// Head of a singly linked list, empty at start. An entry is identified by its provider pointer
// plus package, feature and option id, and qui_mods_option_cache_find walks it from here.
QuiModOptionCacheEntry *qui_mods_option_cache = nullptr;

namespace {

// One pending edit per widget ID. As long as seen equals the provider's text, value is the
// player's number and survives from frame to frame; when the two differ, qui_widget_mod_integer
// reloads value from the provider.
struct IntegerEdit {
    int64_t value;
    std::string seen;
    char text[32]; // what the field shows; typed text until the edit ends
};

// Edits in progress survive frames while the provider's value stays the same.
std::unordered_map<ImGuiID, IntegerEdit> &integer_edits()
{
    static std::unordered_map<ImGuiID, IntegerEdit> map;
    return map;
}

// One buffer serves all text fields here. text_edit_id names the field whose typed text it holds
// between frames; a field that is not the owner reloads the buffer from its stored value before
// drawing.
char text_edit[128];
ImGuiID text_edit_id = 0;

bool same(const char *a, const char *b) { return std::strcmp(a ? a : "", b ? b : "") == 0; }

void copy_cut(char *out, size_t size, const char *text)
{
    if (size)
        std::snprintf(out, size, "%s", text ? text : "");
}

void clear_capture()
{
    // A widget_id of 0 means no slot is waiting for input. The result has to go as well, or a
    // leftover press would be applied to the next slot that gets armed.
    qui_option_capture.widget_id = 0;
    qui_option_capture.slot = 0;
    qui_option_capture.frame = 0;
    qui_option_capture.wheel_allowed = false;
    qui_option_capture.result[0] = '\0';
}

} // namespace

// ---------------------------------------------------------------------------
// Label and integers

float qui_mod_option_label(const char *label)
{
    // Draws the label and sets the width of the next item, so the caller must draw its control
    // straight after this. The width is also returned. Compact rows need a theme; without one the
    // plain layout below is used.
    const QuiTheme *t = qui_active_theme;
    if (qui_settings_compact_rows && t) {
        const float w = qui_row_control_width(label, t, 0, false);
        qui_row_label_hint(label, t, w);
        ImGui::SetNextItemWidth(w);
        return w;
    }
    const float x = ImGui::GetCursorPosX();
    // Side by side needs 490 units: the control starts at 260 and may be 230 wide. A label wider
    // than 240 or a narrower row puts the label on its own line above the control.
    if (ImGui::GetContentRegionAvail().x >= 490 && ImGui::CalcTextSize(label).x <= 240) {
        ImGui::AlignTextToFramePadding();
        ImGui::PushTextWrapPos(x + 240);
        qui_text_wrapped(label);
        ImGui::PopTextWrapPos();
        ImGui::SameLine(x + 260);
    } else {
        ImGui::TextUnformatted(label);
    }
    // The floor of 1 matters because ImGui gives zero and negative item widths a meaning of their
    // own (default width, or measured from the right edge).
    const float w = std::max(1.0f, std::min(230.0f, ImGui::GetContentRegionAvail().x));
    ImGui::SetNextItemWidth(w);
    return w;
}

int64_t qui_mod_integer_current(const ModOptionInfo *o)
{
    errno = 0;
    char *end = nullptr;
    long long v = std::strtoll(o->value, &end, 10);
    // The whole text has to parse: "12x", an empty text or an overflow all give the minimum. A
    // readable number is then clamped, so "250" in a range of 0 to 100 becomes 100.
    int64_t value = (errno || end == o->value || (end && *end)) ? o->min : int64_t(v);
    return std::max(std::min(value, o->max), o->min);
}

// The whole-number reading the mod system takes an integer value by: blanks around
// it, an optional sign, decimal digits only.
static bool stored_integer(const char *text, int64_t *out)
{
    // begin and end close in on the number without changing the text: "  +42 " leaves "42". A lone
    // sign has no digits and fails. out is written only on success.
    const char *begin = text, *end = text + std::strlen(text);
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; };
    while (begin < end && blank(*begin))
        ++begin;
    while (end > begin && blank(end[-1]))
        --end;
    if (begin < end && *begin == '+')
        ++begin;
    const char *digits = begin < end && *begin == '-' ? begin + 1 : begin;
    if (digits == end)
        return false;
    for (const char *c = digits; c < end; ++c)
        if (*c < '0' || *c > '9')
            return false;
    // The characters are checked by now, so the one failure left for strtoll is a number too large
    // for it, which it signals through errno. It sets errno but does not reset it, hence the
    // clearing first.
    errno = 0;
    const std::string number(begin, end);
    const long long v = std::strtoll(number.c_str(), nullptr, 10);
    if (errno)
        return false;
    *out = int64_t(v);
    return true;
}

static bool integer_refused(const ModOptionInfo *o, int64_t *parsed)
{
    // True when the value is unreadable, out of range or off the step grid. parsed still receives
    // a readable number that is refused, so the field can step from it; unreadable text gives the
    // minimum.
    int64_t v = 0;
    const bool number = stored_integer(o->value, &v);
    if (parsed)
        *parsed = number ? v : o->min;
    if (!number || v < o->min || v > o->max || o->step <= 0)
        return true;
    // The grid starts at the minimum, not at zero: with minimum -10 and step 5, 5 is accepted (15
    // % 5 = 0) and 7 is refused (17 % 5 = 2). Unsigned subtraction stays right even where the
    // range is wider than int64_t, because v is known to be at least the minimum and the step
    // above zero.
    return (uint64_t(v) - uint64_t(o->min)) % uint64_t(o->step) != 0;
}

bool qui_mod_option_refusal(const QuarnModProvider *p, const ModFeatureInfo *f, const ModOptionInfo *o, char *why,
                            size_t size)
{
    if (!o)
        return false;
    char takes[160] = "";
    switch (o->type) {
    case 0:
        // The match is exact, so "1" or "True" is refused too, although the check box would simply
        // show it as off.
        if (same(o->value, "true") || same(o->value, "false"))
            return false;
        std::snprintf(takes, sizeof takes, "%s", "it is neither on nor off");
        break;
    case 1: {
        // Without the choices there is nothing to judge the value by.
        if (!p || !p->option_choice || !f)
            return false;
        for (int i = 0; i < int(o->choice_count); ++i) {
            ModChoiceInfo c{};
            // A choice the provider declines to describe is passed over. One match is enough;
            // running through the list without one leads to the refusal.
            if (p->option_choice(p->context, f->package_id, f->feature_id, o->id, i, &c) && same(c.value, o->value))
                return false;
        }
        std::snprintf(takes, sizeof takes, "%s", "it is none of the choices");
        break;
    }
    case 2:
        if (!integer_refused(o, nullptr))
            return false;
        if (o->step > 1)
            std::snprintf(takes, sizeof takes, "the option takes %lld to %lld in steps of %lld", (long long)o->min,
                          (long long)o->max, (long long)o->step);
        else
            std::snprintf(takes, sizeof takes, "the option takes %lld to %lld", (long long)o->min, (long long)o->max);
        break;
    default:
        return false;  // text and bindings are taken as they are
    }
    // The string qui_text returns is used as the format, so it must keep two %s in this order:
    // value, then reason. A caller that needs just the verdict passes a null why and still gets
    // true.
    if (why && size)
        std::snprintf(why, size, qui_text("The saved value \"%s\" is refused: %s. Set a value to replace it."),
                      o->value, takes);
    return true;
}

int64_t qui_mod_integer_snap(const ModOptionInfo *o, int64_t value)
{
    // Clamps first, then rounds down to the grid counted from the minimum. With 20 to 180 in steps
    // of 5, 93 has offset 73 % 5 = 3 and becomes 90, while 200 is clamped to 180 and stays there.
    // The 128-bit type keeps value minus minimum from overflowing on very wide ranges.
    value = std::max(std::min(value, o->max), o->min);
    const __int128 step = std::max<int64_t>(o->step, 1);
    const __int128 offset = (__int128(value) - o->min) % step;
    return int64_t(__int128(value) - offset);
}

namespace {

void show_value(IntegerEdit &edit)
{
    std::snprintf(edit.text, sizeof edit.text, "%lld", static_cast<long long>(edit.value));
}

// The integer field with its step buttons, built from a plain text field and two
// buttons rather than the library's stepped input: that one groups its parts and
// marks the group edited, which this library version does for a wrong item when
// the edit ends (Return, Tab, a click elsewhere) and stops the program. The text
// is read when the edit ends; an empty or unreadable text leaves the value as it
// was. True when a value is done: an edit ended or a button stepped.
bool integer_field(IntegerEdit &edit, int64_t step, const char *refused)
{
    const ImGuiStyle &style = ImGui::GetStyle();
    const float button = ImGui::GetFrameHeight();
    const float width = ImGui::CalcItemWidth();
    // Must be taken under the same ID stack as the InputText below so that both IDs agree. That is
    // how the code knows whether the player is typing; if not, the text is rewritten from the
    // value each frame.
    const ImGuiID field = ImGui::GetID("##integer");
    // A saved value the option refuses is shown as it is, not as the nearest one it
    // allows, until the player sets one.
    if (ImGui::GetActiveID() != field) {
        if (refused)
            std::snprintf(edit.text, sizeof edit.text, "%s", refused);
        else
            show_value(edit);
    }
    ImGui::BeginGroup();
    // Both step buttons and the gaps before them come out of the total width: at width 230 with
    // 20-wide buttons and gaps of 4, the text field gets 230 - 48 = 182.
    ImGui::SetNextItemWidth(std::max(1.0f, width - (button + style.ItemInnerSpacing.x) * 2));
    if (refused && qui_active_theme)
        ImGui::PushStyleColor(ImGuiCol_Text, qui_theme_vec4(qui_active_theme->warn));
    ImGui::InputText("##integer", edit.text, sizeof edit.text,
                     ImGuiInputTextFlags_CharsDecimal | ImGuiInputTextFlags_AutoSelectAll);
    if (refused && qui_active_theme)
        ImGui::PopStyleColor();
    // Has to be asked directly after the InputText, since ImGui answers for the last item drawn
    // and the buttons below would replace it.
    bool ended = ImGui::IsItemDeactivatedAfterEdit();
    if (ended) {
        errno = 0;
        char *end = nullptr;
        const long long v = std::strtoll(edit.text, &end, 10);
        // The decimal filter of ImGui also lets through characters such as '.', '*' and '/', so
        // "12.5" can be typed. It stops at the point, counts as unreadable and the earlier value
        // is shown again.
        if (errno || end == edit.text || *end)
            ended = false; // nothing readable: the value stays
        else
            edit.value = int64_t(v);
        show_value(edit);
    }
    bool stepped = false;
    // Holding a button down makes it fire repeatedly, and each firing counts as a finished step
    // that the caller passes on.
    ImGui::PushButtonRepeat(true);
    for (int dir : {-1, 1}) {
        ImGui::SameLine(0, style.ItemInnerSpacing.x);
        if (ImGui::Button(dir < 0 ? "-##integer_down" : "+##integer_up", ImVec2(button, button))) {
            // The sum is made in 128 bits and cut to the int64_t range, because a step near either
            // end would overflow. Limiting to the option's own range is left to
            // qui_mod_integer_snap in the caller.
            const __int128 next = __int128(edit.value) + __int128(dir) * step;
            edit.value = int64_t(std::max<__int128>(std::min<__int128>(next, INT64_MAX), INT64_MIN));
            stepped = true;
        }
    }
    ImGui::PopButtonRepeat();
    ImGui::EndGroup();
    return ended || stepped;
}

} // namespace

bool qui_widget_mod_integer(const ModOptionInfo *o, char *buffer, size_t size, bool audio_form)
{
    // Returns true with the new text in buffer once an edit is finished; until then the pending
    // number stays in the edit map. One of four controls is drawn: the audio slider, a
    // whole-number slider, a decimal slider or the field with buttons.
    qui_mod_option_label(o->label);
    const int64_t current = qui_mod_integer_current(o);
    // The audio slider is used just for this exact range and step. Should the option's limits
    // change, it falls back to the general controls.
    if (audio_form && o->min == 20 && o->max == 180 && o->step == 5) {
        int ms = int(current);
        if (!qui_audio_buffer_slider("##audio_buffer", &ms))
            return false;
        std::snprintf(buffer, size, "%d", ms);
        return true;
    }
    const ImGuiID id = ImGui::GetID("##integer");
    IntegerEdit &edit = integer_edits()[id];
    int64_t stored = 0;
    const bool refused = integer_refused(o, &stored);
    // Compares text, not numbers. During an edit the provider's text does not change, so the
    // pending value is left alone; a new text from the provider replaces it.
    if (edit.seen != o->value) {
        // Steps from a refused number start at that number: either way leads into range.
        edit.value = refused ? stored : current;
        edit.seen = o->value;
    }
    const int64_t step = std::max<int64_t>(o->step, 1);
    const int64_t scale = o->display_scale;
    // ImGui's 64-bit slider accepts limits within half of the int64_t range, which is -2^62 to
    // 2^62 - 1. Wider options go to the integer field instead.
    constexpr int64_t k_int_limit = int64_t(1) << 62;
    // Up to 2^53 a double holds whole numbers exactly. Beyond that neighbouring values can merge,
    // and moving the slider could not return the number it shows.
    constexpr int64_t k_double_limit = (int64_t(1) << 53) - 1;
    bool changed = false;
    bool done = false;
    if (o->display_scaled && scale < 2 && o->min >= -k_int_limit && o->max <= k_int_limit - 1) {
        changed = ImGui::SliderScalar("##integer", ImGuiDataType_S64, &edit.value, &o->min, &o->max, "%lld");
    } else if (o->display_scaled && scale >= 2 && o->min >= -k_double_limit && o->max <= k_double_limit) {
        // Decimals: how often the scale divides by 10 before the quotient is 1 or less.
        int decimals = 0;
        // Scale 100 goes 100, 10, 1 and gives two decimals, so a stored 150 is shown as 1.50
        // through the format "%.2f".
        for (int64_t q = scale; q > 1; q /= 10)
            ++decimals;
        char format[16];
        std::snprintf(format, sizeof format, "%%.%df", decimals);
        double shown = double(edit.value) / double(scale);
        const double lo = double(o->min) / double(scale), hi = double(o->max) / double(scale);
        if (ImGui::SliderScalar("##integer", ImGuiDataType_Double, &shown, &lo, &hi, format,
                                ImGuiSliderFlags_AlwaysClamp)) {
            // Rounding is needed because the product can fall just short of the whole number: 0.29
            // * 100 comes out slightly below 29 and truncation would store 28.
            edit.value = int64_t(std::llround(shown * double(scale)));
            changed = true;
        }
    } else if (!integer_field(edit, step, refused ? o->value : nullptr)) {
        return false;
    } else {
        done = true;
    }
    // This test is for the sliders; the field has already decided for itself. A drag is reported
    // when the slider is released, so the provider is not called on every frame of it, while a
    // change made without holding the slider counts at once.
    if (!done && !ImGui::IsItemDeactivatedAfterEdit() && !(changed && !ImGui::IsItemActive()))
        return false;
    edit.value = qui_mod_integer_snap(o, edit.value);
    std::snprintf(buffer, size, "%lld", static_cast<long long>(edit.value));
    // Remembers what is being handed over. If the provider takes it, the texts match next frame
    // and nothing reloads; if it keeps the old value, they differ and the control goes back to
    // that value.
    edit.seen = buffer;
    return true;
}

// ---------------------------------------------------------------------------
// Bindings

const char *qui_binding_display_name(const char *code)
{
    // May return the code pointer itself, so the result must not outlive the argument. Codes that
    // match no known form are shown as they are: "mouse:3" reads "Right mouse", but "mouse:6" and
    // "mouse:3x" stay unchanged.
    if (!code || !*code || same(code, "none"))
        return "Add...";
    if (same(code, "wheel:up"))
        return "Wheel up";
    if (same(code, "wheel:down"))
        return "Wheel down";
    static const char *const k_mouse[] = {"Left mouse", "Middle mouse", "Right mouse", "Mouse X1", "Mouse X2"};
    if (std::strncmp(code, "mouse:", 6) == 0) {
        char *end = nullptr;
        long n = std::strtol(code + 6, &end, 10);
        if (end != code + 6 && !*end && n >= 1 && n <= 5)
            return k_mouse[n - 1];
    }
    if (std::strncmp(code, "key:", 4) == 0) {
        char *end = nullptr;
        long n = std::strtol(code + 4, &end, 10);
        // 511 is the last index in SDL's scancode table of 512, and 0 is its unknown key, so both
        // ends are kept out of the lookup.
        if (end != code + 4 && !*end && n >= 1 && n <= 511)
            return SDL_GetScancodeName(SDL_Scancode(n));
    }
    return code;
}

std::string qui_mod_binding_join(const std::string slots[3])
{
    // Trailing empty slots are dropped but inner ones stay, since the position is the slot number:
    // a key in the third slot alone gives "none,none,key:5". The first slot is written in any
    // case, so three empty ones give "none".
    int last = 2;
    while (last > 0 && slots[last] == "none")
        --last;
    std::string out = slots[0];
    for (int i = 1; i <= last; ++i)
        out += "," + slots[i];
    return out;
}

bool qui_widget_mod_binding(const ModOptionInfo *o, char *buffer, size_t size)
{
    QuiOptionCapture &cap = qui_option_capture;
    const int now = ImGui::GetFrameCount();
    // The armed widget renews cap.frame whenever it is drawn, so a gap of more than one frame
    // means it has left the screen. Without this, or after the launcher loses keyboard focus, a
    // later key press could still land in the forgotten slot.
    if (cap.widget_id != 0 && (now - cap.frame > 1 || SDL_GetKeyboardFocus() == nullptr))
        clear_capture();
    const int id = int(ImGui::GetID("##binding"));
    std::string slots[3] = {"none", "none", "none"};
    {
        const std::string value = o->value;
        size_t at = 0;
        // Reads at most three comma-separated parts; slots without a part keep "none", and a
        // fourth part is ignored. After the last part, at lies past the end of the text and stops
        // the loop.
        for (int i = 0; i < 3 && at <= value.size(); ++i) {
            size_t comma = value.find(',', at);
            if (comma == std::string::npos)
                comma = value.size();
            slots[i] = value.substr(at, comma - at);
            at = comma + 1;
        }
    }
    bool changed = false;
    if (cap.widget_id == id && id != 0) {
        cap.frame = now;
        if (cap.result[0]) {
            // The slot must be filled before clear_capture, which wipes both the result and the
            // slot number.
            slots[std::clamp(cap.slot, 0, 2)] = cap.result;
            clear_capture();
            changed = true;
        }
    }
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(o->label);
    ImGui::SameLine(260);
    for (int j = 0; j < 3; ++j) {
        // Empty slots share the label "Add...", so the index is needed to give their buttons
        // different IDs.
        ImGui::PushID(j);
        const bool armed = cap.widget_id == id && cap.slot == j;
        const char *label = armed ? "Press..." : qui_binding_display_name(slots[j].c_str());
        if (ImGui::Button(label, ImVec2(120, 0))) {
            // Arming one slot first drops whatever was armed before, here or in another option,
            // since there is a single capture record. Setting the frame to now keeps the new
            // capture from looking abandoned on the next draw.
            clear_capture();
            cap.widget_id = id;
            cap.slot = j;
            cap.wheel_allowed = o->wheel_input != 0;
            cap.frame = now;
        }
        if (ImGui::IsItemHovered()) {
            qui_tooltip("%s\nClick to rebind; right-click to clear. Escape cancels.%s", label,
                              o->wheel_input ? " Wheel input is allowed." : "");
            if (ImGui::IsMouseClicked(ImGuiMouseButton_Right) && !armed) {
                slots[j] = "none";
                changed = true;
            }
        }
        ImGui::PopID();
        ImGui::SameLine();
    }
    // Reset outranks a captured key or a cleared slot from the same frame: it returns the default
    // text and the edited slots are discarded.
    if (ImGui::SmallButton("Reset")) {
        clear_capture();
        copy_cut(buffer, size, o->default_value);
        return true;
    }
    if (changed)
        copy_cut(buffer, size, qui_mod_binding_join(slots).c_str());
    return changed;
}

// ---------------------------------------------------------------------------
// Text fields and the option cache

uint16_t qui_widget_text_browse(const char *value, char *out, size_t size, bool buttons)
{
    // The result is a set of bits: 1 means out holds a new value, 0x100 means Browse was pressed.
    // Both can be set together, and out is untouched when bit 1 is missing.
    const ImGuiID id = ImGui::GetID("##text");
    if (text_edit_id != id)
        copy_cut(text_edit, sizeof text_edit, value);
    const ImGuiStyle &st = ImGui::GetStyle();
    const float b = ImGui::CalcTextSize("Browse").x + ImGui::CalcTextSize("Clear").x + 4 * st.FramePadding.x +
                    st.ItemSpacing.x;
    const float avail = ImGui::GetContentRegionAvail().x;
    bool inline_buttons = false;
    if (buttons) {
        // The buttons share the row only if at least 96 units remain for the text itself;
        // otherwise the field takes the full width and the buttons go below.
        inline_buttons = avail >= b + 96 + st.ItemSpacing.x;
        ImGui::SetNextItemWidth(std::max(1.0f, inline_buttons ? avail - (b + st.ItemSpacing.x) : avail));
    }
    uint16_t result = 0;
    ImGui::InputText("##text", text_edit, sizeof text_edit);
    if (ImGui::IsItemActivated())
        text_edit_id = id;
    if (ImGui::IsItemDeactivatedAfterEdit()) {
        copy_cut(out, size, text_edit);
        result |= 1;
    }
    // Giving up ownership makes the next frame reload the provider's value, so a rejected text
    // disappears. The ID test leaves the buffer alone if another field has become the owner.
    if (ImGui::IsItemDeactivated() && text_edit_id == id)
        text_edit_id = 0;
    if (!buttons)
        return result;
    if (inline_buttons)
        ImGui::SameLine();
    if (ImGui::Button("Browse"))
        result |= 0x100;
    if (ImGui::GetContentRegionAvail().x >= b)
        ImGui::SameLine();
    if (ImGui::Button("Clear")) {
        copy_cut(out, size, "");
        result |= 1;
    }
    return result;
}

QuiModOptionCacheEntry **qui_mods_option_cache_find(const QuarnModProvider *p, const char *package_id,
                                                    const char *feature_id, const char *option_id)
{
    // Returns the address of the link that points at the match, or of the null link at the end of
    // the list. The result itself is never null, and a caller can insert or remove there without
    // treating the head specially.
    QuiModOptionCacheEntry **link = &qui_mods_option_cache;
    while (*link) {
        const QuiModOptionCacheEntry *e = *link;
        if (e->provider == p && same(e->package_id, package_id) && same(e->feature_id, feature_id) &&
            same(e->option_id, option_id))
            return link;
        link = &(*link)->next;
    }
    return link;
}

bool qui_mods_cached_option(const QuarnModProvider *p, const char *package_id, const ModFeatureInfo *f,
                            const char *option_id, QuiModFileOption *out)
{
    if (out)
        std::memset(out, 0, sizeof *out);
    const char *feature_id = f ? f->feature_id : "";
    // Ids of 96 characters or more are turned down before the search. A null feature stands for an
    // option of the package itself and is looked up with an empty feature id. By now out has been
    // zeroed, so it holds no stale data on failure.
    if (!p || !package_id || !*package_id || std::strlen(package_id) >= 96 || !option_id || !*option_id ||
        std::strlen(option_id) >= 96 || strnlen(feature_id, 96) >= 96)
        return false;
    QuiModOptionCacheEntry *e = *qui_mods_option_cache_find(p, package_id, feature_id, option_id);
    if (!e)
        return false;
    if (out)
        *out = e->file;
    return true;
}

bool qui_mods_store_option_value(const QuarnModProvider *p, const char *package_id, const ModFeatureInfo *f,
                                 const char *option_id, const char *value)
{
    // Values are limited to 127 characters, which matches the 128-byte buffers used by the
    // controls. With a feature id the value goes to set_option, without one to set_package_option;
    // a missing callback counts as failure.
    if (!p || !package_id || !option_id || !value || std::strlen(value) >= 128)
        return false;
    if (f && f->feature_id[0])
        return p->set_option && p->set_option(p->context, package_id, f->feature_id, option_id, value);
    return p->set_package_option && p->set_package_option(p->context, package_id, option_id, value);
}

void qui_mods_option_pick_done(QuiModel *m, bool stored)
{
    if (!stored) {
        qui_mods_report_error(m);
    } else {
        qui_mods_clear_report(m);
        qui_mods_bios_recheck(m);
    }
}

bool qui_mods_option_pick_file(const QuarnModProvider *p, const char *package_id, const ModFeatureInfo *f,
                               const char *option_id, const char *title, QuiModel *request_model,
                               QuiModel *status_model, const char *value)
{
    QuiModFileOption file{};
    // An option without a cache entry has no file picker, and false means nothing was opened. True
    // means just that the request was made; the choice arrives later through the callback.
    if (!qui_mods_cached_option(p, package_id, f, option_id, &file))
        return false;
    std::vector<std::string> patterns;
    for (int i = 0; i < std::clamp(file.pattern_count, 0, 8); ++i)
        patterns.emplace_back(file.patterns[i], strnlen(file.patterns[i], 64));
    // Text typed just before Browse was pressed is stored first, so it is kept even if the player
    // then cancels the dialog.
    if (value) {
        if (!qui_mods_store_option_value(p, package_id, f, option_id, value))
            qui_mods_report_error(status_model);
        else
            qui_mods_bios_recheck(status_model);
    }
    // The callback runs after the caller's strings may be gone, so the ids and the feature record
    // are copied into it. The provider and status_model are captured as bare pointers and must
    // stay alive until the request ends.
    const std::string package = package_id, option = option_id;
    const bool has_feature = f != nullptr;
    const ModFeatureInfo feature = f ? *f : ModFeatureInfo{};
    qui_file_request_open(request_model, title, std::move(patterns), file.filter_label[0] ? file.filter_label : nullptr,
                          [p, package, option, has_feature, feature, status_model](const char *path) {
                              if (!path || !*path)
                                  return;
                              const bool stored = qui_mods_store_option_value(
                                  p, package.c_str(), has_feature ? &feature : nullptr, option.c_str(), path);
                              qui_mods_option_pick_done(status_model, stored);
                          });
    return true;
}

bool qui_widget_mod_text(QuiModel *m, const char *package_id, const ModFeatureInfo *f, const ModOptionInfo *o,
                         char *buffer, size_t size)
{
    qui_mod_option_label(o->label);
    const QuarnModProvider *p = m ? m->mods : nullptr;
    // With a null out this merely asks whether the option has a file entry, which decides if
    // Browse and Clear are drawn.
    const bool buttons = qui_mods_cached_option(p, package_id, f, o->id, nullptr);
    const uint16_t r = qui_widget_text_browse(o->value, buffer, size, buttons);
    if (r & 0x100) {
        // A pending edit goes along and is stored by the picker. Returning false afterwards keeps
        // qui_widget_mod_option from storing the same text a second time.
        qui_mods_option_pick_file(p, package_id, f, o->id, o->label, m, m, (r & 1) ? buffer : nullptr);
        return false;
    }
    return (r & 1) != 0;
}

// ---------------------------------------------------------------------------
// One option

void qui_widget_mod_option(QuiModel *m, const ModFeatureInfo *f, const ModOptionInfo *o)
{
    if (!m || !f || !o)
        return;
    const QuarnModProvider *p = m->mods;
    // The controls use fixed labels such as "##integer" and "##text". The option id on the stack
    // tells them apart and also shapes the key under which a pending integer edit is kept.
    ImGui::PushID(o->id);
    char buffer[128];
    copy_cut(buffer, sizeof buffer, o->value);
    const bool locked = o->read_only != 0;
    if (locked)
        ImGui::BeginDisabled();
    bool changed = false;
    switch (o->type) {
    case 0: {
        bool on = same(o->value, "true");
        bool toggled;
        if (qui_settings_compact_rows && qui_active_theme) {
            qui_row_label_hint(o->label, qui_active_theme, ImGui::GetFrameHeight());
            toggled = ImGui::Checkbox("##boolean", &on);
        } else {
            toggled = ImGui::Checkbox(o->label, &on);
        }
        if (toggled) {
            copy_cut(buffer, sizeof buffer, on ? "true" : "false");
            changed = true;
        }
        break;
    }
    case 1: {
        qui_mod_option_label(o->label);
        std::string preview = o->value;
        // Without the callback the list is empty and the box shows the raw stored value.
        const int n = p && p->option_choice ? int(o->choice_count) : 0;
        for (int i = 0; i < n; ++i) {
            ModChoiceInfo c{};
            if (p->option_choice(p->context, f->package_id, f->feature_id, o->id, i, &c) && same(c.value, o->value)) {
                preview = c.label[0] ? c.label : c.value;
                break;
            }
        }
        const bool unknown = qui_mod_option_refusal(p, f, o, nullptr, 0);
        if (unknown && qui_active_theme)
            ImGui::PushStyleColor(ImGuiCol_Text, qui_theme_vec4(qui_active_theme->warn));
        const bool open = qui_combo_begin("##choice", preview.c_str());
        // The warning colour is removed before the list is filled, so it tints the closed box and
        // not the entries.
        if (unknown && qui_active_theme)
            ImGui::PopStyleColor();
        if (open) {
            for (int i = 0; i < n; ++i) {
                ModChoiceInfo c{};
                if (!p->option_choice(p->context, f->package_id, f->feature_id, o->id, i, &c))
                    continue;
                ImGui::PushID(i);
                const bool selected = same(c.value, o->value);
                if (ImGui::Selectable(c.label, selected)) {
                    copy_cut(buffer, sizeof buffer, c.value);
                    changed = true;
                }
                if (selected)
                    ImGui::SetItemDefaultFocus();
                ImGui::PopID();
            }
            ImGui::EndCombo();
        }
        break;
    }
    case 4:
        changed = qui_widget_mod_binding(o, buffer, sizeof buffer);
        break;
    case 3:
        changed = qui_widget_mod_text(m, f->package_id, f, o, buffer, sizeof buffer);
        break;
    // Takes type 2 as well as any type number not listed above. The slider for audio needs all
    // three ids to match exactly.
    default:
        changed = qui_widget_mod_integer(o, buffer, sizeof buffer,
                                         same(f->package_id, "psx.audio.low-latency") &&
                                             same(f->feature_id, "low-latency-audio") && same(o->id, "target_ms"));
        break;
    }
    // Asked before the disabled state ends and before more text is drawn, as it refers to the last
    // item. The flag lets the description appear on read-only options too.
    const bool hovered = ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled);
    if (locked)
        ImGui::EndDisabled();
    if (hovered && o->description[0]) {
        qui_tooltip_wrapped(420, o->description);
    }
    // A saved value the option refuses (state.toml, an older package) stops PLAY; the
    // control alone would show it as the nearest allowed one or as off.
    char why[400];
    // Skipped in the frame of a change, because o still carries the old value and the message
    // would complain about text that is just being replaced.
    if (!changed && qui_mod_option_refusal(p, f, o, why, sizeof why)) {
        ImGui::PushStyleColor(ImGuiCol_Text, qui_active_theme ? qui_theme_vec4(qui_active_theme->warn)
                                                             : ImVec4(1.0f, 0.7f, 0.3f, 1.0f));
        ImGui::PushTextWrapPos(0.0f);
        qui_text_wrapped(why);
        ImGui::PopTextWrapPos();
        ImGui::PopStyleColor();
    }
    // The provider's answer sets or clears the error report, and the recheck follows in either
    // case so that it works on whatever value is now in force.
    if (changed && !locked) {
        if (p && p->set_option && !p->set_option(p->context, f->package_id, f->feature_id, o->id, buffer))
            qui_mods_report_error(m);
        else if (p && p->set_option)
            qui_mods_clear_report(m);
        qui_mods_bios_recheck(m);
    }
    ImGui::PopID();
}
