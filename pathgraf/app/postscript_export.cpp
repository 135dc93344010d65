/*
 * Writes the plot as a PostScript file and runs the page dialog that places it.
 * run_postscript_dialog resets the shared postscript_page_settings to a portrait 8.5 by 11 inch
 * page and fills the font lists. It keeps a reduced preview of the plot in step with the size and
 * offset boxes and the orientation buttons, and on OK stores the fonts and boxes into those
 * settings. write_plot_postscript then reads the open plot's paths twice, once only to measure the
 * window for the layout and bounding box and once to draw them. It then adds the frame, ticks,
 * user lines, post items and texts, all scaled by the layout's factor s.
 */
#include "pathgraf/app/postscript_export.h"

#include "common/qt/dialog.h"
#include "common/user_interface.h"
#include "pathgraf/app/number_boxes.h"
#include "pathgraf/app/plot_files.h"
#include "pathgraf/app/plot_handles.h"
#include "pathgraf/app/plot_renderer.h"
#include "pathgraf/app/plot_state.h"
#include "pathgraf/app/postscript_layout.h"
#include "pathgraf/app/view_bitmap.h"
#include "pathgraf/postscript/ps_attributes.h"
#include "pathgraf/postscript/ps_lines.h"
#include "pathgraf/postscript/ps_output.h"
#include "pathgraf/postscript/ps_page.h"
#include "pathgraf/postscript/ps_shapes.h"
#include "pathgraf/postscript/ps_text.h"
#include "pathgraf/resources/command_ids.h"
#include "pathgraf/resources/plot_dialogs.h"

#include <QDialog>
#include <QFrame>
#include <QPainter>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <string>

// The colour is packed with red in the low byte, green in the next and blue in the third; bits
// above those are ignored. Each byte is divided by 255, so 0x0000FF gives r 1, g 0, b 0.
void convert_colorref_to_rgb(unsigned colour, float& r, float& g, float& b)
{
    r = static_cast<float>(colour & 0xFF) / 255.0f;
    g = static_cast<float>((colour >> 8) & 0xFF) / 255.0f;
    b = static_cast<float>((colour >> 16) & 0xFF) / 255.0f;
}

namespace {

// Makes a packed colour the current PostScript colour, for the writers in this file.
void set_colour(unsigned colour)
{
    float r = 0, g = 0, b = 0;
    convert_colorref_to_rgb(colour, r, g, b);
    set_ps_rgb_color(r, g, b);
}

}  // namespace

// Draws one marker of half-size r centred on (x, y). The thickness is divided by 254 for the line
// width, so 254 gives 1.0. Each stroke starts with pen code 3 and continues with code 2. Kinds 1
// to 6 are a plus, a cross, an open and a filled circle, a triangle and a diamond. Kinds 7 and 8
// use a wide line along y - r with width 2r, outlined or filled. Any other kind draws nothing.
void write_point_symbol_postscript(float x, float y, float r, int kind, int thickness, unsigned colour)
{
    set_colour(colour);
    set_ps_line_width(static_cast<float>(thickness) / 254.0f);
    switch (kind) {
    case 1:
        plot_ps_pen(x - r, y, 3);
        plot_ps_pen(x + r, y, 2);
        plot_ps_pen(x, y - r, 3);
        plot_ps_pen(x, y + r, 2);
        break;
    case 2:
        plot_ps_pen(x - r, y + r, 3);
        plot_ps_pen(x + r, y - r, 2);
        plot_ps_pen(x - r, y - r, 3);
        plot_ps_pen(x + r, y + r, 2);
        break;
    case 3: draw_ps_circle(x, y, r, false); break;
    case 4: draw_ps_circle(x, y, r, true); break;
    case 5:
        plot_ps_pen(x, y + r, 3);
        plot_ps_pen(x - r, y - r, 2);
        plot_ps_pen(x + r, y - r, 2);
        plot_ps_pen(x, y + r, 2);
        break;
    case 6:
        plot_ps_pen(x, y + r, 3);
        plot_ps_pen(x + r, y, 2);
        plot_ps_pen(x, y - r, 2);
        plot_ps_pen(x - r, y, 2);
        plot_ps_pen(x, y + r, 2);
        break;
    case 7: draw_ps_wide_line_outline(x - r, y - r, x + r, y - r, 2.0f * r); break;
    case 8: {
        float red = 0, green = 0, blue = 0;
        convert_colorref_to_rgb(colour, red, green, blue);
        fill_ps_wide_line_rgb(x - r, y - r, x + r, y - r, 2.0f * r, red, green, blue);
        break;
    }
    default: break;
    }
}

// Converts the widest Y label and the axis font height from view pixels to page inches, scaled by
// the page side over the view size. Portrait example: widest 5, char width 8, full width 850,
// factor 0.75 gives 5 × 0.08 × 8.5/11 × 0.75 ≈ 0.23 inch. Landscape swaps the page sides and
// doubles margin_x.
void compute_postscript_margins(bool portrait, float size_factor)
{
    PostScriptPageSettings& page = postscript_page_settings();
    const PlotTransform& t = plot_transform();
    const ViewState& view = view_state();
    // Clamped to at least 1 so that an unsized view cannot divide by zero.
    const float full_width = static_cast<float>(std::max(view.full_width, 1));
    const float full_height = static_cast<float>(std::max(view.full_height, 1));
    // The absolute value makes a negative font height count the same as a positive one.
    const float axis_height = static_cast<float>(std::abs(plot_fonts().axis_font.height));
    const float widest = static_cast<float>(t.widest_y_label);
    const float cw = static_cast<float>(t.char_width);
    if (portrait) {
        page.margin_x = widest * (cw * 8.5f / full_width) * 8.5f / 11.0f * size_factor;
        page.text_height = axis_height * 8.5f / full_height;
        page.margin_y = page.text_height * 8.5f / 11.0f * size_factor;
    } else {
        page.margin_x = widest * (cw * 11.0f / full_width) * 11.0f / 8.5f * size_factor * 2.0f;
        page.text_height = axis_height * 11.0f / full_height;
        page.margin_y = page.text_height * 11.0f / 8.5f * size_factor;
    }
}

namespace {

// The page preview: the plot reduced and placed at the page offsets.
class PagePreview : public QFrame {
public:
    // A white boxed frame whose contents area shows the reduced plot.
    explicit PagePreview(QWidget* parent) : QFrame(parent)
    {
        setObjectName("page_preview");
        setFrameShape(QFrame::Box);
        setAutoFillBackground(true);
        QPalette palette = this->palette();
        palette.setColor(QPalette::Window, Qt::white);
        setPalette(palette);
    }
    // The reduced plot built by rebuild_preview; while null, only the frame is painted.
    QImage bitmap;
    // Pixel offset of the image inside the contents, set by place_image from the page offsets.
    QPoint offset;

protected:
    void paintEvent(QPaintEvent* event) override
    {
        QFrame::paintEvent(event);
        if (bitmap.isNull())
            return;
        QPainter painter(this);
        const QRect area = contentsRect();
        // The clip cuts off any part of the image that a large offset pushes past the contents.
        painter.setClipRect(area);
        painter.drawImage(area.topLeft() + offset, bitmap);
    }
};

constexpr int MIN_SIZE_PERCENT = 1;  // a scale of 0 would make the file unreadable
// Percent of full size; the export is never enlarged past it.
constexpr int MAX_SIZE_PERCENT = 100;

// The dialog's boxes with their limits for the page in force: the offsets
// leave room for the plot on the page of either orientation.
enum class PageBox { size, left, top };

// The left and top limits come from ps_offset_limits for the orientation now in
// postscript_page_settings, so portrait must be set before this is called. The top case breaks out
// to the final return.
WholeNumberBox page_box(PageBox which)
{
    const PsOffsetLimits limits = ps_offset_limits(postscript_page_settings().portrait);
    switch (which) {
    case PageBox::size: return {IDC_PS_SIZE, IDC_PS_SIZE_SPIN, "Size", MIN_SIZE_PERCENT, MAX_SIZE_PERCENT, "%"};
    case PageBox::left: return {IDC_PS_FROM_LEFT, IDC_PS_FROM_LEFT_SPIN, "From Left", 0, limits.max_left, "mm"};
    case PageBox::top: break;
    }
    return {IDC_PS_FROM_TOP, IDC_PS_FROM_TOP_SPIN, "From Top", 0, limits.max_top, "mm"};
}

// The OK handler uses this order: values[0] is the size, values[1] the left offset and values[2]
// the top offset.
constexpr PageBox PAGE_BOXES[] = {PageBox::size, PageBox::left, PageBox::top};

// The box's value into the page settings.
void store_page_box(PageBox which, int value)
{
    // Percent becomes a factor (75 gives 0.75), and millimetres become inches (13 gives about
    // 0.512).
    PostScriptPageSettings& page = postscript_page_settings();
    if (which == PageBox::size)
        page.size_factor = static_cast<float>(value) / 100.0f;
    else
        (which == PageBox::left ? page.left_offset : page.top_offset) = static_cast<float>(value) / 25.4f;
}

// The preview widget, plus the factor by which the view's full size exceeds the preview, never
// below 1.
struct PreviewLayout {
    PagePreview* preview = nullptr;
    float reduction = 1.0f;
};

void place_image(PreviewLayout& layout)
{
    const PostScriptPageSettings& page = postscript_page_settings();
    PagePreview* preview = layout.preview;
    // Whole pixels per inch of page, truncated. A 170-pixel-wide preview of an 8.5-inch page gives
    // 20, so a 0.5-inch offset moves the image 10 pixels.
    const float per_inch_x = std::trunc(static_cast<float>(preview->width()) / page.page_width);
    const float per_inch_y = std::trunc(static_cast<float>(preview->height()) / page.page_height);
    preview->offset =
        QPoint(static_cast<int>(per_inch_x * page.left_offset), static_cast<int>(per_inch_y * page.top_offset));
}

// The plot at the size the export gives it on the page.
void rebuild_preview(PreviewLayout& layout)
{
    const PostScriptPageSettings& page = postscript_page_settings();
    const ViewState& view = view_state();
    const PlotExtents& extents = plot_extents();
    const PsPlotLayout plot =
        lay_out_postscript_plot({static_cast<float>(extents.xmin), static_cast<float>(extents.xmax),
                                 static_cast<float>(extents.ymin), static_cast<float>(extents.ymax)});
    // The layout's plot box, times this scale, is turned into preview pixels through the preview's
    // size over the page's size.
    const float inches = plot.drawing_scale * 71.0f / 72.0f;
    const float w =
        (plot.box.right - plot.box.left) * inches * static_cast<float>(layout.preview->width()) / page.page_width;
    const float h =
        (plot.box.top - plot.box.bottom) * inches * static_cast<float>(layout.preview->height()) / page.page_height;
    // q fits the full view into w by h and keeps its shape. For example, w 120, h 90 and a 1200 by
    // 800 view give q = min(0.1, 0.1125) = 0.1, so the image is 120 by 80.
    const float q = std::min(w / static_cast<float>(std::max(view.full_width, 1)),
                             h / static_cast<float>(std::max(view.full_height, 1)));
    // Each side is kept at least 1 pixel.
    rebuild_view_bitmap(layout.preview->bitmap, std::max(static_cast<int>(static_cast<float>(view.full_width) * q), 1),
                        std::max(static_cast<int>(static_cast<float>(view.full_height) * q), 1));
}

// Centres the preview two thirds across and half down the dialog, sized to the page's shape. It
// must run before rebuild_preview and place_image, since both read the preview's size. Example: a
// 600 by 400 client in portrait gives hh 185 and hw 142, so the geometry is (258, 15, 284, 370).
void lay_out_preview(Dialog& dialog, PreviewLayout& layout)
{
    const PostScriptPageSettings& page = postscript_page_settings();
    const QRect client = dialog.window()->rect();
    const int cx = 2 * client.width() / 3;
    const int cy = client.height() / 2;
    int hw = 0, hh = 0;
    if (page.portrait) {
        hh = cy - 15;
        hw = static_cast<int>(static_cast<float>(hh) * page.page_width / page.page_height);
    } else {
        hw = cx / 2 - 15;
        hh = static_cast<int>(static_cast<float>(hw) * page.page_height / page.page_width);
    }
    // Keeps the preview at least 2 by 2 pixels even in a tiny dialog.
    hw = std::max(hw, 1);
    hh = std::max(hh, 1);
    layout.preview->setGeometry(cx - hw, cy - hh, 2 * hw, 2 * hh);
    layout.preview->show();
    const ViewState& view = view_state();
    layout.reduction = std::max({static_cast<float>(view.full_width) / static_cast<float>(2 * hw),
                                 static_cast<float>(view.full_height) / static_cast<float>(2 * hh), 1.0f});
    rebuild_preview(layout);
    place_image(layout);
    layout.preview->update();
}

}  // namespace

// Returns 1 when OK ends the dialog and 0 otherwise. The page settings are reset on every run, so
// nothing chosen in an earlier run carries over.
int run_postscript_dialog(QWidget* owner)
{
    Dialog dialog(postscript_dialog_resource(), owner);
    PostScriptPageSettings& page = postscript_page_settings();
    page.left_offset = 0.5f;
    page.page_width = 8.5f;
    page.page_height = 11.0f;
    page.top_offset = 0.5f;
    page.size_factor = 0.75f;
    page.portrait = true;
    compute_postscript_margins(true, 0.75f);
    for (int id : {IDC_PS_AXIS_FONT, IDC_PS_LABEL_FONT, IDC_PS_TEXT_FONT}) {
        for (std::string_view name : PS_FONT_NAMES)
            dialog.add_item(id, std::string(name));
        dialog.set_selected_index(id, 11);  // "Courier"
    }
    dialog.set_checked(IDC_PS_PORTRAIT, true);
    dialog.set_checked(IDC_PS_LANDSCAPE, false);

    PreviewLayout layout;
    // Parented to the dialog's window, so Qt deletes it with the dialog.
    layout.preview = new PagePreview(dialog.window());
    lay_out_preview(dialog, layout);

    // The up-downs hold the boxes' limits; the offsets' far limits follow
    // the orientation.  The preview follows what the boxes can take.
    auto follow_boxes = [&layout](Dialog& d) {
        // Called again on each orientation change, so the offset limits follow the new page. A
        // size change rebuilds the bitmap, while an offset change only moves it.
        for (PageBox which : PAGE_BOXES) {
            const WholeNumberBox box = page_box(which);
            d.set_range(box.spin, box.low, box.high);
            follow_whole_number_box(d, box, [&layout, which](Dialog&, int value) {
                store_page_box(which, value);
                if (which == PageBox::size)
                    rebuild_preview(layout);
                else
                    place_image(layout);
                layout.preview->update();
            });
        }
    };
    follow_boxes(dialog);
    // Set after follow_boxes so the ranges are in force. 0.75 shows as 75, and 0.5 inch shows as
    // 12 mm (12.7 truncated).
    dialog.set_position(IDC_PS_SIZE_SPIN, static_cast<int>(100.0f * page.size_factor));
    dialog.set_position(IDC_PS_FROM_LEFT_SPIN, static_cast<int>(25.4f * page.left_offset));
    dialog.set_position(IDC_PS_FROM_TOP_SPIN, static_cast<int>(25.4f * page.top_offset));
    // Swaps the page sides, recomputes the margins with the current size factor, reapplies the box
    // limits and lays the preview out again.
    auto orient = [&](Dialog& d, bool portrait) {
        page.page_width = portrait ? 8.5f : 11.0f;
        page.page_height = portrait ? 11.0f : 8.5f;
        page.portrait = portrait;
        compute_postscript_margins(portrait, page.size_factor);
        follow_boxes(d);
        lay_out_preview(d, layout);
    };
    dialog.set_callback(IDC_PS_PORTRAIT, [&](Dialog& d, int, ControlEvent) { orient(d, true); });
    dialog.set_callback(IDC_PS_LANDSCAPE, [&](Dialog& d, int, ControlEvent) { orient(d, false); });
    // Id 1 is the OK button; the dialog ends with result 1 only here.
    dialog.set_callback(1, [&](Dialog& d, int, ControlEvent) {
        // The boxes show whole millimetres and percent: a box left as shown
        // keeps its value exactly; one that does not read or lies outside
        // its limits is refused.
        std::array<int, 3> values{};
        for (std::size_t k = 0; k < values.size(); ++k)
            if (!read_whole_number_box(d, page_box(PAGE_BOXES[k]), values[k])) {
                refuse_whole_number_box(d, page_box(PAGE_BOXES[k]));
                return;
            }
        // List indexes are 0-based, while the stored font numbers start at 1.
        page.axis_font = d.get_selected_index(IDC_PS_AXIS_FONT) + 1;
        page.label_font = d.get_selected_index(IDC_PS_LABEL_FONT) + 1;
        page.text_font = d.get_selected_index(IDC_PS_TEXT_FONT) + 1;
        store_page_box(PageBox::size, values[0]);
        // A box still showing the truncated millimetres of the current offset keeps its exact inch
        // value. Thus 0.5 inch shown as 12 keeps 0.5 rather than becoming 0.472.
        if (values[1] != static_cast<int>(25.4f * page.left_offset))
            store_page_box(PageBox::left, values[1]);
        if (values[2] != static_cast<int>(25.4f * page.top_offset))
            store_page_box(PageBox::top, values[2]);
        // Frees the preview image, which is no longer needed once the dialog ends.
        layout.preview->bitmap = QImage();
        d.end(1);
    });
    const int result = dialog.run_modal();
    return result == 1 ? 1 : 0;
}

namespace {

// X ticks hang down from the window's bottom edge, with labels 2 tick lengths below. Y ticks reach
// left from its left edge, with labels 1.2 lengths to the left and lowered half a text height.
// Tick lengths are in plot units times s. Labels come only with major ticks, and only while axis
// labels are shown.
void write_ticks(float s, const PlotWindowF& window)
{
    const AxisSettings& axis = axis_settings();
    const StyleSettings& style = style_settings();
    PostScriptPageSettings& page = postscript_page_settings();
    const bool labels = display_options().axis_labels_shown;
    page.text_height = postscript_text_height(plot_fonts().axis_font.height);
    auto length = [&](const Tick& tick) {
        return static_cast<float>(tick.major ? axis.major_tick_length : axis.minor_tick_length) * s;
    };
    for (const Tick& tick : walk_ticks(axis.x_min, axis.x_max, axis.x_step, axis.major_tick_step)) {
        const float l = length(tick);
        set_colour(style.frame_colour);
        plot_ps_pen(tick.value * s, window.ymin * s, 3);
        plot_ps_pen(tick.value * s, window.ymin * s - l, 2);
        if (tick.major && labels) {
            set_colour(style.axis_font_colour);
            draw_ps_number_fixed(tick.value * s, window.ymin * s - 2.0f * l, page.text_height, tick.value, 0.0f, 1, 1);
            clear_ps_path();  // the point where the text ended is no mark
        }
    }
    for (const Tick& tick : walk_ticks(axis.y_min, axis.y_max, axis.y_step, axis.major_tick_step)) {
        const float l = length(tick);
        set_colour(style.frame_colour);
        plot_ps_pen(window.xmin * s, tick.value * s, 3);
        plot_ps_pen(window.xmin * s - l, tick.value * s, 2);
        if (tick.major && labels) {
            set_colour(style.axis_font_colour);
            draw_ps_number_fixed(window.xmin * s - 1.2f * l, tick.value * s - 0.5f * page.text_height, page.text_height,
                                 tick.value, 0.0f, 1, 2);
            clear_ps_path();
        }
    }
}

// The library takes texts of 80 characters: a longer one goes on in
// pieces, each continuing where the one before ended.
void write_item_text(int slot, float x, float y, float height)
{
    // An empty text draws nothing but still clears the path. With 80-character pieces, 170
    // characters go out as 80, 80 and 10.
    const std::string text = trimmed_item_text(slot);
    for (std::size_t start = 0; start < text.size(); start += PS_TEXT_LENGTH) {
        const std::string piece = text.substr(start, PS_TEXT_LENGTH);
        draw_ps_text(x, y, height, piece, 0.0f, static_cast<int>(piece.size()), 0);
        x = PS_CONTINUE;
        y = PS_CONTINUE;
    }
    clear_ps_path();  // the point where the text ended is no mark
}

// Atoms take slots 1 to atom_count and critical points follow them. Marker arrays are 1-based, and
// a label's index in layout.labels is its slot minus 1. With 3 atoms, the first critical point is
// slot 4 and label 3. Markers are scaled by s, but label positions from the layout are used as
// they stand. Labels past the layout's list or not shown are skipped.
void write_post_items(float s, const PsPlotLayout& layout)
{
    const PostData& post = post_data();
    const DisplayOptions& options = display_options();
    const StyleSettings& style = style_settings();
    PostScriptPageSettings& page = postscript_page_settings();
    setfnt(page.label_font);
    page.text_height = postscript_text_height(plot_fonts().label_font.height);
    auto write_kind = [&](int count, int first_slot, const PlanePointF* markers, bool positions, bool labels,
                          int symbol) {
        if (!positions && !labels)
            return;
        for (int i = 1; i <= count; ++i) {
            if (positions)
                write_point_symbol_postscript(markers[i].x * s, markers[i].y * s, style.symbol_size, symbol,
                                              style.symbol_thickness, style.symbol_colour);
            const std::size_t k = static_cast<std::size_t>(first_slot + i - 2);
            if (labels && k < layout.labels.size() && layout.labels[k].shown) {
                set_colour(style.label_font_colour);
                write_item_text(first_slot + i - 1, layout.labels[k].x, layout.labels[k].y, page.text_height);
            }
        }
    };
    write_kind(post.atom_count, 1, post.atom_marker.data(), options.atom_positions_shown, options.atom_labels_shown,
               style.atom_symbol);
    write_kind(post.cp_count, post.atom_count + 1, post.cp_marker.data(), options.cp_positions_shown,
               options.cp_labels_shown, style.cp_symbol);
}

}  // namespace

// Returns true only when the whole file was written and closed. An error is reported in a message
// box and returns false.
bool write_plot_postscript()
{
    const std::string& name = plot_file_dialog_state().chosen_name;
    const PostScriptPageSettings& page = postscript_page_settings();
    const StyleSettings& style = style_settings();
    const DisplayOptions& options = display_options();

    // Measured first: the layout fits the page and gives the file's
    // bounding box, which its header states.
    PlotWindowF window;
    std::string error;
    float s = 0.0f;
    PsPlotLayout layout;
    // This pass shows no path kinds and ignores every path, so it only measures the window. A
    // failed read or an empty or inverted window counts as not drawn.
    bool drawn =
        read_open_plot_paths(
            PathKindsShown{false, false, false}, window, [](PathKind, const std::vector<PlanePointF>&) {}, &error) &&
        window.xmin < window.xmax && window.ymin < window.ymax;
    if (drawn) {
        layout = lay_out_postscript_plot(window);
        set_ps_bounding_box(layout.page_box.left, layout.page_box.bottom, layout.page_box.right, layout.page_box.top);
    }
    set_ps_file_name(name);
    if (!open_ps_file_and_write_prolog(page.portrait)) {
        ui().message_box(ps_output_state().error_text, "Error!", MessageButtons::ok, MessageIcon::warning);
        return false;
    }
    if (drawn) {
        s = layout.s;
        // Code -3 is used for both positioning moves: first to the layout's origin, then by minus
        // the scaled (xmin, ymax), so that corner of the window falls there.
        plot_ps_pen(layout.origin_x, layout.origin_y, -3);
        set_ps_scale(layout.drawing_scale);
        setfnt(page.axis_font);
        plot_ps_pen(-window.xmin * s, -window.ymax * s, -3);

        // The drawing pass writes each shown path as one polyline in its kind's colour and width,
        // and skips empty paths. A failed read clears drawn.
        drawn = read_open_plot_paths(
            shown_path_kinds(), window,
            [s](PathKind kind, const std::vector<PlanePointF>& points) {
                if (points.empty())
                    return;
                const PathStyle path = path_style(kind);
                set_colour(path.colour);
                set_ps_line_width(static_cast<float>(path.width) / 254.0f);
                plot_ps_pen(points.front().x * s, points.front().y * s, 3);
                for (std::size_t k = 1; k < points.size(); ++k)
                    plot_ps_pen(points[k].x * s, points[k].y * s, 2);
            },
            &error);
    }
    if (drawn) {
        set_colour(style.frame_colour);
        set_ps_line_width(static_cast<float>(style.frame_width) / 254.0f);
        // The frame is a wide-line outline along the bottom edge whose width is the window's
        // height.
        draw_ps_wide_line_outline(window.xmin * s, window.ymin * s, window.xmax * s, window.ymin * s,
                                  (window.ymax - window.ymin) * s);
        if (style.ticks_shown)
            write_ticks(s, window);

        if (options.post_lines_shown) {
            const UserLines& lines = user_lines();
            // User lines are 1-based, and each dash value is doubled for the dashed-line call.
            for (int i = 1; i <= lines.line_count; ++i) {
                set_ps_line_width(static_cast<float>(lines.style[i].width) / 254.0f);
                set_colour(lines.style[i].colour);
                draw_ps_dashed_line(lines.x1[i] * s, lines.y1[i] * s, lines.x2[i] * s, lines.y2[i] * s,
                                    2 * lines.style[i].dash, 0.0f);
            }
        }
        if (options.post_loaded)
            write_post_items(s, layout);
        if (options.texts_shown) {
            PostScriptPageSettings& settings = postscript_page_settings();
            setfnt(settings.text_font);
            settings.text_height = postscript_text_height(plot_fonts().text_font.height);
            set_colour(style.text_font_colour);
            // Free texts 1 to text_count are mapped to their item slots, then placed at the scaled
            // item positions.
            for (int k = 1; k <= post_data().text_count; ++k) {
                const int slot = free_text_slot(k);
                const PlanePointF at = post_data().item_position[slot];
                write_item_text(slot, at.x * s, at.y * s, settings.text_height);
            }
        }
    }
    if (!drawn) {
        // A plot without its paths does not replace the old file.
        discard_ps_plot();
        // The message carries whatever text the failed read left in error; a degenerate window
        // leaves it as the read set it.
        ui().message_box("Can not read the trajectory data file: " + error, "Error!", MessageButtons::ok,
                         MessageIcon::warning);
        return false;
    }
    // Finishing the plot can still fail, and then the output's own error text is shown.
    if (!end_ps_plot()) {
        ui().message_box(ps_output_state().error_text, "Error!", MessageButtons::ok, MessageIcon::warning);
        return false;
    }
    return true;
}
