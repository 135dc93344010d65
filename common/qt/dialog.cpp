// Dialog objects: life cycle, values by control id, tabs, running and the
// registry of live dialogs the end-to-end driver searches.
#include "common/qt/dialog_internal.h"

#include "common/fortran_format.h"
#include "common/job_control.h"
#include "common/limit_text.h"
#include "common/user_interface.h"

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTabWidget>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <iomanip>
#include <optional>
#include <sstream>
#include <type_traits>

namespace {

// init adds each dialog once and release, also run by the destructor, removes it; a re-initialised
// dialog moves to the end.
std::vector<Dialog*> live_dialog_list;
// Raised each time a dialog opens; its value stamps open_sequence so that topmost_dialog can pick
// the one opened last.
long open_counter = 0;

void register_dialog(Dialog* dialog)
{
    if (std::find(live_dialog_list.begin(), live_dialog_list.end(), dialog) == live_dialog_list.end())
        live_dialog_list.push_back(dialog);
}

void unregister_dialog(Dialog* dialog)
{
    live_dialog_list.erase(std::remove(live_dialog_list.begin(), live_dialog_list.end(), dialog),
                           live_dialog_list.end());
}

bool is_button_kind(ControlKind kind)
{
    return kind == ControlKind::button || kind == ControlKind::default_button || kind == ControlKind::check_box ||
           kind == ControlKind::radio_button;
}

bool is_push_button(ControlKind kind)
{
    return kind == ControlKind::button || kind == ControlKind::default_button;
}

// Integer text as the dialogs type it: blanks around an optional sign and digits.
bool parse_int_text(const std::string& text, int& value)
{
    auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return false;
    auto last = text.find_last_not_of(" \t");
    const char* begin = text.data() + first;
    const char* end = text.data() + last + 1;
    // std::from_chars takes a minus but not a plus, so a plus is skipped by hand; the digit check
    // refuses "+-5" and a lone "+".
    if (*begin == '+') {
        ++begin;
        if (begin == end || *begin < '0' || *begin > '9')
            return false;  // a sign after the sign
    }
    int parsed = 0;
    auto [ptr, ec] = std::from_chars(begin, end, parsed);
    // Overflow and trailing characters (" 12a") both fail here; the blanks around were already cut
    // off, so " 12 " reads as 12.
    if (ec != std::errc() || ptr != end)
        return false;
    value = parsed;
    return true;
}

template <typename T>
bool read_number_text(const std::string& text, T& value)
{
    if (text.find_first_not_of(" \t") == std::string::npos)
        return false;
    T number{};
    if (!read_list(text, {&number}))
        return false;
    // Infinity and NaN are refused for floating types, even when the text itself could be read.
    if constexpr (std::is_floating_point_v<T>)
        if (!std::isfinite(number))
            return false;
    value = number;
    return true;
}

}  // namespace

Dialog::Dialog() : state_(std::make_unique<DialogState>()) {}

Dialog::Dialog(const DialogResource& resource, QWidget* parent) : Dialog()
{
    init(resource, parent);
}

Dialog::~Dialog()
{
    release();
}

bool Dialog::init(const DialogResource& resource, QWidget* parent)
{
    // Initialising again first drops the old window and controls, so one Dialog object can be
    // reused for another resource.
    release();
    state_->resource_id = resource.id;
    state_->window = new DialogWindow(this, parent);
    create_dialog_controls(*state_, resource);
    register_dialog(this);
    return true;
}

void Dialog::release()
{
    DialogState& s = *state_;
    unregister_dialog(this);
    CodeChange change(s);
    // Pages outlive the dialog around them: take their windows back.
    for (ControlState& control : s.controls) {
        for (Dialog* page : control.pages) {
            page->state_->host = nullptr;
            if (QDialog* page_window = page->window()) {
                if (auto* tab = qobject_cast<QTabWidget*>(control.widget.data()))
                    tab->removeTab(tab->indexOf(page_window));
                page_window->hide();
                page_window->setParent(nullptr);
            }
        }
        control.pages.clear();
    }
    // This dialog is itself a page: it leaves its host's page list and tab, so the host holds no
    // pointer to it after release.
    if (s.host) {
        DialogState& host = *s.host->state_;
        CodeChange host_change(host);
        for (ControlState& control : host.controls) {
            auto& pages = control.pages;
            auto it = std::find(pages.begin(), pages.end(), this);
            if (it == pages.end())
                continue;
            pages.erase(it);
            if (auto* tab = qobject_cast<QTabWidget*>(control.widget.data()))
                tab->removeTab(tab->indexOf(s.window));
        }
        s.host = nullptr;
    }
    if (DialogWindow* window = s.window) {
        // Modeless dialogs opened over this one keep living without it.
        for (Dialog* other : live_dialog_list) {
            QDialog* w = other->window();
            if (w && w->parentWidget() == window && w->isWindow())
                w->setParent(nullptr, w->windowFlags());
        }
        // Ending a visible open dialog with its stored code lets an exec that is running on it
        // return.
        if (s.open && window->isVisible())
            window->done(s.end_code);
        window->hide();
        window->detach_owner();
        if (s.dispatch_depth > 0)
            window->deleteLater();  // a callback of this dialog is still on the stack
        else
            delete window;
    }
    // The state object itself stays, so the dialog can be initialised again after release.
    s.window = nullptr;
    s.controls.clear();
    s.open = false;
    s.init_callback = nullptr;
}

bool Dialog::is_initialised() const
{
    return state_->window != nullptr;
}
int Dialog::get_resource_id() const
{
    return state_->resource_id;
}
QDialog* Dialog::window() const
{
    return state_->window;
}

ControlState* find_control(DialogState& state, int id)
{
    if (!state.window)
        return nullptr;
    // The first control with the id and a non-null widget wins; a released dialog (no window)
    // finds nothing.
    for (ControlState& control : state.controls)
        if (control.id == id && control.widget)
            return &control;
    return nullptr;
}

const ControlState* find_control(const DialogState& state, int id)
{
    return find_control(const_cast<DialogState&>(state), id);
}

QWidget* Dialog::get_control_widget(int id) const
{
    const ControlState* c = find_control(*state_, id);
    return c ? c->widget.data() : nullptr;
}

bool Dialog::has_control(int id) const
{
    return find_control(*state_, id) != nullptr;
}

bool Dialog::set_text(int id, const std::string& text)
{
    ControlState* c = find_control(*state_, id);
    if (!c)
        return false;
    CodeChange change(*state_);
    QWidget* w = c->widget;
    const QString qt_text = to_qt(text);
    if (auto* label = qobject_cast<QLabel*>(w)) {
        label->setText(qt_text);
    } else if (auto* edit = qobject_cast<QLineEdit*>(w)) {
        edit->setText(qt_text);
    } else if (auto* multi = qobject_cast<QPlainTextEdit*>(w)) {
        QString lines = qt_text;
        multi->setPlainText(lines.replace("\r\n", "\n"));  // Windows line ends
    } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
        button->setText(qt_text);
    } else if (auto* group = qobject_cast<QGroupBox*>(w)) {
        group->setTitle(qt_text);
    } else if (auto* combo = qobject_cast<QComboBox*>(w)) {
        // An editable combo takes any text; a fixed one only selects an item whose text matches
        // exactly, and otherwise keeps its selection and returns false.
        if (combo->isEditable()) {
            combo->setEditText(qt_text);
        } else {
            int index = combo->findText(qt_text, Qt::MatchExactly);
            if (index < 0)
                return false;
            combo->setCurrentIndex(index);
        }
    } else {
        return false;
    }
    return true;
}

std::string Dialog::get_text(int id) const
{
    const ControlState* c = find_control(*state_, id);
    if (!c)
        return {};
    QWidget* w = c->widget;
    if (auto* label = qobject_cast<QLabel*>(w))
        return from_qt(label->text());
    if (auto* edit = qobject_cast<QLineEdit*>(w))
        return from_qt(edit->text());
    if (auto* multi = qobject_cast<QPlainTextEdit*>(w))
        return from_qt(multi->toPlainText());
    if (auto* button = qobject_cast<QAbstractButton*>(w))
        return from_qt(button->text());
    if (auto* group = qobject_cast<QGroupBox*>(w))
        return from_qt(group->title());
    if (auto* combo = qobject_cast<QComboBox*>(w))
        return from_qt(combo->currentText());
    // A list box reports its selected item's text, or an empty string when nothing is selected.
    if (c->kind == ControlKind::list_box) {
        int index = get_selected_index(id);
        return index >= 0 ? get_item_text(id, index) : std::string();
    }
    return {};
}

bool Dialog::set_int(int id, int value)
{
    return set_text(id, std::to_string(value));
}

bool Dialog::get_int(int id, int& value) const
{
    if (!has_control(id))
        return false;
    return parse_int_text(get_text(id), value);
}

// The first `width` characters of a box; nothing when more is typed after
// them, so that a number that does not fit its field is refused, never cut.
static std::optional<std::string> box_field(const std::string& text, size_t width)
{
    // With width 3, "1234" is refused, while "123   " keeps "123": only blanks may follow the
    // field.
    if (width < text.size() && text.find_first_not_of(" \t", width) != std::string::npos)
        return std::nullopt;
    return text.substr(0, width);
}

bool Dialog::get_number(int id, double& value, size_t width) const
{
    if (!has_control(id))
        return false;
    const auto field = box_field(get_text(id), width);
    return field && read_number_text(*field, value);
}

bool Dialog::get_number(int id, int& value, size_t width) const
{
    if (!has_control(id))
        return false;
    const auto field = box_field(get_text(id), width);
    return field && read_number_text(*field, value);
}

bool Dialog::set_checked(int id, bool checked)
{
    ControlState* c = find_control(*state_, id);
    if (!c || (c->kind != ControlKind::check_box && c->kind != ControlKind::radio_button))
        return false;
    CodeChange change(*state_);
    auto* button = static_cast<QAbstractButton*>(c->widget.data());
    // An exclusive group refuses to switch its checked radio off.
    if (!checked && c->group && c->group->exclusive()) {
        // Exclusivity is lifted for this one call and then restored, so the group may afterwards
        // hold no checked radio.
        c->group->setExclusive(false);
        button->setChecked(false);
        c->group->setExclusive(true);
    } else {
        button->setChecked(checked);
    }
    return true;
}

bool Dialog::get_checked(int id) const
{
    const ControlState* c = find_control(*state_, id);
    if (!c || (c->kind != ControlKind::check_box && c->kind != ControlKind::radio_button))
        return false;
    return static_cast<QAbstractButton*>(c->widget.data())->isChecked();
}

bool Dialog::set_enabled(int id, bool enabled)
{
    ControlState* c = find_control(*state_, id);
    if (!c)
        return false;
    if (c->held_enabled)
        c->held_enabled = enabled;  // given to the control when the job ends
    else
        c->widget->setEnabled(enabled);
    return true;
}

bool Dialog::is_enabled(int id) const
{
    const ControlState* c = find_control(*state_, id);
    // isEnabledTo also counts a disabled parent below the dialog window, such as a disabled group
    // box.
    return c && c->widget->isEnabledTo(state_->window);
}

bool Dialog::set_focus(int id)
{
    ControlState* c = find_control(*state_, id);
    if (!c)
        return false;
    c->widget->setFocus(Qt::OtherFocusReason);
    return true;
}

int Dialog::get_focus() const
{
    if (!state_->window)
        return 0;
    // Walking up from the focus widget maps focus on an inner widget of a control to that
    // control's id; 0 when no control matches.
    for (QWidget* w = state_->window->focusWidget(); w && w != state_->window; w = w->parentWidget())
        for (const ControlState& control : state_->controls)
            if (control.widget == w)
                return control.id;
    return 0;
}

bool Dialog::set_callback(int id, ControlCallback callback)
{
    ControlState* c = find_control(*state_, id);
    if (!c)
        return false;
    c->callback = std::move(callback);
    return true;
}

void Dialog::set_init_callback(InitCallback callback)
{
    state_->init_callback = std::move(callback);
}

// Runs the init callback of an opening dialog; false when it ended the dialog
// or destroyed it.
static bool run_init_callback(Dialog& dialog, DialogState& state)
{
    state.end_requested = false;
    state.end_code = 0;
    // open is set before the callback, so the callback can call end(), and end_requested then
    // reports it.
    state.open = true;
    state.open_sequence = ++open_counter;
    if (!state.init_callback)
        return true;
    // The callback is copied, so it survives even if the callback itself replaces or clears the
    // stored one.
    InitCallback callback = state.init_callback;
    std::weak_ptr<int> alive = state.alive;
    ++state.dispatch_depth;
    callback(dialog);
    // If the callback destroyed the Dialog, its state is gone and dispatch_depth must not be
    // touched.
    if (alive.expired())
        return false;
    --state.dispatch_depth;
    return !state.end_requested && state.window;
}

int Dialog::run_modal()
{
    DialogState& s = *state_;
    // -1 for an uninitialised dialog, a page inside a host, or a dialog that is already open.
    if (!s.window || s.host || s.open)
        return -1;
    std::weak_ptr<int> alive = s.alive;
    // An init callback that ended the dialog returns its end code without the window being shown.
    if (!run_init_callback(*this, s)) {
        if (alive.expired())
            return -1;
        s.open = false;
        return s.end_code;
    }
    QPointer<DialogWindow> window = s.window;
    // Window-modal over a parent, otherwise modal for the whole application.
    window->setWindowModality(window->parentWidget() ? Qt::WindowModal : Qt::ApplicationModal);
    window->exec();
    // A callback run during exec may have destroyed the Dialog; then -1 is returned and the state
    // is not touched.
    if (alive.expired())
        return -1;
    s.open = false;
    return s.end_code;
}

// Shows the dialog without waiting for it; false when it was not shown.
static bool show_without_waiting(Dialog& dialog, DialogState& s, Qt::WindowModality modality)
{
    if (!s.window || s.host || s.open)
        return false;
    // A modeless window opened while a modal dialog runs must stay usable:
    // Qt blocks every window that is not the modal dialog's own.
    QWidget* modal = QApplication::activeModalWidget();
    // Only a modeless window without a parent of its own is moved under the running modal dialog.
    if (modality == Qt::NonModal && !s.window->parentWidget() && modal && modal != s.window)
        s.window->setParent(modal, s.window->windowFlags());
    std::weak_ptr<int> alive = s.alive;
    if (!run_init_callback(dialog, s)) {
        if (!alive.expired())
            s.open = false;
        return false;
    }
    s.window->setWindowModality(modality);
    s.window->show();
    return true;
}

void Dialog::show_modeless()
{
    show_without_waiting(*this, *state_, Qt::NonModal);
}

void Dialog::show_blocking()
{
    show_without_waiting(*this, *state_, Qt::ApplicationModal);
}

void Dialog::end(int code)
{
    DialogState& s = *state_;
    s.end_code = code;
    s.end_requested = true;
    // The code is recorded even when the dialog is not open, so an init callback's end is seen; a
    // page only records it.
    if (!s.open || s.host)
        return;
    s.open = false;
    if (s.window && s.window->isVisible())
        s.window->done(code);
}

bool Dialog::is_open() const
{
    return state_->open && state_->window;
}
int Dialog::get_end_code() const
{
    return state_->end_code;
}

void Dialog::handle_user_event(int id, ControlEvent event)
{
    DialogState& s = *state_;
    if (s.code_depth > 0)
        return;
    ControlState* c = find_control(s, id);
    if (!c || c->held_enabled)
        return;  // a control locked while a job runs (a click queued before)
    if (!c->callback) {
        // With no callback, a click on push button 1 or 2 ends the dialog with that id as its
        // code; other events are dropped.
        if (event == ControlEvent::clicked && is_push_button(c->kind) && (id == 1 || id == 2))
            end(id);
        return;
    }
    ControlCallback callback = c->callback;
    std::weak_ptr<int> alive = s.alive;
    ++s.dispatch_depth;
    // run_guarded turns an exception into a message, so the dialog keeps running; the raised
    // dispatch_depth makes release defer the window's deletion.
    run_guarded([&] { callback(*this, id, event); });
    // If the callback destroyed the Dialog, s refers to freed state and is left alone.
    if (!alive.expired())
        --s.dispatch_depth;
}

void Dialog::handle_cancel_request()
{
    if (state_->job_lock_depth > 0)
        return;  // the job's dialog stays as it is until the job ends
    // The close box goes through Cancel (id 2) when there is one, so Cancel's callback decides;
    // without it the dialog ends with 2.
    ControlState* cancel = find_control(*state_, 2);
    if (!cancel) {
        end(2);
        return;
    }
    if (!cancel->widget->isEnabled())
        return;  // a disabled Cancel also refuses the close box
    handle_user_event(2, ControlEvent::clicked);
}

// A control the user can reach: shown and enabled.
static ControlState* usable_control(DialogState& state, int id)
{
    // The user_ functions act as a user would, so a hidden or disabled control is refused just as
    // a user could not reach it.
    ControlState* c = find_control(state, id);
    if (!c || !c->widget->isVisible() || !c->widget->isEnabled())
        return nullptr;
    return c;
}

bool Dialog::user_set_text(int id, const std::string& text)
{
    ControlState* c = usable_control(*state_, id);
    if (!c)
        return false;
    if (c->kind == ControlKind::edit || c->kind == ControlKind::multiline_edit ||
        (c->kind == ControlKind::combo_box && (c->flags & CONTROL_EDITABLE))) {
        set_text(id, text);
        handle_user_event(id, ControlEvent::text_changed);
        return true;
    }
    if (c->kind == ControlKind::combo_box) {
        if (!set_text(id, text))
            return false;
        handle_user_event(id, ControlEvent::selection_changed);
        return true;
    }
    return false;
}

bool Dialog::user_click(int id)
{
    ControlState* c = usable_control(*state_, id);
    if (!c || !is_button_kind(c->kind))
        return false;
    // click() toggles a check box or radio as a real click would and emits the button's click
    // signals.
    static_cast<QAbstractButton*>(c->widget.data())->click();
    return true;
}

bool Dialog::user_set_checked(int id, bool checked)
{
    ControlState* c = usable_control(*state_, id);
    if (!c || (c->kind != ControlKind::check_box && c->kind != ControlKind::radio_button))
        return false;
    // Already in the wanted state: nothing is clicked, and this counts as success.
    if (get_checked(id) == checked)
        return true;
    if (c->kind == ControlKind::radio_button && !checked)
        return false;  // a radio goes off only when another one is chosen
    return user_click(id);
}

bool Dialog::user_select(int id, int index)
{
    ControlState* c = usable_control(*state_, id);
    if (!c)
        return false;
    switch (c->kind) {
    case ControlKind::list_box: {
        auto* list = static_cast<QListWidget*>(c->widget.data());
        if (index < 0 || index >= list->count())
            return false;
        // A multi-select list adds the item to its selection instead of replacing it.
        if (c->flags & CONTROL_MULTI_SELECT)
            set_item_selected(id, index, true);
        else
            set_selected_index(id, index);
        break;
    }
    case ControlKind::combo_box:
        if (index < 0 || !set_selected_index(id, index))
            return false;
        break;
    case ControlKind::tab_control:
        if (!select_tab(id, index))
            return false;
        break;
    default: return false;
    }
    handle_user_event(id, ControlEvent::selection_changed);
    return true;
}

bool Dialog::user_step(int id, int delta)
{
    ControlState* c = usable_control(*state_, id);
    if (!c || c->kind != ControlKind::up_down)
        return false;
    // Arrows count towards high, whichever end of the range that is.
    int direction = c->high >= c->low ? 1 : -1;
    set_position(id, c->position + direction * delta);
    handle_user_event(id, ControlEvent::position_changed);
    return true;
}

std::vector<Dialog*> live_dialogs()
{
    // A copy, so callers may iterate while dialogs register or unregister.
    return live_dialog_list;
}

Dialog* topmost_dialog()
{
    Dialog* best = nullptr;
    long best_sequence = -1;
    for (Dialog* dialog : live_dialog_list) {
        const DialogState& s = *dialog->state_;
        // Only open, visible dialogs that are not pages count; the one with the largest
        // open_sequence, opened last, wins, which need not be the focused one.
        if (s.open && !s.host && s.window && s.window->isVisible() && s.open_sequence > best_sequence) {
            best = dialog;
            best_sequence = s.open_sequence;
        }
    }
    return best;
}

Dialog* find_live_dialog(int resource_id)
{
    // Searching from the end returns the most recently initialised dialog with this resource.
    for (auto it = live_dialog_list.rbegin(); it != live_dialog_list.rend(); ++it)
        if ((*it)->get_resource_id() == resource_id)
            return *it;
    return nullptr;
}

std::string trimmed(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return std::string();
    // Only spaces and tabs are trimmed, as in parse_int_text.
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::string box_caption(const Dialog& dialog, int id)
{
    return dialog.caption_of(id);
}

std::string Dialog::caption_of(int id) const
{
    const ControlState* c = find_control(*state_, id);
    const QWidget* box = c ? c->widget.data() : nullptr;
    if (!box)
        return {};
    // The text on the box's row ending nearest its left edge (a label or a
    // check box that switches the box); else the label just above it (a
    // column head).
    const QRect b = box->geometry();
    const QWidget* beside = nullptr;
    const QWidget* above = nullptr;
    QString beside_text, above_text;
    for (const ControlState& other : state_->controls) {
        const QWidget* widget = other.widget.data();
        // Only siblings under the same parent are compared, because geometry() is relative to the
        // parent.
        if (!widget || widget == box || widget->parentWidget() != box->parentWidget())
            continue;
        QString text;
        if (const auto* label = qobject_cast<const QLabel*>(widget))
            text = label->text();
        else if (const auto* check = qobject_cast<const QCheckBox*>(widget))
            text = check->text();
        if (text.trimmed().isEmpty())
            continue;
        const QRect l = widget->geometry();
        // Beside means the label's vertical centre lies within the box's rows ±2 px and its right
        // edge at most 2 px past the box's left; e.g. box rows 40..60 from x 100, label centre y
        // 50 ending at x 95 qualifies.
        if (l.center().y() >= b.top() - 2 && l.center().y() <= b.bottom() + 2 && l.right() <= b.left() + 2) {
            if (!beside || l.right() > beside->geometry().right()) {
                beside = widget;
                beside_text = text;
            }
        } else if (qobject_cast<const QLabel*>(widget) && l.bottom() <= b.top() + 2 && l.left() < b.right() &&
                   l.right() > b.left()) {
            if (!above || l.bottom() > above->geometry().bottom()) {
                above = widget;
                above_text = text;
            }
        }
    }
    if (!beside && !above)
        return {};
    std::string text = (beside ? beside_text : above_text).toStdString();
    // Mnemonic ampersands and a trailing "=" or ":" are dropped, so "&Radius =" becomes "Radius".
    text.erase(std::remove(text.begin(), text.end(), '&'), text.end());
    const auto end = text.find_last_not_of(" \t=:");
    text.resize(end == std::string::npos ? 0 : end + 1);
    return trimmed(text);
}

void report_unreadable_box(Dialog& dialog, int id, const std::string& text)
{
    ui().message_box(text, "Error!", MessageButtons::ok, MessageIcon::warning);
    if (id != 0)
        dialog.set_focus(id);
}

void report_refused_box(Dialog& dialog, int id, const std::string& text, const std::string& limits,
                        const std::string& caption)
{
    std::string message = text;
    const std::string name = id != 0 ? box_caption(dialog, id) : std::string();
    // E.g. text + "\n\n\"Radius\" takes a number from 0 to 10."; without a found name it reads
    // "The box takes".
    if (!limits.empty())
        message += "\n\n" + (name.empty() ? std::string("The box") : "\"" + name + "\"") + " takes " + limits + ".";
    else if (!name.empty())
        message += " (box \"" + name + "\")";
    ui().message_box(message, caption, MessageButtons::ok, MessageIcon::warning);
    if (id != 0)
        dialog.set_focus(id);
}

namespace {

std::string number_text(double value)
{
    char text[32];
    // to_chars gives the shortest text that reads back to the same double, so 0.1 is written as
    // "0.1".
    auto [end, error] = std::to_chars(text, text + sizeof text, value);
    return error == std::errc() ? std::string(text, end) : std::to_string(value);
}

}  // namespace

bool hold_box_to_limits(Dialog& dialog, int id, int low, int high, int& value)
{
    int read = 0;
    if (!dialog.get_int(id, read))
        return false;
    // A readable value outside the limits is clamped and written back, e.g. 15 in 1..10 becomes
    // 10; false only when the box cannot be read.
    value = std::clamp(read, low, high);
    if (value != read)
        dialog.set_int(id, value);
    return true;
}

bool hold_box_to_limits(Dialog& dialog, int id, double low, double high, double& value)
{
    double read = 0;
    if (!dialog.get_number(id, read))
        return false;
    value = std::clamp(read, low, high);
    if (value != read)
        dialog.set_text(id, number_text(value));
    return true;
}

template <typename T>
bool read_box_within(Dialog& dialog, int id, T low, T high, T& value)
{
    T read{};
    // Unlike hold_box_to_limits, a value out of range is refused, not clamped, and the message
    // names the limits via limit_text, e.g. "a number from 0.0001 to 100".
    if (dialog.get_number(id, read) && read >= low && read <= high) {
        value = read;
        return true;
    }
    const char* kind = std::is_integral_v<T> ? "a whole number from " : "a number from ";
    report_refused_box(dialog, id, "Can not read data. Please, check data in boxes",
                       kind + limit_text(low) + " to " + limit_text(high));
    return false;
}

bool read_box_within_limits(Dialog& dialog, int id, int low, int high, int& value)
{
    return read_box_within(dialog, id, low, high, value);
}

bool read_box_within_limits(Dialog& dialog, int id, double low, double high, double& value)
{
    return read_box_within(dialog, id, low, high, value);
}
