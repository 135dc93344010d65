/*
 * Reads the XD text files line by line, converts symmetry operators into card fields and builds
 * the refusals that the readers report. A RefinementTextFile keeps the stream, the lines buffered
 * so far and a cursor `next`: lines are taken on demand, a keyword search rewinds the cursor, and
 * list reads record the line of each value so a later range check can name it. The same list
 * reading also works on a single string, and real values from either source are refused when
 * model_field_value_in_range rejects them. Symmetry text in matrix, decimal or fraction notation
 * ends up as per-row translation and variable fields of three characters each.
 */
#include "keldana/model/xd_files_text.h"

#include "common/file_units.h"

#include "keldana/model/text_fields.h"

#include <array>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>

namespace {

std::string upper_case(std::string_view text)
{
    std::string upper(text);
    convert_to_upper_case(upper);
    return upper;
}

// Only real targets are checked; the message numbers values from 1, so a fault in the third value
// reads "value 3 is out of range".
bool all_finite(const FortranTarget* targets, std::size_t count, std::string& error)
{
    for (std::size_t k = 0; k < count; ++k) {
        if (targets[k].kind != FortranTarget::Kind::real)
            continue;
        const double value = *static_cast<double*>(targets[k].address);
        if (!model_field_value_in_range(value)) {
            error = "value " + std::to_string(k + 1) + " is out of range";
            return false;
        }
    }
    return true;
}

// ---- symmetry cards ----

constexpr std::array<double, 8> TRANSLATION_VALUES = {0.0, 0.5, 0.3333, 0.6667, 0.25, 0.75, 0.1667, 0.8333};
// The texts pair with TRANSLATION_VALUES by position; the zero translation is three blanks, so it
// fills the translation field like a fraction but shows nothing.
constexpr std::array<const char*, 8> TRANSLATION_TEXTS = {"   ", "1/2", "1/3", "2/3", "1/4", "3/4", "1/6", "5/6"};

// A value matches when it lies within 0.01 of a tabulated one: 0.17 gives "1/6" and 0.333 gives
// "1/3", while 1.0, -0.5 or 0.4 match nothing and return false.
bool translation_text(double t, std::string& text)
{
    for (std::size_t k = 0; k < TRANSLATION_VALUES.size(); ++k) {
        if (t > TRANSLATION_VALUES[k] - 0.01 && t < TRANSLATION_VALUES[k] + 0.01) {
            text = TRANSLATION_TEXTS[k];
            return true;
        }
    }
    return false;
}

// Signs count as a variable start, so "-X" is a variable term while "1/2-X" begins with a
// translation.
bool starts_a_variable(char c)
{
    return c == 'X' || c == 'Y' || c == 'Z' || c == '-' || c == '+';
}

FixedText<3> field_of(std::string_view text)
{
    FixedText<3> field = blank_text<3>();
    set_text_field(field, text);
    return field;
}

// Writes one row term ("X", "-X", "X-Y", "-X+Y", "1/2-X", "1/3+X-Y") into
// the row's fields, the variable terms right-aligned.
bool place_row_term(std::string term, std::array<FixedText<3>, 4>& row, std::string& reason)
{
    // Traced: "1/3+X-Y" puts "1/3" in field 1, " +X" in field 2 and " -Y" in field 3; "X-Y" gives
    // "  X" and " -Y"; "-X" gives " -X" in field 3. The translation must be exactly three
    // characters, and a variable part longer than four characters is refused.
    row[1] = row[2] = row[3] = blank_text<3>();
    // For an all-blank term find_last_not_of gives npos, and npos + 1 wraps to 0, so the term
    // becomes empty and is refused as "a row has no term".
    term.erase(term.find_last_not_of(' ') + 1);
    std::string rest = term;
    if (!term.empty() && !starts_a_variable(term[0])) {
        if (term.size() < 4) {
            reason = "the term \"" + term + "\" has no variable";
            return false;
        }
        row[1] = field_of(term.substr(0, 3));
        rest = term.substr(3);
    }
    switch (rest.size()) {
    case 1: row[3] = field_of("  " + rest); return true;
    case 2: row[3] = field_of(" " + rest); return true;
    case 3:
        row[2] = field_of("  " + rest.substr(0, 1));
        row[3] = field_of(" " + rest.substr(1));
        return true;
    case 4:
        row[2] = field_of(" " + rest.substr(0, 2));
        row[3] = field_of(" " + rest.substr(2));
        return true;
    default:
        reason = term.empty() ? "a row has no term" : "the term \"" + term + "\" cannot be written on a symmetry card";
        return false;
    }
}

std::size_t skip_blanks(std::string_view text, std::size_t pos)
{
    while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t'))
        ++pos;
    return pos;
}

std::size_t end_of_term(std::string_view text, std::size_t pos)
{
    while (pos < text.size() && text[pos] != ',' && text[pos] != ' ' && text[pos] != '\t')
        ++pos;
    return pos;
}

// Rows of the text notations, one term each, separated by a comma, blanks,
// or both.
bool convert_text_rows(std::string_view text, bool decimal, SymmetryCardText& card, std::string& reason)
{
    std::size_t pos = skip_blanks(text, 0);
    for (int r = 1; r <= 3; ++r) {
        const std::string row_name = "row " + std::to_string(r);
        if (pos >= text.size()) {
            reason = row_name + " is missing";
            return false;
        }
        std::size_t start = pos;
        std::string term;
        if (decimal) {
            std::size_t p = pos;
            while (p < text.size() && !starts_a_variable(text[p]) && text[p] != ',')
                ++p;
            if (p >= text.size() || text[p] == ',') {
                reason = row_name + " has no variable term";
                return false;
            }
            std::string number(text.substr(pos, p - pos));
            number.erase(number.find_last_not_of(' ') + 1);
            if (!number.empty()) {
                double t = 0.0;
                std::string error;
                const FortranTarget target(&t);
                if (!read_text_list(number, &target, 1, error)) {
                    reason = "the translation \"" + number + "\" of " + row_name + " does not read";
                    return false;
                }
                if (!translation_text(t, term)) {
                    reason = "the translation " + number + " of " + row_name +
                             " is none of 0, 1/2, 1/3, 2/3, 1/4, "
                             "3/4, 1/6, 5/6";
                    return false;
                }
            }
            start = p;
        }
        const std::size_t end = end_of_term(text, start);
        term += std::string(text.substr(start, end - start));
        if (!place_row_term(term, card[r], reason)) {
            reason = row_name + ": " + reason;
            return false;
        }
        pos = skip_blanks(text, end);
        if (pos < text.size() && text[pos] == ',')
            pos = skip_blanks(text, pos + 1);
    }
    return true;
}

// Twelve numbers are needed. By rows, row r is the translation then its three entries: row 2 uses
// v[4..7]. Otherwise the three translations come first and the entries by columns: row 2 uses
// v[1], then v[4], v[7] and v[10]. Only an entry's sign is kept, so 2 is written like 1. Row 0 -1
// 1 0 gives "   -X+Y", stored as blank, " -X", " +Y"; a row of zeros has no term and is refused.
bool convert_matrix_rows(std::string_view text, SymmetryMatrixLayout layout, SymmetryCardText& card,
                         std::string& reason)
{
    std::array<double, 12> v{};
    std::vector<FortranTarget> targets;
    for (double& value : v)
        targets.emplace_back(&value);
    std::string error;
    if (!read_text_list(text, targets.data(), targets.size(), error)) {
        reason = "the twelve numbers of the matrix notation do not read (" + error + ")";
        return false;
    }
    static constexpr const char* AXES = "XYZ";
    for (int r = 1; r <= 3; ++r) {
        double t = 0.0;
        std::array<double, 4> rotation{};  // [1..3]
        if (layout == SymmetryMatrixLayout::by_rows) {
            t = v[static_cast<std::size_t>(4 * (r - 1))];
            for (int c = 1; c <= 3; ++c)
                rotation[static_cast<std::size_t>(c)] = v[static_cast<std::size_t>(4 * (r - 1) + c)];
        } else {
            t = v[static_cast<std::size_t>(r - 1)];
            for (int c = 1; c <= 3; ++c)
                rotation[static_cast<std::size_t>(c)] = v[static_cast<std::size_t>(3 + 3 * (c - 1) + (r - 1))];
        }
        std::string term;
        if (!translation_text(t, term)) {
            reason = "the translation " + std::to_string(t) + " of row " + std::to_string(r) +
                     " is none of 0, 1/2, 1/3, 2/3, 1/4, 3/4, 1/6, 5/6";
            return false;
        }
        // Every non-zero entry gives a term, so X-Y keeps both of them.
        std::string variables;
        for (int c = 1; c <= 3; ++c) {
            const double entry = rotation[static_cast<std::size_t>(c)];
            if (entry != 0.0)
                variables += std::string(1, entry < 0.0 ? '-' : '+') + AXES[c - 1];
        }
        if (!place_row_term(term + variables, card[r], reason)) {
            reason = "row " + std::to_string(r) + ": " + reason;
            return false;
        }
    }
    return true;
}

}  // namespace

// Every buffer, the cursor and the unreadable flag are reset; the stream is not owned and must
// stay open while lines are still taken from it.
void load_refinement_text(std::istream& input, RefinementTextFile& file)
{
    file = RefinementTextFile{};
    file.input = &input;
}

// Asks read_lines_up_to to make the zero-based `index` available in lines, setting unreadable when
// the stream fails.
bool has_refinement_line(RefinementTextFile& file, std::size_t index)
{
    return read_lines_up_to(file.input, file.lines, file.unreadable, index);
}

// The cursor moves only when a line is there; resize pads short lines with blanks and cuts long
// ones to `width`.
bool read_refinement_line(RefinementTextFile& file, std::string& line, std::size_t width)
{
    if (!has_refinement_line(file, file.next))
        return false;
    line = file.lines[file.next++];
    line.resize(width, ' ');
    return true;
}

bool find_refinement_keyword(RefinementTextFile& file, std::string_view keyword, bool upper_case_line,
                             std::string& line)
{
    file.next = 0;
    while (read_refinement_line(file, line)) {
        const std::string_view head = std::string_view(line).substr(0, 4);
        if ((upper_case_line ? upper_case(head) : std::string(head)) == keyword)
            return true;
    }
    return false;
}

bool read_refinement_list(RefinementTextFile& file, const FortranTarget* targets, std::size_t count, std::string& error)
{
    const std::size_t first = file.next;
    ListReader reader([&file](std::string& line) {
        if (!has_refinement_line(file, file.next))
            return -1;
        line = file.lines[file.next++];
        return 0;
    });
    if (!reader.read(targets, count)) {
        error = !reader.end_of_file() ? reader.error() : "the file ends before all values were read";
        return false;
    }
    file.value_lines.resize(count);
    for (std::size_t k = 0; k < count; ++k)
        file.value_lines[k] = first + static_cast<std::size_t>(std::max(reader.value_line(k), 1));
    return all_finite(targets, count, error);
}

// `fault` returns empty text for an accepted value. The line named is the recorded line of that
// value, or the cursor when no line was recorded for it.
bool check_refinement_values(const RefinementTextFile& file, const std::vector<double>& values, std::size_t from,
                             std::size_t count, std::string (*fault)(double), const std::string& name,
                             std::size_t& line, std::string& error)
{
    for (std::size_t k = from; k < from + count && k < values.size(); ++k) {
        if (const std::string reason = fault(values[k]); !reason.empty()) {
            line = k < file.value_lines.size() ? file.value_lines[k] : file.next;
            error = name + " " + reason;
            return false;
        }
    }
    return true;
}

bool read_refinement_list(RefinementTextFile& file, std::initializer_list<FortranTarget> targets, std::string& error)
{
    return read_refinement_list(file, targets.begin(), targets.size(), error);
}

// The string is handed to the reader once and any further request gets -1, which the reader
// reports as the end, so too few values read as "fewer values than expected".
bool read_text_list(std::string_view text, const FortranTarget* targets, std::size_t count, std::string& error)
{
    bool used = false;
    ListReader reader([&used, text](std::string& line) {
        if (used)
            return -1;
        used = true;
        line = std::string(text);
        return 0;
    });
    if (!reader.read(targets, count)) {
        error = reader.end_of_file() ? "fewer values than expected" : reader.error();
        return false;
    }
    return all_finite(targets, count, error);
}

bool read_text_list(std::string_view text, std::initializer_list<FortranTarget> targets, std::string& error)
{
    return read_text_list(text, targets.begin(), targets.size(), error);
}

std::string refinement_line_detail(std::size_t line, const std::string& what, const std::string& reason)
{
    return "Line " + std::to_string(line) + ", " + what + ": " + reason + ".";
}

// When the stream failed, the line named is the one after those buffered, the line that could not
// be read.
std::string refinement_end_detail(const RefinementTextFile& file, const std::string& what)
{
    if (file.unreadable)
        return refinement_line_detail(file.lines.size() + 1, what,
                                      "the line does not read (it is longer than any record, or the file can not "
                                      "be read)");
    return "The file ends (after line " + std::to_string(file.lines.size()) + ") where " + what + " should follow.";
}

// Rows and fields are indexed from 1, with index 0 unused; each variable stands right-aligned in
// field 3 and the translation fields stay blank.
SymmetryCardText identity_symmetry_card()
{
    SymmetryCardText card =
        filled_array<std::array<FixedText<3>, 4>, 4>(filled_array<FixedText<3>, 4>(blank_text<3>()));
    card[1][3] = field_of("  X");
    card[2][3] = field_of("  Y");
    card[3][3] = field_of("  Z");
    return card;
}

// At most 80 columns are used, and the card starts as the identity, so rows not reached keep it.
// Four or more dots select matrix notation, since three decimal rows hold at most three dots:
// "0.5-X,0.5+Y,Z" has two dots and reads as decimal, and "-X,Y,-Z" reads as fractions.
bool convert_symmetry_operator_text(std::string_view text, SymmetryMatrixLayout layout, SymmetryCardText& card,
                                    std::string& reason)
{
    card = identity_symmetry_card();
    std::string upper = upper_case(text.substr(0, std::min<std::size_t>(text.size(), 80)));
    std::size_t dots = 0;
    for (char c : upper)
        dots += c == '.';
    if (dots >= 4)
        return convert_matrix_rows(upper, layout, card, reason);
    return convert_text_rows(upper, dots > 0, card, reason);
}

// It always returns false, so a reader can return the result directly.
bool report_refinement_error(ReadRefusal& refusal, const std::string& file, int line, const std::string& text,
                             const std::string& caption)
{
    refusal = {file, line, text, caption};
    return false;
}

// Gives text such as "atom 3 (O1)", the number first and then the label.
std::string refinement_atom_name(const StructureModel& model, int i)
{
    return "atom " + std::to_string(i) + " (" + text_field_string(model.atoms.atom_label[i]) + ")";
}

// The reason from open_input_file is dropped; report_refinement_file_not_found builds the message
// instead.
bool open_refinement_file(const std::string& path, std::ifstream& input)
{
    std::string refusal;
    return open_input_file(path, input, refusal);
}

bool report_refinement_file_not_found(ReadRefusal& refusal, const std::string& name)
{
    if (const std::string reason = input_file_refusal(name); !reason.empty())
        return report_refinement_error(refusal, name, 0, reason, "Error");
    return report_refinement_error(refusal, name, 0, "No found file - " + name, "Error");
}
