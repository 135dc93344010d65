/*
 * Reads and writes the text covariance matrix of refined parameters: a record with the order n and
 * a scale, the upper triangle row by row, then n atom numbers and n kind codes. In
 * read_matrix_for, CovarianceLines feeds a ListReader one line at a time and numbers the lines for
 * messages, and read_groups fills a fresh matrix. check_groups then rejects non-finite values and
 * out-of-range codes. covariance_model_mismatch compares the result with the model before it
 * replaces the caller's matrix. write_covariance_matrix writes the same groups in the same order
 * with Fortran formats.
 */
#include "keldana/model/covariance_matrix.h"

#include "common/file_units.h"
#include "common/fortran_format.h"
#include "common/worker_pool.h"
#include "keldana/model/run_settings.h"
#include "keldana/model/text_fields.h"

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <system_error>
#include <utility>

namespace {

constexpr const char* CONVERTER_OUTPUT_NAME = "covar.dat";
constexpr const char* DEFAULT_CONVERTER_NAME = "blentrix";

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
        // The line number rises only for a line actually read, so at end of file it still names
        // the last line.
        const int status = read_record_line(input, line);
        if (status == IO_OK)
            ++number;
        // End of file is passed on as -1, and every other status as it came.
        return status == IO_END_OF_FILE ? -1 : status;
    }
    // "Error when reading data from file F, line N: reason."
    bool refuse(const std::string& reason, int line)
    {
        refusal = {
            file_name, line,
            "Error when reading data from file " + file_name + ", line " + std::to_string(line) + ": " + reason + ".",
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
    // Only the upper triangle is checked, since only it is read.
    for (int i = 1; i <= n; ++i)
        for (int j = i; j <= n; ++j)
            if (!std::isfinite(matrix.cov_at(i, j)))
                return refuse("The covariance (" + std::to_string(i) + "," + std::to_string(j) +
                              ") is not a finite number.");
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
    // If either sentinel survives, the first record held too few values.
    if (n == INT_MIN || std::isnan(scale))
        return lines.refuse("the number of parameters and the scale are expected", lines.number);
    // n is bounded here before any loop uses it as an index.
    if (n < 0 || n > MAX_COVARIANCE_PARAMETERS)
        return lines.refuse("the covariance matrix has " + std::to_string(n) +
                                " refined parameters: it must have between 0 and " +
                                std::to_string(MAX_COVARIANCE_PARAMETERS),
                            lines.number);
    matrix.cov_order = n;
    matrix.cov_scale = scale;

    std::vector<FortranTarget> targets;
    // Row i reads its n - i + 1 values from column i onwards, so n = 3 reads 3, 2 and 1 values,
    // six in all.
    for (int i = 1; i <= n; ++i) {
        targets.clear();
        for (int j = i; j <= n; ++j)
            targets.emplace_back(&matrix.cov_at(i, j));
        if (!read_values(reader, targets))
            return lines.refuse(reader);
    }
    // The atom numbers come first and then the kind codes, n of each.
    for (auto* list : {&matrix.cov_atom, &matrix.cov_kind}) {
        targets.clear();
        for (int i = 1; i <= n; ++i)
            targets.emplace_back(&(*list)[i]);
        if (!read_values(reader, targets))
            return lines.refuse(reader);
    }
    // The values are checked only once all of them are in, so a refusal for a bad value names the
    // line the matrix ends on, not the line holding the value.
    return check_groups(lines, matrix);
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
                "This covariance matrix does not belong to the loaded model: " + mismatch +
                    "\nIt is not used; no e.s.d.s are computed from it.\nFile " + file_name + ".",
                "Error!"};
    // esd_available is set on the fresh matrix only after both checks have passed, and only then
    // is it moved over the caller's matrix.
    fresh->esd_available = 1;
    matrix = std::move(*fresh);
    return {};
}

}  // namespace

ReadRefusal read_covariance(std::istream& input, CovarianceMatrix& matrix, const StructureModel& model,
                            const std::string& file_name)
{
    return read_matrix_for(input, file_name, matrix, &model);
}

ReadRefusal read_covariance(std::istream& input, CovarianceMatrix& matrix, const std::string& file_name)
{
    return read_matrix_for(input, file_name, matrix, nullptr);
}

JobReport covariance_read_report(int n)
{
    // Written only once the whole matrix is in: a failed read claims nothing.
    JobReport report;
    // The slashes in the format produce empty records before and after the line with the count.
    for (std::string& record : format_records("(/,' Covariance matrix read in for ',I3,' refined parameters',/)", {n}))
        report.listing(std::move(record));
    report.listing("");
    report.listing(format_line("*", {" E.s.d.s will be computed, where available"}));
    report.pane("");
    report.pane("A variance-covariance matrix read successfully. E.s.d.s will be computed, where available.");
    report.pane("");
    report.pane(format_line("(' Covariance matrix read in for ',I3,' refined parameters')", {n}));
    return report;
}

int population_kind_order(int kind)
{
    // First kind code of each order l = 0..4.
    constexpr int FIRST_KIND[] = {12, 14, 17, 22, 29, 38};
    // For example, kind 15 lies in 14..16 and gives order 1, while kinds below 12 or from 38
    // upwards give -1 and are not populations.
    for (int l = 0; l <= 4; ++l)
        if (kind >= FIRST_KIND[l] && kind < FIRST_KIND[l + 1])
            return l;
    return -1;
}

std::string covariance_model_mismatch(const CovarianceMatrix& matrix, const StructureModel& model)
{
    // The order is clamped so that a matrix that did not come through read_groups cannot index
    // past its arrays.
    const int n = std::clamp(matrix.cov_order, 0, MAX_COVARIANCE_PARAMETERS);
    const int atoms = model.atoms.independent_atom_count;
    int highest = 0;
    for (int i = 1; i <= n; ++i)
        highest = std::max(highest, matrix.cov_atom[i]);
    // The highest atom number in the matrix must equal the model's independent atom count, so a
    // matrix with atoms up to 7 is refused against a model of 8 atoms.
    if (highest != atoms)
        return "The matrix holds parameters of " + std::to_string(highest) + " atoms, the model has " +
               std::to_string(atoms) + " independent atoms.";
    for (int i = 1; i <= n; ++i) {
        const int atom = matrix.cov_atom[i];
        const int order = population_kind_order(matrix.cov_kind[i]);
        // Atom 0 and kinds that are not populations have nothing to check against l_max.
        if (atom < 1 || order < 0)
            continue;
        const int l_max = model.pseudoatoms.l_max[atom];
        const std::string label = text_field_string(model.atoms.atom_label[atom]);
        // A population of order 3 on an atom whose l_max is 2 is refused, and the message names
        // the atom's label.
        if (order > l_max)
            return "Parameter " + std::to_string(i) + " is a population of order " + std::to_string(order) +
                   " of atom " + label + ", whose multipoles go up to order " + std::to_string(l_max) + ".";
    }
    return {};
}

bool write_covariance_matrix(std::ostream& output, const CovarianceMatrix& matrix)
{
    const int n = matrix.cov_order;
    // The groups go out in the order read_groups reads them: header, triangle rows, atoms, kinds.
    if (!write_group(output, "(I5,F9.3)", {n, matrix.cov_scale}))
        return false;
    std::vector<FortranValue> values;
    for (int i = 1; i <= n; ++i) {
        values.clear();
        for (int j = i; j <= n; ++j)
            values.emplace_back(matrix.cov_at(i, j));
        // A row longer than fifteen values continues over further records.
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
    // The stream is flushed so that buffered data which cannot be written shows in the result.
    return static_cast<bool>(output.flush());
}
