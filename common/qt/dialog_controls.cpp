// Building the controls of a dialog from its resource table.
#include "common/qt/dialog_internal.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QFrame>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <functional>

// Qt's base reject is not called here, so closing is left to the owner's cancel handling. A window
// with no owner ignores both Escape and the close box.
void DialogWindow::reject()
{
    // Escape and the close box act as Cancel.
    if (owner_)
        owner_->handle_cancel_request();
}

void DialogWindow::keyPressEvent(QKeyEvent* event)
{
    // When the dialog is embedded as a page inside another widget, the key is ignored so that it
    // passes on to the enclosing dialog. The page therefore never handles Escape or Enter itself.
    if (!isWindow()) {
        event->ignore();
        return;
    }
    QDialog::keyPressEvent(event);
}

namespace {

// Two small arrow buttons; Qt has no stand-alone up-down control.
class UpDownWidget : public QWidget {
public:
    // The two arrows are stacked with no margins, and each expands so that together they fill the
    // geometry the resource gives the control. Auto-repeat turns a held arrow into a run of
    // clicks, and each click is one step.
    explicit UpDownWidget(QWidget* parent) : QWidget(parent)
    {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        auto* up = new QToolButton(this);
        auto* down = new QToolButton(this);
        up->setArrowType(Qt::UpArrow);
        down->setArrowType(Qt::DownArrow);
        up->setObjectName("up");
        down->setObjectName("down");
        for (auto* b : {up, down}) {
            b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
            b->setAutoRepeat(true);
            layout->addWidget(b);
        }
        // Until on_step is set, clicking an arrow does nothing.
        QObject::connect(up, &QToolButton::clicked, this, [this] {
            if (on_step)
                on_step(1);
        });
        QObject::connect(down, &QToolButton::clicked, this, [this] {
            if (on_step)
                on_step(-1);
        });
    }
    // Receives +1 for the up arrow and -1 for the down arrow; connect_signals routes it to
    // Dialog::user_step.
    std::function<void(int)> on_step;
};

// Dialog base units of a font as the units of the resources are defined: the
// average width of the 52 letters rounded to whole pixels ((width / 26 + 1)
// / 2) and the character height in whole pixels.  Whole pixels keep a page
// in a sans-serif face inside a tab control sized in a fixed-pitch one, as
// the tables were laid out.
struct BaseUnits {
    // Horizontal base unit in pixels; four horizontal dialog units make one cx.
    int cx;
    // Vertical base unit in pixels (the font height); eight vertical dialog units make one cy.
    int cy;
};

// For example, if the 52 letters measure 312 px, then 312 / 26 = 12 and (12 + 1) / 2 = 6, so cx =
// 6. The max with 1 keeps both units at least 1 for a font so narrow that the rounding would reach
// 0.
BaseUnits base_units_of(const QFont& font)
{
    const QFontMetrics metrics(font);
    const QString letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    const int width = metrics.horizontalAdvance(letters);
    return {std::max((width / 26 + 1) / 2, 1), std::max(metrics.height(), 1)};
}

// Starts from the application font and overrides the family and size only when the resource gives
// them. The style hint chooses the fallback family when the named face is not installed.
QFont dialog_font(const DialogResource& resource)
{
    QFont font = QApplication::font();
    if (resource.font_face) {
        const QString face = QString::fromUtf8(resource.font_face);
        font.setFamily(face);
        // Fixed-pitch faces must stay fixed-pitch where they are missing:
        // the dialogs line up table columns with blanks.
        if (face.contains("Courier", Qt::CaseInsensitive))
            font.setStyleHint(QFont::TypeWriter);
        else
            font.setStyleHint(QFont::SansSerif);
    }
    // A size of zero or less keeps the application's point size.
    if (resource.font_points > 0)
        font.setPointSize(resource.font_points);
    return font;
}

// Builds one widget per control kind, parented to the dialog window; a null text becomes an empty
// string. A kind not listed below gets a plain QWidget.
QWidget* make_widget(const ControlResource& c, QWidget* parent)
{
    const QString text = QString::fromUtf8(c.text ? c.text : "");
    const bool push_like = (c.flags & CONTROL_PUSH_LIKE) != 0;
    switch (c.kind) {
    case ControlKind::static_text: {
        auto* label = new QLabel(text, parent);
        // Plain text so that characters such as "<" or "&" in the resource show literally instead
        // of being read as rich text.
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        return label;
    }
    case ControlKind::edit:
    case ControlKind::read_only_edit: {
        auto* edit = new QLineEdit(text, parent);
        edit->setReadOnly(c.kind == ControlKind::read_only_edit);
        return edit;
    }
    case ControlKind::multiline_edit: {
        auto* edit = new QPlainTextEdit(text, parent);
        // No wrapping, so each line of the text stays on one row and columns lined up with blanks
        // keep their alignment.
        edit->setLineWrapMode(QPlainTextEdit::NoWrap);
        return edit;
    }
    case ControlKind::button:
    case ControlKind::default_button: {
        auto* button = new QPushButton(text, parent);
        // Enter must not go to whichever button has the focus; only a default_button answers it.
        button->setAutoDefault(false);
        button->setDefault(c.kind == ControlKind::default_button);
        return button;
    }
    case ControlKind::check_box:
    case ControlKind::radio_button: {
        QAbstractButton* button = nullptr;
        // A push-like check box or radio is shown as a toggling push button.
        if (push_like)
            button = new QPushButton(text, parent);
        else if (c.kind == ControlKind::check_box)
            button = new QCheckBox(text, parent);
        else
            button = new QRadioButton(text, parent);
        button->setCheckable(true);
        button->setAutoExclusive(false);  // radio groups follow the table's group flags
        button->setChecked((c.flags & CONTROL_CHECKED) != 0);
        // A push-like toggle must not become the Enter button either.
        if (auto* push = qobject_cast<QPushButton*>(button))
            push->setAutoDefault(false);
        return button;
    }
    case ControlKind::group_box: return new QGroupBox(text, parent);
    case ControlKind::list_box: {
        auto* list = new QListWidget(parent);
        // In MultiSelection mode each click toggles one item without needing Ctrl, which is what
        // user_select's adding of an index matches.
        list->setSelectionMode((c.flags & CONTROL_MULTI_SELECT) ? QAbstractItemView::MultiSelection
                                                                : QAbstractItemView::SingleSelection);
        return list;
    }
    case ControlKind::combo_box: {
        auto* combo = new QComboBox(parent);
        combo->setEditable((c.flags & CONTROL_EDITABLE) != 0);
        // Typing in an editable combo and pressing Enter does not add the text to the list of
        // entries.
        combo->setInsertPolicy(QComboBox::NoInsert);
        return combo;
    }
    case ControlKind::progress_bar: {
        auto* bar = new QProgressBar(parent);
        // The bar runs 0..100 until set_range changes it, and no percentage text is drawn.
        bar->setRange(0, 100);
        bar->setValue(0);
        bar->setTextVisible(false);
        return bar;
    }
    case ControlKind::tab_control: return new QTabWidget(parent);
    case ControlKind::etched_line: {
        auto* line = new QFrame(parent);
        // A line at least as wide as it is tall is drawn horizontal, so a square one is horizontal
        // too.
        line->setFrameShape(c.w >= c.h ? QFrame::HLine : QFrame::VLine);
        line->setFrameShadow(QFrame::Sunken);
        return line;
    }
    case ControlKind::icon: {
        auto* label = new QLabel(parent);
        QIcon icon = QApplication::windowIcon();
        // A program with no window icon shows the style's information icon instead.
        if (icon.isNull())
            icon = parent->style()->standardIcon(QStyle::SP_MessageBoxInformation);
        label->setPixmap(icon.pixmap(32, 32));
        return label;
    }
    case ControlKind::up_down: return new UpDownWidget(parent);
    }
    return new QWidget(parent);
}

// Each lambda looks up the window's owner when the signal fires, so a window left without an owner
// drops the event. The signals chosen are mostly ones Qt emits only for user actions (clicked,
// textEdited, activated). Read-only edits, labels, group boxes and progress bars get no
// connection.
void connect_signals(DialogWindow* window, ControlState& control)
{
    const int id = control.id;
    QWidget* w = control.widget;
    auto fire = [window, id](ControlEvent event) {
        if (Dialog* owner = window->owner())
            owner->handle_user_event(id, event);
    };
    switch (control.kind) {
    case ControlKind::button:
    case ControlKind::default_button:
    case ControlKind::check_box:
    case ControlKind::radio_button:
        // The widget is the connection context, so the connection ends when the widget is
        // destroyed.
        QObject::connect(static_cast<QAbstractButton*>(w), &QAbstractButton::clicked, w,
                         [fire] { fire(ControlEvent::clicked); });
        break;
    case ControlKind::edit:
        QObject::connect(static_cast<QLineEdit*>(w), &QLineEdit::textEdited, w,
                         [fire] { fire(ControlEvent::text_changed); });
        break;
    case ControlKind::multiline_edit:
        // textChanged also follows code; handle_user_event drops those.
        QObject::connect(static_cast<QPlainTextEdit*>(w), &QPlainTextEdit::textChanged, w,
                         [fire] { fire(ControlEvent::text_changed); });
        break;
    case ControlKind::list_box:
        QObject::connect(static_cast<QListWidget*>(w), &QListWidget::itemSelectionChanged, w,
                         [fire] { fire(ControlEvent::selection_changed); });
        break;
    case ControlKind::combo_box: {
        auto* combo = static_cast<QComboBox*>(w);
        QObject::connect(combo, &QComboBox::activated, w, [fire] { fire(ControlEvent::selection_changed); });
        // Only an editable combo has a line edit, so a plain combo reports selection changes only.
        if (combo->lineEdit())
            QObject::connect(combo->lineEdit(), &QLineEdit::textEdited, w,
                             [fire] { fire(ControlEvent::text_changed); });
        break;
    }
    case ControlKind::tab_control:
        QObject::connect(static_cast<QTabWidget*>(w), &QTabWidget::currentChanged, w,
                         [fire] { fire(ControlEvent::selection_changed); });
        break;
    case ControlKind::up_down:
        // The arrows go through user_step, the same path the driver's user_step takes, rather than
        // straight to handle_user_event.
        static_cast<UpDownWidget*>(w)->on_step = [window, id](int delta) {
            if (Dialog* owner = window->owner())
                owner->user_step(id, delta);
        };
        break;
    default: break;
    }
}

// Both editable and read-only line edits count, so either one can be an up-down's buddy.
bool is_edit_kind(ControlKind kind)
{
    return kind == ControlKind::edit || kind == ControlKind::read_only_edit;
}

}  // namespace

// The window is sized from the dialog units of the resource. The controls are then created in
// table order into state.controls, whose positions are the indices that buddies refer to. The base
// units come from the resource font, or from the application font when the resource names none.
void create_dialog_controls(DialogState& state, const DialogResource& resource)
{
    DialogWindow* window = state.window;
    const QFont font = dialog_font(resource);
    if (resource.font_face || resource.font_points > 0)
        window->setFont(font);
    const BaseUnits units = base_units_of(font);
    // For example, with cx 6 a width of 40 units gives 40 * 6 / 4 = 60 px, and with cy 16 a height
    // of 12 units gives 12 * 16 / 8 = 24 px.
    auto px = [&](int x) { return static_cast<int>(std::lround(x * units.cx / 4.0)); };
    auto py = [&](int y) { return static_cast<int>(std::lround(y * units.cy / 8.0)); };

    if (resource.caption)
        window->setWindowTitle(QString::fromUtf8(resource.caption));
    window->setObjectName(QString("dialog_%1").arg(resource.id));
    window->setProperty("dialog_id", resource.id);
    window->resize(px(resource.w), py(resource.h));
    // The window may grow, but never below the size the table lays it out for.
    window->setMinimumSize(px(resource.w), py(resource.h));

    QButtonGroup* radio_group = nullptr;
    state.controls.reserve(resource.controls.size());
    for (const ControlResource& c : resource.controls) {
        ControlState control;
        control.id = c.id;
        control.kind = c.kind;
        control.flags = c.flags;
        control.widget = make_widget(c, window);
        QWidget* w = control.widget;
        w->setObjectName(QString("control_%1").arg(c.id));
        w->setProperty("control_id", c.id);
        // For example, a combo with a table height of 100 units at cy 16 would be 200 px tall, but
        // it is cut to its size hint, perhaps 24 px, so the closed box does not cover the controls
        // below it.
        int height = py(c.h);
        // A combo box's table height includes its drop-down list.
        if (c.kind == ControlKind::combo_box)
            height = std::min(height, w->sizeHint().height());
        w->setGeometry(px(c.x), py(c.y), px(c.w), height);
        w->setEnabled((c.flags & CONTROL_DISABLED) == 0);
        // A group box goes to the bottom of the sibling stack, so the controls framed by it are
        // drawn above it and take the clicks, even those created before it.
        if (c.kind == ControlKind::group_box)
            w->lower();

        // A control flagged as a group start ends the current radio group. A control without the
        // flag leaves the group open, so in the sequence radio (group), radio, check box, radio,
        // all three radios share one exclusive group.
        if (c.flags & CONTROL_GROUP)
            radio_group = nullptr;
        if (c.kind == ControlKind::radio_button) {
            if (!radio_group) {
                radio_group = new QButtonGroup(window);
                radio_group->setExclusive(true);
            }
            radio_group->addButton(static_cast<QAbstractButton*>(w));
            control.group = radio_group;
        }
        // An up-down's buddy is the control directly before it in the table, if that is a line
        // edit. Otherwise buddy keeps its value, and a negative buddy makes update_up_down_buddy
        // do nothing.
        if (c.kind == ControlKind::up_down && !state.controls.empty() && is_edit_kind(state.controls.back().kind))
            control.buddy = static_cast<int>(state.controls.size()) - 1;
        state.controls.push_back(control);
        // connect_signals receives the element stored in the vector, not the local copy.
        connect_signals(window, state.controls.back());
    }
}

// Writes the position into the buddy edit as a decimal number, so position 7 becomes the text "7".
// The CodeChange object built on state lives only for the setText call.
void update_up_down_buddy(DialogState& state, ControlState& control)
{
    if (control.buddy < 0)
        return;
    ControlState& buddy = state.controls[static_cast<std::size_t>(control.buddy)];
    if (auto* edit = qobject_cast<QLineEdit*>(buddy.widget.data())) {
        CodeChange change(state);
        edit->setText(QString::number(control.position));
    }
}
