/*
 * Sets PostScript drawing attributes (RGB colour, grey, line width, font) by writing one operator
 * line each through ps_line. Each call also records its value in the shared PsGraphicsState, so
 * other code can compare a wanted colour with the current one before writing anything. Font
 * numbers start at 1 and pick entry n - 1 of PS_FONT_NAMES. save_ps_state_and_font and
 * restore_ps_state_and_font must be called in pairs. They keep a single saved font slot, so a
 * second save before a restore overwrites the first.
 */
#include "pathgraf/postscript/ps_attributes.h"

#include <cmath>
#include <string>

#include "pathgraf/postscript/ps_compose.h"
#include "pathgraf/postscript/ps_output.h"

const std::array<std::string_view, PS_FONT_COUNT> PS_FONT_NAMES = {
    "AvantGarde-Book",
    "AvantGarde-BookOblique",
    "AvantGarde-Demi",
    "AvantGarde-DemiOblique",
    "Bookman-Demi",
    "Bookman-DemiItalic",
    "Bookman-Light",
    "Bookman-LightItalic",
    "Courier-Bold",
    "Courier-BoldOblique",
    "Courier-Oblique",
    "Courier",
    "Helvetica-Bold",
    "Helvetica-BoldOblique",
    "Helvetica-Narrow-Bold",
    "Helvetica-Narrow-BoldOblique",
    "Helvetica-Narrow-Oblique",
    "Helvetica-Narrow",
    "Helvetica-Oblique",
    "Helvetica",
    "NewCenturySchlbk-Bold",
    "NewCenturySchlbk-BoldItalic",
    "NewCenturySchlbk-Italic",
    "NewCenturySchlbk-Roman",
    "Palatino-Bold",
    "Palatino-BoldItalic",
    "Palatino-Italic",
    "Palatino-Roman",
    "Symbol",
    "Times-Bold",
    "Times-BoldItalic",
    "Times-Italic",
    "Times-Roman",
    "ZapfChancery-MediumItalic",
    "ZapfDingbats",
};

namespace {

// A NaN fails both tests and comes back unchanged.
float clamp_level(float v)
{
    if (v > 1.0f)
        v = 1.0f;
    if (v < 0.0f)
        v = 0.0f;
    return v;
}

}  // namespace

void set_ps_rgb_color(float r, float g, float b)
{
    PsGraphicsState& state = ps_graphics_state();
    // The state holds the clamped levels, and those are the values later comparisons see.
    state.red = clamp_level(r);
    state.green = clamp_level(g);
    state.blue = clamp_level(b);
    // Three F7.3 fields, so a level of 0.5 is written as "  0.500".
    ps_line(ps_f(state.red, 7, 3) + ps_f(state.green, 7, 3) + ps_f(state.blue, 7, 3) + " Sc");
}

void set_ps_gray(float g)
{
    PsGraphicsState& state = ps_graphics_state();
    state.grey = clamp_level(g);
    ps_line(ps_f(state.grey, 7, 3) + " Sg");
}

void set_ps_line_width(float w)
{
    // Widths within 1e-5 of zero are written as the bare token Slw0; the state still keeps w
    // exactly as given.
    if (std::fabs(w) < 1e-5f)
        ps_line("Slw0");
    else
        ps_line(ps_f(w, 7, 3) + " Slw");
    ps_graphics_state().line_width = w;
}

void setfnt(int n)
{
    PsGraphicsState& state = ps_graphics_state();
    state.font_number = n;
    // Numbers outside 1 to PS_FONT_COUNT print two console lines and fall back to PS_DEFAULT_FONT.
    if (n < 1 || n > PS_FONT_COUNT) {
        ps_console_line(" Invalid font number encountered in **setfnt**");
        ps_console_line(" Using Helvetica default");
        state.font_number = PS_DEFAULT_FONT;
    }
    ps_line("/Curfnt /" + std::string(PS_FONT_NAMES[static_cast<std::size_t>(state.font_number - 1)]) +
            " findfont def");
    // The font is sized from the state's current font_size in an I3 field.
    ps_line(ps_i(state.font_size, 3) + " Setf");
}

void save_ps_state_and_font()
{
    PsGraphicsState& state = ps_graphics_state();
    state.saved_font_size = state.font_size;
    state.saved_font_number = state.font_number;
    ps_line("gsave");
}

void restore_ps_state_and_font()
{
    PsGraphicsState& state = ps_graphics_state();
    ps_line("grestore");
    // The size is restored before setfnt, so its Setf line uses the saved size.
    state.font_size = state.saved_font_size;
    setfnt(state.saved_font_number);
}
