// List boxes, combo boxes, progress bars, up-downs and tab controls of a Dialog.
#include "common/qt/dialog_internal.h"

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QTabWidget>

#include <algorithm>

// Works only on list boxes and combo boxes; an unknown id or any other kind of control gives
// false.
bool Dialog::clear_items(int id)
{
    ControlState* c = find_control(*state_, id);
    if (!c)
        return false;
    // Held until the return, so every signal Qt sends while emptying the control, such as a
    // selection change, counts as code's and not as the user's.
    CodeChange change(*state_);
    if (auto* list = qobject_cast<QListWidget*>(c->widget.data()))
        list->clear();
    else if (auto* combo = qobject_cast<QComboBox*>(c->widget.data()))
        combo->clear();
    else
        return false;
    return true;
}

// Appends the text as the last entry; returns false for any control that is not a list box or a
// combo box.
bool Dialog::add_item(int id, const std::string& text)
{
    ControlState* c = find_control(*state_, id);
    if (!c)
        return false;
    CodeChange change(*state_);
    if (auto* list = qobject_cast<QListWidget*>(c->widget.data())) {
        list->addItem(to_qt(text));
    } else if (auto* combo = qobject_cast<QComboBox*>(c->widget.data())) {
        // Adding an entry selects nothing (Qt would select the first one).
        const int index = combo->currentIndex();
        const QString shown = combo->currentText();
        combo->addItem(to_qt(text));
        // With index -1 (nothing chosen), this undoes the choice Qt made when the first entry
        // arrived. An editable combo then gets back the text it showed, because setting the index
        // replaces its edit text.
        combo->setCurrentIndex(index);
        if (combo->isEditable())
            combo->setEditText(shown);
    } else {
        return false;
    }
    return true;
}

// Gives 0 for an unknown id and for a control without items, so the range checks that callers make
// through it reject every index there.
int Dialog::get_item_count(int id) const
{
    const ControlState* c = find_control(*state_, id);
    if (!c)
        return 0;
    if (auto* list = qobject_cast<QListWidget*>(c->widget.data()))
        return list->count();
    if (auto* combo = qobject_cast<QComboBox*>(c->widget.data()))
        return combo->count();
    return 0;
}

std::string Dialog::get_item_text(int id, int index) const
{
    const ControlState* c = find_control(*state_, id);
    // Checking against get_item_count also rules out any control that is neither a list box nor a
    // combo box, because its count is 0. So the cast to QComboBox below is reached only for a
    // combo.
    if (!c || index < 0 || index >= get_item_count(id))
        return {};
    if (auto* list = qobject_cast<QListWidget*>(c->widget.data()))
        return from_qt(list->item(index)->text());
    return from_qt(static_cast<QComboBox*>(c->widget.data())->itemText(index));
}

bool Dialog::set_item_text(int id, int index, const std::string& text)
{
    ControlState* c = find_control(*state_, id);
    if (!c || index < 0 || index >= get_item_count(id))
        return false;
    CodeChange change(*state_);
    if (auto* list = qobject_cast<QListWidget*>(c->widget.data()))
        list->item(index)->setText(to_qt(text));
    else
        static_cast<QComboBox*>(c->widget.data())->setItemText(index, to_qt(text));
    return true;
}

int Dialog::get_selected_index(int id) const
{
    const ControlState* c = find_control(*state_, id);
    if (!c)
        return -1;
    // A list box may have several items selected; the lowest selected index is returned, or -1
    // when none is.
    if (auto* list = qobject_cast<QListWidget*>(c->widget.data())) {
        for (int i = 0; i < list->count(); ++i)
            if (list->item(i)->isSelected())
                return i;
        return -1;
    }
    if (auto* combo = qobject_cast<QComboBox*>(c->widget.data()))
        return combo->currentIndex();
    return -1;
}

bool Dialog::set_selected_index(int id, int index)
{
    ControlState* c = find_control(*state_, id);
    // An index of -1 is allowed and clears the choice: a list box ends with nothing selected and a
    // combo box shows no entry. A control without items fails this bound.
    if (!c || index < -1 || index >= get_item_count(id))
        return false;
    CodeChange change(*state_);
    if (auto* list = qobject_cast<QListWidget*>(c->widget.data())) {
        list->clearSelection();
        if (index >= 0) {
            // NoUpdate moves the current row without touching the selection, so the item set just
            // below is the only one selected. For example, index 2 leaves row 2 both current and
            // the sole selection.
            list->setCurrentRow(index, QItemSelectionModel::NoUpdate);
            list->item(index)->setSelected(true);
        }
    } else if (auto* combo = qobject_cast<QComboBox*>(c->widget.data())) {
        combo->setCurrentIndex(index);
    } else {
        return false;
    }
    return true;
}

// Answers only for list boxes; a combo box or an index out of range reads as not selected.
bool Dialog::is_item_selected(int id, int index) const
{
    const ControlState* c = find_control(*state_, id);
    auto* list = c ? qobject_cast<QListWidget*>(c->widget.data()) : nullptr;
    return list && index >= 0 && index < list->count() && list->item(index)->isSelected();
}

bool Dialog::set_item_selected(int id, int index, bool selected)
{
    ControlState* c = find_control(*state_, id);
    auto* list = c ? qobject_cast<QListWidget*>(c->widget.data()) : nullptr;
    if (!list || index < 0 || index >= list->count())
        return false;
    CodeChange change(*state_);
    // Without CONTROL_MULTI_SELECT, selecting an item first drops all the others, so at most one
    // stays selected; deselecting never touches the other items.
    if (selected && !(c->flags & CONTROL_MULTI_SELECT))
        list->clearSelection();
    list->item(index)->setSelected(selected);
    return true;
}

bool Dialog::set_range(int id, int low, int high)
{
    ControlState* c = find_control(*state_, id);
    if (!c)
        return false;
    CodeChange change(*state_);
    // A progress bar gets its bounds in order, so (100, 0) becomes 0..100. An up-down keeps low
    // and high as given and orders them only when clamping.
    if (auto* bar = qobject_cast<QProgressBar*>(c->widget.data())) {
        bar->setRange(std::min(low, high), std::max(low, high));
        return true;
    }
    if (c->kind == ControlKind::up_down) {
        c->low = low;
        c->high = high;
        // Example: position 150 with low 100 and high 0 becomes 100; position -5 with 0..10
        // becomes 0.
        c->position = std::clamp(c->position, std::min(low, high), std::max(low, high));
        return true;
    }
    return false;
}

bool Dialog::set_position(int id, int position)
{
    ControlState* c = find_control(*state_, id);
    if (!c)
        return false;
    CodeChange change(*state_);
    if (auto* bar = qobject_cast<QProgressBar*>(c->widget.data())) {
        // Example: 130 on a 0..100 bar shows 100.
        bar->setValue(std::clamp(position, bar->minimum(), bar->maximum()));
        return true;
    }
    if (c->kind == ControlKind::up_down) {
        c->position = std::clamp(position, std::min(c->low, c->high), std::max(c->low, c->high));
        // The buddy edit receives the clamped position as text, written as code, so no callback
        // fires.
        update_up_down_buddy(*state_, *c);
        return true;
    }
    return false;
}

int Dialog::get_position(int id) const
{
    const ControlState* c = find_control(*state_, id);
    if (!c)
        return 0;
    if (auto* bar = qobject_cast<QProgressBar*>(c->widget.data()))
        return bar->value();
    return c->kind == ControlKind::up_down ? c->position : 0;
}

bool Dialog::add_tab_page(int tab_id, const std::string& label, Dialog& page)
{
    ControlState* c = find_control(*state_, tab_id);
    // A page is taken only if it is a built dialog other than this one, is not yet hosted by any
    // tab control, and is not open as a window of its own.
    if (!c || c->kind != ControlKind::tab_control || &page == this || !page.is_initialised() || page.state_->host ||
        page.state_->open)
        return false;
    CodeChange change(*state_);
    auto* tab = static_cast<QTabWidget*>(c->widget.data());
    tab->addTab(page.window(), to_qt(label));
    // Index i of the tab widget and of pages name the same page, which select_tab and get_tab_page
    // rely on.
    c->pages.push_back(&page);
    // Marks the page as hosted, so adding it to a second tab control fails; the page's window
    // passes its keys to this dialog.
    page.state_->host = this;
    return true;
}

bool Dialog::select_tab(int tab_id, int index)
{
    ControlState* c = find_control(*state_, tab_id);
    if (!c || c->kind != ControlKind::tab_control || index < 0 || index >= static_cast<int>(c->pages.size()))
        return false;
    CodeChange change(*state_);
    static_cast<QTabWidget*>(c->widget.data())->setCurrentIndex(index);
    return true;
}

int Dialog::get_selected_tab(int tab_id) const
{
    const ControlState* c = find_control(*state_, tab_id);
    if (!c || c->kind != ControlKind::tab_control)
        return -1;
    // Qt gives -1 when the tab control has no pages.
    return static_cast<QTabWidget*>(c->widget.data())->currentIndex();
}

Dialog* Dialog::get_tab_page(int tab_id, int index) const
{
    const ControlState* c = find_control(*state_, tab_id);
    // The kind is not checked here: any other control has no pages, so it yields nullptr.
    if (!c || index < 0 || index >= static_cast<int>(c->pages.size()))
        return nullptr;
    return c->pages[static_cast<std::size_t>(index)];
}

Dialog* Dialog::get_page(int resource_id) const
{
    // Searches depth first through the pages of every tab control and their own pages; the first
    // match in control order wins.
    for (const ControlState& control : state_->controls) {
        for (Dialog* page : control.pages) {
            if (page->get_resource_id() == resource_id)
                return page;
            if (Dialog* inner = page->get_page(resource_id))
                return inner;
        }
    }
    return nullptr;
}
