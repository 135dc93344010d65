#include "pathgraf/app/postscript_layout.h"

#include "pathgraf/app/plot_renderer.h"
#include "pathgraf/app/plot_state.h"
#include "pathgraf/postscript/ps_attributes.h"
#include "pathgraf/postscript/ps_page.h"

#include <algorithm>
#include <cmath>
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

// Text extents of the export's fonts, reckoned so that no glyph of the 35
// standard fonts reaches past them: the size is 71 height / 0.6 points;
// Courier's characters advance 0.6 of it, the others' at most 1.05; no
// glyph rises above 1.05 of it, falls below 0.35 or overhangs its advance
// by more than 0.3 (the fonts' bounding boxes).
struct TextMetrics {
    float char_width = 0.0f, ascent = 0.0f, descent = 0.0f, overhang = 0.0f;
    float width(const std::string& text) const { return static_cast<float>(text.size()) * char_width; }
};

TextMetrics text_metrics(int font_number, float height)
{
    const float em = height / 0.6f;
    const bool courier = font_number >= 1 && font_number <= PS_FONT_COUNT &&
                         PS_FONT_NAMES[static_cast<std::size_t>(font_number - 1)].find("Courier") != std::string_view::npos;
    return {(courier ? 0.6f : 1.05f) * em, 1.05f * em, 0.35f * em, 0.3f * em};
}

// The ink of a text whose advance runs from left to right on the baseline y.
LabelRect ink(const TextMetrics& text, float left, float right, float y)
{
    return {left - text.overhang, right + text.overhang, y - text.descent, y + text.ascent};
}

void add(LabelRect& box, const LabelRect& r)
{
    box.left = std::min(box.left, r.left);
    box.right = std::max(box.right, r.right);
    box.bottom = std::min(box.bottom, r.bottom);
    box.top = std::max(box.top, r.top);
}

LabelRect around(float x, float y, float half) { return {x - half, x + half, y - half, y + half}; }

// The ticks and their labels, where write_ticks of the export puts them.
void add_ticks(LabelRect& box, float s, float pen, const PlotWindowF& window, const TextMetrics& text, float height)
{
    const AxisSettings& axis = axis_settings();
    const bool labels = display_options().axis_labels_shown;
    auto length = [&](const Tick& tick) {
        return static_cast<float>(tick.major ? axis.major_tick_length : axis.minor_tick_length) * s;
    };
    for (const Tick& tick : walk_ticks(axis.x_min, axis.x_max, axis.x_step, axis.major_tick_step)) {
        const float l = length(tick), x = tick.value * s, y = window.ymin * s;
        add(box, {x - pen, x + pen, y - l, y});
        if (tick.major && labels) {
            const float w = text.width(tick_label(tick.value));
            add(box, ink(text, x - 0.5f * w, x + 0.5f * w, y - 2.0f * l));
        }
    }
    for (const Tick& tick : walk_ticks(axis.y_min, axis.y_max, axis.y_step, axis.major_tick_step)) {
        const float l = length(tick), x = window.xmin * s, y = tick.value * s;
        add(box, {x - l, x, y - pen, y + pen});
        if (tick.major && labels) {
            const float w = text.width(tick_label(tick.value));
            const float end = x - 1.2f * l;
            add(box, ink(text, end - w, end, y - 0.5f * height));
        }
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
    const float s = std::min((page.page_width - page.margin_x - 0.75f) / dx, (page.page_height - page.margin_y - 0.75f) / dy);
    layout.s = s;

    // The frame and the paths inside it, with the widest pen: a sharp turn
    // of a path reaches out to the miter limit, ten times half the width.
    const float pen = 5.0f * static_cast<float>(std::max({style.frame_width, style.surface_path_width,
                                                           style.bond_path_width, style.trajectory_path_width, 0})) /
                      254.0f;
    LabelRect box{window.xmin * s - pen, window.xmax * s + pen, window.ymin * s - pen, window.ymax * s + pen};
    if (style.ticks_shown) {
        const float height = postscript_text_height(plot_fonts().axis_font.height);
        add_ticks(box, s, pen, window, text_metrics(page.axis_font, height), height);
    }
    if (options.post_lines_shown) {
        const UserLines& lines = user_lines();
        for (int i = 1; i <= lines.line_count; ++i) {
            const float half = 0.5f * static_cast<float>(std::max(lines.style[i].width, 0)) / 254.0f;
            add(box, around(lines.x1[i] * s, lines.y1[i] * s, half));
            add(box, around(lines.x2[i] * s, lines.y2[i] * s, half));
        }
    }
    if (options.post_loaded) {
        const float height = postscript_text_height(plot_fonts().label_font.height);
        const TextMetrics text = text_metrics(page.label_font, height);
        const float reach = style.symbol_size + 0.5f * static_cast<float>(style.symbol_thickness) / 254.0f;
        std::vector<LabelRect> symbols;
        std::vector<LabelRequest> requests;
        for (int slot = 1; slot <= post.atom_count + post.cp_count; ++slot) {
            const bool atom = slot <= post.atom_count;
            const PlanePointF marker = label_marker(slot);
            if (atom ? options.atom_positions_shown : options.cp_positions_shown) {
                symbols.push_back(around(marker.x * s, marker.y * s, reach));
                add(box, symbols.back());
            }
            LabelRequest label;
            label.x = marker.x * s;
            label.y = marker.y * s;
            label.reach = reach;
            label.gap = 0.3f * height;
            label.width = text.width(trimmed_item_text(slot));
            // Placed by the common extents of letters and digits.
            label.ascent = 0.75f * height / 0.6f;
            label.descent = 0.25f * height / 0.6f;
            label.cap_height = height;
            if (label_moved(slot)) {
                const PlanePointF at = post.item_position[slot];
                label.fixed = true;
                label.fixed_x = at.x * s + reach + label.gap;
                label.fixed_y = at.y * s - 0.5f * height;
            }
            requests.push_back(label);
        }
        layout.labels = place_labels(requests, symbols, {window.xmin * s, window.xmax * s, window.ymin * s, window.ymax * s});
        for (std::size_t k = 0; k < requests.size(); ++k)
            if (static_cast<int>(k) < post.atom_count ? options.atom_labels_shown : options.cp_labels_shown)
                add(box, ink(text, layout.labels[k].x, layout.labels[k].x + requests[k].width, layout.labels[k].y));
    }
    if (options.texts_shown) {
        const float height = postscript_text_height(plot_fonts().text_font.height);
        const TextMetrics text = text_metrics(page.text_font, height);
        for (int k = 1; k <= post.text_count; ++k) {
            const int slot = free_text_slot(k);
            const PlanePointF at = post.item_position[slot];
            add(box, ink(text, at.x * s, at.x * s + text.width(trimmed_item_text(slot)), at.y * s));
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
    const float fit = std::min(room_x / std::max(box.right - box.left, 1e-6f), room_y / std::max(box.top - box.bottom, 1e-6f));
    layout.drawing_scale = std::max(page.size_factor * fit, 1e-3f);
    layout.origin_x = left - layout.drawing_scale * (box.left - window.xmin * s);
    layout.origin_y = top - layout.drawing_scale * (box.top - window.ymax * s);
    return layout;
}
