/*
 * Shows the plot and routes input for the Qt client area. PlotView paints the view bitmap at the
 * ViewState origin and draws on top of it the outline, the segments of Draw line mode and the item
 * overlay, and it passes mouse and key events to the mouse-mode functions. PlotPane lays out the
 * view and two scroll bars: sync_scroll_bars derives each bar's visibility, range and value from
 * the view origin and size, and scrolled turns a bar's value back into a pan_view call. The
 * syncing_ flag stops the bars' valueChanged signals, raised while they are being set, from
 * panning the view again.
 */
#include "pathgraf/app/plot_view.h"

#include "common/qt/qt_user_interface.h"
#include "pathgraf/app/mouse_modes.h"
#include "pathgraf/app/plot_handles.h"
#include "pathgraf/app/plot_renderer.h"
#include "pathgraf/app/plot_state.h"
#include "pathgraf/resources/plot_icons.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>

#include <algorithm>

PlotView::PlotView(QWidget* parent) : QWidget(parent)
{
    setObjectName("view");
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Base);
    // Strong focus lets key presses reach keyPressEvent, and mouse tracking delivers moves while
    // no button is held.
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
}

void PlotView::set_view_cursor(int cursor_id)
{
    setCursor(plot_cursor(cursor_id));
}

void PlotView::paintEvent(QPaintEvent*)
{
    const PlotWindowHandles& handles = plot_window_handles();
    // Until a view bitmap exists, only the widget's Base background shows.
    if (handles.view_bitmap.isNull())
        return;
    const ViewState& view = view_state();
    QPainter painter(this);
    painter.drawImage(QPoint(view.origin_x, view.origin_y), handles.view_bitmap);

    QPen outline(Qt::black);
    outline.setStyle(Qt::DotLine);
    // A width of 0 gives Qt's one-pixel cosmetic pen, whatever the painter's transform.
    outline.setWidth(0);
    painter.setPen(outline);
    const QPoint o(view.origin_x, view.origin_y);
    // The polyline ends at its starting corner, so it closes the rectangle around the view bitmap.
    painter.drawPolyline(QPolygon({o, o + QPoint(view.view_width, 0), o + QPoint(view.view_width, view.view_height),
                                   o + QPoint(0, view.view_height), o}));

    const UserLines& lines = user_lines();
    if (view.draw_line_mode && lines.segment_count >= 1) {
        // The ratio of view pixels to full-bitmap pixels rescales the dashes. Example: full width
        // 2400, view width 600 and 96 pixels per inch give ratio 0.25 and 24, so a dash keeps its
        // length relative to the plot.
        const float ratio = static_cast<float>(view.view_width) / static_cast<float>(std::max(view.full_width, 1));
        const float ppi = ratio * display_options().pixels_per_inch;
        for (int i = 1; i <= lines.segment_count; ++i) {
            // Segment i takes the style stored after the committed lines, at line_count + i.
            const UserLineStyle& style = lines.style[lines.line_count + i];
            QPen pen(colour_from_colorref(style.colour));
            // Example: width 2 at ratio 0.25 gives 2 × 0.75 = 1.5, which truncates to a 1-pixel
            // pen.
            pen.setWidth(pixel_trunc(static_cast<float>(style.width) * (ratio + 0.5f)));
            pen.setCapStyle(Qt::RoundCap);
            painter.setPen(pen);
            draw_dashed_line_gdi(painter, static_cast<float>(lines.segment_start[i].x),
                                 static_cast<float>(lines.segment_start[i].y),
                                 static_cast<float>(lines.segment_end[i].x), static_cast<float>(lines.segment_end[i].y),
                                 style.dash, ppi);
        }
    }
    const DisplayOptions& options = display_options();
    // The items being edited are drawn only in Labels or Draw text mode.
    if (options.labels_mode || options.draw_text_mode)
        draw_item_overlay_gdi(painter, view.selected_item);
}

void PlotView::mousePressEvent(QMouseEvent* event)
{
    const QPoint p = event->position().toPoint();
    // Only the left and right buttons are passed on; a release of either of them ends the action
    // through view_button_up.
    if (event->button() == Qt::LeftButton)
        view_left_button_down(p.x(), p.y());
    else if (event->button() == Qt::RightButton)
        view_right_button_down(p.x(), p.y());
}

void PlotView::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint p = event->position().toPoint();
    view_mouse_move(p.x(), p.y());
}

void PlotView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton || event->button() == Qt::RightButton)
        view_button_up();
}

void PlotView::keyPressEvent(QKeyEvent* event)
{
    // Keys that handle_plot_key does not take go on to QWidget's default handling.
    if (!handle_plot_key(event->key()))
        QWidget::keyPressEvent(event);
}

PlotPane::PlotPane(QWidget* parent) : QWidget(parent)
{
    setObjectName("plot_pane");
    view_ = new PlotView(this);
    horizontal_ = new QScrollBar(Qt::Horizontal, this);
    vertical_ = new QScrollBar(Qt::Vertical, this);
    horizontal_->setObjectName("horizontal_scroll_bar");
    vertical_->setObjectName("vertical_scroll_bar");
    // Both bars start hidden; only sync_scroll_bars shows them.
    horizontal_->hide();
    vertical_->hide();
    // setValue inside sync_scroll_bars also emits valueChanged; scrolled returns early then
    // because syncing_ is set.
    connect(horizontal_, &QScrollBar::valueChanged, this, [this] { scrolled(); });
    connect(vertical_, &QScrollBar::valueChanged, this, [this] { scrolled(); });
}

// The whole plot fits the view at every size of the window: a window
// restored from maximised shows all of it, not its top left corner.
void PlotPane::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The view takes the whole pane with both bars hidden before the fit, and the bars are laid
    // out again only after it.
    syncing_ = true;
    horizontal_->hide();
    vertical_->hide();
    view_->setGeometry(rect());
    syncing_ = false;
    fit_view_to_window();
    sync_scroll_bars();
}

void PlotPane::sync_scroll_bars()
{
    // Also stops a nested call made while the bars are being set.
    if (syncing_)
        return;
    syncing_ = true;
    const ViewState& view = view_state();
    const bool shown = !plot_window_handles().view_bitmap.isNull();
    const int w = width(), h = height();
    const int bar_w = vertical_->sizeHint().width(), bar_h = horizontal_->sizeHint().height();
    // The plot reaching past the view either way, or its origin panned off
    // the view's top left (the bar brings it back).
    auto past = [](int origin, int size, int client) { return origin < 0 || origin + size > client; };
    bool need_h = shown && past(view.origin_x, view.view_width, w) && view.view_width > 0;
    bool need_v = shown && past(view.origin_y, view.view_height, h) && view.view_height > 0;
    // A bar in one direction takes room from the other, so each test is repeated with the client
    // area narrowed by the other bar. Example: a plot 10 pixels narrower than the pane still needs
    // a horizontal bar once a vertical bar of 17 pixels takes its place.
    need_h = need_h || (need_v && shown && past(view.origin_x, view.view_width, w - bar_w));
    need_v = need_v || (need_h && shown && past(view.origin_y, view.view_height, h - bar_h));
    // std::max keeps both client sizes at least 1 pixel.
    const int client_w = std::max(w - (need_v ? bar_w : 0), 1), client_h = std::max(h - (need_h ? bar_h : 0), 1);
    view_->setGeometry(0, 0, client_w, client_h);
    horizontal_->setGeometry(0, client_h, client_w, bar_h);
    vertical_->setGeometry(client_w, 0, bar_w, client_h);
    horizontal_->setVisible(need_h);
    vertical_->setVisible(need_v);
    // The bar's value is how far the plot's left (top) edge lies left of
    // (above) the view's.
    auto set_bar = [](QScrollBar* bar, int origin, int size, int client) {
        // Example: origin -100, plot 800 and client 500 give the range 0..300 and the value 100.
        // With origin 50, panned right, the range is -50..300 and the value -50, so the bar can
        // bring the plot back.
        bar->setRange(std::min(0, -origin), std::max(size - client, -origin));
        bar->setPageStep(client);
        // A single step is a twentieth of the client size, and at least 1.
        bar->setSingleStep(std::max(client / 20, 1));
        bar->setValue(-origin);
    };
    set_bar(horizontal_, view.origin_x, view.view_width, client_w);
    set_bar(vertical_, view.origin_y, view.view_height, client_h);
    syncing_ = false;
}

void PlotPane::scrolled()
{
    if (syncing_)
        return;
    const ViewState& view = view_state();
    // A bar's value v stands for origin -v, so the pan is the difference from the current origin.
    // Example: origin -100 and a value of 150 pan by -50.
    pan_view(-horizontal_->value() - view.origin_x, -vertical_->value() - view.origin_y);
}
