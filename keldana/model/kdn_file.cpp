/*
 * Writes a structure model as text records and reads such a file back. The file holds a title, the
 * cell, the counts, atom and dummy lines, one block per atom, the symmetry lines and symmetry
 * cards ending in "END". The writer saves only the independent atoms, renumbering frame references
 * to dummy atoms to match the file. The reader pulls lines from the stream lazily through
 * KdnReadState and reads most values in free format. It records the line of each value, so a range
 * fault can name that line. It stops at the first fault, keeping its ReadRefusal in the state for
 * read_kdn_file to return, and can report each atom's frame line to the loader through
 * ModelSourceLines.
 */
#include "keldana/model/kdn_file.h"

#include "common/file_units.h"
#include "common/fortran_format.h"
#include "keldana/model/input_checks.h"
#include "keldana/model/load_defaults.h"
#include "keldana/model/symmetry_cards.h"
#include "keldana/model/text_fields.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string_view>

namespace {

// The writer's factor from 1/Angstrom to 1/bohr; the load divides by
// BOHR_ANGSTROM, which agrees to the printed precision.
constexpr double ZETA_TO_PER_BOHR = 0.5291772;
// Text records are cut to this length, and count_words looks no further.
constexpr std::size_t RECORD_LENGTH = 80;

// Population lines of l = 0..4, centred under each other.
constexpr std::array<const char*, MAX_L + 1> POPULATION_FORMATS = {"(32X,F8.4,32X)", "(24X,3F8.4,24X)",
                                                                   "(16X,5F8.4,16X)", "(8X,7F8.4,8X)", "(9F8.4)"};

// Copies at most length characters, so a shorter field gives a shorter string. Used to cut a label
// to 6 for the atom comment.
std::string field_text(std::span<const char> field, std::size_t length)
{
    return std::string(field.data(), std::min(length, field.size()));
}

// ---------------------------------------------------------------- writer

// A dummy reference points past the N working atoms in memory and past the
// Nind atoms in the file.
int file_frame_atom_1(int f, int n, int n_ind)
{
    // In memory the N working atoms precede the dummies; in the file the Nind atoms do. With n =
    // 20 and n_ind = 8, f = -22 (dummy 2) gives magnitude 22 - 20 + 8 = 10 and is written as -10,
    // keeping its sign.
    if (std::abs(f) <= n_ind)
        return f;
    const int magnitude = std::abs(f) - n + n_ind;
    return f < 0 ? -magnitude : magnitude;
}

int file_frame_atom(int f, int n, int n_ind)
{
    // The second and third frame atoms are positive, so only the shift is needed: f = 21 becomes 9
    // with n = 20 and n_ind = 8.
    return f > n_ind ? f - n + n_ind : f;
}

void add_atom_block(std::vector<std::string>& records, const StructureModel& model, int i)
{
    const PseudoatomParameters& pseudo = model.pseudoatoms;
    const LocalAxisDefinitions& axes = model.local_axes;
    const int n = model.atoms.atom_count;
    const int n_ind = model.atoms.independent_atom_count;
    // Clamped, so that the loops below and the POPULATION_FORMATS index stay within 0..MAX_L.
    const int l_max = std::clamp(pseudo.l_max[i], 0, MAX_L);

    records.push_back(
        format_line("(3I6,3X,A1,2I6,3X,A1,10X,'/* atom: ',A6,' */')",
                    {l_max, pseudo.core_electron_count[i], file_frame_atom_1(axes.frame_atom_1[i], n, n_ind),
                     std::string(1, axes.frame_axis_letter_1[i]), file_frame_atom(axes.frame_atom_2[i], n, n_ind),
                     file_frame_atom(axes.frame_atom_3[i], n, n_ind), std::string(1, axes.frame_axis_letter_2[i]),
                     field_text(model.atoms.atom_label[i], 6)}));
    records.push_back(format_line("(A80)", {pseudo.electron_configuration[i]}));

    std::vector<FortranValue> powers, exponents;
    for (int l = 0; l <= l_max; ++l) {
        powers.emplace_back(pseudo.radial_n[i][l]);
        exponents.emplace_back(pseudo.radial_zeta[i][l] * ZETA_TO_PER_BOHR);
    }
    // The format holds up to five powers, one per l from 0 to 4.
    records.push_back(format_line("(I6,4(2X,I6))", powers));
    records.push_back(format_line("(5F8.4)", exponents));
    records.push_back(format_line("(2F9.6)", {pseudo.kappa[i], pseudo.kappa_prime[i]}));
    // The valence population uses the l = 0 line layout. The loop below then writes 2l+1 values
    // for each l; for l = 2, five values go under "(16X,5F8.4,16X)".
    records.push_back(format_line(POPULATION_FORMATS[0], {pseudo.valence_population[i]}));

    const MultipolePopulations& p = pseudo.multipole_population[i];
    for (int l = 0; l <= l_max; ++l) {
        std::vector<FortranValue> level;
        for (int m = -l; m <= l; ++m)
            level.emplace_back(p(l, m));
        records.push_back(format_line(POPULATION_FORMATS[l], level));
    }
}

// ---------------------------------------------------------------- reader

// The file as lines, with the position of the next line to read; every read
// starts at a new line, as the records of the file do.  Lines are taken
// from the stream only as the reads need them, so a file refused at an
// early line is not read further.
struct KdnReadState {
    std::istream* input = nullptr;
    // Grows as reads need lines; next is the 0-based index of the next line to hand out.
    std::vector<std::string> lines;  // read so far
    std::size_t next = 0;
    std::string file_title;
    bool unreadable = false;                   // a line failed to read (or is longer than any record)
    std::vector<std::size_t> value_lines;      // the line of each value of the last free-format read
    ReadRefusal refusal;                       // what the read refused, for the caller to show
    ModelSourceLines* source_lines = nullptr;  // where the frames are, for the loader's later checks
};

// Whether line index (0-based) exists, reading up to it.
bool has_line(KdnReadState& state, std::size_t index)
{
    return read_lines_up_to(state.input, state.lines, state.unreadable, index);
}

// The refusal goes into the state; the caller shows it.  `line` is 0 when
// no one line is at fault.
bool report_reading_error(KdnReadState& state, const std::string& detail, std::size_t line = 0)
{
    // The title is cut to 30 characters in the text but kept whole in the refusal. It returns
    // false, so callers can return the call directly.
    state.refusal = {
        state.file_title, static_cast<int>(line),
        "Please, check input file - " + std::string(3, ' ') + state.file_title.substr(0, 30) + "\n" + detail};
    return false;
}

bool report_line_error(KdnReadState& state, std::size_t line, const std::string& what, const std::string& reason)
{
    return report_reading_error(state, "Line " + std::to_string(line) + ", " + what + ": " + reason + ".", line);
}

bool report_end_of_file(KdnReadState& state, const std::string& what)
{
    // When a line failed to read, the fault is placed on the line after the last one that was
    // read.
    if (state.unreadable)
        return report_line_error(state, state.lines.size() + 1, what,
                                 "the line does not read (it is longer than any record, or the file can not be read)");
    return report_reading_error(
        state,
        "The file ends (after line " + std::to_string(state.lines.size()) + ") where " + what + " should follow.",
        state.lines.size());
}

// One record of up to 80 characters, as an (A80) read takes it; a text cut
// with the file is refused unless the caller looks at its head only.
bool read_text_record(KdnReadState& state, std::string& record, const std::string& what, bool whole = true)
{
    if (!has_line(state, state.next))
        return report_end_of_file(state, what);
    // After the increment, state.next is the 1-based number of the record just taken, which is the
    // line that report_line_error is given.
    record = state.lines[state.next++].substr(0, RECORD_LENGTH);
    // Symmetry cards pass whole = false, because only their head is used.
    if (whole && holds_cut_line_mark(record))
        return report_line_error(state, state.next, what, CUT_LINE_REASON);
    return true;
}

// One free-format read starting at the next line; it goes on over further
// lines while values are still expected.
bool read_free(KdnReadState& state, const FortranTarget* targets, std::size_t count, const std::string& what)
{
    const std::size_t first = state.next;
    // The callback returns -1 at the end of the file and 0 with a line, so the reader takes only
    // as many lines as its values need.
    ListReader reader([&state](std::string& line) {
        if (!has_line(state, state.next))
            return -1;
        line = state.lines[state.next++];
        return 0;
    });
    if (reader.read(targets, count)) {
        state.value_lines.resize(count);
        for (std::size_t k = 0; k < count; ++k)
            state.value_lines[k] = first + static_cast<std::size_t>(std::max(reader.value_line(k), 1));
        // A number beyond the range of a double, or of any model's field.
        for (std::size_t k = 0; k < count; ++k) {
            const FortranTarget& target = targets[k];
            if (target.kind == FortranTarget::Kind::real &&
                !model_field_value_in_range(*static_cast<double*>(target.address)))
                return report_line_error(state, state.value_lines[k], what,
                                         "value " + std::to_string(k + 1) + " is out of range");
        }
        return true;
    }
    if (reader.end_of_file())
        return report_end_of_file(state, what);
    // At a syntax fault, state.next is the number of the last line taken, and that line is the one
    // named.
    return report_line_error(state, state.next, what, reader.error());
}

bool read_free(KdnReadState& state, std::initializer_list<FortranTarget> targets, const std::string& what)
{
    return read_free(state, targets.begin(), targets.size(), what);
}

// Words of an atom line: runs of characters other than blanks and commas.
int count_words(std::string_view text)
{
    text = text.substr(0, RECORD_LENGTH);
    int words = 0;
    bool in_word = false;
    for (char c : text) {
        // Tabs and carriage returns count as blanks, so "C1 0.1,0.2 0.3" has four words.
        const bool separator = c == ' ' || c == '\t' || c == ',' || c == '\r';
        if (!separator && !in_word)
            ++words;
        in_word = !separator;
    }
    return words;
}

std::string atom_name(const StructureModel& model, int i)
{
    return "atom " + std::to_string(i) + " (" + text_field_string(model.atoms.atom_label[i]) + ")";
}

bool read_atoms(KdnReadState& state, StructureModel& model)
{
    WorkingAtomSet& atoms = model.atoms;
    if (!has_line(state, state.next))
        return report_end_of_file(state, "the first atom line");
    // The first atom line decides whether the atom lines hold an occupancy.
    const int values = count_words(state.lines[state.next]) - 1;
    if (values != 3 && values != 4)
        return report_line_error(
            state, state.next + 1, "the first atom line",
            "a label and 3 or 4 numbers were expected, " + std::to_string(values) + " values follow the label");
    for (int i = 1; i <= atoms.atom_count; ++i) {
        std::string label;
        double occupancy = 1.0;
        // The occupancy is the last target, so a count of 4 targets leaves it at 1.0.
        const FortranTarget targets[] = {&label, &atoms.frac_x[i], &atoms.frac_y[i], &atoms.frac_z[i], &occupancy};
        if (!read_free(state, targets, 1 + static_cast<std::size_t>(values), "atom line " + std::to_string(i)))
            return false;
        set_text_field(atoms.atom_label[i], label);
        model.pseudoatoms.occupancy[i] = occupancy;
    }
    return true;
}

bool read_dummy_atoms(KdnReadState& state, DummyAtoms& dummies)
{
    // One read for all of them: they may share lines.
    std::vector<std::string> labels(static_cast<std::size_t>(dummies.dummy_count));
    std::vector<FortranTarget> targets;
    for (int d = 1; d <= dummies.dummy_count; ++d) {
        targets.emplace_back(&labels[static_cast<std::size_t>(d - 1)]);
        targets.emplace_back(&dummies.dummy_x[d]);
        targets.emplace_back(&dummies.dummy_y[d]);
        targets.emplace_back(&dummies.dummy_z[d]);
    }
    if (!targets.empty() && !read_free(state, targets.data(), targets.size(), "the dummy atoms"))
        return false;
    for (int d = 1; d <= dummies.dummy_count; ++d)
        set_text_field(dummies.dummy_label[d], labels[static_cast<std::size_t>(d - 1)]);
    return true;
}

char first_letter(const std::string& word)
{
    // An empty word gives a blank axis letter.
    return word.empty() ? ' ' : word.front();
}

bool read_atom_block(KdnReadState& state, StructureModel& model, int i)
{
    PseudoatomParameters& pseudo = model.pseudoatoms;
    LocalAxisDefinitions& axes = model.local_axes;
    const std::string atom = atom_name(model, i);

    std::string letter_1, letter_2;
    int l_max = 0;
    if (!read_free(state,
                   {&l_max, &pseudo.core_electron_count[i], &axes.frame_atom_1[i], &letter_1, &axes.frame_atom_2[i],
                    &axes.frame_atom_3[i], &letter_2},
                   "the local frame of " + atom))
        return false;
    // value_lines[2] is the line of the first frame atom, which the loader uses later to name the
    // frame.
    if (state.source_lines && i <= MAX_INDEPENDENT_ATOMS)
        state.source_lines->frame_line[static_cast<std::size_t>(i)] = static_cast<int>(state.value_lines[2]);
    axes.frame_axis_letter_1[i] = first_letter(letter_1);
    axes.frame_axis_letter_2[i] = first_letter(letter_2);
    // Checked before l_max sizes the reads below. The place named is the last line taken.
    if (l_max < 0 || l_max > MAX_L)
        return report_line_error(state, state.next, "the local frame of " + atom,
                                 "l_max " + std::to_string(l_max) + " is outside 0 to 4");
    pseudo.l_max[i] = l_max;
    // The frame of an atom with multipoles is built from these points.
    const int points = model.atoms.atom_count + model.dummies.dummy_count;
    // Only atoms with multipoles are checked here; for l_max = 0, zeros are left to
    // check_read_model, which accepts them.
    if (l_max > 0 &&
        (!frame_atom_1_in_range(axes.frame_atom_1[i], points) || !frame_atom_in_range(axes.frame_atom_2[i], points) ||
         !frame_atom_in_range(axes.frame_atom_3[i], points)))
        return report_line_error(state, state.next, "the local frame of " + atom,
                                 "the frame atoms must be atoms or dummy atoms, 1 to " + std::to_string(points));

    std::string configuration;
    if (!read_text_record(state, configuration, "the electron configuration of " + atom))
        return false;
    set_text_field(pseudo.electron_configuration[i], configuration);

    std::vector<FortranTarget> powers, exponents;
    for (int l = 0; l <= l_max; ++l) {
        powers.emplace_back(&pseudo.radial_n[i][l]);
        exponents.emplace_back(&pseudo.radial_zeta[i][l]);
    }
    if (!read_free(state, powers.data(), powers.size(), "the radial powers n(l) of " + atom) ||
        !read_free(state, exponents.data(), exponents.size(), "the radial exponents zeta(l) of " + atom))
        return false;
    // The last free read was the exponents, so value_lines[l] is the line of zeta(l).
    for (int l = 0; l <= l_max; ++l)
        if (const std::string fault = zeta_range_fault(pseudo.radial_zeta[i][l]); !fault.empty())
            return report_line_error(state, state.value_lines[static_cast<std::size_t>(l)],
                                     "the radial exponents zeta(l) of " + atom,
                                     "zeta(" + std::to_string(l) + ") = " + fault);

    // The order is kappa, kappa', valence, then the multipoles by l and m: 3 + (l_max+1)^2 values,
    // which is 12 for l_max = 2.
    std::vector<FortranTarget> populations = {&pseudo.kappa[i], &pseudo.kappa_prime[i], &pseudo.valence_population[i]};
    MultipolePopulations& p = pseudo.multipole_population[i];
    for (int l = 0; l <= l_max; ++l)
        for (int m = -l; m <= l; ++m)
            populations.emplace_back(&p(l, m));
    const std::string what = "the kappas and populations of " + atom;
    if (!read_free(state, populations.data(), populations.size(), what))
        return false;
    // Checked here, where the line of each value is known.
    for (std::size_t k = 0; k < populations.size(); ++k) {
        const double value = *static_cast<double*>(populations[k].address);
        // The first two values are the kappas; all the others are populations.
        const std::string reason = k < 2 ? kappa_range_fault(value) : population_range_fault(value);
        if (!reason.empty())
            return report_line_error(state, state.value_lines[k], what,
                                     (k == 0   ? "kappa "
                                      : k == 1 ? "kappa' "
                                               : "population ") +
                                         reason);
    }
    return true;
}

bool read_symmetry(KdnReadState& state, SpaceGroupSymmetry& symmetry)
{
    std::string record;
    if (!read_text_record(state, record, "the symmetry header line"))
        return false;
    set_text_field(symmetry.symmetry_header_line, record);

    if (!read_text_record(state, record, "the centring line"))
        return false;
    set_text_field(symmetry.centring_word, record);
    // Padded, so a "/" in the last column gives a blank letter instead of running past the text.
    record.resize(RECORD_LENGTH, ' ');
    // The lattice letter follows the last "/"; without one it stays as it was.
    if (const std::size_t slash = record.rfind('/'); slash != std::string::npos)
        symmetry.lattice_letter = slash + 1 < record.size() ? record[slash + 1] : ' ';

    // The loop leaves only at "END" or at a fault.
    for (int k = 1;; ++k) {
        const std::string what = "symmetry card " + std::to_string(k) + " or the \"END\" card";
        if (!read_text_record(state, record, what, false))
            return false;
        // Only all-upper or all-lower "END" ends the cards; "End" is read as a card.
        if (record.starts_with("END") || record.starts_with("end")) {
            symmetry.symmetry_card_count = k - 1;
            return true;
        }
        std::array<std::array<FixedText<3>, 3>, 3> card{};
        std::vector<FortranTarget> fields;
        for (auto& row : card)
            for (auto& field : row)
                fields.emplace_back(&field);
        std::string error;
        // Nine 3-character fields in three groups, with one blank after each group.
        if (!read_record(record, "(3(3A3,1X))", fields, &error))
            return report_line_error(state, state.next, what, error);
        // The count is checked after the card is parsed. An "END" that follows MAX_SYMMETRY_CARDS
        // cards is still accepted.
        if (k > MAX_SYMMETRY_CARDS)
            return report_line_error(state, state.next, what,
                                     "more than " + std::to_string(MAX_SYMMETRY_CARDS) + " symmetry cards");
        for (int row = 1; row <= 3; ++row)
            for (int field = 1; field <= 3; ++field)
                symmetry.symmetry_card_text[k][row][field] = card[row - 1][field - 1];
        if (!symmetry_card_reads(symmetry.symmetry_card_text[k]))
            return report_line_error(
                state, state.next, what,
                format_line("('Error in symmetry operator no.',I3,': the model is not loaded')", {k}));
    }
}

bool read_kdn_lines(KdnReadState& state, StructureModel& model)
{
    clear_read_areas(model);

    std::string record;
    if (!read_text_record(state, record, "the title"))
        return false;
    set_text_field(model.space_group.input_title, record);

    UnitCell& cell = model.cell;
    if (!read_free(state,
                   {&cell.cell_a, &cell.cell_b, &cell.cell_c, &cell.cell_alpha, &cell.cell_beta, &cell.cell_gamma},
                   "the cell parameters"))
        return false;
    // Checked where the line of each value is known.
    constexpr std::array<double UnitCell::*, 6> cell_fields = {&UnitCell::cell_a,    &UnitCell::cell_b,
                                                               &UnitCell::cell_c,    &UnitCell::cell_alpha,
                                                               &UnitCell::cell_beta, &UnitCell::cell_gamma};
    // Each value is checked alone, inside an otherwise sound cell, so the fault names that value
    // and the line it came from. With beta = 180, one becomes {1, 1, 1, 90, 180, 90} and fails on
    // its angle. substr drops the full stop that report_line_error adds again.
    for (std::size_t k = 0; k < cell_fields.size(); ++k) {
        UnitCell one{1.0, 1.0, 1.0, 90.0, 90.0, 90.0, 0.0};
        one.*cell_fields[k] = cell.*cell_fields[k];
        if (const std::string fault = cell_fault(one); !fault.empty())
            return report_line_error(state, state.value_lines[k], "the cell parameters",
                                     fault.substr(0, fault.size() - 1));
    }

    int atom_count = 0, dummy_count = 0;
    if (!read_free(state, {&atom_count, &dummy_count}, "the numbers of atoms and dummy atoms"))
        return false;
    // Checked before storing, because both counts bound every array index below.
    if (atom_count < 1 || atom_count > MAX_INDEPENDENT_ATOMS)
        return report_line_error(
            state, state.next, "the number of atoms",
            std::to_string(atom_count) + " atoms; 1 to " + std::to_string(MAX_INDEPENDENT_ATOMS) + " can be read");
    if (dummy_count < 0 || dummy_count > MAX_DUMMY_ATOMS)
        return report_line_error(
            state, state.next, "the number of dummy atoms",
            std::to_string(dummy_count) + " dummy atoms; 0 to " + std::to_string(MAX_DUMMY_ATOMS) + " can be read");
    model.atoms.atom_count = atom_count;
    model.dummies.dummy_count = dummy_count;

    if (!read_atoms(state, model) || !read_dummy_atoms(state, model.dummies))
        return false;
    for (int i = 1; i <= atom_count; ++i)
        if (!read_atom_block(state, model, i))
            return false;
    return read_symmetry(state, model.space_group);
}

}  // namespace

std::vector<std::string> format_kdn_input_records(const StructureModel& model, KdnCountLayout layout)
{
    const WorkingAtomSet& atoms = model.atoms;
    const DummyAtoms& dummies = model.dummies;
    const SpaceGroupSymmetry& symmetry = model.space_group;
    const UnitCell& cell = model.cell;
    // Only the atoms of the input are saved; the symmetry images are rebuilt at load.
    const int n_ind = std::clamp(atoms.independent_atom_count, 0, MAX_INDEPENDENT_ATOMS);
    const int dummy_count = std::clamp(dummies.dummy_count, 0, MAX_DUMMY_ATOMS);
    const int card_count = std::clamp(symmetry.symmetry_card_count, 0, MAX_SYMMETRY_CARDS);

    std::vector<std::string> records;
    records.push_back(format_line("(A80)", {symmetry.input_title}));
    records.push_back(format_line(
        "(6F9.4)", {cell.cell_a, cell.cell_b, cell.cell_c, cell.cell_alpha, cell.cell_beta, cell.cell_gamma}));
    // In the list-directed layout the counts are written with "*"; otherwise each takes ten
    // columns.
    records.push_back(format_line(layout == KdnCountLayout::list_directed ? "*" : "(2I10)", {n_ind, dummy_count}));
    for (int i = 1; i <= n_ind; ++i)
        records.push_back(format_line("(A8,3F12.6,5X,F8.6)", {atoms.atom_label[i], atoms.frac_x[i], atoms.frac_y[i],
                                                              atoms.frac_z[i], model.pseudoatoms.occupancy[i]}));
    for (int d = 1; d <= dummy_count; ++d)
        records.push_back(format_line(
            "(A8,3F12.6)", {dummies.dummy_label[d], dummies.dummy_x[d], dummies.dummy_y[d], dummies.dummy_z[d]}));
    for (int i = 1; i <= n_ind; ++i)
        add_atom_block(records, model, i);

    records.push_back(format_line("(A80)", {symmetry.symmetry_header_line}));
    records.push_back(
        format_line("(A20,1X,'/',A1)", {symmetry.centring_word, std::string(1, symmetry.lattice_letter)}));
    for (int k = 1; k <= card_count; ++k) {
        std::vector<FortranValue> fields;
        for (int row = 1; row <= 3; ++row)
            for (int field = 1; field <= 3; ++field)
                fields.emplace_back(symmetry.symmetry_card_text[k][row][field]);
        records.push_back(format_line("(3(3A3,1X))", fields));
    }
    records.push_back("END");
    return records;
}

bool write_kdn_input_file(std::ostream& output, const StructureModel& model)
{
    for (const std::string& record : format_kdn_input_records(model))
        output << record << '\n';
    output.flush();
    // Checked after the flush, so a failed write of buffered records is reported too.
    return !output.fail();
}

ReadRefusal read_kdn_file(std::istream& input, const std::string& file_title, StructureModel& model,
                          ModelSourceLines* source_lines)
{
    KdnReadState state;
    state.file_title = file_title;
    state.input = &input;
    state.source_lines = source_lines;
    // Reset to this file with no frame lines and no warnings, so nothing is kept from an earlier
    // read.
    if (source_lines)
        *source_lines = ModelSourceLines{file_title, {}, {}};
    // The result is not needed here, because every fault leaves its refusal in state.
    read_kdn_lines(state, model);
    return state.refusal;
}

ReadRefusal read_kdn_file(const std::string& path, const std::string& file_title, StructureModel& model,
                          ModelSourceLines* source_lines)
{
    std::ifstream input;
    std::string refusal;
    if (!open_input_file(path, input, refusal)) {
        KdnReadState state;
        state.file_title = file_title;
        report_reading_error(state, refusal.empty() ? "The file " + path + " could not be opened." : refusal);
        return state.refusal;
    }
    return read_kdn_file(input, file_title, model, source_lines);
}
