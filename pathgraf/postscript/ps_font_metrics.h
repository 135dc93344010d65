// Where the ink of a text lies in the library's 35 standard fonts: advance
// widths and glyph boxes of the printable ASCII codes, as the fonts that
// Ghostscript draws them with give them.
#pragma once

#include "pathgraf/postscript/ps_attributes.h"

#include <array>
#include <cstdint>
#include <string_view>

// 1/1000 em; the box is (0, 0, 0, 0) for a glyph without ink (the space).
struct PsGlyph {
    int16_t advance, left, bottom, right, top;
};

inline constexpr int PS_FIRST_MEASURED_CODE = 32;
inline constexpr int PS_LAST_MEASURED_CODE = 126;
using PsFontGlyphs = std::array<PsGlyph, PS_LAST_MEASURED_CODE - PS_FIRST_MEASURED_CODE + 1>;

// In the order of PS_FONT_NAMES.
extern const std::array<PsFontGlyphs, PS_FONT_COUNT> PS_FONT_GLYPHS;

// A text shown from (0, 0) in font n at size 1 (em units): the advance and
// the box of its ink; ink false when no glyph has any.  Codes outside the
// table count as the widest glyph of the font, ink and all.
struct PsTextExtent {
    double advance = 0;
    bool ink = false;
    double left = 0, bottom = 0, right = 0, top = 0;
};
PsTextExtent measure_ps_text(int font_number, std::string_view text);

// The em of the library's texts of the given height (library inches): the
// whole points of the font size, trunc(71 height / 0.6), in library inches.
float ps_font_em(float height);
