/*
 * Renders the plot into a full-size bitmap. render_plot_bitmap reads the window from the open data
 * file and derives a scale and origin that fit the window and its tick labels into the bitmap. It
 * then draws the paths, frame, ticks, user lines, post symbols and labels, and free texts through
 * a PixelMap, in that order. Label placement stores per-slot pixel offsets in a static table,
 * which placed_label_offset serves until the next render. Float pixel values are clamped into int
 * range before any cast.
 */
#include "pathgraf/app/plot_renderer.h"

#include "common/fortran_format.h"
#include "common/qt/qt_user_interface.h"
#include "pathgraf/app/label_placement.h"
#include "pathgraf/app/plot_files.h"
#include "pathgraf/app/plot_handles.h"
#include "pathgraf/app/plot_state.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPolygon>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

// Ticks are stepped in whole thousandths from min, so rounding does not build up. For example, min
// 0, max 1 and step 0.25 give i0 0, i1 1000 and di 250, so the count is (1000 + 250) / 250 = 5
// ticks: 0, 0.25, 0.5, 0.75 and 1. The result is empty for non-finite input, for a step under
// 0.001, or when max lies below min.
std::vector<Tick> walk_ticks(double min, double max, double step, double major_step)
{
    std::vector<Tick> ticks;
    auto thousandths = [](double v) {
        const double t = std::trunc(1000.0 * v);
        // The clamp keeps huge values within the range of long long before the cast.
        return static_cast<long long>(std::clamp(t, -1e15, 1e15));
    };
    if (!std::isfinite(min) || !std::isfinite(max) || !std::isfinite(step))
        return ticks;
    const long long i0 = thousandths(min);
    const long long i1 = thousandths(max);
    const long long di = thousandths(step);
    if (di <= 0)
        return ticks;
    // The count is capped at MAX_TICKS, so a tiny step over a wide range cannot produce an
    // unbounded list.
    const long long count = std::min<long long>((i1 - i0 + di) / di, MAX_TICKS);
    for (long long k = 0; k < count; ++k) {
        const float v = static_cast<float>(i0 + k * di) / 1000.0f;
        bool major = false;
        // A tick is major when it lies within a tenth of a step of the multiple of major_step
        // reached by truncating toward zero. With major_step 1 and step 0.25, v 2.0 is major,
        // while v 2.5 (0.5 from 2) is not. A major_step of 0 makes every tick minor.
        if (major_step != 0.0) {
            const double multiple = std::trunc(v / major_step) * major_step;
            major = std::abs(v - multiple) < step / 10.0;
        }
        ticks.push_back({v, major});
    }
    return ticks;
}

// Moves leading blanks and control characters off the front, pads with blanks back to the original
// length, and returns the length of the first run without a blank. For example, "   2.5" becomes
// "2.5   " and the result is 3. An empty text gives 0.
int left_adjust_tick_label(std::string& text)
{
    std::size_t first = 0;
    while (first < text.size() && static_cast<unsigned char>(text[first]) <= ' ')
        ++first;
    const std::size_t length = text.size();
    text = text.substr(first);
    text.resize(length, ' ');
    const std::size_t end = text.find(' ');
    return static_cast<int>(end == std::string::npos ? text.size() : end);
}

std::string tick_label(float value)
{
    // F6.1 right-justifies in six columns, so 12.5 gives "  12.5" and the label "12.5".
    std::string text = format_line("(F6.1)", {static_cast<double>(value)});
    const int n = left_adjust_tick_label(text);
    return text.substr(0, static_cast<std::size_t>(n));
}

// NaN maps to 0, and any other value is clamped to plus or minus one billion before the cast,
// which truncates toward zero.
int pixel_trunc(float value)
{
    if (std::isnan(value))
        return 0;
    constexpr float limit = 1.0e9f;
    return static_cast<int>(std::clamp(value, -limit, limit));
}

QFont plot_qfont(const FontChoice& font)
{
    return font_from_choice(font);
}

// Draws n dash-and-gap periods per p units of length, each dash and each gap d = p / (2n) long,
// then a solid line from where the dashes stop to the end point. With n 4, p 96 and a 100-pixel
// line, d is 12, four dashes start at 0, 24, 48 and 72, and a solid piece covers 96 to 100. When n
// or p is not positive, the whole line is drawn solid.
void draw_dashed_line_gdi(QPainter& painter, float x1, float y1, float x2, float y2, int n, float p)
{
    float cx = x1, cy = y1;
    if (n > 0 && p > 0.0f) {
        const float d = p / (2.0f * static_cast<float>(n));
        const float length = std::hypot(x2 - x1, y2 - y1);
        // The number of periods is the floor of n * length / p, capped at a million so an enormous
        // line still ends.
        const long long periods = static_cast<long long>(std::min(static_cast<float>(n) * length / p, 1.0e6f));
        float angle = 0.0f;
        // A line whose x run is under 1e-5 is taken as exactly vertical, pointing up or down by
        // the sign of its y run.
        if (std::abs(x2 - x1) < 1e-5f)
            angle = (y2 - y1 >= 0.0f) ? static_cast<float>(M_PI / 2) : static_cast<float>(-M_PI / 2);
        else
            angle = std::atan2(y2 - y1, x2 - x1);
        const float ux = std::cos(angle), uy = std::sin(angle);
        for (long long k = 0; k < periods; ++k) {
            painter.drawLine(pixel_trunc(cx), pixel_trunc(cy), pixel_trunc(cx + d * ux), pixel_trunc(cy + d * uy));
            cx += 2.0f * d * ux;
            cy += 2.0f * d * uy;
        }
    }
    painter.drawLine(pixel_trunc(cx), pixel_trunc(cy), pixel_trunc(x2), pixel_trunc(y2));
}

namespace {

// A negative width becomes 0, Qt's one-pixel cosmetic pen. Round caps and joins keep thick
// polylines free of notches.
QPen solid_pen(int width, unsigned colour)
{
    QPen pen(colour_from_colorref(colour));
    pen.setWidth(std::max(width, 0));
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    return pen;
}

}  // namespace

// Symbol kinds: 1 plus, 2 cross, 3 circle, 4 filled circle, 5 triangle, 6 diamond, 7 square
// outline, 8 filled square; any other kind draws nothing. r is half the symbol's width. The
// painter state is saved and restored so the pen and brush do not leak to later drawing.
void draw_point_symbol_gdi(QPainter& painter, int x, int y, int kind, int r, int thickness, unsigned colour)
{
    painter.save();
    painter.setPen(solid_pen(thickness, colour));
    painter.setBrush(Qt::NoBrush);
    switch (kind) {
    case 1:
        painter.drawLine(x - r, y, x + r, y);
        painter.drawLine(x, y - r, x, y + r);
        break;
    case 2:
        painter.drawLine(x + r, y + r, x - r, y - r);
        painter.drawLine(x + r, y - r, x - r, y + r);
        break;
    case 3: painter.drawEllipse(QRect(x - r, y - r, 2 * r, 2 * r)); break;
    case 4:
        painter.setBrush(colour_from_colorref(colour));
        painter.drawEllipse(QRect(x - r, y - r, 2 * r, 2 * r));
        break;
    case 5:
        painter.drawPolyline(
            QPolygon({QPoint(x, y - r), QPoint(x - r, y + r), QPoint(x + r, y + r), QPoint(x, y - r)}));
        break;
    case 6:
        painter.drawPolyline(
            QPolygon({QPoint(x, y + r), QPoint(x - r, y), QPoint(x, y - r), QPoint(x + r, y), QPoint(x, y + r)}));
        break;
    case 7:
        painter.drawPolyline(QPolygon({QPoint(x + r, y + r), QPoint(x - r, y + r), QPoint(x - r, y - r),
                                       QPoint(x + r, y - r), QPoint(x + r, y + r)}));
        break;
    case 8: painter.fillRect(QRect(x - r, y - r, 2 * r, 2 * r), colour_from_colorref(colour)); break;
    default: break;
    }
    painter.restore();
}

namespace {

// Maps plane coordinates to bitmap pixels: x grows rightward from x0, and y is turned over so that
// higher plane y means a higher row. With scale 100 and y0 500, y 2 lands on row 300.
struct PixelMap {
    float x0, y0, scale;
    int px(float x) const { return pixel_trunc(x * scale + x0); }
    int py(float y) const { return pixel_trunc(y0 - y * scale); }
};

// Text whose bounding box has its bottom on y.
void draw_text_bottom(QPainter& painter, int x, int y, const std::string& text)
{
    // The baseline is raised by the font's descent so that the bottom of the text's box lies on y.
    const int descent = painter.fontMetrics().descent();
    painter.drawText(QPoint(x, y - descent), QString::fromStdString(text));
}

// The paths are read again from the data file on each render, and a path with fewer than two
// points inside the window is not drawn. Read errors are not reported here, so the paths drawn
// before a failing record remain on the bitmap. The polyline buffer is reused from path to path.
void draw_paths(QPainter& painter, const PixelMap& map)
{
    QPolygon polyline;
    auto draw = [&](PathKind kind, const std::vector<PlanePointF>& points) {
        if (points.size() < 2)
            return;
        const PathStyle path = path_style(kind);
        painter.setPen(solid_pen(path.width, path.colour));
        polyline.clear();
        for (const PlanePointF& p : points)
            polyline << QPoint(map.px(p.x), map.py(p.y));
        painter.drawPolyline(polyline);
    };
    PlotWindowF window;
    read_open_plot_paths(shown_path_kinds(), window, draw, nullptr);
}

// X ticks hang down from the bottom edge and y ticks point left from the left edge, with lengths
// in plane units times the scale. Their positions come from the axis settings and are not clipped
// to the window.
void draw_ticks(QPainter& painter, const PixelMap& map, const PlotWindowF& window, int cw, int ch)
{
    const AxisSettings& axis = axis_settings();
    const DisplayOptions& options = display_options();
    const int yb = map.py(window.ymin);
    const int xl = map.px(window.xmin);
    auto length = [&](const Tick& tick) {
        const double l = tick.major ? axis.major_tick_length : axis.minor_tick_length;
        return pixel_trunc(static_cast<float>(l) * map.scale);
    };
    // The pen set by the caller for the frame is kept, so each tick is drawn in it again after a
    // label has changed the pen's colour.
    const QPen frame_pen = painter.pen();
    for (const Tick& tick : walk_ticks(axis.x_min, axis.x_max, axis.x_step, axis.major_tick_step)) {
        const int px = map.px(tick.value);
        const int l = length(tick);
        painter.setPen(frame_pen);
        painter.drawLine(px, yb, px, yb + l);
        if (tick.major && options.axis_labels_shown) {
            const std::string label = tick_label(tick.value);
            const int n = static_cast<int>(label.size());
            painter.setPen(colour_from_colorref(style_settings().axis_font_colour));
            // An x label starts n - 2 average character widths left of its tick; the
            // four-character label "12.5" starts two widths left. Its bottom lies one line plus
            // five pixels below the end of the tick.
            draw_text_bottom(painter, px - (n - 2) * cw, yb + l + ch + 5, label);
        }
    }
    for (const Tick& tick : walk_ticks(axis.y_min, axis.y_max, axis.y_step, axis.major_tick_step)) {
        const int py = map.py(tick.value);
        const int l = length(tick);
        painter.setPen(frame_pen);
        painter.drawLine(xl, py, xl - l, py);
        if (tick.major && options.axis_labels_shown) {
            const std::string label = tick_label(tick.value);
            const int n = static_cast<int>(label.size());
            painter.setPen(colour_from_colorref(style_settings().axis_font_colour));
            // A y label ends five pixels short of the tick's end, with its bottom half a line
            // below the tick, so the text sits about centred on it.
            draw_text_bottom(painter, xl - l - n * cw - 5, py + ch / 2, label);
        }
    }
}

void draw_user_lines(QPainter& painter, const PixelMap& map)
{
    const UserLines& lines = user_lines();
    const float ppi = display_options().pixels_per_inch;
    for (int i = 1; i <= lines.line_count; ++i) {
        const UserLineStyle& s = lines.style[i];
        painter.setPen(solid_pen(s.width, s.colour));
        draw_dashed_line_gdi(painter, lines.x1[i] * map.scale + map.x0, map.y0 - lines.y1[i] * map.scale,
                             lines.x2[i] * map.scale + map.x0, map.y0 - lines.y2[i] * map.scale, s.dash, ppi);
    }
}

}  // namespace

namespace {

// Static offsets indexed by slot from 1 to MAX_ITEM_SLOTS, with slot 0 unused. They are written by
// each render that draws post items and kept between renders.
std::array<LabelOffset, MAX_ITEM_SLOTS + 1>& placed_offsets()
{
    static std::array<LabelOffset, MAX_ITEM_SLOTS + 1> offsets{};
    return offsets;
}

}  // namespace

LabelOffset placed_label_offset(int slot)
{
    // A slot out of range gets a default offset.
    if (slot < 1 || slot > MAX_ITEM_SLOTS)
        return {};
    return placed_offsets()[static_cast<std::size_t>(slot)];
}

// dx is the symbol radius plus half its stroke plus a gap of half a capital, and dy drops the
// baseline by half a capital so the capitals centre on the marker. With symbol_size 0.1, scale
// 100, thickness 3 and cap height 12: r is 10, dx is 10 + 2 + 6 = 18, and dy is 6.
LabelOffset atom_label_offset(float scale)
{
    const StyleSettings& style = style_settings();
    const QFontMetrics metrics(plot_qfont(plot_fonts().label_font));
    const int cap = metrics.capHeight();
    const int r = pixel_trunc(style.symbol_size * scale);
    // Half a capital between symbol and text: still a gap when the view
    // shows the plot reduced to a third.
    return {r + (style.symbol_thickness + 1) / 2 + std::max(2, cap / 2), cap / 2};
}

namespace {

// Places every atom and critical-point label (shown or not, so that Labels
// mode finds them where they are drawn) in bitmap pixels, y turned upward.
void place_post_labels(const PixelMap& map, const QFontMetrics& metrics, const PlotWindowF& window)
{
    const PostData& post = post_data();
    const DisplayOptions& options = display_options();
    const StyleSettings& style = style_settings();
    const LabelOffset beside = atom_label_offset(map.scale);
    const int r = pixel_trunc(style.symbol_size * map.scale);
    // reach is the half-width of a symbol's box, counting half its stroke. It also serves as each
    // symbol's obstacle box.
    const float reach = static_cast<float>(r + (style.symbol_thickness + 1) / 2);
    const int labels = post.atom_count + post.cp_count;
    std::vector<LabelRect> symbols;
    std::vector<LabelRequest> requests;
    for (int slot = 1; slot <= labels; ++slot) {
        const bool atom = slot <= post.atom_count;
        const PlanePointF marker = label_marker(slot);
        // Rows are negated so the placer works with y upward. A hidden symbol adds no obstacle.
        const float x = static_cast<float>(map.px(marker.x)), y = -static_cast<float>(map.py(marker.y));
        if (atom ? options.atom_positions_shown : options.cp_positions_shown)
            symbols.push_back({x - reach, x + reach, y - reach, y + reach});
        LabelRequest label;
        label.x = x;
        label.y = y;
        label.reach = reach;
        // gap is the free space between the symbol's edge and the text at the standard offset.
        label.gap = static_cast<float>(beside.dx) - reach;
        // The text's ink above and below its baseline.
        const QString text = QString::fromStdString(trimmed_item_text(slot));
        const QRect ink = metrics.tightBoundingRect(text);
        // The width takes the larger of the advance and the ink's right edge, so italic overhang
        // is counted.
        label.width = static_cast<float>(std::max(metrics.horizontalAdvance(text), ink.right() + 1));
        label.ascent = static_cast<float>(std::max(-ink.top(), 0));
        label.descent = static_cast<float>(std::max(ink.bottom() + 1, 0));
        label.cap_height = static_cast<float>(2 * beside.dy);
        label.text = text.toStdString();
        // A moved label is passed as fixed at its stored item position plus the standard offset.
        if (label_moved(slot)) {
            const PlanePointF at = post.item_position[slot];
            label.fixed = true;
            label.fixed_x = static_cast<float>(map.px(at.x) + beside.dx);
            label.fixed_y = -static_cast<float>(map.py(at.y) + beside.dy);
        }
        requests.push_back(label);
    }
    // The frame uses the same upward coordinates: its bottom is the negated row of ymin.
    const LabelRect frame{static_cast<float>(map.px(window.xmin)), static_cast<float>(map.px(window.xmax)),
                          -static_cast<float>(map.py(window.ymin)), -static_cast<float>(map.py(window.ymax))};
    const std::vector<LabelPlace> places = place_labels(requests, symbols, frame);
    for (int slot = 1; slot <= labels; ++slot) {
        const PlanePointF at = post.item_position[slot];
        const LabelPlace& place = places[static_cast<std::size_t>(slot - 1)];
        // Offsets are stored in pixel rows downward, relative to the item position rather than the
        // marker. places is read in slot order, at index slot - 1.
        placed_offsets()[static_cast<std::size_t>(slot)] = {pixel_trunc(place.x) - map.px(at.x),
                                                            pixel_trunc(-place.y) - map.py(at.y), place.shown};
    }
}

// Labels are placed before anything is drawn, so the offsets read below come from this render.
// Atoms take slots 1 to atom_count and critical points the slots after them; the marker arrays
// count from 1. A kind with neither positions nor labels shown is skipped.
void draw_post_items(QPainter& painter, const PixelMap& map, const PlotWindowF& window)
{
    const PostData& post = post_data();
    const DisplayOptions& options = display_options();
    const StyleSettings& style = style_settings();
    painter.setFont(plot_qfont(plot_fonts().label_font));
    place_post_labels(map, painter.fontMetrics(), window);
    const int r = pixel_trunc(style.symbol_size * map.scale);
    auto draw_kind = [&](int count, int first_slot, const PlanePointF* markers, bool positions, bool labels,
                         int symbol) {
        if (!positions && !labels)
            return;
        for (int i = 1; i <= count; ++i) {
            if (positions)
                draw_point_symbol_gdi(painter, map.px(markers[i].x), map.py(markers[i].y), symbol, r,
                                      style.symbol_thickness, style.symbol_colour);
            const int slot = first_slot + i - 1;
            const LabelOffset offset = placed_label_offset(slot);
            // A label is drawn only when the placer found room for it, at the item position plus
            // its placed offset.
            if (labels && offset.shown) {
                painter.setPen(colour_from_colorref(style.label_font_colour));
                painter.drawText(QPoint(map.px(post.item_position[slot].x) + offset.dx,
                                        map.py(post.item_position[slot].y) + offset.dy),
                                 QString::fromStdString(trimmed_item_text(slot)));
            }
        }
    };
    draw_kind(post.atom_count, 1, post.atom_marker.data(), options.atom_positions_shown, options.atom_labels_shown,
              style.atom_symbol);
    draw_kind(post.cp_count, post.atom_count + 1, post.cp_marker.data(), options.cp_positions_shown,
              options.cp_labels_shown, style.cp_symbol);
}

// Free texts are drawn with their baselines at their item positions, with no placed offset.
void draw_free_texts(QPainter& painter, const PixelMap& map)
{
    const PostData& post = post_data();
    painter.setFont(plot_qfont(plot_fonts().text_font));
    painter.setPen(colour_from_colorref(style_settings().text_font_colour));
    for (int k = 1; k <= post.text_count; ++k) {
        const int slot = free_text_slot(k);
        painter.drawText(QPoint(map.px(post.item_position[slot].x), map.py(post.item_position[slot].y)),
                         QString::fromStdString(trimmed_item_text(slot)));
    }
}

}  // namespace

// Returns 1 and stores the image in plot_bitmap on success, and 0 otherwise. The old bitmap is
// kept only when no data is open or the size is not positive; any later failure leaves plot_bitmap
// empty.
int render_plot_bitmap(int width, int height)
{
    PlotWindowHandles& handles = plot_window_handles();
    const DisplayOptions& options = display_options();
    if (!options.data_open || width <= 0 || height <= 0)
        return 0;
    ScopedWaitCursor wait;
    handles.plot_bitmap = QImage();

    // The window of the drawing, read again from the data file.
    PlotWindowF window;
    std::string error;
    // Reading with no kind shown draws nothing, but passes through the file for its window and its
    // errors. The negated comparisons also refuse a window that is NaN or empty in either
    // direction.
    if (!read_open_plot_paths(
            PathKindsShown{false, false, false}, window, [](PathKind, const std::vector<PlanePointF>&) {}, &error) ||
        !(window.xmin < window.xmax) || !(window.ymin < window.ymax))
        return 0;

    QImage image(width, height, QImage::Format_RGB32);
    if (image.isNull())
        return 0;
    image.fill(Qt::white);

    PlotTransform& transform = plot_transform();
    const AxisSettings& axis = axis_settings();
    const StyleSettings& style = style_settings();
    const QFont axis_font = plot_qfont(plot_fonts().axis_font);
    // Metrics are taken for the image's device, so character sizes match the bitmap's resolution.
    const QFontMetrics metrics(axis_font, &image);
    const int cw = metrics.averageCharWidth();
    const int ch = metrics.height() + metrics.leading();
    transform.char_width = cw;
    transform.char_height = ch;

    // The widest y label, counted in characters, sets the left margin. It is counted only when
    // labels are drawn.
    transform.widest_y_label = 0;
    if (style.ticks_shown && options.axis_labels_shown)
        for (const Tick& tick : walk_ticks(axis.y_min, axis.y_max, axis.y_step, axis.major_tick_step))
            if (tick.major)
                transform.widest_y_label =
                    std::max(transform.widest_y_label, static_cast<int>(tick_label(tick.value).size()));

    const float dx = window.xmax - window.xmin;
    const float dy = window.ymax - window.ymin;
    const float ml = static_cast<float>(axis.major_tick_length);
    const float w = static_cast<float>(width), h = static_cast<float>(height);
    const float lw = static_cast<float>((transform.widest_y_label + 3) * cw);
    // Each axis takes the space left after the margins and one major tick length, measured at the
    // provisional scale. For a 2400 by 1600 bitmap with cw 10, ch 20, widest label 4 (lw 70),
    // window 0 to 10 both ways and tick length 0.2: sx = (2330 - 46.6 - 30) / 10 = 225.3 and sy =
    // (1520 - 30.4) / 10 = 149.0. The smaller scale keeps the units square.
    const float sx = (w - lw - ml * (w - lw) / dx - 3.0f * static_cast<float>(cw)) / dx;
    const float sy = ((h - 4.0f * static_cast<float>(ch)) - ml * (h - 4.0f * static_cast<float>(ch)) / dy) / dy;
    transform.scale = std::min(sx, sy);
    // The window's left edge lies one tick length to the right of the label margin, and its top
    // lies one line below the bitmap's top. In the example, x0 is 70 + 0.2 * 149.0 = 99.8 and y0
    // is 20 + 10 * 149.0 = 1510.
    transform.x0 = lw + (ml - window.xmin) * transform.scale;
    transform.y0 = static_cast<float>(ch) + window.ymax * transform.scale;
    const PixelMap map{transform.x0, transform.y0, transform.scale};

    QPainter painter(&image);
    // Lines are drawn without antialiasing, text with it.
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    painter.setFont(axis_font);

    // The paths are drawn first, so the frame, ticks, lines, symbols and texts all lie on top of
    // them.
    draw_paths(painter, map);

    const QPen frame_pen = solid_pen(style.frame_width, style.frame_colour);
    painter.setPen(frame_pen);
    const int left = map.px(window.xmin), right = map.px(window.xmax);
    const int top = map.py(window.ymax), bottom = map.py(window.ymin);
    painter.drawPolyline(QPolygon(
        {QPoint(left, top), QPoint(right, top), QPoint(right, bottom), QPoint(left, bottom), QPoint(left, top)}));
    if (style.ticks_shown)
        draw_ticks(painter, map, window, cw, ch);

    if (options.post_lines_shown)
        draw_user_lines(painter, map);
    // Post symbols and labels are drawn only once a post file is loaded; the free texts have their
    // own switch.
    if (options.post_loaded)
        draw_post_items(painter, map, window);
    if (options.texts_shown)
        draw_free_texts(painter, map);
    painter.end();

    // The image is stored only after every step has succeeded.
    handles.plot_bitmap = image;
    return 1;
}
