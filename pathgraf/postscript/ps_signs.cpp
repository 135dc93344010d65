/*
 * Writes PostScript for signs taken from the Symbol font. PLSMIN and PRIME place one character the
 * way text is placed, while SIGMA and integral draw a large sign with optional upper and lower
 * limit texts. Every routine reads the graphics state's font number on entry and sets it again
 * with setfnt before returning, because selecting Symbol changes the current font. The large signs
 * work in two steps. First they move to an origin dropped below the baseline, rotate, draw the
 * limits through draw_limit, unrotate and move back. Then they write the sign itself, adding the
 * same drop to Xpos and Ypos before the show and subtracting it afterwards.
 */
#include "pathgraf/postscript/ps_signs.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "pathgraf/postscript/ps_attributes.h"
#include "pathgraf/postscript/ps_compose.h"
#include "pathgraf/postscript/ps_output.h"
#include "pathgraf/postscript/ps_page.h"
#include "pathgraf/postscript/ps_text.h"
#include "pathgraf/postscript/ps_text_parts.h"

namespace {

// Pi rounded to float. SIGMA converts its angle to radians with this value and back to degrees
// with it, so the end point it writes matches its input up to float rounding.
constexpr float PI = 3.14159274f;

// Shared body of PLSMIN and PRIME. It selects Symbol at the size that height maps to and writes
// the origin and justification. It then writes one line that measures the character with Lend,
// shifts it for justification and shows it. routine is the text appended to the console message
// when the justification code is out of range.
void draw_one_sign(float x, float y, float height, float angle, int justification, const std::string& code,
                   const char* routine)
{
    const int entry_font = ps_graphics_state().font_number;
    write_ps_font_scale_line("Symbol", ps_font_size(height));
    // A copy is needed because write_ps_origin_lines sets it to 0 when x or y is PS_CONTINUE, and
    // check_ps_justification replaces any code outside 0..2 with 0.
    int j = justification;
    write_ps_origin_lines(x, y, j);
    check_ps_justification(j, "Incorrect", routine);
    const float theta = ps_text_theta(angle);
    const float c = std::cos(theta);
    const float s = std::sin(theta);
    ps_begin_line();
    ps_put("(" + code + ") Lend");
    // Passing true writes both offsets even when they are zero; at angle 0 with justification 2
    // they are 1.000 and 0.000.
    join_ps_justification(j, c, s, true);
    join_ps_show(code, angle, "show");
    ps_end_line();
    write_ps_end_point(ps_text_degrees(theta));
    setfnt(entry_font);
}

// A limit text of the summation and integral signs.
void draw_limit(float x, float y, float height, std::string_view text, int count, float code_height, int justification,
                int entry_font)
{
    // A count of 0 means there is no limit text, so nothing is written.
    if (count == 0)
        return;
    // A count of -999 takes the symbol-font path: the text is drawn in PS_SYMBOL_FONT at
    // code_height, and the entry font is set again afterwards so the next limit starts from it.
    if (count == -999) {
        setfnt(PS_SYMBOL_FONT);
        draw_ps_text(x, y, code_height, text, 0.0f, count, justification);
        setfnt(entry_font);
        return;
    }
    draw_ps_text(x, y, height, text, 0.0f, count, justification);
}

}  // namespace

void PLSMIN(float x, float y, float height, float angle, int justification)
{
    draw_one_sign(x, y, height, angle, justification, "\\261", "PLSMIN, zero used");
}

void PRIME(float x, float y, float height, float angle, int justification)
{
    draw_one_sign(x, y, height, angle, justification, "\\242", "PRIME, zero used");
}

void SIGMA(float x, float y, float height, float angle, std::string_view lower_text, int lower_count,
           std::string_view upper_text, int upper_count)
{
    const float f = ps_output_state().page_factor;
    const int entry_font = ps_graphics_state().font_number;
    ps_line("S");
    const int size = ps_font_size(height);
    // The sign is half again as large as the text, truncated: a text size of 20 gives g = 30.
    const int g = static_cast<int>(1.5f * static_cast<float>(size));
    // The drop of the sign below the baseline, 0.13 of its size; g = 30 gives t = 3.9.
    const float t = 0.13f * static_cast<float>(g);
    const float theta = angle * PI / 180.0f;
    const float c = std::cos(theta);
    const float s = std::sin(theta);
    // (w, v) is that drop turned through the angle. At angle 0 it is (0, -3.9), straight down; at
    // 90 degrees it points along +x. It is in the scaled units that x * f produces, and dividing
    // by f below returns it to user units.
    const float w = t * s;
    const float v = -t * c;

    const float ox = x + w / f;
    const float oy = y + v / f;
    // Moves to the dropped origin; the call with the negated point after the limits pairs with
    // this one.
    plot_ps_pen(ox, oy, -3);
    if (angle != 0.0f)
        ps_line(ps_f(angle, 7, 1) + " rotate");
    // The limit height is a fifth of the sign size, truncated and kept at least 1 before scaling:
    // g = 30 gives 6 / f, and g = 4 gives 1 / f.
    const float limit_height = static_cast<float>(std::max(static_cast<int>(0.2f * static_cast<float>(g)), 1)) / f;
    // Limits are drawn centred (justification 1) in the rotated frame. The upper limit sits 0.85
    // of the sign size above the origin and the lower one 1.7 limit heights below it. Symbol-font
    // limits are enlarged by 1.4 and 1.5.
    draw_limit(0.0f, 0.85f * static_cast<float>(g) / f, limit_height, upper_text, upper_count, 1.4f * limit_height, 1,
               entry_font);
    draw_limit(0.0f, -1.7f * limit_height, limit_height, lower_text, lower_count, 1.5f * limit_height, 1, entry_font);
    setfnt(entry_font);
    if (angle != 0.0f)
        ps_line(ps_f(-angle, 7, 1) + " rotate");
    plot_ps_pen(-ox, -oy, -3);

    write_ps_font_scale_line("Symbol", g);
    // The sign's character, written as a backslash escape built from the digits of the number.
    const std::string sign = "\\" + ps_squeezed_i(345, 10);
    // A blank before "add" keeps the offset a number of its own.
    ps_line(x == PS_CONTINUE ? "/Xpos Xpres " + ps_f(w, 8, 2) + " add def" : ps_f(x * f + w, 8, 2) + " Xposd");
    ps_line(y == PS_CONTINUE ? "/Ypos Ypres " + ps_f(v, 8, 2) + " add def" : ps_f(y * f + v, 8, 2) + " Yposd");
    ps_begin_line();
    ps_put("(" + sign + ") Lend");
    // Centres the sign on its position. With always set to false, zero offsets are left out, so at
    // angle 0 only an x offset of 0.5 is written.
    join_ps_justification(1, c, s, false);
    ps_end_line();
    ps_begin_line();
    ps_put("xydef mover");
    if (angle != 0.0f)
        ps_join(ps_f(angle, 7, 1) + " rotate");
    ps_join("(" + sign + ") show");
    if (angle != 0.0f)
        ps_join(ps_f(-angle, 7, 1) + " rotate");
    ps_end_line();
    // Subtracts exactly the (w, v) added before the show, so the position that Lends works from is
    // back on the caller's line.
    ps_line("/Xpos Xpos " + ps_f(w, 8, 2) + " sub def");
    ps_line("  /Ypos Ypos " + ps_f(v, 8, 2) + " sub def");
    ps_line("(" + sign + ") Lends");
    // Converts back with the same PI used when theta was computed.
    write_ps_end_point(theta * 180.0f / PI);
    setfnt(entry_font);
}

void integral(float x, float y, float height, float angle, std::string_view lower_text, int lower_count,
              std::string_view upper_text, int upper_count)
{
    const float f = ps_output_state().page_factor;
    ps_line("S");
    const int text_size = ps_font_size(height);
    // 1.5 times the text size, truncated: a text size of 20 gives 30.
    const int sign_size = static_cast<int>(static_cast<float>(text_size) * 1.5f);
    const float size = static_cast<float>(sign_size);
    const float theta = angle * PI / 180.0f;
    const float c = std::cos(theta);
    const float s = std::sin(theta);
    const float drop = 0.13f * size;
    const float a = drop * s;
    const float b = -drop * c;
    // The same rule as SIGMA uses: a fifth of the sign size, truncated, at least 1, then scaled by
    // the page factor.
    const float limit_height = static_cast<float>(std::max(static_cast<int>(0.2f * size), 1)) / f;
    const int entry_font = ps_graphics_state().font_number;

    const float ox = x + a / f;
    const float oy = y + b / f;
    plot_ps_pen(ox, oy, -3);
    if (angle != 0.0f)
        ps_line(ps_f(angle, 7, 1) + " rotate");
    // Limits sit to the right of the sign and are left-justified (0). The upper one is 0.3 size
    // across and 0.82 size up; the lower one is 0.2 across and 0.13 down. Unlike SIGMA,
    // symbol-font limits keep the plain limit height.
    draw_limit(0.3f * size / f, 0.82f * size / f, limit_height, upper_text, upper_count, limit_height, 0, entry_font);
    draw_limit(0.2f * size / f, -0.13f * size / f, limit_height, lower_text, lower_count, limit_height, 0, entry_font);
    setfnt(entry_font);
    if (angle != 0.0f)
        ps_line(ps_f(-angle, 7, 1) + " rotate");
    plot_ps_pen(-ox, -oy, -3);

    write_ps_font_scale_line("Symbol", sign_size);
    const std::string sign = "\\" + ps_squeezed_i(362, 10);
    ps_line(x == PS_CONTINUE ? "/Xpos Xpres " + ps_f(a, 8, 2) + " add def" : ps_f(x * f + a, 8, 2) + " Xposd");
    ps_line(y == PS_CONTINUE ? "/Ypos Ypres " + ps_f(b, 8, 2) + " add def" : ps_f(y * f + b, 8, 2) + " Yposd");
    // The integral writes Lendi before the show line and no justification offsets, whereas SIGMA
    // writes Lend with centring.
    ps_line("(" + sign + ") Lendi");
    ps_begin_line();
    ps_put("xydef mover");
    if (angle != 0.0f)
        ps_join(ps_f(angle, 7, 1) + " rotate");
    ps_join("(" + sign + ") show");
    if (angle != 0.0f)
        ps_join(ps_f(-angle, 7, 1) + " rotate");
    ps_end_line();
    // After drawing, stores the sign's position Xp, Yp and its size in the PostScript variables
    // Xpint, Ypint and Intsz.
    ps_line("/Xpint Xp def /Ypint Yp def /Intsz " + ps_i(sign_size, 3) + " def");
    setfnt(entry_font);
    ps_line("/Xpos Xpos " + ps_f(a, 8, 2) + " sub def");
    ps_line("  /Ypos Ypos " + ps_f(b, 8, 2) + " sub def");
    // Passes the angle in degrees as given rather than converting theta back.
    write_ps_end_point(angle);
}
