/*
 * Draws the report's pane lines in a scrollable viewport in a monospaced font, reading the line
 * count and text from the shared pane state. The vertical scroll value is the number of lines
 * above the top row. Follow-the-end is tracked by three flags. self_scrolling_ marks scroll
 * changes the pane makes itself. shows_end_ records whether the last line is on screen. user_away_
 * records that the user scrolled up. Whoever produces lines calls lines_changed, lines_reset and
 * job_ended. Keys, resizes and user scrolling update the flags and the shared scroll_to_end.
 */
#include "keldana/shell/text_pane.h"

#include "keldana/loader/report_output.h"

#include <QFontDatabase>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>

TextPane::TextPane(QWidget* parent) : QAbstractScrollArea(parent)
{
    setObjectName("text_pane");
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    // Starts with the system fixed font in black; set_pane_font can replace both later.
    set_pane_font(QFontDatabase::systemFont(QFontDatabase::FixedFont), QColor(Qt::black));
}

void TextPane::set_pane_font(const QFont& font, const QColor& colour)
{
    setFont(font);
    viewport()->setFont(font);
    colour_ = colour;
    QFontMetrics metrics(font);
    // Kept at least 1 because visible_lines and update_ranges divide by these sizes.
    line_height_ = std::max(1, metrics.height() + metrics.leading());
    char_width_ = std::max(1, metrics.averageCharWidth());
    update_ranges();
    viewport()->update();
}

int TextPane::visible_lines() const
{
    // At least 1, so a pane shorter than a line still counts one row.
    return std::max(1, viewport()->height() / line_height_);
}
int TextPane::top_line() const
{
    return verticalScrollBar()->value();
}
int TextPane::first_column() const
{
    return horizontalScrollBar()->value();
}

bool TextPane::line_visible(int k) const
{
    const int row = k - top_line() - 1;
    return k >= 1 && k <= text_pane_state().line_count && row >= 0 && (row + 1) * line_height_ <= viewport()->height();
}

// The top line that puts the last line on the bottom row.
int TextPane::end_position() const
{
    // For example, 100 lines with 20 visible gives 80.
    return std::max(0, text_pane_state().line_count - visible_lines());
}

// Scroll bar changes the pane makes itself: range updates clamp the position
// and following the end sets it; neither is the user scrolling.
void TextPane::scroll_self_to(int top)
{
    // The previous flag is saved and restored so the call also works inside another self-scroll.
    const bool was = self_scrolling_;
    self_scrolling_ = true;
    verticalScrollBar()->setValue(top);
    self_scrolling_ = was;
    // Recomputed after the move, because setValue may clamp top to the range.
    shows_end_ = top_line() >= end_position();
}

// The vertical range leaves one spare row below the last line; following the
// end of the report puts its last line on the bottom row.
void TextPane::update_ranges()
{
    const bool was = self_scrolling_;
    // Changing the range can clamp the scroll value and call scrollContentsBy; the flag keeps that
    // from counting as the user moving.
    self_scrolling_ = true;
    const int lines = text_pane_state().line_count;
    const int visible = visible_lines();
    QScrollBar* vertical = verticalScrollBar();
    // A page keeps two lines of overlap with the previous one.
    vertical->setPageStep(std::max(1, visible - 2));
    vertical->setSingleStep(1);
    // With 100 lines and 20 visible the maximum is 81, one more than end_position, which is the
    // spare row.
    vertical->setRange(0, std::max(0, lines + 1 - visible));

    const int columns = std::max(1, viewport()->width() / char_width_);
    QScrollBar* horizontal = horizontalScrollBar();
    horizontal->setPageStep(10);
    horizontal->setSingleStep(1);
    // The horizontal range grows only as painting discovers longer lines; the +2 leaves room
    // beyond the widest line.
    horizontal->setRange(0, std::max(0, longest_line_ - columns + 2));
    self_scrolling_ = was;
}

void TextPane::lines_changed()
{
    update_ranges();
    // Follows the end only while the shared state asks for it and the user has not scrolled away;
    // otherwise it just records whether the end happens to be in view.
    if (text_pane_state().scroll_to_end && !user_away_)
        scroll_self_to(end_position());
    else
        shows_end_ = top_line() >= end_position();
    viewport()->update();
}

void TextPane::lines_reset()
{
    // The widest-line record starts over, so the horizontal range shrinks to the new text.
    longest_line_ = 0;
    const bool was = self_scrolling_;
    self_scrolling_ = true;
    verticalScrollBar()->setValue(0);
    horizontalScrollBar()->setValue(0);
    self_scrolling_ = was;
    shows_end_ = true;
    update_ranges();
    viewport()->update();
}

void TextPane::job_ended()
{
    // Ends a user's scroll-away, so the next lines follow the end again if scroll_to_end is set.
    user_away_ = false;
}

void TextPane::show_end()
{
    user_away_ = false;
    // Sets the shared flag too, so lines added later keep following.
    text_pane_state().scroll_to_end = true;
    update_ranges();
    scroll_self_to(end_position());
    viewport()->update();
}

void TextPane::paintEvent(QPaintEvent*)
{
    QPainter painter(viewport());
    painter.setFont(font());
    painter.setPen(colour_);
    const int lines = text_pane_state().line_count;
    if (lines <= 0)
        return;
    const int top = top_line();
    // One line beyond the visible count draws the partly visible row at the bottom.
    const int last = std::min(lines, top + visible_lines() + 1);
    const QFontMetrics metrics(font());
    // At first_column 0 the text starts one character width in, which leaves a left margin.
    const int x = (1 - first_column()) * char_width_;
    bool wider = false;
    for (int k = top + 1; k <= last; ++k) {
        const std::string& record = pane_line(k);
        int length = static_cast<int>(record.size());
        // Trailing blanks and control bytes are not drawn and do not count towards the width.
        while (length > 0 && static_cast<unsigned char>(record[static_cast<size_t>(length - 1)]) <= 32)
            --length;
        if (length > longest_line_) {
            longest_line_ = length;
            wider = true;
        }
        const int y = (k - top - 1) * line_height_ + metrics.ascent();
        painter.drawText(x, y, QString::fromLatin1(record.data(), length));
    }
    // Widening the horizontal range here is what lets the scroll bar reach lines seen for the
    // first time.
    if (wider)
        update_ranges();
}

// A new size keeps the end in view when the pane was following it.
void TextPane::resizeEvent(QResizeEvent* event)
{
    // Read before the base class handles the resize, since the new geometry can change whether the
    // end is still in view.
    const bool at_end = shows_end_;
    QAbstractScrollArea::resizeEvent(event);
    update_ranges();
    if (at_end)
        scroll_self_to(end_position());
    else
        shows_end_ = top_line() >= end_position();
}

void TextPane::scrollContentsBy(int, int)
{
    // Only user scrolling reaches this branch. Scrolling away stops following, and scrolling back
    // to the end resumes it.
    if (!self_scrolling_) {
        // The user moved: back at the end the pane follows again.
        const bool at_end = top_line() >= end_position();
        user_away_ = !at_end;
        shows_end_ = at_end;
        text_pane_state().scroll_to_end = at_end;
    }
    viewport()->update();
}

void TextPane::keyPressEvent(QKeyEvent* event)
{
    QScrollBar* vertical = verticalScrollBar();
    QScrollBar* horizontal = horizontalScrollBar();
    switch (event->key()) {
    case Qt::Key_PageUp: vertical->triggerAction(QAbstractSlider::SliderPageStepSub); break;
    // PageDown moves by the full visible count, while PageUp uses the page step, which is two
    // lines less.
    case Qt::Key_PageDown: vertical->setValue(vertical->value() + visible_lines()); break;
    case Qt::Key_Up: vertical->triggerAction(QAbstractSlider::SliderSingleStepSub); break;
    case Qt::Key_Down: vertical->triggerAction(QAbstractSlider::SliderSingleStepAdd); break;
    case Qt::Key_Left: horizontal->triggerAction(QAbstractSlider::SliderSingleStepSub); break;
    case Qt::Key_Right: horizontal->triggerAction(QAbstractSlider::SliderSingleStepAdd); break;
    // End goes through show_end, which also resumes following for later lines.
    case Qt::Key_End: show_end(); break;
    // Other keys go to the base class and skip nothing here.
    default: QAbstractScrollArea::keyPressEvent(event); return;
    }
}
