/*
 * Runs the shared Open/Save dialog from the session's FileDialogState and tests file names against
 * a semicolon-separated extension pattern. On a choice, run_file_dialog stores the absolute path
 * and file name and moves the current directory. On Cancel or an empty answer it sets the mode to
 * "no  ", which is what file_dialog_cancelled tests.
 */
#include "keldana/loader/file_dialog.h"

#include "common/user_interface.h"
#include "keldana/loader/session.h"
#include "keldana/model/run_settings.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

std::string lower_case(std::string text)
{
    // The cast through unsigned char keeps std::tolower defined for bytes above 127.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// The name to show in the dialog: the last path when it is of this type; in
// save mode otherwise its stem with this type's extension.
std::string proposed_name(const std::string& last_path, const std::string& pattern, bool save,
                          const std::string& extension)
{
    if (last_path.empty() || is_name_of_pattern(last_path, pattern))
        return last_path;
    if (!save || extension.empty())
        return {};
    fs::path proposal(last_path);
    // For example, "run.inp" with extension "res" gives "run.res"; replace_extension supplies the
    // dot.
    proposal.replace_extension(extension);
    return proposal.string();
}

}  // namespace

bool is_name_of_pattern(const std::string& path, const std::string& pattern)
{
    const std::string extension = lower_case(fs::path(path).extension().string());
    bool any_extension = false;
    std::size_t start = 0;
    while (start <= pattern.size()) {
        // A missing ';' gives npos, which is clamped to the size so the last item runs to the end;
        // start then passes the size and the loop ends.
        const std::size_t end = std::min(pattern.find(';', start), pattern.size());
        const std::string item = pattern.substr(start, end - start);
        start = end + 1;
        // An item not of the form "*.x", or "*.*", accepts every name; an empty pattern also ends
        // here with true.
        if (item.size() < 3 || item.compare(0, 2, "*.") != 0 || item == "*.*")
            return true;
        any_extension = true;
        // With item "*.inp", substr(1) gives ".inp", which matches "DATA.INP" once both sides are
        // lower-cased.
        if (extension == lower_case(item.substr(1)))
            return true;
    }
    return !any_extension;
}

void run_file_dialog(const std::string& description, const std::string& pattern, bool executables_only)
{
    FileDialogState& state = session().settings.file_dialog;
    const bool save = state.dialog_mode == "save";

    FileDialogRequest request;
    request.save = save;
    request.title = save ? "Save file" : "Open file";
    request.description = description;
    request.pattern = pattern;
    request.initial_dir = state.working_directory;
    request.executables_only = executables_only;
    // This takes up to three characters after "*.", so "*.inp;*.res" gives "inp".
    if (save && pattern.size() > 2 && pattern.compare(0, 2, "*.") == 0)
        request.default_extension = pattern.substr(2, 3);
    request.initial_name = proposed_name(state.dialog_path, pattern, save, request.default_extension);

    auto chosen = ui().file_dialog(request);
    if (!chosen || chosen->empty()) {
        state.dialog_mode = "no  ";
        return;
    }
    fs::path path = fs::absolute(fs::path(*chosen));
    std::error_code ec;
    // With the error_code form, a folder that cannot be entered does not throw, and the chosen
    // path is still recorded.
    fs::current_path(path.parent_path(), ec);
    state.dialog_path = path.string();
    state.file_title = path.filename().string();
    if (session().settings.paths.follow_dialog_directory)
        state.working_directory = fs::current_path(ec).string();
}

bool file_dialog_cancelled()
{
    return session().settings.file_dialog.dialog_mode == "no  ";
}
