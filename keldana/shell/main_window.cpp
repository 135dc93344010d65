/*
 * Builds the main window's menus, toolbar and shortcuts from resources and sends each of their
 * actions, and the editor's two buttons, through handle_command, which drops most commands while a
 * job runs and then hands the command to run_command inside run_guarded. A central stack switches
 * between the text pane and the text editor, and the command menus are greyed while the editor is
 * shown. set_job_state greys each enabled action that is not live during a job and later
 * re-enables exactly those. Exit is refused while a job or busy count is active, and shut_down
 * writes the session's files once.
 */
#include "keldana/shell/main_window.h"

#include "common/job_control.h"
#include "common/safe_write.h"
#include "common/user_interface.h"
#include "keldana/loader/cluster_commands.h"
#include "keldana/loader/covariance_commands.h"
#include "keldana/loader/model_commands.h"
#include "keldana/loader/report_output.h"
#include "keldana/loader/session_files.h"
#include "keldana/model/run_settings.h"
#include "keldana/resources/command_ids.h"
#include "keldana/resources/main_menu.h"
#include "keldana/resources/toolbar_icons.h"
#include "keldana/shell/about_box.h"
#include "keldana/shell/critical_point_file.h"
#include "keldana/shell/settings.h"
#include "keldana/shell/text_pane.h"

#include "common/qt/dialog.h"
#include "keldana/loader/file_dialog.h"
#include "keldana/loader/model_loader.h"
#include "keldana/loader/property_stores.h"
#include "keldana/loader/pseudoatom_report.h"
#include "keldana/loader/session.h"
#include "keldana/model/covariance_matrix.h"
#include "keldana/model/kdn_file.h"
#include "keldana/model/load_defaults.h"
#include "keldana/model/model_store.h"
#include "keldana/model/symmetry_cluster.h"
#include "keldana/properties/centre_of_mass.h"
#include "keldana/properties/dipole_moment.h"
#include "keldana/properties/quadrupole_moment.h"
#include "keldana/shell/bank_dialog.h"
#include "keldana/shell/bond_path_dialog.h"
#include "keldana/shell/cluster_dialog.h"
#include "keldana/shell/cp_search_dialog.h"
#include "keldana/shell/default_parameters_dialog.h"
#include "keldana/shell/integration_dialog.h"
#include "keldana/shell/line_profile_dialog.h"
#include "keldana/shell/map_dialog.h"
#include "keldana/shell/map_file_operations_dialog.h"
#include "keldana/shell/options_dialog.h"
#include "keldana/shell/potential_charges_dialog.h"
#include "keldana/shell/properties_dialog.h"
#include "keldana/shell/subset_dialog.h"
#include "keldana/shell/text_editor.h"
#include "keldana/viewer/viewer_window.h"

#include <QAction>
#include <QCloseEvent>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QStackedWidget>
#include <QTextDocument>
#include <QToolBar>

#include <filesystem>
#include <fstream>
#include <optional>

// Whether the shell has a handler for the command. Every place that enables an action ANDs the
// request with this, so an id missing from the list stays greyed whatever its resource flag or an
// enable call asks.
bool command_available(int id)
{
    switch (id) {
    case CMD_EDITOR_SAVE_AND_RELOAD:
    case CMD_EDITOR_CLOSE:
    case CMD_EXIT:
    case CMD_OPEN:
    case CMD_SAVE_DATA_FILE:
    case CMD_HELP_CONTENTS:
    case CMD_ABOUT:
    case CMD_PSEUDOATOM_PARAMETERS:
    case CMD_LIST_POPULATIONS:
    case CMD_CLUSTER:
    case CMD_PROMOLECULE_MODEL:
    case CMD_KDN_DATA:
    case CMD_READ_MOLLY:
    case CMD_READ_XD:
    case CMD_MAP_OF_PROPERTY:
    case CMD_PROPERTY_ALONG_LINE:
    case CMD_MAP_FILE_OPERATIONS:
    case CMD_DIPOLE_MOMENT:
    case CMD_QUADRUPOLE_MOMENT:
    case CMD_POTENTIAL_CHARGES:
    case CMD_CHECK_POPULATIONS:
    case CMD_OPTIONS:
    case CMD_WAVEFUNCTION_BANK:
    case CMD_DEFAULT_PARAMETERS:
    case CMD_ACTIVATE_PROPERTY:
    case CMD_SUBSET_ATOMS:
    case CMD_STRUCTURE_VIEWER:
    case CMD_CP_SEARCH:
    case CMD_BOND_PATH:
    case CMD_PROPERTY_INTEGRATION:
    case CMD_READ_COVARIANCE:
    case CMD_IMPORT_COVARIANCE:
    case CMD_SAVE_COVARIANCE:
    case CMD_STOP: return true;
    default: return false;
    }
}

// The menus and toolbar are filled before the panes exist. The editor's Save and Close buttons go
// through handle_command like menu items, so they obey the same job gate.
MainWindow::MainWindow()
{
    setObjectName("main_window");
    setWindowTitle("Keldana");
    create_menus();
    create_toolbar();
    create_accelerators();
    text_pane_ = new TextPane(this);
    editor_ = new TextEditorPanel(this);
    connect(editor_->save_button(), &QPushButton::clicked, this,
            [this] { handle_command(CMD_EDITOR_SAVE_AND_RELOAD); });
    connect(editor_->close_button(), &QPushButton::clicked, this, [this] { handle_command(CMD_EDITOR_CLOSE); });
    central_ = new QStackedWidget(this);
    central_->addWidget(text_pane_);
    central_->addWidget(editor_);
    setCentralWidget(central_);
    // Starts the busy count at zero; request_exit refuses to exit while it is nonzero.
    job_control().busy_count = 0;
}

void MainWindow::create_menus()
{
    // An item with id 0 is a separator. Each action is stored by id so enable_command and the job
    // greying can find it. A later item with the same id takes over the map entry, so only that
    // last action is reached by id.
    for (const MenuResource& menu_resource : main_menu_resource()) {
        QMenu* menu = menuBar()->addMenu(QString::fromUtf8(menu_resource.title));
        for (const MenuItemResource& item : menu_resource.items) {
            if (item.id == 0) {
                menu->addSeparator();
                continue;
            }
            QAction* action = menu->addAction(QString::fromUtf8(item.text));
            action->setEnabled(!item.greyed && command_available(item.id));
            const int id = item.id;
            connect(action, &QAction::triggered, this, [this, id] { handle_command(id); });
            menu_actions_[id] = action;
        }
    }
}

void MainWindow::create_toolbar()
{
    toolbar_ = addToolBar("Toolbar");
    toolbar_->setObjectName("toolbar");
    toolbar_->setMovable(false);
    toolbar_->setIconSize(QSize(24, 24));
    for (const ToolbarButtonResource& button : main_toolbar_resource()) {
        // A negative image index marks a separator; a button is enabled only when both its
        // resource flag and command_available allow it.
        if (button.image < 0) {
            toolbar_->addSeparator();
            continue;
        }
        QAction* action = toolbar_->addAction(toolbar_icon(button.image), QString::fromUtf8(button.tip));
        action->setEnabled(button.enabled && command_available(button.command));
        const int id = button.command;
        connect(action, &QAction::triggered, this, [this, id] { handle_command(id); });
        toolbar_actions_[id] = action;
    }
}

void MainWindow::create_accelerators()
{
    // Both key sequences open the About box and F1 opens help; the shortcuts go through
    // handle_command, so during a job only the commands live then respond.
    auto about = [this] { handle_command(CMD_ABOUT); };
    for (const char* keys : {"Alt+/", "Alt+?"})
        connect(new QShortcut(QKeySequence(keys), this), &QShortcut::activated, this, about);
    connect(new QShortcut(QKeySequence(Qt::Key_F1), this), &QShortcut::activated, this,
            [this] { handle_command(CMD_HELP_CONTENTS); });
}

QAction* MainWindow::menu_action(int id) const
{
    // nullptr for an id with no menu action, which lets callers skip commands that have no menu
    // entry.
    auto it = menu_actions_.find(id);
    return it == menu_actions_.end() ? nullptr : it->second;
}

QAction* MainWindow::toolbar_action(int id) const
{
    auto it = toolbar_actions_.find(id);
    return it == toolbar_actions_.end() ? nullptr : it->second;
}

bool MainWindow::menu_enabled(int id) const
{
    QAction* action = menu_action(id);
    return action && action->isEnabled();
}

bool MainWindow::toolbar_enabled(int id) const
{
    QAction* action = toolbar_action(id);
    return action && action->isEnabled();
}

void MainWindow::set_command_menu_state(bool enable)
{
    // With enable true, a command missing from command_available still stays greyed; with false,
    // every listed item and button is greyed.
    for (int id : command_menu_items())
        if (QAction* action = menu_action(id))
            action->setEnabled(enable && command_available(id));
    for (int id : command_toolbar_buttons())
        set_toolbar_button(id, enable);
}

void MainWindow::enable_command(int id, bool enable)
{
    if (QAction* action = menu_action(id))
        action->setEnabled(enable && command_available(id));
    set_toolbar_button(id, enable);
}

void MainWindow::set_toolbar_button(int id, bool enable)
{
    if (QAction* action = toolbar_action(id))
        action->setEnabled(enable && command_available(id));
}

void MainWindow::reset_stop_request(bool enable)
{
    // Clears the stop flag before setting the Stop button, so a new job does not start already
    // stopped.
    job_control().stop_requested = false;
    set_toolbar_button(CMD_STOP, enable);
}

bool MainWindow::request_exit()
{
    // A job (the line profile holds no busy count) runs inside the event
    // pump that would run the shut-down.
    if (job_control().busy_count != 0 || job_in_progress()) {
        ui().message_box("Some applications are activated. Please, close they before exiting!", "Keldana",
                         MessageButtons::ok, MessageIcon::error);
        return false;
    }
    return editor_edits_may_go();
}

// Typed text that is in no file goes only when the user says so.
bool MainWindow::editor_edits_may_go()
{
    // True at once when the editor is hidden or its document is unmodified; otherwise the user's
    // Yes decides.
    if (!editor_open_ || !editor_->edit()->document()->isModified())
        return true;
    return ui().message_box("The text in the editor has changes that are not saved. Discard them?", "Editor",
                            MessageButtons::yes_no, MessageIcon::question) == MessageAnswer::yes;
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    // Ignoring the event keeps the window open and skips shut_down.
    if (!request_exit()) {
        event->ignore();
        return;
    }
    shut_down();
    event->accept();
}

void MainWindow::shut_down()
{
    // The flag makes a second call return at once, so the exit files are written only once; report
    // output is closed last.
    if (shut_down_done_)
        return;
    shut_down_done_ = true;
    close_text_editor();
    write_critical_point_file_at_exit();
    save_working_directory_at_exit();
    close_report_output();
}

void MainWindow::show_help()
{
    const std::string help_file = session().settings.file_dialog.start_directory + "/Keldana.chm";
    // Runs "hh" on the help file under the file dialog's start directory; a failure is reported
    // only when the process does not start.
    ProcessResult result = ui().run_process("hh", {help_file}, std::string(), false);
    if (!result.started)
        ui().message_box("Unable to activate help", "Keldana", MessageButtons::ok, MessageIcon::error);
}

void MainWindow::open_text_editor()
{
    // Closing first re-enables the menus only if the editor was open; the menus are then greyed
    // while the editor shows the current model's text.
    close_text_editor();
    ui().set_command_menu_state(false);
    editor_open_ = true;
    editor_->set_text(QString::fromStdString(text_editor_contents_of_current_model()));
    central_->setCurrentWidget(editor_);
}

void MainWindow::close_text_editor()
{
    if (!editor_open_)
        return;
    editor_open_ = false;
    central_->setCurrentWidget(text_pane_);
    ui().set_command_menu_state(true);
}

// What a save dialog proposes: the loaded model's file name with the
// extension of the type saved (never a name left from another dialog).
static std::string name_from_loaded_model(const char* extension)
{
    const std::string& input = session().settings.output_files.input_file_path;
    // Example: an input path "dir/model.inp" with "cov" gives "dir/model.cov"; with no model
    // loaded the proposal is "keldana.kdn" or "keldana.cov".
    std::filesystem::path proposal(input.empty() ? std::string("keldana") : input);
    proposal.replace_extension(extension);
    return proposal.string();
}

// Asks for a model file and loads it with the reader of input_type.
bool MainWindow::open_model_file(const char* description, const char* pattern, const char* input_type)
{
    {
        // The busy scope covers only the editor close and the file dialog; it ends before the
        // cancel check and the load.
        BusyScope busy;
        close_text_editor();
        session().settings.file_dialog.dialog_mode = "open";
        run_file_dialog(description, pattern);
    }
    if (file_dialog_cancelled())
        return false;
    return load_model_file(input_type);
}

bool MainWindow::load_model_file(const char* input_type, ReadRefusal* refused)
{
    RunSettings& settings = session().settings;
    // The chosen path and reader type are stored before load_structure_file reads them; an open
    // viewer is refreshed only after a successful load.
    settings.output_files.input_file_path = settings.file_dialog.dialog_path;
    settings.output_files.input_type = input_type;
    if (!load_structure_file(refused))
        return false;
    show_new_model_in_open_viewer();
    return true;
}

void MainWindow::save_data_file()
{
    {
        BusyScope busy;
        session().settings.file_dialog.dialog_mode = "save";
        session().settings.file_dialog.dialog_path = name_from_loaded_model("kdn");
        run_file_dialog("Keldana input file (*.kdn)", "*.kdn");
    }
    if (file_dialog_cancelled())
        return;
    const std::string& path = session().settings.file_dialog.dialog_path;
    if (refuse_session_file(path, "the model file", {SessionFile::model}))
        return;
    SafeWrite out(path);
    // A write that failed on the disk is reported by commit() with its reason.
    const bool model_fault =
        out.is_open() && !write_kdn_input_file(out.stream(), session().model) && out.stream().good();
    if (model_fault || !out.commit()) {
        out.discard();
        ui().message_box(model_fault ? "Can not write file " + path + ": the model could not be written" : out.error(),
                         "Error!", MessageButtons::ok, MessageIcon::warning);
        return;
    }
    // Later save dialogs propose the name of the file just written.
    session().settings.output_files.input_file_path = path;
}

void MainWindow::save_and_reload_editor()
{
    FileDialogState& dialog = session().settings.file_dialog;
    {
        BusyScope busy;
        dialog.dialog_mode = "save";
        dialog.dialog_path = name_from_loaded_model("kdn");
        run_file_dialog("Keldana input file (*.kdn)", "*.kdn");
    }
    if (file_dialog_cancelled())
        return;
    if (refuse_session_file(dialog.dialog_path, "the model file", {SessionFile::model}) ||
        !write_text_editor_lines(editor_->text(), dialog.dialog_path))
        return;
    editor_->edit()->document()->setModified(false);  // the text is in the file now
    // The editor closes only when its text has loaded: a refused text stays
    // for the user to mend, shown at the line the message names.
    if (ReadRefusal refused; !load_model_file("kdn", &refused)) {
        editor_->show_line(refused.line);
        return;
    }
    close_text_editor();
}

void MainWindow::read_covariance()
{
    {
        BusyScope busy;
        session().settings.file_dialog.dialog_mode = "open";
        run_file_dialog("Keldana covariance matrix(*.cov)", "*.cov");
    }
    if (file_dialog_cancelled())
        return;
    read_covariance_matrix_file(session().settings.file_dialog.dialog_path);
}

void MainWindow::save_covariance()
{
    // CMD_SAVE_COVARIANCE is live during a job, so this save can run while one is active.
    session().settings.file_dialog.dialog_mode = "save";
    session().settings.file_dialog.dialog_path = name_from_loaded_model("cov");
    run_file_dialog("Variance-covariance matrix (*.cov)", "*.cov");
    if (file_dialog_cancelled())
        return;
    save_covariance_matrix_as(session().settings.file_dialog.dialog_path);
}

void MainWindow::edit_cluster()
{
    BusyScope busy;
    // The cluster is rebuilt from the current list only when the dialog returns true.
    if (run_symmetry_generation_dialog(session().model, this))
        build_symmetry_cluster(CLUSTER_FROM_CURRENT_LIST, session().model);
}

// Commands that change nothing a running job reads: they stay live.
bool live_during_job(int id)
{
    // Read by both handle_command, to drop commands during a job, and set_job_state, to choose
    // what to grey.
    switch (id) {
    case CMD_STOP:
    case CMD_HELP_CONTENTS:
    case CMD_ABOUT:
    case CMD_STRUCTURE_VIEWER:
    case CMD_SAVE_COVARIANCE:
    case CMD_PROPERTY_ALONG_LINE:  // raises its window, whose controls are greyed
        return true;
    default: return false;
    }
}

// Commands that evaluate the model themselves (a search or a profile is a
// job from its own window's Start).
bool command_starts_job(int id)
{
    // For these ids handle_command holds a JobScope for the whole of run_command.
    switch (id) {
    case CMD_BOND_PATH:
    case CMD_MAP_OF_PROPERTY:
    case CMD_DIPOLE_MOMENT:
    case CMD_QUADRUPOLE_MOMENT:
    case CMD_POTENTIAL_CHARGES:
    case CMD_CHECK_POPULATIONS:
    case CMD_PROPERTY_INTEGRATION: return true;
    default: return false;
    }
}

void MainWindow::handle_command(int id)
{
    // Commands not live during a job are dropped without a message.
    if (job_in_progress() && !live_during_job(id))
        return;
    run_guarded([this, id] {
        // The optional scope lives inside the guarded lambda, so the job ends when run_command
        // returns or throws.
        std::optional<JobScope> job;
        if (command_starts_job(id))
            job.emplace();
        run_command(id);
    });
}

void MainWindow::set_job_state(bool running)
{
    // Each command greyed here gets its state back at the end.
    if (running) {
        // Only actions enabled at that moment are greyed and recorded. An action already greyed,
        // for example by the open editor, is left out and stays greyed after the job.
        for (const auto* actions : {&menu_actions_, &toolbar_actions_})
            for (const auto& [id, action] : *actions)
                if (!live_during_job(id) && action->isEnabled()) {
                    action->setEnabled(false);
                    job_greyed_.push_back(action);
                }
    } else {
        for (QAction* action : job_greyed_)
            action->setEnabled(true);
        job_greyed_.clear();
    }
    // The editor's Save is greyed directly, and the line profile and critical point search dialogs
    // grey their own controls through these calls.
    editor_->save_button()->setEnabled(!running);
    set_line_profile_job_state(running);
    set_critical_point_search_job_state(running);
    update_open_viewer_commands();
    if (!running)
        redraw_open_viewer();  // what the job left (points, a plane, the model put back)
}

void MainWindow::run_command(int id)
{
    // Each command is a job: what it wrote reaches the listing when it ends.
    struct FlushAtEnd {
        // The destructor also runs when a command throws, so partial output still reaches the
        // listing.
        ~FlushAtEnd() { flush_listing(); }
    } flush_at_end;
    switch (id) {
    case CMD_EDITOR_SAVE_AND_RELOAD: save_and_reload_editor(); break;
    case CMD_EDITOR_CLOSE:
        if (editor_edits_may_go())
            close_text_editor();
        break;
    case CMD_OPEN: open_model_file("Keldana input file (*.kdn)", "*.kdn", "kdn"); break;
    case CMD_SAVE_DATA_FILE: save_data_file(); break;
    // The editor opens only after a successful MOLLY or XD load, showing the loaded model as
    // editable text.
    case CMD_READ_MOLLY:
        if (open_model_file("MOLLY parameters file (*.par)", "*.par", "mol"))
            open_text_editor();
        break;
    case CMD_READ_XD:
        if (open_model_file("XD input files (*.inp,*.res)", "*.inp;*.res", "xdi"))
            open_text_editor();
        break;
    case CMD_KDN_DATA: open_text_editor(); break;
    case CMD_PSEUDOATOM_PARAMETERS: write_pseudoatom_report("PARMS", session().model); break;
    case CMD_LIST_POPULATIONS: write_pseudoatom_report("POPS ", session().model); break;
    case CMD_CLUSTER: edit_cluster(); break;
    case CMD_CP_SEARCH: {
        BusyScope busy;
        run_critical_point_search_dialog(this);
        break;
    }
    case CMD_BOND_PATH: run_bond_path_dialog(this); break;
    case CMD_STRUCTURE_VIEWER: run_structure_viewer(this); break;
    case CMD_OPTIONS: run_options_command(this); break;
    case CMD_MAP_OF_PROPERTY: {
        BusyScope busy;
        run_map_dialog(this);
        break;
    }
    case CMD_PROPERTY_ALONG_LINE: open_line_profile_dialog(this); break;
    case CMD_MAP_FILE_OPERATIONS: {
        BusyScope busy;
        run_map_file_operations_dialog(this);
        break;
    }
    case CMD_DIPOLE_MOMENT: {
        BusyScope busy;
        const StructureModel& model = session().model;
        // The centre of mass is stored in the session before the dipole report uses it.
        session().centre_of_mass = compute_centre_of_mass(model);
        report_molecular_dipole_moment(model, session().covariance, session().centre_of_mass.centre);
        break;
    }
    case CMD_QUADRUPOLE_MOMENT: report_molecular_quadrupole_moment(session().model); break;
    case CMD_POTENTIAL_CHARGES: run_potential_charges_dialog(this); break;
    case CMD_CHECK_POPULATIONS: check_atomic_populations(); break;
    case CMD_WAVEFUNCTION_BANK: run_change_wavefunction_bank_command(this); break;
    case CMD_DEFAULT_PARAMETERS: {
        BusyScope busy;
        run_default_parameters_dialog(this);
        break;
    }
    case CMD_ACTIVATE_PROPERTY: {
        BusyScope busy;
        run_property_selection_dialog(this);
        break;
    }
    case CMD_SUBSET_ATOMS: {
        BusyScope busy;
        run_subset_atoms_dialog(this);
        break;
    }
    case CMD_PROPERTY_INTEGRATION: {
        BusyScope busy;
        run_integration_dialog(this);
        break;
    }
    case CMD_READ_COVARIANCE: read_covariance(); break;
    case CMD_IMPORT_COVARIANCE:
        // A successful import enables "Save covariance".
        if (import_covariance_matrix_via_converter())
            enable_command(CMD_SAVE_COVARIANCE, true);
        break;
    case CMD_SAVE_COVARIANCE: save_covariance(); break;
    case CMD_PROMOLECULE_MODEL:
        switch_to_promolecule_model(session().model);
        // The pane is told to scroll to the end before it learns of the new lines, so the
        // promolecule output is shown.
        text_pane_state().scroll_to_end = true;
        text_pane_->lines_changed();
        break;
    case CMD_EXIT:
        // close() reaches closeEvent, which checks request_exit again and then runs shut_down.
        if (request_exit())
            close();
        break;
    case CMD_HELP_CONTENTS: show_help(); break;
    case CMD_ABOUT: run_about_box(this); break;
    case CMD_STOP:
        // The running job reads this flag from job_control; Stop is live during a job, so it
        // reaches here while the job runs.
        job_control().stop_requested = true;
        // What the stopped job wrote is on disk at once.
        flush_listing();
        break;
    default: break;
    }
}
