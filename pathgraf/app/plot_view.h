// The view: shows the plot's view bitmap at the view origin with a dotted
// outline, the segments being drawn and the items being edited, and passes
// the mouse and the keys to the mouse modes.
#pragma once

#include <QWidget>

class PlotView : public QWidget {
public:
    explicit PlotView(QWidget* parent);

    // Shows the cursor of a mode (cursor ids of command_ids.h).
    void set_view_cursor(int cursor_id);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};

class QScrollBar;

// The main window's client area: the view with a scroll bar beside and
// below it whenever the plot is wider or higher than the view shows.  A
// new size of the window fits the whole plot to the view again.
class PlotPane : public QWidget {
public:
    explicit PlotPane(QWidget* parent);
    PlotView* view() const { return view_; }
    // Shows the scroll bars the view's plot needs, at its position.
    void sync_scroll_bars();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void scrolled();

    PlotView* view_ = nullptr;
    QScrollBar* horizontal_ = nullptr;
    QScrollBar* vertical_ = nullptr;
    bool syncing_ = false;
};
