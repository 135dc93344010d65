/*
 * Runs four modal style dialogs of the plot (axis ticks, point symbols, line widths and colours,
 * fonts), each built from its dialog resource, filled from the shared axis, style and font
 * settings, with OK (control id 1) checking the boxes before anything is written back. The ticks,
 * symbol and lines dialogs edit a working copy and copy it into the shared settings only when
 * every box reads within its limits. The fonts dialog writes each font and colour as soon as its
 * chooser accepts. Owner-drawn lists show samples drawn from the working values and are redrawn as
 * boxes follow their spins.
 */
#include "pathgraf/app/style_dialogs.h"

#include "common/fortran_format.h"
#include "common/qt/dialog.h"
#include "common/qt/qt_user_interface.h"
#include "pathgraf/app/number_boxes.h"
#include "pathgraf/app/owner_drawn_list.h"
#include "pathgraf/app/plot_handles.h"
#include "pathgraf/app/plot_renderer.h"
#include "pathgraf/app/plot_state.h"
#include "pathgraf/app/plot_window.h"
#include "pathgraf/resources/command_ids.h"
#include "pathgraf/resources/plot_dialogs.h"

#include <QColorDialog>
#include <QFontMetrics>
#include <QListWidget>
#include <QPainter>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <utility>
#include <vector>

namespace {

// Fortran F6.2 gives six characters with two decimals, e.g. 3.14159 shows as "  3.14"; the ticks
// dialog compares later text against these strings to tell changed boxes.
std::string f6_2(double value)
{
    return format_line("(F6.2)", {value});
}

// A number typed in a box of six characters; more is refused, never cut.
bool read_six(const std::string& text, double& value)
{
    double read = 0.0;
    // Any non-blank character from the seventh on refuses the text. Text shorter than six passes
    // this test because the search starts past its end and finds nothing.
    if (text.find_first_not_of(' ', 6) != std::string::npos || !read_list(text.substr(0, 6), {&read}))
        return false;
    value = read;
    return true;
}

// The main window is repainted only when one is open; the view is invalidated either way.
void invalidate_main_window()
{
    if (PlotMainWindow* window = plot_window_handles().main_window)
        window->update();
    invalidate_view();
}

// OK takes the boxes only when each reads within its limits; the first
// that does not is refused.
bool read_all(Dialog& dialog, const std::vector<std::pair<WholeNumberBox, int*>>& boxes)
{
    // Boxes are read in the order given, so the refused box is the first failing one in that
    // order.
    for (const auto& [box, target] : boxes)
        if (!read_whole_number_box(dialog, box, *target)) {
            refuse_whole_number_box(dialog, box);
            return false;
        }
    return true;
}

// What a changed box of Axis Ticks takes, in the order of its boxes: X Min,
// X Max, X Step, Y Min, Y Max, Y Step, Minor, Major Ticks Length, Major
// Ticks Step.
struct AxisLimit {
    // The accepted closed range is [low, high], and takes is the phrase the refusal shows.
    double low = 0.0, high = 0.0;
    std::string takes;
};

std::string shown_number(double value)
{
    return trimmed(f6_2(value));
}

// Returns one limit per box in the order of the dialog's boxes array. Run_axis_ticks_dialog
// indexes both by the same k, so the two orders must stay in step. The limits come from the values
// just read, so a changed min is checked against the max as read in the same press.
std::vector<AxisLimit> axis_limits(const AxisSettings& read, const PlotExtents& window)
{
    // Half the last shown digit: the window's ends as the boxes show them.
    constexpr double SHOWN = 0.00501;
    std::vector<AxisLimit> limits;
    // Widening each end by SHOWN accepts a value that shows equal to a window end. With window
    // xmin -5.00 and X Max read as 3, X Min takes -5.00501 to 3.00501, and the message reads "a
    // number from -5.00 to 3.00".
    auto between = [&](double low, double high, const char* what) {
        limits.push_back(
            {low - SHOWN, high + SHOWN, "a number from " + shown_number(low) + " to " + shown_number(high) + what});
    };
    // The least step is the range over MAX_TICKS - 1 intervals, rounded up to a thousandth, and
    // never below 0.001. The upper end is unbounded.
    auto step = [&](double min, double max) {
        // Every tick of the walk is drawn: a step of at least a thousandth,
        // and not more ticks than the walk gives.
        const double least = std::max(0.001, std::ceil(1000.0 * (max - min) / (MAX_TICKS - 1)) / 1000.0);
        // %g drops trailing zeros, so a least step of 0.25 reads "0.25" in the message.
        char text[32];
        std::snprintf(text, sizeof text, "%g", least);
        limits.push_back({least, HUGE_VAL, std::string("a number from ") + text + " up"});
    };
    const char* const on_window = " (ticks lie on the plot's window)";
    between(window.xmin, std::min(window.xmax, read.x_max), on_window);
    between(std::max(window.xmin, read.x_min), window.xmax, on_window);
    step(read.x_min, read.x_max);
    between(window.ymin, std::min(window.ymax, read.y_max), on_window);
    between(std::max(window.ymin, read.y_min), window.ymax, on_window);
    step(read.y_min, read.y_max);
    // The render keeps room for the major ticks beside the frame; a quarter
    // of the window's smaller side leaves the plot most of the bitmap.
    const double longest = std::min(window.xmax - window.xmin, window.ymax - window.ymin) / 4.0;
    // This limit is the minor tick length's: at most the major length or the quarter side. With a
    // window of 0..8 by 0..4, longest is 1.0; with a major length of 0.5 the minor takes 0 to 0.5.
    between(0.0, std::min(read.major_tick_length, longest), " (not longer than the major ticks)");
    // This limit is the major length's: from the minor length, capped at longest, up to longest.
    between(std::min(read.minor_tick_length, longest), longest, "");
    // This limit is the major ticks step's, at least 0.001 with no upper bound.
    limits.push_back({0.001, HUGE_VAL, "a number from 0.001 up"});
    return limits;
}

}  // namespace

int run_axis_ticks_dialog(QWidget* owner)
{
    Dialog dialog(axis_ticks_dialog_resource(), owner);
    const PlotExtents& extents = plot_extents();
    AxisSettings& axis = axis_settings();
    // The window boxes show the plot's extents and are not read back on OK; they only tell the
    // user where ticks may lie.
    dialog.set_text(IDC_GRID_X_MIN, f6_2(extents.xmin));
    dialog.set_text(IDC_GRID_X_MAX, f6_2(extents.xmax));
    dialog.set_text(IDC_GRID_Y_MIN, f6_2(extents.ymin));
    dialog.set_text(IDC_GRID_Y_MAX, f6_2(extents.ymax));
    dialog.set_text(IDC_AXIS_X_MIN, f6_2(axis.x_min));
    dialog.set_text(IDC_AXIS_X_MAX, f6_2(axis.x_max));
    dialog.set_text(IDC_AXIS_X_STEP, f6_2(axis.x_step));
    dialog.set_text(IDC_AXIS_Y_MIN, f6_2(axis.y_min));
    dialog.set_text(IDC_AXIS_Y_MAX, f6_2(axis.y_max));
    dialog.set_text(IDC_AXIS_Y_STEP, f6_2(axis.y_step));
    dialog.set_text(IDC_MAJOR_TICK_STEP, f6_2(axis.major_tick_step));
    dialog.set_text(IDC_MAJOR_TICK_LENGTH, f6_2(axis.major_tick_length));
    dialog.set_text(IDC_MINOR_TICK_LENGTH, f6_2(axis.minor_tick_length));
    // OK takes every box or none.  A box left as shown keeps its value
    // exactly; a changed one must read in its six characters and lie within
    // what the plot can draw: ticks on the window, steps the tick walk takes
    // without dropping ticks, tick lengths within the room the render keeps
    // for them.
    AxisSettings read = axis;
    struct AxisBox {
        int id;
        const char* name;
        double* target;
        std::string shown;
    };
    std::array<AxisBox, 9> boxes = {{
        {IDC_AXIS_X_MIN, "X-axis Min", &read.x_min, {}},
        {IDC_AXIS_X_MAX, "X-axis Max", &read.x_max, {}},
        {IDC_AXIS_X_STEP, "X-axis Step", &read.x_step, {}},
        {IDC_AXIS_Y_MIN, "Y-axis Min", &read.y_min, {}},
        {IDC_AXIS_Y_MAX, "Y-axis Max", &read.y_max, {}},
        {IDC_AXIS_Y_STEP, "Y-axis Step", &read.y_step, {}},
        {IDC_MINOR_TICK_LENGTH, "Minor Ticks Length", &read.minor_tick_length, {}},
        {IDC_MAJOR_TICK_LENGTH, "Major Ticks Length", &read.major_tick_length, {}},
        {IDC_MAJOR_TICK_STEP, "Major Ticks Step", &read.major_tick_step, {}},
    }};
    // The text each box shows at opening is kept, and a box whose text still matches is not read.
    // Its value keeps full precision instead of being rounded to the two decimals F6.2 shows.
    for (AxisBox& box : boxes)
        box.shown = dialog.get_text(box.id);
    dialog.set_callback(1, [&](Dialog& d, int, ControlEvent) {
        // Reset on each OK press, so values read by an earlier refused press do not carry into
        // this one.
        read = axis;
        std::array<bool, 9> changed{};
        for (std::size_t k = 0; k < boxes.size(); ++k) {
            changed[k] = d.get_text(boxes[k].id) != boxes[k].shown;
            // Reading stops at the first changed box that is not a number of at most six
            // characters, and the dialog stays open.
            if (changed[k] && !read_six(d.get_text(boxes[k].id), *boxes[k].target)) {
                refuse_number_box(d, boxes[k].id, boxes[k].name, "a number of at most six characters");
                return;
            }
        }
        // All changed boxes are read before any limit is checked, because the limits of one box
        // depend on the others' new values.
        const std::vector<AxisLimit> limits = axis_limits(read, extents);
        for (std::size_t k = 0; k < boxes.size(); ++k) {
            const AxisLimit& limit = limits[k];
            const double value = *boxes[k].target;
            // Written as a negated range test so that a NaN read fails the check. Unchanged boxes
            // are never range-checked, so a stored value outside the limits survives.
            if (changed[k] && !(value >= limit.low && value <= limit.high)) {
                refuse_number_box(d, boxes[k].id, boxes[k].name, limit.takes);
                return;
            }
        }
        d.end(1);
    });
    // Cancel or close leaves axis as it was; only OK's end(1) reaches the copy below.
    if (dialog.run_modal() != 1)
        return 0;
    axis = read;
    return 1;
}

namespace {

struct SymbolWork {
    int thickness = 0;
    int atom_symbol = 0;
    int cp_symbol = 0;
    unsigned colour = 0;
    // Taken from symbol_size times the view scale, truncated to whole pixels.
    int size = 0;  // pixels of the last render
};

}  // namespace

int run_post_symbol_dialog(QWidget* owner)
{
    Dialog dialog(post_symbol_dialog_resource(), owner);
    StyleSettings& style = style_settings();
    const float scale = plot_transform().scale;
    // Colour, thickness and the two symbol kinds are copied. The size is converted from plot units
    // to pixels for the size box.
    SymbolWork work{style.symbol_thickness, style.atom_symbol, style.cp_symbol, style.symbol_colour,
                    pixel_trunc(style.symbol_size * scale)};

    // Row 0 previews the atom symbol and row 1 the critical-point symbol, in the working size,
    // thickness and colour. The selected row gets a dotted focus rectangle inset by one pixel.
    make_owner_drawn_row(
        dialog, IDC_SYMBOL_ENTRIES, 2, [&work](QPainter& p, const QRect& item, int row, bool selected) {
            draw_point_symbol_gdi(p, item.center().x(), item.center().y(), row == 0 ? work.atom_symbol : work.cp_symbol,
                                  work.size, work.thickness, work.colour);
            if (selected) {
                QPen focus(Qt::black);
                focus.setStyle(Qt::DotLine);
                p.setPen(focus);
                p.setBrush(Qt::NoBrush);
                p.drawRect(item.adjusted(1, 1, -2, -2));
            }
        });
    // The palette shows the eight kinds 1 to 8 at a fixed 10 pixels and thickness 0, in the
    // working colour.
    make_owner_drawn_row(dialog, IDC_AVAILABLE_SYMBOLS, 8, [&work](QPainter& p, const QRect& item, int row, bool) {
        draw_point_symbol_gdi(p, item.center().x(), item.center().y(), row + 1, 10, 0, work.colour);
    });
    // Row 0 starts selected, so a double-click in the palette sets the atom symbol until the user
    // selects the other row.
    dialog.set_selected_index(IDC_SYMBOL_ENTRIES, 0);
    const WholeNumberBox size_box{IDC_SYMBOL_SIZE, IDC_SYMBOL_SIZE_SPIN, "SIZE", 0, 50, "pixels"};
    const WholeNumberBox thick_box{IDC_SYMBOL_THICK, IDC_SYMBOL_THICK_SPIN, "THICK", 0, 50, "pixels"};
    // A size beyond the box's range (a large symbol on a small window)
    // shows as it is and stays as it is while the box is not changed.
    dialog.set_range(size_box.spin, size_box.low, size_box.high);
    dialog.set_position(size_box.spin, work.size);
    dialog.set_int(IDC_SYMBOL_SIZE, work.size);
    dialog.set_range(thick_box.spin, thick_box.low, thick_box.high);
    dialog.set_position(thick_box.spin, work.thickness);
    dialog.set_int(IDC_SYMBOL_THICK, work.thickness);

    auto redraw_entries = [&dialog] { redraw_owner_drawn_list(dialog, IDC_SYMBOL_ENTRIES); };
    follow_whole_number_box(dialog, size_box, [&](Dialog&, int value) {
        work.size = value;
        redraw_entries();
    });
    follow_whole_number_box(dialog, thick_box, [&](Dialog&, int value) {
        work.thickness = value;
        redraw_entries();
    });
    if (auto* symbols = qobject_cast<QListWidget*>(dialog.get_control_widget(IDC_AVAILABLE_SYMBOLS))) {
        QObject::connect(symbols, &QListWidget::itemDoubleClicked, symbols, [&, symbols](QListWidgetItem* item) {
            // Palette row r is symbol kind r + 1. It goes to the critical-point symbol when entry
            // row 1 is selected and to the atom symbol otherwise, including when nothing is
            // selected.
            const int symbol = symbols->row(item) + 1;
            (dialog.get_selected_index(IDC_SYMBOL_ENTRIES) == 1 ? work.cp_symbol : work.atom_symbol) = symbol;
            redraw_entries();
        });
    }
    dialog.set_callback(IDC_SYMBOL_COLOR, [&](Dialog& d, int, ControlEvent) {
        unsigned colour = work.colour;
        if (choose_plot_color(d.window(), colour, "Colour of the symbols")) {
            work.colour = colour;
            redraw_entries();
            redraw_owner_drawn_list(d, IDC_AVAILABLE_SYMBOLS);
        }
    });
    // The size text at opening is compared on OK to decide whether the size box is read at all.
    const std::string shown_size = dialog.get_text(IDC_SYMBOL_SIZE);
    dialog.set_callback(1, [&](Dialog& d, int, ControlEvent) {
        const bool size_changed = d.get_text(IDC_SYMBOL_SIZE) != shown_size;
        // Thickness is always read. Size is read first, and only when its text changed, so a size
        // outside 0 to 50 that the user did not touch is not refused.
        std::vector<std::pair<WholeNumberBox, int*>> boxes = {{thick_box, &work.thickness}};
        if (size_changed)
            boxes.insert(boxes.begin(), {size_box, &work.size});
        if (!read_all(d, boxes))
            return;
        // Without a render there is no pixel size: the symbol size stays.
        if (scale > 0.0f && size_changed)
            style.symbol_size = static_cast<float>(work.size) / scale;
        style.symbol_thickness = work.thickness;
        style.atom_symbol = work.atom_symbol;
        style.cp_symbol = work.cp_symbol;
        style.symbol_colour = work.colour;
        d.end(1);
    });
    // Unlike the lines and fonts dialogs, it does not repaint the main window itself; it only
    // returns 1 when OK committed.
    return dialog.run_modal() == 1 ? 1 : 0;
}

namespace {

// Holds the control ids of one line's row in the lines dialog, plus pointers into the working
// style for its width and colour.
struct LineRow {
    const char* name;
    int sample, edit, spin, swatch, button;
    int* width;
    unsigned* colour;
};

void draw_width_sample(QPainter& p, const QRect& item, int width)
{
    QPen pen(Qt::black);
    // A negative width is drawn as width 0, which QPen treats as a cosmetic one-pixel line.
    pen.setWidth(std::max(width, 0));
    p.setPen(pen);
    const int y = item.top() + item.height() / 2;
    p.drawLine(item.left() + 2, y, item.right() - 2, y);
}

void draw_swatch(QPainter& p, const QRect& item, unsigned colour)
{
    // The colour is stored as a COLORREF-style unsigned and converted for Qt; the fill is inset
    // two pixels inside the item.
    p.fillRect(item.adjusted(2, 2, -2, -2), colour_from_colorref(colour));
}

}  // namespace

int run_lines_colors_dialog(QWidget* owner)
{
    Dialog dialog(lines_colors_dialog_resource(), owner);
    StyleSettings& style = style_settings();
    // Every row's width and colour pointer targets this copy, so spins and colour choices change
    // only the copy until OK copies the fields.
    StyleSettings work = style;
    int dash = work.user_line_dash;
    const std::array<LineRow, 5> rows = {{
        {"Trajectory path line", IDC_TRAJECTORY_WIDTH_SAMPLE, IDC_TRAJECTORY_WIDTH, IDC_TRAJECTORY_WIDTH_SPIN,
         IDC_TRAJECTORY_SWATCH, IDC_TRAJECTORY_COLOR, &work.trajectory_path_width, &work.trajectory_path_colour},
        {"Bond path line", IDC_BOND_WIDTH_SAMPLE, IDC_BOND_WIDTH, IDC_BOND_WIDTH_SPIN, IDC_BOND_SWATCH, IDC_BOND_COLOR,
         &work.bond_path_width, &work.bond_path_colour},
        {"Atom surface line", IDC_SURFACE_WIDTH_SAMPLE, IDC_SURFACE_WIDTH, IDC_SURFACE_WIDTH_SPIN, IDC_SURFACE_SWATCH,
         IDC_SURFACE_COLOR, &work.surface_path_width, &work.surface_path_colour},
        {"Axis Lines", IDC_FRAME_WIDTH_SAMPLE, IDC_FRAME_WIDTH, IDC_FRAME_WIDTH_SPIN, IDC_FRAME_SWATCH, IDC_FRAME_COLOR,
         &work.frame_width, &work.frame_colour},
        {"Drawing Lines", IDC_USER_LINE_WIDTH_SAMPLE, IDC_USER_LINE_WIDTH, IDC_USER_LINE_WIDTH_SPIN,
         IDC_USER_LINE_SWATCH, IDC_USER_LINE_COLOR, &work.user_line_width, &work.user_line_colour},
    }};
    // Pixels per inch of the display, used to scale the dash pattern of the user-line sample.
    const float ppi = display_options().pixels_per_inch;
    std::vector<std::pair<WholeNumberBox, int*>> boxes;
    for (const LineRow& row : rows) {
        const bool user_line = row.sample == IDC_USER_LINE_WIDTH_SAMPLE;
        const int sample_width = owner_drawn_list_width(dialog, row.sample);
        const QWidget* sample_widget = dialog.get_control_widget(row.sample);
        // The item is four pixels shorter than its list widget, at least 1; without a widget it
        // falls back to 10.
        const int sample_height = sample_widget ? std::max(sample_widget->height() - 4, 1) : 10;
        // Row captures by value copy only pointers into work, which outlives the modal dialog. The
        // user-line sample alone is drawn dashed with the current dash.
        make_owner_drawn_list(dialog, row.sample, 1, sample_width, sample_height,
                              [row, user_line, &dash, ppi](QPainter& p, const QRect& item, int, bool) {
                                  if (!user_line) {
                                      draw_width_sample(p, item, *row.width);
                                      return;
                                  }
                                  QPen pen(Qt::black);
                                  pen.setWidth(std::max(*row.width, 0));
                                  p.setPen(pen);
                                  const float y = static_cast<float>(item.top() + item.height() / 2);
                                  draw_dashed_line_gdi(p, static_cast<float>(item.left() + 2), y,
                                                       static_cast<float>(item.right() - 2), y, dash, ppi);
                              });
        make_owner_drawn_list(dialog, row.swatch, 1, owner_drawn_list_width(dialog, row.swatch), sample_height,
                              [row](QPainter& p, const QRect& item, int, bool) { draw_swatch(p, item, *row.colour); });
        // Every width box takes 0 to 50 pixels; a refusal names the row's name.
        const WholeNumberBox box{row.edit, row.spin, row.name, 0, 50, "pixels"};
        dialog.set_range(row.spin, box.low, box.high);
        dialog.set_position(row.spin, *row.width);
        // Typing or spinning writes the width into the working copy at once and redraws that row's
        // sample.
        follow_whole_number_box(dialog, box, [row](Dialog& d, int value) {
            *row.width = value;
            redraw_owner_drawn_list(d, row.sample);
        });
        boxes.push_back({box, row.width});
        // A new colour goes into the working copy and redraws only the row's swatch.
        dialog.set_callback(row.button, [row](Dialog& d, int, ControlEvent) {
            unsigned colour = *row.colour;
            if (choose_plot_color(d.window(), colour, std::string("Colour of the ") + row.name)) {
                *row.colour = colour;
                redraw_owner_drawn_list(d, row.swatch);
            }
        });
    }
    // Dash takes 0 to 90 and is read on OK with the widths; a change redraws the user-line sample
    // only.
    const WholeNumberBox dash_box{IDC_USER_LINE_DASH, IDC_USER_LINE_DASH_SPIN, "Dash", 0, 90, ""};
    dialog.set_range(dash_box.spin, dash_box.low, dash_box.high);
    dialog.set_position(dash_box.spin, dash);
    follow_whole_number_box(dialog, dash_box, [&dash](Dialog& d, int value) {
        dash = value;
        redraw_owner_drawn_list(d, IDC_USER_LINE_WIDTH_SAMPLE);
    });
    boxes.push_back({dash_box, &dash});
    // OK reads every width box and then dash. The first one out of range is refused, and nothing
    // is written.
    dialog.set_callback(1, [&](Dialog& d, int, ControlEvent) {
        if (!read_all(d, boxes))
            return;
        style.trajectory_path_width = work.trajectory_path_width;
        style.trajectory_path_colour = work.trajectory_path_colour;
        style.bond_path_width = work.bond_path_width;
        style.bond_path_colour = work.bond_path_colour;
        style.surface_path_width = work.surface_path_width;
        style.surface_path_colour = work.surface_path_colour;
        style.frame_width = work.frame_width;
        style.frame_colour = work.frame_colour;
        style.user_line_width = work.user_line_width;
        style.user_line_colour = work.user_line_colour;
        style.user_line_dash = dash;
        invalidate_main_window();
        // The dialog ends with 0 even on OK, and the function returns 0 in every case, so callers
        // cannot tell OK from cancel by the result.
        d.end(0);
    });
    dialog.run_modal();
    return 0;
}

namespace {

// Holds one font row: its sample and button ids, pointers to the shared font and colour it edits,
// the sample text and the colour chooser's caption.
struct FontRow {
    int sample, button;
    FontChoice* font;
    unsigned* colour;
    const char* text;
    const char* colour_caption;
};

// Where the table puts the Fonts dialog's controls, in pixels: the sizes
// the layout never goes below.
struct FontsLayout {
    QSize dialog;
    std::array<QRect, 3> samples;
    std::array<QRect, 3> buttons;
    QRect ok;
};

// Builds the Qt font at the size the font has on the view, so the sample matches what the plot
// draws.
QFont sample_font(const FontRow& row)
{
    return plot_qfont(font_at_view_size(*row.font));
}

// Sizes the sample lists so that each sample shows whole in its font at the
// view's size (the table's sizes are the least), keeps every button beside
// its sample and the OK button centred below, and gives each list its item.
void lay_out_font_samples(Dialog& dialog, const std::array<FontRow, 3>& rows, const FontsLayout& table)
{
    // The pad is added to text width and height, together with the list's frame, when sizing each
    // sample.
    constexpr int PAD = 4;  // about the text inside its item
    int width = table.samples[0].width();
    std::array<int, 3> heights{};
    for (std::size_t k = 0; k < rows.size(); ++k) {
        const QWidget* list = dialog.get_control_widget(rows[k].sample);
        // The frame is the difference between the widget width and its inner list width; with no
        // widget it counts as 0.
        const int frame = list ? list->width() - owner_drawn_list_width(dialog, rows[k].sample) : 0;
        const QFontMetrics metrics(sample_font(rows[k]));
        // All three samples share one width, the widest of the table width and each text's advance
        // plus frame and pad.
        width = std::max(width, metrics.horizontalAdvance(QString::fromUtf8(rows[k].text)) + frame + PAD);
        heights[k] = std::max(table.samples[k].height(), metrics.height() + frame + PAD);
    }
    const int x = table.samples[0].left();
    // Row spacing, button spacing and the margins below and beside are taken from the table, so
    // the relaid dialog keeps the resource's spacing while rows grow.
    const int gap = table.samples[1].top() - table.samples[0].bottom() - 1;
    const int button_gap = table.buttons[0].left() - table.samples[0].right() - 1;
    int y = table.samples[0].top();
    int right = 0;
    for (std::size_t k = 0; k < rows.size(); ++k) {
        if (QWidget* list = dialog.get_control_widget(rows[k].sample))
            list->setGeometry(x, y, width, heights[k]);
        const QRect button = table.buttons[k];
        const QRect placed(x + width + button_gap, y + (heights[k] - button.height()) / 2, button.width(),
                           button.height());
        if (QWidget* widget = dialog.get_control_widget(rows[k].button))
            widget->setGeometry(placed);
        right = std::max(right, placed.right() + 1);
        // Rows are stacked from the first sample's top, each as tall as its own height plus the
        // table's gap.
        y += heights[k] + gap;
    }
    const int below = table.ok.top() - (table.samples[2].bottom() + 1);
    // The width keeps the table's right margin beyond the furthest button, and never shrinks below
    // the table's dialog width.
    const int dialog_width =
        std::max(table.dialog.width(), right + (table.dialog.width() - table.buttons[0].right() - 1));
    // Y has one gap too many after the loop, so it is taken off before adding the table's space
    // above OK.
    const int ok_top = y - gap + below;
    if (QWidget* ok = dialog.get_control_widget(1))
        ok->setGeometry((dialog_width - table.ok.width()) / 2, ok_top, table.ok.width(), table.ok.height());
    const int dialog_height =
        std::max(table.dialog.height(), ok_top + table.ok.height() + (table.dialog.height() - table.ok.bottom() - 1));
    if (QWidget* window = dialog.window()) {
        window->setMinimumSize(dialog_width, dialog_height);
        window->resize(dialog_width, dialog_height);
    }
    for (const FontRow& row : rows) {
        // The lists are rebuilt after resizing so each item takes the list's new inner size.
        const int item_height = std::max(owner_drawn_list_height(dialog, row.sample), 1);
        make_owner_drawn_list(dialog, row.sample, 1, owner_drawn_list_width(dialog, row.sample), item_height,
                              [row](QPainter& p, const QRect& item, int, bool) {
                                  // The sample at the size the font has on the view.
                                  p.setFont(sample_font(row));
                                  p.setPen(colour_from_colorref(*row.colour));
                                  p.drawText(item, Qt::AlignLeft | Qt::AlignVCenter, QString::fromUtf8(row.text));
                              });
    }
}

}  // namespace

// Font and colour changes are written into the shared fonts and style as each chooser accepts
// them; OK only repaints and ends with 1.
int run_fonts_dialog(QWidget* owner)
{
    Dialog dialog(fonts_dialog_resource(), owner);
    PlotFonts& fonts = plot_fonts();
    StyleSettings& style = style_settings();
    const std::array<FontRow, 3> rows = {{
        {IDC_AXIS_FONT_SAMPLE, IDC_AXIS_FONT, &fonts.axis_font, &style.axis_font_colour,
         " 01234567 - Axis label font   ", "Colour of the axis labels"},
        {IDC_LABEL_FONT_SAMPLE, IDC_LABEL_FONT, &fonts.label_font, &style.label_font_colour,
         " C1 N2 O3 - Post label font   ", "Colour of the atom and critical-point labels"},
        {IDC_TEXT_FONT_SAMPLE, IDC_TEXT_FONT, &fonts.text_font, &style.text_font_colour,
         " ABCD abcd - Text font        ", "Colour of the texts"},
    }};
    // The resource geometry is captured once before any relayout. Each later relayout starts from
    // these sizes as minimums, so the dialog can grow and shrink back with the font.
    FontsLayout table;
    table.dialog = dialog.window()->size();
    for (std::size_t k = 0; k < rows.size(); ++k) {
        const QWidget* sample = dialog.get_control_widget(rows[k].sample);
        const QWidget* button = dialog.get_control_widget(rows[k].button);
        table.samples[k] = sample ? sample->geometry() : QRect();
        table.buttons[k] = button ? button->geometry() : QRect();
    }
    if (const QWidget* ok = dialog.get_control_widget(1))
        table.ok = ok->geometry();
    lay_out_font_samples(dialog, rows, table);
    for (const FontRow& row : rows) {
        // A captured reference to rows and table stays valid because the dialog runs modally
        // within this function.
        dialog.set_callback(row.button, [row, &rows, &table](Dialog& d, int, ControlEvent) {
            if (choose_plot_font(d.window(), *row.font, *row.colour, row.colour_caption))
                lay_out_font_samples(d, rows, table);
        });
    }
    dialog.set_callback(1, [](Dialog& d, int, ControlEvent) {
        invalidate_main_window();
        d.end(1);
    });
    return dialog.run_modal() == 1 ? 1 : 0;
}

bool choose_plot_color(QWidget* /*owner*/, unsigned& colour, const std::string& caption)
{
    // Custom colour slots 0 to 14 of Qt's colour dialog are set to white before every choice.
    for (int i = 0; i < 15; ++i)
        QColorDialog::setCustomColor(i, Qt::white);
    return ui().choose_colour(colour, caption);
}

bool choose_plot_font(QWidget* /*owner*/, FontChoice& font, unsigned& colour, const std::string& colour_caption)
{
    // The font is edited on a copy that carries the colour; font and colour are written only when
    // the chooser accepts.
    FontChoice edited = font;
    edited.colour = colour;
    if (!ui().choose_font(edited, colour_caption))
        return false;
    font = edited;
    colour = edited.colour;
    return true;
}
