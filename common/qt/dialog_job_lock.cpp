// The lock of a dialog while a job it started runs.
#include "common/qt/dialog_internal.h"

#include <algorithm>

void Dialog::lock_for_job(const std::vector<int>& live)
{
    DialogState& s = *state_;
    // Locks nest: only the first disables controls, and later ones only count up.
    if (s.job_lock_depth++ > 0)
        return;
    for (ControlState& control : s.controls) {
        for (Dialog* page : control.pages)
            page->lock_for_job(live);
        if (!control.widget || std::find(live.begin(), live.end(), control.id) != live.end())
            continue;
        // WA_ForceDisabled is read instead of isEnabled, so a control that is disabled only
        // through its parent is still restored as enabled.
        control.held_enabled = !control.widget->testAttribute(Qt::WA_ForceDisabled);
        control.widget->setEnabled(false);
    }
}

void Dialog::unlock_after_job()
{
    DialogState& s = *state_;
    // An unlock without a lock is ignored; only the unlock that ends the outermost lock restores
    // the controls.
    if (s.job_lock_depth == 0 || --s.job_lock_depth > 0)
        return;
    for (ControlState& control : s.controls) {
        for (Dialog* page : control.pages)
            page->unlock_after_job();
        if (control.held_enabled && control.widget)
            control.widget->setEnabled(*control.held_enabled);
        // Cleared so that code setting the control after the job acts on it directly again.
        control.held_enabled.reset();
    }
}

bool Dialog::is_locked_for_job() const
{
    return state_->job_lock_depth > 0;
}

std::weak_ptr<const void> Dialog::lifetime() const
{
    return state_->alive;
}

std::vector<int> Dialog::control_ids() const
{
    std::vector<int> ids;
    for (const ControlState& control : state_->controls)
        ids.push_back(control.id);
    return ids;
}

// alive_ expires with the Dialog's state, so the destructor skips the unlock when the Dialog is
// gone before the lock ends.
JobDialogLock::JobDialogLock(Dialog& dialog, const std::vector<int>& live) : dialog_(dialog), alive_(dialog.lifetime())
{
    dialog_.lock_for_job(live);
}

JobDialogLock::~JobDialogLock()
{
    if (!alive_.expired())
        dialog_.unlock_after_job();
}

Dialog* job_locked_dialog()
{
    const std::vector<Dialog*> dialogs = live_dialogs();
    // Searched from the end of live_dialogs, so the last open, locked dialog in that order is
    // returned.
    for (auto it = dialogs.rbegin(); it != dialogs.rend(); ++it)
        if ((*it)->is_open() && (*it)->is_locked_for_job())
            return *it;
    return nullptr;
}
