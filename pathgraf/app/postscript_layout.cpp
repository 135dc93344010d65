#include "pathgraf/app/postscript_layout.h"

#include "pathgraf/app/plot_renderer.h"
#include "pathgraf/app/plot_state.h"
#include "pathgraf/postscript/ps_attributes.h"
#include "pathgraf/postscript/ps_font_metrics.h"
#include "pathgraf/postscript/ps_page.h"
#include "pathgraf/postscript/ps_text.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <string>

namespace {

constexpr float POINTS_PER_LIBRARY_INCH = 71.0f;
constexpr float POINTS_PER_INCH = 72.0f;
// The page both paper sizes hold (Letter 612 x 792, A4 595 x 842 points).
constexpr float PAGE_SHORT_SIDE = 595.0f;
constexpr float PAGE_LONG_SIDE = 792.0f;
// The library's landscape turn puts the page's far edge 8.5 library inches
// from its turned origin: on the shared page the turned y runs 8.5 .. 603.5.
constexpr float LANDSCAPE_TURN = 8.5f * POINTS_PER_LIBRARY_INCH;
constexpr float FAR_MARGIN_POINTS = 18.0f;  // a quarter inch before the right and bottom edges
constexpr float EDGE_POINTS = 2.0f;         // nothing touches the paper's edges, even at offset 0
constexpr float LEAST_PLOT_POINTS = 72.0f;  // what the offsets must leave

// The page in library inches from the library's origin.
LabelRect page_area(bool portrait)
{
    float ox = 0.0f, oy = 0.0f;
    ps_first_page_origin(portrait, ox, oy);
    const float k = POINTS_PER_LIBRARY_INCH;
    const float e = EDGE_POINTS / k;
    if (portrait)
        return {e - ox, PAGE_SHORT_SIDE / k - e - ox, e - oy, PAGE_LONG_SIDE / k - e - oy};
    return {e - ox, PAGE_LONG_SIDE / k - e - ox, (LANDSCAPE_TURN - PAGE_SHORT_SIDE) / k + e - oy,
            LANDSCAPE_TURN / k - e - oy};
}

// The ink of a text shown from its baseline start (x, y) in font n of the
// given height (library inches), as the fonts that draw it give it;
// nothing when it has no ink.
std::optional<LabelRect> text_ink(int font, float height, const std::string& text, float x, float y)
{
    const PsTextExtent extent = measure_ps_text(font, text);
    if (!extent.ink)
        return std::nullopt;
    const float em = ps_font_em(height);
    return LabelRect{x + static_cast<float>(extent.left) * em, x + static_cast<float>(extent.right) * em,
                     y + static_cast<float>(extent.bottom) * em, y + static_cast<float>(extent.top) * em};
}

float text_advance(int font, float height, const std::string& text)
{
    return static_cast<float>(measure_ps_text(font, text).advance) * ps_font_em(height);
}

void add(LabelRect& box, const LabelRect& r)
{
    box.left = std::min(box.left, r.left);
    box.right = std::max(box.right, r.right);
    box.bottom = std::min(box.bottom, r.bottom);
    box.top = std::max(box.top, r.top);
}

void add(LabelRect& box, const std::optional<LabelRect>& r)
{
    if (r)
        add(box, *r);
}

LabelRect around(float x, float y, float half)
{
    return {x - half, x + half, y - half, y + half};
}

// Half the width of a line of the library: a width below 1e-5 inch is its
// thin line of 0.24 units.
float half_pen(int width_254ths)
{
    const float w = static_cast<float>(width_254ths) / 254.0f;
    return 0.5f * (std::abs(w) < 1e-5f ? 0.24f / POINTS_PER_LIBRARY_INCH : w);
}

// The text of a number as the library's number routine writes it.
std::string number_text(float value)
{
    std::string text;
    int count = 0;
    if (!numsym(value, 1, text, count, false))
        return {};
    return text.substr(0, static_cast<std::size_t>(std::clamp(count, 0, static_cast<int>(text.size()))));
}

// The ticks and their labels, where write_ticks of the export puts them:
// ticks in the frame's pen with flat ends, numbers centred under the x
// ticks and ending left of the y ticks.
void add_ticks(LabelRect& box, float s, float pen, const PlotWindowF& window, int font, float height)
{
    const AxisSettings& axis = axis_settings();
    const bool labels = display_options().axis_labels_shown;
    auto length = [&](const Tick& tick) {
        return static_cast<float>(tick.major ? axis.major_tick_length : axis.minor_tick_length) * s;
    };
    for (const Tick& tick : walk_ticks(axis.x_min, axis.x_max, axis.x_step, axis.major_tick_step)) {
        const float l = length(tick), x = tick.value * s, y = window.ymin * s;
        add(box, {x - pen, x + pen, std::min(y - l, y), std::max(y - l, y)});
        if (tick.major && labels) {
            const std::string text = number_text(tick.value);
            add(box, text_ink(font, height, text, x - 0.5f * text_advance(font, height, text), y - 2.0f * l));
        }
    }
    for (const Tick& tick : walk_ticks(axis.y_min, axis.y_max, axis.y_step, axis.major_tick_step)) {
        const float l = length(tick), x = window.xmin * s, y = tick.value * s;
        add(box, {std::min(x - l, x), std::max(x - l, x), y - pen, y + pen});
        if (tick.major && labels) {
            const std::string text = number_text(tick.value);
            const float end = x - 1.2f * l;
            add(box, text_ink(font, height, text, end - text_advance(font, height, text), y - 0.5f * height));
        }
    }
}

// How far a point symbol's ink reaches from its centre (library inches):
// its half-size r, and for stroked kinds the pen beyond it (the arms of
// the plus end flat at r; the cross's ends stick out by the pen's corner).
float symbol_reach(int kind, float r, float pen)
{
    switch (kind) {
    case 1: return std::max(r, pen);
    case 2: return r + pen * 0.70710678f;
    case 4:
    case 8: return r;
    default: return r + pen;
    }
}

}  // namespace

PsOffsetLimits ps_offset_limits(bool portrait)
{
    const float width = portrait ? PAGE_SHORT_SIDE : PAGE_LONG_SIDE;
    const float height = portrait ? PAGE_LONG_SIDE : PAGE_SHORT_SIDE;
    auto millimetres = [](float points) {
        return static_cast<int>(std::floor((points - FAR_MARGIN_POINTS - LEAST_PLOT_POINTS) * 25.4f / POINTS_PER_INCH));
    };
    return {millimetres(width), millimetres(height)};
}

float postscript_text_height(int font_height)
{
    const PostScriptPageSettings& page = postscript_page_settings();
    return static_cast<float>(std::abs(font_height)) * 0.6f * page.page_width /
           static_cast<float>(std::max(view_state().full_height, 1));
}

PsPlotLayout lay_out_postscript_plot(const PlotWindowF& window)
{
    PsPlotLayout layout;
    const PostScriptPageSettings& page = postscript_page_settings();
    const StyleSettings& style = style_settings();
    const DisplayOptions& options = display_options();
    const PostData& post = post_data();
    const float dx = window.xmax - window.xmin, dy = window.ymax - window.ymin;
    if (!(dx > 0.0f) || !(dy > 0.0f))
        return layout;
    const float s =
        std::min((page.page_width - page.margin_x - 0.75f) / dx, (page.page_height - page.margin_y - 0.75f) / dy);
    layout.s = s;

    // The frame in its pen (square corners reach half the pen out each way)
    // and the paths in theirs.
    const float frame_pen = half_pen(style.frame_width);
    LabelRect box{window.xmin * s - frame_pen, window.xmax * s + frame_pen, window.ymin * s - frame_pen,
                  window.ymax * s + frame_pen};
    PlotWindowF read_window;
    read_open_plot_paths(
        shown_path_kinds(), read_window,
        [&](PathKind kind, const std::vector<PlanePointF>& points) {
            const float pen = half_pen(path_style(kind).width);
            for (const PlanePointF& p : points)
                add(box, around(p.x * s, p.y * s, pen));
        },
        nullptr);
    if (style.ticks_shown)
        add_ticks(box, s, frame_pen, window, page.axis_font, postscript_text_height(plot_fonts().axis_font.height));
    if (options.post_lines_shown) {
        const UserLines& lines = user_lines();
        for (int i = 1; i <= lines.line_count; ++i) {
            const float half = half_pen(lines.style[i].width);
            add(box, around(lines.x1[i] * s, lines.y1[i] * s, half));
            add(box, around(lines.x2[i] * s, lines.y2[i] * s, half));
        }
    }
    if (options.post_loaded) {
        const float height = postscript_text_height(plot_fonts().label_font.height);
        const int font = page.label_font;
        const float symbol_pen = half_pen(style.symbol_thickness);
        const float atom_reach = symbol_reach(style.atom_symbol, style.symbol_size, symbol_pen);
        const float cp_reach = symbol_reach(style.cp_symbol, style.symbol_size, symbol_pen);
        // Half a capital between symbol and text, as on the screen.
        const std::optional<LabelRect> capital = text_ink(font, height, "H", 0.0f, 0.0f);
        const float gap = 0.5f * (capital ? capital->top : height);
        std::vector<LabelRect> symbols;
        std::vector<LabelRequest> requests;
        for (int slot = 1; slot <= post.atom_count + post.cp_count; ++slot) {
            const bool atom = slot <= post.atom_count;
            const PlanePointF marker = label_marker(slot);
            const float reach = atom ? atom_reach : cp_reach;
            if (atom ? options.atom_positions_shown : options.cp_positions_shown) {
                symbols.push_back(around(marker.x * s, marker.y * s, reach));
                add(box, symbols.back());
            }
            LabelRequest label;
            label.text = trimmed_item_text(slot);
            label.x = marker.x * s;
            label.y = marker.y * s;
            label.reach = reach;
            label.gap = gap;
            label.width = text_advance(font, height, label.text);
            // Kept apart by the ink of their glyphs.
            const std::optional<LabelRect> ink = text_ink(font, height, label.text, 0.0f, 0.0f);
            label.ascent = ink ? std::max(ink->top, 0.0f) : 0.0f;
            label.descent = ink ? std::max(-ink->bottom, 0.0f) : 0.0f;
            label.cap_height = height;
            if (label_moved(slot)) {
                const PlanePointF at = post.item_position[slot];
                label.fixed = true;
                label.fixed_x = at.x * s + reach + label.gap;
                label.fixed_y = at.y * s - 0.5f * height;
            }
            requests.push_back(label);
        }
        layout.labels =
            place_labels(requests, symbols, {window.xmin * s, window.xmax * s, window.ymin * s, window.ymax * s});
        for (std::size_t k = 0; k < requests.size(); ++k)
            if ((static_cast<int>(k) < post.atom_count ? options.atom_labels_shown : options.cp_labels_shown) &&
                layout.labels[k].shown)
                add(box, text_ink(font, height, requests[k].text, layout.labels[k].x, layout.labels[k].y));
    }
    if (options.texts_shown) {
        const float height = postscript_text_height(plot_fonts().text_font.height);
        for (int k = 1; k <= post.text_count; ++k) {
            const int slot = free_text_slot(k);
            const PlanePointF at = post.item_position[slot];
            add(box, text_ink(page.text_font, height, trimmed_item_text(slot), at.x * s, at.y * s));
        }
    }
    layout.box = box;

    // 100 % fills the page from the offsets to the far margins.
    const LabelRect area = page_area(page.portrait);
    const float to_library = POINTS_PER_INCH / POINTS_PER_LIBRARY_INCH;
    const float margin = FAR_MARGIN_POINTS / POINTS_PER_LIBRARY_INCH;
    const float left = area.left + page.left_offset * to_library;
    const float top = area.top - page.top_offset * to_library;
    const float room_x = area.right - margin - left, room_y = top - (area.bottom + margin);
    const float fit =
        std::min(room_x / std::max(box.right - box.left, 1e-6f), room_y / std::max(box.top - box.bottom, 1e-6f));
    layout.drawing_scale = std::max(page.size_factor * fit, 1e-3f);
    layout.origin_x = left - layout.drawing_scale * (box.left - window.xmin * s);
    layout.origin_y = top - layout.drawing_scale * (box.top - window.ymax * s);

    // The box on the page, in points of the page as it lies in the printer
    // (a landscape page is turned back).
    // The file holds the scale with three decimals: the box is reckoned
    // with the scale as written.
    const float written_scale = std::round(layout.drawing_scale * 1000.0f) / 1000.0f;
    float ox = 0.0f, oy = 0.0f;
    ps_first_page_origin(page.portrait, ox, oy);
    auto on_page = [&](float x, float y) {
        const float tx = POINTS_PER_LIBRARY_INCH * (ox + layout.origin_x + written_scale * (x - window.xmin * s));
        const float ty = POINTS_PER_LIBRARY_INCH * (oy + layout.origin_y + written_scale * (y - window.ymax * s));
        return page.portrait ? std::array<float, 2>{tx, ty} : std::array<float, 2>{LANDSCAPE_TURN - ty, tx};
    };
    const auto a = on_page(box.left, box.bottom), b = on_page(box.right, box.top);
    layout.page_box = {std::min(a[0], b[0]), std::max(a[0], b[0]), std::min(a[1], b[1]), std::max(a[1], b[1])};
    return layout;
}
