/*
 * Measures where the ink of a string falls in one of the standard fonts, and converts a library
 * text height to its em. measure_ps_text moves a pen along the string in em units, using glyph
 * boxes in thousandths of an em, and widens one box over every inked glyph.
 */
#include "pathgraf/postscript/ps_font_metrics.h"

#include <algorithm>
#include <cmath>

namespace {

// The glyph that reaches furthest every way: stands in for a code the table
// lacks, so that its ink is never missed.
PsGlyph widest_glyph(const PsFontGlyphs& glyphs)
{
    // Starting from zeros means the union always holds the origin and its advance is never
    // negative.
    PsGlyph widest{0, 0, 0, 0, 0};
    for (const PsGlyph& g : glyphs) {
        widest.advance = std::max(widest.advance, g.advance);
        widest.left = std::min(widest.left, g.left);
        widest.bottom = std::min(widest.bottom, g.bottom);
        widest.right = std::max(widest.right, g.right);
        widest.top = std::max(widest.top, g.top);
    }
    return widest;
}

}  // namespace

PsTextExtent measure_ps_text(int font_number, std::string_view text)
{
    if (font_number < 1 || font_number > PS_FONT_COUNT)
        font_number = PS_DEFAULT_FONT;  // as setfnt takes it
    const PsFontGlyphs& glyphs = PS_FONT_GLYPHS[static_cast<std::size_t>(font_number - 1)];
    PsTextExtent extent;
    double pen = 0;
    for (char c : text) {
        const int code = static_cast<unsigned char>(c);
        const PsGlyph g = code >= PS_FIRST_MEASURED_CODE && code <= PS_LAST_MEASURED_CODE
                              ? glyphs[static_cast<std::size_t>(code - PS_FIRST_MEASURED_CODE)]
                              : widest_glyph(glyphs);
        // A box that is degenerate both ways adds no ink, though the pen still advances: 500 moves
        // it 0.5 em.
        if (g.left != g.right || g.bottom != g.top) {
            const double left = pen + g.left / 1000.0, right = pen + g.right / 1000.0;
            const double bottom = g.bottom / 1000.0, top = g.top / 1000.0;
            if (!extent.ink) {
                extent = {extent.advance, true, left, bottom, right, top};
            } else {
                extent.left = std::min(extent.left, left);
                extent.bottom = std::min(extent.bottom, bottom);
                extent.right = std::max(extent.right, right);
                extent.top = std::max(extent.top, top);
            }
        }
        pen += g.advance / 1000.0;
    }
    extent.advance = pen;
    return extent;
}

float ps_font_em(float height)
{
    constexpr float PAGE_FACTOR = 71.0f;
    // For 0.14, 71 x 0.14 / 0.6 = 16.57, truncated to 16, returned as 16 / 71 = 0.2254; non-finite
    // or huge values give 0.
    const float points = PAGE_FACTOR * height / 0.6f;
    if (!std::isfinite(points) || std::fabs(points) > 1e9f)
        return 0.0f;
    return std::trunc(points) / PAGE_FACTOR;
}
