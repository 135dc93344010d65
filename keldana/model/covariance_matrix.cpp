#include "keldana/model/covariance_matrix.h"

#include "common/fortran_format.h"
#include "common/safe_write.h"
#include "common/file_units.h"
#include "common/user_interface.h"
#include "common/worker_pool.h"
#include "keldana/model/file_dialog.h"
#include "keldana/model/model_session.h"
#include "keldana/model/report_output.h"
#include "keldana/model/run_settings.h"
#include "keldana/model/session_files.h"
#include "keldana/model/text_fields.h"

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <system_error>
#include <utility>

namespace fs = std::filesystem;

namespace {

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
        std::string pattern = (fs::temp_directory_path(failure) / "keldana-import-XXXXXX").string();
        if (failure) {
            problem = failure.message();
            return;
        }
        if (::mkdtemp(pattern.data()) == nullptr) {
            problem = std::strerror(errno);
            return;
        }
        path = pattern;
    }
    ~PrivateFolder()
    {
        std::error_code failure;
        if (!path.empty())
            fs::remove_all(path, failure);
    }
    PrivateFolder(const PrivateFolder&) = delete;
    PrivateFolder& operator=(const PrivateFolder&) = delete;
};

void show_import_error(const std::string& text)
{
    ui().message_box(text, "Error", MessageButtons::ok, MessageIcon::warning);
}

bool read_values(ListReader& reader, std::vector<FortranTarget>& targets)
{
    return reader.read(targets.data(), targets.size());
}

// Atom numbers and kind codes are (25I4) fields: anything else is no code
// the converter writes, and would overflow where a kind is mapped to (l, m).
constexpr int MAX_DESCRIPTOR = 9999;

// Lines of the matrix file with their numbers, so a refusal names the line
// that holds the bad value.
struct CovarianceLines {
    std::istream& input;
    std::string file_name;
    int number = 0;
    ReadRefusal refusal;  // what the read refused, for the caller to show
    int next(std::string& line)
    {
        const int status = read_record_line(input, line);
        if (status == IO_OK)
            ++number;
        return status == IO_END_OF_FILE ? -1 : status;
    }
    // "Error when reading data from file F, line N: reason."
    bool refuse(const std::string& reason, int line)
    {
        refusal = {file_name, line,
                   "Error when reading data from file " + file_name + ", line " + std::to_string(line) + ": "
                       + reason + ".",
                   "Error!"};
        return false;
    }
    bool refuse(const ListReader& reader)
    {
        if (reader.end_of_file())
            return refuse("the file ends (after line " + std::to_string(number) + ") before all values were read",
                          number + 1);
        return refuse(reader.error(), number);
    }
};

// Numbers that read but are no covariance matrix; the refusal names the
// file and the line the matrix ends on.
bool check_groups(CovarianceLines& lines, const CovarianceMatrix& matrix)
{
    const int n = matrix.cov_order;
    const auto refuse = [&lines](const std::string& text) {
        lines.refusal = {lines.file_name, lines.number,
                         text + "\nFile " + lines.file_name + ", read up to line " + std::to_string(lines.number) + ".",
                         "Error!"};
        return false;
    };
    if (!std::isfinite(matrix.cov_scale))
        return refuse("The scale of the covariance matrix is not a finite number.");
    for (int i = 1; i <= n; ++i)
        for (int j = i; j <= n; ++j)
            if (!std::isfinite(matrix.cov_at(i, j)))
                return refuse("The covariance (" + std::to_string(i) + "," + std::to_string(j)
                              + ") is not a finite number.");
    for (int i = 1; i <= n; ++i)
        if (matrix.cov_atom[i] < 0 || matrix.cov_atom[i] > MAX_DESCRIPTOR || matrix.cov_kind[i] < 0 ||
            matrix.cov_kind[i] > MAX_DESCRIPTOR)
            return refuse("Parameter " + std::to_string(i) + " of the covariance matrix has the atom " +
                          std::to_string(matrix.cov_atom[i]) + " and the kind code " +
                          std::to_string(matrix.cov_kind[i]) + ": both must lie between 0 and " +
                          std::to_string(MAX_DESCRIPTOR) + ".");
    return true;
}

// Reads the whole text into `matrix`, which starts zero.  False with the
// refusal in `lines`.
bool read_groups(CovarianceLines& lines, CovarianceMatrix& matrix)
{
    ListReader reader([&lines](std::string& line) { return lines.next(line); });
    int n = INT_MIN;  // stays so when the record holds no value
    double scale = NAN;
    if (!reader.read({&n, &scale}))
        return lines.refuse(reader);
    if (n == INT_MIN || std::isnan(scale))
        return lines.refuse("the number of parameters and the scale are expected", lines.number);
    if (n < 0 || n > MAX_COVARIANCE_PARAMETERS)
        return lines.refuse("the covariance matrix has " + std::to_string(n)
                                + " refined parameters: it must have between 0 and "
                                + std::to_string(MAX_COVARIANCE_PARAMETERS),
                            lines.number);
    matrix.cov_order = n;
    matrix.cov_scale = scale;

    std::vector<FortranTarget> targets;
    for (int i = 1; i <= n; ++i) {
        targets.clear();
        for (int j = i; j <= n; ++j)
            targets.emplace_back(&matrix.cov_at(i, j));
        if (!read_values(reader, targets))
            return lines.refuse(reader);
    }
    for (auto* list : {&matrix.cov_atom, &matrix.cov_kind}) {
        targets.clear();
        for (int i = 1; i <= n; ++i)
            targets.emplace_back(&(*list)[i]);
        if (!read_values(reader, targets))
            return lines.refuse(reader);
    }
    return check_groups(lines, matrix);
}

void report_matrix_read(int n)
{
    // Written only once the whole matrix is in: a failed read claims nothing.
    for (const std::string& record :
         format_records("(/,' Covariance matrix read in for ',I3,' refined parameters',/)", {n}))
        write_listing_line(record);
    write_listing_line("");
    write_listing_line(format_line("*", {" E.s.d.s will be computed, where available"}));

    text_pane_state().scroll_to_end = true;
    append_pane_line("");
    append_pane_line("A variance-covariance matrix read successfully. E.s.d.s will be computed, where available.");
    append_pane_line("");
    append_pane_line(format_line("(' Covariance matrix read in for ',I3,' refined parameters')", {n}));
    ui().text_pane_changed();
}

bool write_group(std::ostream& output, std::string_view format, const std::vector<FortranValue>& values)
{
    std::vector<std::string> records = format_records(format, values);
    if (records.empty())
        records.emplace_back();  // a WRITE of nothing still makes one empty record
    for (const std::string& record : records)
        output << record << '\n';
    return static_cast<bool>(output);
}

std::string trimmed(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// The converter to run: the configured path (made absolute, since the child
// starts in another folder; a bare name is looked up on the PATH), or
// blentrix in the start-up directory.
std::string converter_program()
{
    const std::string configured = trimmed(model_session().settings.paths.converter_path);
    if (configured.empty())
        return (fs::path(model_session().settings.file_dialog.start_directory) / DEFAULT_CONVERTER_NAME).string();
    if (configured.find('/') == std::string::npos)
        return configured;
    std::error_code ec;
    const fs::path absolute = fs::absolute(configured, ec);
    return ec ? configured : absolute.string();
}

// Reads into a fresh matrix, checks it against the model when one is given,
// and only then replaces `matrix`.
ReadRefusal read_matrix_for(std::istream& input, const std::string& file_name, CovarianceMatrix& matrix,
                            const StructureModel* model)
{
    auto fresh = std::make_unique<CovarianceMatrix>();
    CovarianceLines lines{input, file_name};
    if (!read_groups(lines, *fresh))
        return lines.refusal;
    if (const std::string mismatch = model ? covariance_model_mismatch(*fresh, *model) : std::string();
        !mismatch.empty())
        return {file_name, 0,
                "This covariance matrix does not belong to the loaded model: " + mismatch
                    + "\nIt is not used; no e.s.d.s are computed from it.\nFile " + file_name + ".",
                "Error!"};
    fresh->esd_available = 1;
    matrix = std::move(*fresh);
    report_matrix_read(matrix.cov_order);
    return {};
}

bool shown(const ReadRefusal& refusal)
{
    if (refusal)
        show_read_error(refusal.message);
    return !refusal;
}

}  // namespace

bool read_covariance_matrix(std::istream& input, CovarianceMatrix& matrix, const std::string& file_name)
{
    return shown(read_matrix_for(input, file_name, matrix, nullptr));
}

ReadRefusal read_covariance(std::istream& input, CovarianceMatrix& matrix, const StructureModel& model,
                            const std::string& file_name)
{
    return read_matrix_for(input, file_name, matrix, &model);
}

int population_kind_order(int kind)
{
    // First kind code of each order l = 0..4.
    constexpr int FIRST_KIND[] = {12, 14, 17, 22, 29, 38};
    for (int l = 0; l <= 4; ++l)
        if (kind >= FIRST_KIND[l] && kind < FIRST_KIND[l + 1])
            return l;
    return -1;
}

std::string covariance_model_mismatch(const CovarianceMatrix& matrix, const StructureModel& model)
{
    const int n = std::clamp(matrix.cov_order, 0, MAX_COVARIANCE_PARAMETERS);
    const int atoms = model.atoms.independent_atom_count;
    int highest = 0;
    for (int i = 1; i <= n; ++i)
        highest = std::max(highest, matrix.cov_atom[i]);
    if (highest != atoms)
        return "The matrix holds parameters of " + std::to_string(highest) + " atoms, the model has " +
               std::to_string(atoms) + " independent atoms.";
    for (int i = 1; i <= n; ++i) {
        const int atom = matrix.cov_atom[i];
        const int order = population_kind_order(matrix.cov_kind[i]);
        if (atom < 1 || order < 0)
            continue;
        const int l_max = model.pseudoatoms.l_max[atom];
        const std::string label = text_field_string(model.atoms.atom_label[atom]);
        if (order > l_max)
            return "Parameter " + std::to_string(i) + " is a population of order " + std::to_string(order) +
                   " of atom " + label + ", whose multipoles go up to order " + std::to_string(l_max) + ".";
    }
    return {};
}

bool read_covariance_matrix(std::istream& input, CovarianceMatrix& matrix, const StructureModel& model,
                            const std::string& file_name)
{
    return shown(read_matrix_for(input, file_name, matrix, &model));
}

bool read_covariance_matrix_file(const std::string& path)
{
    std::ifstream input;
    std::string refusal;
    if (!open_input_file(path, input, refusal)) {
        show_read_error(refusal.empty() ? "Can not open the covariance matrix file " + path + "." : refusal);
        return false;
    }
    if (!read_covariance_matrix(input, model_session().covariance, model_session().model, path))
        return false;
    set_session_file(SessionFile::covariance, path);
    return true;
}

bool write_covariance_matrix(std::ostream& output, const CovarianceMatrix& matrix)
{
    const int n = matrix.cov_order;
    if (!write_group(output, "(I5,F9.3)", {n, matrix.cov_scale}))
        return false;
    std::vector<FortranValue> values;
    for (int i = 1; i <= n; ++i) {
        values.clear();
        for (int j = i; j <= n; ++j)
            values.emplace_back(matrix.cov_at(i, j));
        if (!write_group(output, "(15F11.7)", values))
            return false;
    }
    for (const auto* list : {&matrix.cov_atom, &matrix.cov_kind}) {
        values.clear();
        for (int i = 1; i <= n; ++i)
            values.emplace_back((*list)[i]);
        if (!write_group(output, "(25I4)", values))
            return false;
    }
    return static_cast<bool>(output.flush());
}

bool save_covariance_matrix_as(const std::string& path)
{
    if (refuse_session_file(path, "the covariance matrix file", {SessionFile::covariance}))
        return false;
    SafeWrite output(path);
    // A write that failed on the disk is reported by commit() with its reason.
    const bool matrix_fault = output.is_open() && !write_covariance_matrix(output.stream(), model_session().covariance)
                              && output.stream().good();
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
    FileDialogState& dialog = model_session().settings.file_dialog;
    dialog.dialog_mode = "open";
    run_file_dialog("Molly covariance matrix (*.mat)", "*.mat");
    if (file_dialog_cancelled())
        return false;
    std::error_code ec;
    const std::string input_path = fs::absolute(dialog.dialog_path, ec).string();
    // The converter writes its "covar.dat" into a folder of its own, so no
    // file of the user's is made, changed or removed by an import.
    const PrivateFolder folder;
    if (folder.path.empty()) {
        show_import_error("Can not make a temporary folder for the CONVERTOR program: " + folder.problem
                          + ".\nNo covariance matrix was imported.");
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
    if (run.exit_code == 0)
        open_input_file(output_path.string(), input, refusal);
    if (!input.is_open()) {
        // The converter's own words (which name the file) say what was wrong.
        std::string reason = trimmed(run.error_output);
        if (reason.empty())
            reason = !refusal.empty() ? refusal
                     : dialog.file_title + ": " +
                           (run.exit_code == 0 ? "it wrote no " + std::string(CONVERTER_OUTPUT_NAME) + "."
                                               : "it ended with status " + std::to_string(run.exit_code) + ".");
        show_import_error("The CONVERTOR program could not convert the covariance matrix:\n" + reason +
                          "\nNo covariance matrix was imported.");
        return false;
    }
    const bool ok = read_covariance_matrix(input, model_session().covariance, model_session().model);
    input.close();
    return ok;
}

