// End-to-end driver: starts Keldana's real main window and plays a script of
// user steps against it (commands, answers for the file dialog and message
// boxes, dialog controls set and pressed by id, expectations).  The language
// is described in tests/README.md.
#include "common/job_control.h"
#include "common/qt/dialog.h"
#include "common/qt/qt_user_interface.h"
#include "common/qt/settings_store.h"
#include "common/safe_write.h"
#include "common/scripted_ui.h"
#include "keldana/loader/report_output.h"
#include "keldana/shell/application.h"
#include "keldana/shell/main_window.h"
#include "keldana/shell/shell_user_interface.h"
#include "keldana/shell/text_editor.h"
#include "keldana/shell/text_pane.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <QWidget>

#include <unistd.h>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// One script line: the file line it came from (for failure reports), its first word as the verb,
// and the remainder after the blanks that follow it, with ${NAME} variables already expanded.
struct Step {
    int line = 0;
    std::string verb;
    std::string rest;  // everything after the verb, variables expanded
};

// Global state shared by play_next, run_step and the on_pump hook set in main; it is a single
// global because the timer callbacks and the pump lambda capture nothing.
struct Driver {
    std::vector<Step> steps;
    // Index of the next step to run. play_next, the exit step and the pump hook all advance it, so
    // each step runs once whichever of them reaches it.
    size_t next = 0;
    // How many entries of answers.messages expect-message steps have consumed; expect-no-message
    // fails if any message lies beyond this count.
    size_t checked_messages = 0;
    // Queued file, message and overwrite answers, handed to the user interface through set_script
    // and taken from it when a dialog asks; it also records the messages shown.
    ScriptedAnswers answers;
    KeldanaApplication* app = nullptr;
    std::string script_name;
    // Set when the script runs out, so the final Exit timer is scheduled only once.
    bool finished = false;
    int command_depth = 0;                        // commands running now
    std::vector<Dialog*> pressed;                 // dialogs whose button a running press step clicked
    std::map<std::string, int> noted_pane_lines;  // note-pane-lines NAME
    int during_job = 0;                           // steps still to play inside the next job (during-job N)
    bool main_window_stayed = false;              // the last close-main-window was refused
    bool wait_for_progress = false;               // during-progress N: once its progress dialog is open
    // True while the pump hook plays during-job steps; play_next waits and the hook does not
    // re-enter while it is set.
    bool in_job_steps = false;
};

Driver driver;

// Reports script:line, the step and the reason, then the message log, and ends with exit code 1
// through _exit, which skips destructors and never returns to the Qt event loop.
[[noreturn]] void fail(const Step& step, const std::string& why)
{
    std::cerr << driver.script_name << ":" << step.line << ": " << step.verb << " " << step.rest << ": FAILED: " << why
              << "\n";
    std::cerr << "messages shown:\n" << driver.answers.message_log();
    std::cerr.flush();
    _exit(1);
}

// Replaces each ${NAME} with its value, e.g. "${WORKDIR}/a.txt" with WORKDIR=/w gives "/w/a.txt";
// unknown names stay as written.
std::string expand(std::string text, const std::vector<std::pair<std::string, std::string>>& variables)
{
    for (const auto& [name, value] : variables) {
        const std::string key = "${" + name + "}";
        // The search resumes after the inserted value, so a value that itself contains the key
        // cannot make the loop run forever.
        for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size()))
            text.replace(at, key.size(), value);
    }
    return text;
}

// Line numbers count every physical line, skipped ones included, so failure reports point at the
// script as written; an unreadable script ends the run with code 2.
std::vector<Step> read_script(const std::string& path,
                              const std::vector<std::pair<std::string, std::string>>& variables)
{
    std::ifstream in(path);
    if (!in) {
        std::cerr << "cannot read script " << path << "\n";
        _exit(2);
    }
    std::vector<Step> steps;
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        const size_t start = line.find_first_not_of(" \t");
        // Blank lines, and lines whose first non-blank character is '#', are comments.
        if (start == std::string::npos || line[start] == '#')
            continue;
        // Trailing "\r" is trimmed with the blanks, so scripts with CRLF endings parse the same.
        const size_t end = line.find_last_not_of(" \t\r");
        line = line.substr(start, end - start + 1);
        Step step;
        step.line = number;
        const size_t space = line.find_first_of(" \t");
        step.verb = line.substr(0, space);
        if (space != std::string::npos)
            step.rest = expand(line.substr(line.find_first_not_of(" \t", space)), variables);
        steps.push_back(step);
    }
    return steps;
}

// The whole text must be a number: "12x" leaves characters unused, and "" or an out-of-range value
// makes stoi throw; all of these go to fail.
int to_int(const Step& step, const std::string& text)
{
    try {
        size_t used = 0;
        int value = std::stoi(text, &used);
        if (used == text.size())
            return value;
    } catch (...) {
    }
    fail(step, "not an integer: " + text);
}

// "ID rest-of-line" of the dialog steps.
std::pair<int, std::string> id_and_text(const Step& step)
{
    std::istringstream words(step.rest);
    std::string id;
    words >> id;
    std::string text;
    std::getline(words, text);
    const size_t start = text.find_first_not_of(" \t");
    text = start == std::string::npos ? std::string() : text.substr(start);
    // Example: rest "7   hello world" gives {7, "hello world"}; a missing text gives an empty
    // string.
    return {to_int(step, id), text};
}

// Declared ahead because holder falls back to it.
Dialog& topmost(const Step& step);
// The open dialog, or the shown tab page of it that holds control id.
Dialog& holder(const Step& step, int id)
{
    Dialog* dialog = topmost_dialog();
    // A control missing from the topmost dialog is looked up in the other live dialogs whose
    // window is visible; otherwise topmost is used, and that fails when no dialog is open.
    if (dialog && !dialog->has_control(id))
        for (Dialog* page : live_dialogs())
            if (page != dialog && page->has_control(id) && page->window() && page->window()->isVisible())
                return *page;
    return topmost(step);
}

Dialog& topmost(const Step& step)
{
    Dialog* dialog = topmost_dialog();
    if (!dialog)
        fail(step, "no dialog is open");
    return *dialog;
}

// Anything other than the four words fails the step, so a typo cannot queue a wrong answer.
MessageAnswer parse_answer(const Step& step)
{
    if (step.rest == "yes")
        return MessageAnswer::yes;
    if (step.rest == "no")
        return MessageAnswer::no;
    if (step.rest == "ok")
        return MessageAnswer::ok;
    if (step.rest == "cancel")
        return MessageAnswer::cancel;
    fail(step, "answer must be yes, no, ok or cancel");
}

// The dialog that started the running job is locked (every control of it and
// of its pages greyed but the live ones listed, its close box refused), and an
// open progress dialog is the one window that takes input, its Cancel live.
void expect_job_locked(const Step& step)
{
    Dialog* locked = job_locked_dialog();
    if (!locked)
        fail(step, "no dialog is locked for a running job");
    std::vector<int> live;
    std::istringstream words(step.rest);
    for (std::string word; words >> word;)
        live.push_back(to_int(step, word));
    // In every dialog locked for a job, each control with a widget must be enabled exactly when
    // its id is listed in the step.
    for (Dialog* dialog : live_dialogs()) {
        if (!dialog->is_locked_for_job())
            continue;
        for (int id : dialog->control_ids()) {
            const bool is_live = std::find(live.begin(), live.end(), id) != live.end();
            QWidget* widget = dialog->get_control_widget(id);
            if (widget && widget->isEnabled() != is_live)
                fail(step, "control " + std::to_string(id) + " of dialog " + std::to_string(dialog->get_resource_id()) +
                               (is_live ? " is greyed" : " is live"));
        }
    }
    // Acts as the close box: the locked dialog must stay open.
    locked->handle_cancel_request();
    if (!locked->is_open())
        fail(step, "the close box ended the job's dialog");
    // Checked only when a progress dialog exists: it must be the active, application-modal window,
    // and its control 2 must be enabled.
    if (Dialog* progress = driver.app->user_interface->get_progress_dialog()) {
        if (QApplication::activeModalWidget() != progress->window() ||
            progress->window()->windowModality() != Qt::ApplicationModal)
            fail(step, "the progress dialog does not hold the input of the program");
        if (!progress->is_enabled(2))
            fail(step, "the progress dialog's Cancel is greyed");
    }
}

// Menu state is checked before toolbar state; ids found in neither are taken as enabled.
bool command_enabled(int id)
{
    MainWindow& window = *driver.app->window;
    if (window.menu_action(id))
        return window.menu_enabled(id);
    if (window.toolbar_action(id))
        return window.toolbar_enabled(id);
    return true;  // the editor's buttons
}

// Answer steps (file, file-cancel, answer, replace) only queue replies, so they must come before
// the step whose dialog consumes them.
void run_step(const Step& step)
{
    MainWindow& window = *driver.app->window;
    const std::string& verb = step.verb;
    if (verb == "file") {
        // Resolved against the current directory at the time of the step.
        driver.answers.file_answers.push_back(fs::absolute(step.rest).string());
    } else if (verb == "file-cancel") {
        driver.answers.file_answers.push_back(std::nullopt);
    } else if (verb == "answer") {
        driver.answers.message_answers.push_back(parse_answer(step));
    } else if (verb == "replace") {
        if (step.rest != "yes" && step.rest != "no")
            fail(step, "answer must be yes or no");
        driver.answers.overwrite_answers.push_back(step.rest == "yes");
    } else if (verb == "command") {
        const int id = to_int(step, step.rest);
        if (!command_enabled(id))
            fail(step, "the command is greyed");
        // handle_command may pump events and re-enter play_next; command_depth tells it that a
        // command is still running.
        ++driver.command_depth;
        window.handle_command(id);
        --driver.command_depth;
    } else if (verb == "set") {
        auto [id, text] = id_and_text(step);
        if (!holder(step, id).user_set_text(id, text))
            fail(step, "no enabled text control with this id");
    } else if (verb == "check") {
        auto [id, text] = id_and_text(step);
        if (!holder(step, id).user_set_checked(id, text == "on"))
            fail(step, "no enabled check box with this id");
    } else if (verb == "select") {
        auto [id, text] = id_and_text(step);
        if (!holder(step, id).user_select(id, to_int(step, text)))
            fail(step, "no enabled list with this id and index");
    } else if (verb == "press") {
        // The topmost dialog is pushed while the click runs, so play_next holds the script if the
        // button's work pumps events without opening a dialog of its own.
        driver.pressed.push_back(topmost_dialog());
        const bool clicked = holder(step, to_int(step, step.rest)).user_click(to_int(step, step.rest));
        driver.pressed.pop_back();
        if (!clicked)
            fail(step, "no enabled button with this id");
    } else if (verb == "expect-dialog") {
        const int id = to_int(step, step.rest);
        if (topmost(step).get_resource_id() != id)
            fail(step, "the open dialog is " + std::to_string(topmost(step).get_resource_id()));
    } else if (verb == "expect-no-dialog") {
        if (topmost_dialog())
            fail(step, "dialog " + std::to_string(topmost_dialog()->get_resource_id()) + " is open");
    } else if (verb == "expect-text") {
        auto [id, text] = id_and_text(step);
        const std::string actual = holder(step, id).get_text(id);
        if (actual != text)
            fail(step, "the control reads \"" + actual + "\"");
    } else if (verb == "expect-message") {
        const auto& messages = driver.answers.messages;
        if (driver.checked_messages >= messages.size())
            fail(step, "no further message was shown");
        // Messages are consumed in the order shown; a step matches when its text occurs anywhere
        // in "caption: text".
        const ShownMessage& shown = messages[driver.checked_messages++];
        if ((shown.caption + ": " + shown.text).find(step.rest) == std::string::npos)
            fail(step, "the message was \"" + shown.caption + ": " + shown.text + "\"");
    } else if (verb == "expect-no-message") {
        if (driver.checked_messages < driver.answers.messages.size())
            fail(step, "a message was shown: " + driver.answers.messages[driver.checked_messages].text);
    } else if (verb == "expect-caption") {
        if (window.windowTitle().toStdString() != step.rest)
            fail(step, "the caption is \"" + window.windowTitle().toStdString() + "\"");
    } else if (verb == "expect-enabled" || verb == "expect-greyed") {
        const int id = to_int(step, step.rest);
        const bool want = verb == "expect-enabled";
        if (command_enabled(id) != want)
            fail(step, want ? "the command is greyed" : "the command is enabled");
    } else if (verb == "expect-file") {
        if (!fs::exists(step.rest))
            fail(step, "no such file");
    } else if (verb == "expect-no-file") {
        if (fs::exists(step.rest))
            fail(step, "the file exists");
    } else if (verb == "expect-same") {
        std::istringstream words(step.rest);
        std::string first, second;
        words >> first >> second;
        auto contents = [](const std::string& path) {
            std::ifstream in(path, std::ios::binary);
            return std::string(std::istreambuf_iterator<char>(in), {});
        };
        if (!fs::exists(first) || !fs::exists(second) || contents(first) != contents(second))
            fail(step, "the files differ");
    } else if (verb == "expect-line-part") {
        std::istringstream words(step.rest);
        std::string path;
        words >> path;
        std::string text;
        std::getline(words, text);
        // Leading blanks are dropped; if the text is all blanks, min keeps the index at size and
        // the text becomes empty, which every line contains.
        text = text.substr(std::min(text.size(), text.find_first_not_of(' ')));
        std::ifstream in(path);
        std::string line;
        bool found = false;
        while (!found && std::getline(in, line))
            found = line.find(text) != std::string::npos;
        if (!found)
            fail(step, "no line holds this text in " + path);
    } else if (verb == "expect-part-count") {
        std::istringstream words(step.rest);
        std::string path;
        int expected = -1;
        // A missing count leaves expected at -1, which no count equals, so the step fails.
        words >> path >> expected;
        std::string text;
        std::getline(words, text);
        text = text.substr(std::min(text.size(), text.find_first_not_of(' ')));
        std::ifstream in(path);
        int count = 0;
        for (std::string line; std::getline(in, line);)
            count += line.find(text) != std::string::npos ? 1 : 0;
        if (count != expected)
            fail(step, std::to_string(count) + " lines hold this text in " + path);
    } else if (verb == "expect-line") {
        // PATH, one blank, then the line exactly (leading blanks count).
        const size_t space = step.rest.find(' ');
        const std::string path = step.rest.substr(0, space);
        const std::string text = space == std::string::npos ? std::string() : step.rest.substr(space + 1);
        std::ifstream in(path);
        std::string line;
        bool found = false;
        while (!found && std::getline(in, line))
            found = line == text;
        if (!found)
            fail(step, "no such line in " + path);
    } else if (verb == "expect-line-count") {
        std::istringstream words(step.rest);
        std::string path, count;
        words >> path >> count;
        std::ifstream in(path);
        int lines = 0;
        for (std::string line; std::getline(in, line);)
            ++lines;
        // A read error ends the loop before end of file; !in.eof() catches that case as well as a
        // wrong count.
        if (!in.eof() || lines != to_int(step, count))
            fail(step, "the file has " + std::to_string(lines) + " lines");
    } else if (verb == "exit") {
        // The steps after it check files: they run here, before the program ends.
        window.handle_command(30001);
        while (driver.next < driver.steps.size())
            run_step(driver.steps[driver.next++]);
    } else if (verb == "copy") {
        std::error_code ec;
        std::istringstream words(step.rest);
        std::string from, to;
        words >> from >> to;
        const fs::path source(from);
        // The copy goes into the current directory under the given name, or under the source's own
        // name when none is given, replacing any file already there.
        fs::copy_file(source, fs::current_path() / (to.empty() ? source.filename() : fs::path(to)),
                      fs::copy_options::overwrite_existing, ec);
        if (ec)
            fail(step, ec.message());
    } else if (verb == "screenshot") {
        // Captures the topmost dialog's window if one is open, otherwise the main window.
        QWidget* target = topmost_dialog() ? static_cast<QWidget*>(topmost(step).window()) : &window;
        if (!target->grab().save(QString::fromStdString(step.rest)))
            fail(step, "cannot write the picture");
    } else if (verb == "screenshot-job") {
        Dialog* locked = job_locked_dialog();
        if (!locked)
            fail(step, "no dialog is locked for a running job");
        if (!locked->window()->grab().save(QString::fromStdString(step.rest)))
            fail(step, "cannot write the picture");
    } else if (verb == "busy") {
        // Adds to the shared busy count; a negative number lowers it.
        job_control().busy_count += to_int(step, step.rest);
    } else if (verb == "fail-writes-after") {
        set_safe_write_failure_after(to_int(step, step.rest));
    } else if (verb == "expect-no-temporaries") {
        // The temporaries of a safe write are named ".NAME.XXXXXX".
        for (const auto& entry : fs::directory_iterator(fs::current_path())) {
            const std::string name = entry.path().filename().string();
            // Example: ".a.ABCDEF" has 9 characters and '.' at index 0 and at index 2 = 9 - 7, so
            // it counts as a leftover temporary.
            if (name.size() > 8 && name[0] == '.' && name[name.size() - 7] == '.')
                fail(step, "a temporary is left: " + name);
        }
    } else if (verb == "note-pane-lines") {
        // Stores the current count under the given name; expect-pane-lines looks the name up first
        // and reads the text as a number only when no such name was noted.
        driver.noted_pane_lines[step.rest] = text_pane_state().line_count;
    } else if (verb == "expect-pane-lines") {
        const auto noted = driver.noted_pane_lines.find(step.rest);
        const int want = noted != driver.noted_pane_lines.end() ? noted->second : to_int(step, step.rest);
        if (text_pane_state().line_count != want)
            fail(step, "the pane holds " + std::to_string(text_pane_state().line_count) + " lines");
    } else if (verb == "expect-pane-overflows") {
        if (text_pane_state().line_count <= window.text_pane()->visible_lines())
            fail(step, "all " + std::to_string(text_pane_state().line_count) + " lines fit in the pane");
    } else if (verb == "expect-pane-shows-last-line") {
        const TextPane& pane = *window.text_pane();
        const int last = text_pane_state().line_count;
        if (!pane.line_visible(last))
            fail(step, "line " + std::to_string(last) + " is not in view: the top line is " +
                           std::to_string(pane.top_line()) + ", " + std::to_string(pane.visible_lines()) +
                           " rows show");
    } else if (verb == "edit-line" || verb == "expect-editor-cursor") {
        TextEditorPanel* editor = window.text_editor();
        if (!window.text_editor_open() || !editor)
            fail(step, "the editor is not open");
        auto [line, text] = id_and_text(step);
        QTextBlock block = editor->edit()->document()->findBlockByNumber(line - 1);
        if (!block.isValid())
            fail(step, "the editor has no such line");
        if (verb == "edit-line") {
            QTextCursor cursor(block);
            cursor.select(QTextCursor::LineUnderCursor);
            cursor.insertText(QString::fromStdString(text));
        } else {
            const int at = editor->edit()->textCursor().blockNumber() + 1;
            if (at != line)
                fail(step, "the cursor is on line " + std::to_string(at));
            if (block.text().toStdString() != text)
                fail(step, "the line reads \"" + block.text().toStdString() + "\"");
        }
    } else if (verb == "expect-no-editor") {
        if (window.text_editor_open())
            fail(step, "the editor is open");
    } else if (verb == "during-job" || verb == "during-progress") {
        // The next N steps are left to the on_pump hook; with during-progress, the hook also waits
        // for the progress dialog.
        driver.during_job = to_int(step, step.rest);
        driver.wait_for_progress = verb == "during-progress";
    } else if (verb == "expect-job-locked") {
        expect_job_locked(step);
    } else if (verb == "close-main-window") {
        // As the window's close box: the program may refuse.
        if (!window.close())
            driver.main_window_stayed = true;
    } else if (verb == "expect-main-window-open") {
        // Passes only after a refused close was recorded and the window is still visible; the flag
        // is cleared, so each close needs its own check.
        if (!driver.main_window_stayed || !window.isVisible())
            fail(step, "the main window was closed");
        driver.main_window_stayed = false;
    } else if (verb == "wait") {
        // Handles the pending events once.
        QCoreApplication::processEvents();
    } else {
        fail(step, "unknown step");
    }
}

// Each call either reschedules itself after 5 ms while the program is busy, or runs exactly one
// step.
void play_next()
{
    // A running command pumps events; the script goes on only when the
    // command waits for the user in a dialog.
    // A pressed button whose work pumps events (a search, a trace) holds the
    // script until it returns, unless it opened a dialog of its own.
    // The progress dialog of a job is part of the work, not a question.
    if (driver.in_job_steps) {
        QTimer::singleShot(5, play_next);  // the steps inside a job go on from its pump
        return;
    }
    Dialog* top = topmost_dialog();
    const bool job_dialog = top && top->get_resource_id() == PROGRESS_DIALOG_ID;
    // The pressed button's dialog is still on top, or a job's progress dialog has appeared, so the
    // click's work is still running.
    if (!driver.pressed.empty() && (top == driver.pressed.back() || job_dialog)) {
        QTimer::singleShot(5, play_next);
        return;
    }
    // The progress dialog holds the input while its job runs: not a question.
    QWidget* modal = QApplication::activeModalWidget();
    // A modal widget asks the user unless it is the progress dialog's own window.
    const bool asking = modal && !(job_dialog && modal == top->window());
    // A command that is still running, with no dialog asking, is busy work: wait.
    if (driver.command_depth > 0 && (!top || job_dialog) && !asking) {
        QTimer::singleShot(5, play_next);
        return;
    }
    if (driver.next >= driver.steps.size()) {
        if (!driver.finished) {
            driver.finished = true;
            // Whatever the script did, leave the way a user does: through Exit.
            QTimer::singleShot(0, [] {
                if (driver.app->window->isVisible()) {
                    job_control().busy_count = 0;
                    driver.app->window->handle_command(30001);
                }
                // Ends qt_app.exec() in main even when the window was already closed.
                QCoreApplication::quit();
            });
        }
        return;
    }
    const Step step = driver.steps[driver.next++];
    // Schedule the following step first: a step that opens a modal dialog
    // returns only when the dialog ends, and the steps meant for the dialog
    // must run inside it.
    QTimer::singleShot(0, play_next);
    run_step(step);
}

}  // namespace

// Usage: SCRIPT [WORKDIR]; with no script it returns 2, and it returns 0 only if no step failed
// and the watchdog did not fire.
int main(int argc, char** argv)
{
    if (argc < 2) {
        std::cerr << "usage: keldana_driver SCRIPT [WORKDIR]\n";
        return 2;
    }
    const fs::path script = fs::absolute(argv[1]);
    driver.script_name = script.filename().string();
    if (argc > 2) {
        const fs::path workdir = fs::absolute(argv[2]);
        // The working directory is wiped and recreated, so each run starts empty.
        fs::remove_all(workdir);
        fs::create_directories(workdir);
        fs::current_path(workdir);
    }
    // Taken before any file dialog can move the current directory; both ${WORKDIR} and
    // messages.log use it.
    const fs::path workdir = fs::current_path();
    const std::vector<std::pair<std::string, std::string>> variables = {
        {"SOURCE", KD_SOURCE_DIR},
        {"FIXTURES", std::string(KD_SOURCE_DIR) + "/tests/fixtures"},
        {"EXAMPLES", std::string(KD_SOURCE_DIR) + "/examples"},
        {"WORKDIR", workdir.string()},
    };
    // The script is read and expanded before QApplication starts, so a missing script exits
    // without opening a window.
    driver.steps = read_script(script.string(), variables);

    QApplication qt_app(argc, argv);
    // The settings of a run under test live in its working directory.
    set_settings_file((fs::current_path() / "keldana-settings.ini").string());
    auto app = start_keldana();
    driver.app = app.get();
    app->user_interface->set_script(&driver.answers);
    // The steps of during-job run inside the job, at its first pump.
    app->user_interface->on_pump = [] {
        // The hook returns unless steps are pending, a dialog is locked for a job and no inner
        // steps are already running.
        if (driver.in_job_steps || driver.during_job == 0 || !job_locked_dialog())
            return;
        if (driver.wait_for_progress && !driver.app->user_interface->get_progress_dialog())
            return;
        driver.in_job_steps = true;
        // Runs up to during_job steps, stopping early if the script ends.
        while (driver.during_job > 0 && driver.next < driver.steps.size()) {
            --driver.during_job;
            run_step(driver.steps[driver.next++]);
        }
        driver.in_job_steps = false;
    };

    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [] {
        std::cerr << driver.script_name << ": timed out at step " << driver.next << "\n";
        _exit(3);
    });
    // A run longer than 240000 ms (four minutes) reports the index of the next step and exits with
    // code 3.
    watchdog.start(240000);

    QTimer::singleShot(0, play_next);
    qt_app.exec();
    {
        // Into the working directory, wherever a file dialog moved the current one.
        std::ofstream log(workdir / "messages.log");
        log << driver.answers.message_log();
    }
    // The application is destroyed before the success line is printed.
    app.reset();
    std::cout << driver.script_name << ": " << driver.steps.size() << " steps passed\n";
    return 0;
}
