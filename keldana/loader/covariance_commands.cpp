/*
 * Reads covariance matrices from streams or files and saves them, reporting failures in message
 * boxes. Every read goes through shown(), which turns a read refusal into an error box and a
 * successful read into a job report of the matrix's order. An import runs an external converter on
 * a chosen file inside a PrivateFolder and reads its covar.dat from there. The folder lives only
 * for the import call, so its files are removed whichever way the import ends.
 */
#include "keldana/loader/covariance_commands.h"

#include "common/file_units.h"
#include "common/safe_write.h"
#include "common/user_interface.h"
#include "keldana/loader/file_dialog.h"
#include "keldana/loader/job_reporting.h"
#include "keldana/loader/session.h"
#include "keldana/loader/session_files.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// The converter writes its output under this fixed name in its working directory, which the import
// sets to the private folder.
constexpr const char* CONVERTER_OUTPUT_NAME = "covar.dat";
constexpr const char* DEFAULT_CONVERTER_NAME = "blentrix";

void show_read_error(const std::string& text)
{
    ui().message_box(text, "Error!", MessageButtons::ok, MessageIcon::error);
}

// A fresh folder of this process's own under the temporary folder, removed
// with what it holds when it goes; empty path with `problem` set when none
// could be made.
struct PrivateFolder {
    fs::path path;
    std::string problem;
    PrivateFolder()
    {
        std::error_code failure;
        // mkdtemp replaces the trailing six X characters in place, so the pattern must end in
        // exactly those and be a writable buffer.
        std::string pattern = (fs::temp_directory_path(failure) / "keldana-import-XXXXXX").string();
        if (failure) {
            problem = failure.message();
            return;
        }
        if (::mkdtemp(pattern.data()) == nullptr) {
            problem = std::strerror(errno);
            return;
        }
        // The path is set only after mkdtemp succeeds, so the destructor removes nothing when
        // creation failed.
        path = pattern;
    }
    ~PrivateFolder()
    {
        std::error_code failure;
        // The error_code overload of remove_all does not throw, so the destructor cannot throw.
        if (!path.empty())
            fs::remove_all(path, failure);
    }
    // A copy would make two objects that both remove the same folder.
    PrivateFolder(const PrivateFolder&) = delete;
    PrivateFolder& operator=(const PrivateFolder&) = delete;
};

void show_import_error(const std::string& text)
{
    ui().message_box(text, "Error", MessageButtons::ok, MessageIcon::warning);
}

std::string trimmed(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    // For example, "  ab \n" gives first = 2 and last = 3, so the substring has length 2 and is
    // "ab".
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// The converter to run: the configured path (made absolute, since the child
// starts in another folder; a bare name is looked up on the PATH), or
// blentrix in the start-up directory.
std::string converter_program()
{
    const std::string configured = trimmed(session().settings.paths.converter_path);
    if (configured.empty())
        return (fs::path(session().settings.file_dialog.start_directory) / DEFAULT_CONVERTER_NAME).string();
    // A bare name is passed as it is so the process launcher can search the PATH. A path with a
    // slash is made absolute against the current directory, or kept as given if that fails.
    if (configured.find('/') == std::string::npos)
        return configured;
    std::error_code ec;
    const fs::path absolute = fs::absolute(configured, ec);
    return ec ? configured : absolute.string();
}

// Returns false only for a refusal, after showing it. Otherwise it writes a report of the matrix's
// order and returns true.
bool shown(const ReadRefusal& refusal, const CovarianceMatrix& matrix)
{
    if (refusal) {
        show_read_error(refusal.message);
        return false;
    }
    JobReport report = covariance_read_report(matrix.cov_order);
    write_job_report(report);
    return true;
}

}  // namespace

bool read_covariance_matrix(std::istream& input, CovarianceMatrix& matrix, const std::string& file_name)
{
    return shown(read_covariance(input, matrix, file_name), matrix);
}

bool read_covariance_matrix(std::istream& input, CovarianceMatrix& matrix, const StructureModel& model,
                            const std::string& file_name)
{
    return shown(read_covariance(input, matrix, model, file_name), matrix);
}

bool read_covariance_matrix_file(const std::string& path)
{
    std::ifstream input;
    std::string refusal;
    if (!open_input_file(path, input, refusal)) {
        show_read_error(refusal.empty() ? "Can not open the covariance matrix file " + path + "." : refusal);
        return false;
    }
    // The session file is recorded only after a successful read, so a failed read leaves the
    // recorded path as it was.
    if (!read_covariance_matrix(input, session().covariance, session().model, path))
        return false;
    set_session_file(SessionFile::covariance, path);
    return true;
}

bool save_covariance_matrix_as(const std::string& path)
{
    if (refuse_session_file(path, "the covariance matrix file", {SessionFile::covariance}))
        return false;
    SafeWrite output(path);
    // A write that failed on the disk is reported by commit() with its reason.
    const bool matrix_fault =
        output.is_open() && !write_covariance_matrix(output.stream(), session().covariance) && output.stream().good();
    if (matrix_fault || !output.commit()) {
        output.discard();
        show_read_error(matrix_fault ? "Can not write file " + path + ": the matrix could not be written"
                                     : output.error());
        return false;
    }
    return true;
}

bool import_covariance_matrix_via_converter()
{
    FileDialogState& dialog = session().settings.file_dialog;
    dialog.dialog_mode = "open";
    run_file_dialog("Molly covariance matrix (*.mat)", "*.mat");
    if (file_dialog_cancelled())
        return false;
    std::error_code ec;
    // The path is made absolute because the converter starts in the private folder, not the
    // current directory.
    const std::string input_path = fs::absolute(dialog.dialog_path, ec).string();
    // The converter writes its "covar.dat" into a folder of its own, so no
    // file of the user's is made, changed or removed by an import.
    const PrivateFolder folder;
    if (folder.path.empty()) {
        show_import_error("Can not make a temporary folder for the CONVERTOR program: " + folder.problem +
                          ".\nNo covariance matrix was imported.");
        return false;
    }
    const fs::path output_path = folder.path / CONVERTER_OUTPUT_NAME;

    const ProcessResult run = ui().run_process(converter_program(), {input_path}, folder.path.string(), true);
    if (!run.started) {
        show_import_error("Please, check path to CONVERTOR program!");
        return false;
    }
    std::ifstream input;
    std::string refusal;
    // Output is opened only after a zero exit status, so a failed run always takes the error
    // branch below.
    if (run.exit_code == 0)
        open_input_file(output_path.string(), input, refusal);
    if (!input.is_open()) {
        // The converter's own words (which name the file) say what was wrong.
        std::string reason = trimmed(run.error_output);
        // The reason is chosen in this order: the converter's error output, then the open refusal,
        // then a line with the file title naming the missing output or the exit status.
        if (reason.empty())
            reason = !refusal.empty()
                         ? refusal
                         : dialog.file_title + ": " +
                               (run.exit_code == 0 ? "it wrote no " + std::string(CONVERTER_OUTPUT_NAME) + "."
                                                   : "it ended with status " + std::to_string(run.exit_code) + ".");
        show_import_error("The CONVERTOR program could not convert the covariance matrix:\n" + reason +
                          "\nNo covariance matrix was imported.");
        return false;
    }
    // No file name is passed, so the session's covariance file is not recorded for an import;
    // covar.dat is removed with the folder on return.
    const bool ok = read_covariance_matrix(input, session().covariance, session().model);
    input.close();
    return ok;
}
