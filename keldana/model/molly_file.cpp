/*
 * Reads a model from a pair of MOLLY files: a parameter file with kappa sets and atom cards, and a
 * table file beside it, with extension "tab", holding valence sets, the cell, symmetry cards and
 * dummy atoms. One MollyRead holds both loaded texts, their titles, the target model and the
 * per-atom values taken from the cards. Each step reads from a file's cursor `next`, and on
 * failure it records the refusal in that shared MollyRead. read_molly_texts runs the steps in a
 * fixed order: valence sets and cell, then kappa sets and atoms, then symmetry, dummy atoms and
 * the frame check. That order lets atom cards refer to sets already read, lets generated dummy
 * atoms use the parsed operators, and lets frames be checked once the dummy count is known.
 * Populations are reordered, sign-changed and scaled on the way in, and each change is kept in the
 * model's file_factors.
 */
#include "keldana/model/molly_file.h"
#include "keldana/model/load_defaults.h"

#include "common/fortran_format.h"
#include "keldana/model/element_table.h"
#include "keldana/model/input_checks.h"
#include "keldana/model/symmetry_cards.h"
#include "keldana/model/text_fields.h"
#include "keldana/model/xd_files_text.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

namespace {

// State of one two-file read. read_mol_streams creates it on the heap and every step works through
// it.
struct MollyRead {
    RefinementTextFile parameter;
    RefinementTextFile table;
    std::string parameter_title;
    std::string table_title;
    StructureModel* model = nullptr;
    MollyValenceSets valence;
    MollyKappaSets kappas;
    // Per atom, as its card gives them.
    PerIndependentAtom<int> valence_set{}, kappa_set{};
    // Last two fields of each card; read_atoms scales every population up to l_max by multiplier /
    // site_divisor.
    PerIndependentAtom<double> site_divisor{}, multiplier{};
    // Line number of each atom's card, used for later errors such as the frame check and returned
    // as the frame lines in source_lines.
    PerIndependentAtom<std::size_t> card_line{};
    std::array<std::size_t, MOLLY_MAX_SETS + 1> valence_set_line{};  // the ST line of each valence set in the table
    // What the read refused; set from the reporting functions, which take
    // the read as const where they only read its files.
    mutable ReadRefusal refusal;
};

// The message in read_atom spells out 0.001 and 1000, so it must change together with these
// bounds.
static_assert(MIN_SITE_FACTOR == 1.0e-3 && MAX_SITE_FACTOR == 1.0e3, "the site factor message gives the bounds");

// Every refusal of this reader goes through here. The message carries the file title and the
// detail, and the result of report_refinement_error is handed back so that callers can return it
// as their own failure.
bool format_error(const MollyRead& read, const std::string& title, const std::string& detail, std::size_t line)
{
    return report_refinement_error(read.refusal, title, static_cast<int>(line),
                                   "Please, check input file format - " + title + "\n" + detail, "Reading error");
}

bool table_line_error(const MollyRead& read, const std::string& what, const std::string& reason)
{
    // After a line is read, the cursor `next` equals that line's 1-based number, so the error
    // points at the line just read.
    return format_error(read, read.table_title, refinement_line_detail(read.table.next, what, reason), read.table.next);
}

bool table_end(const MollyRead& read, const std::string& what)
{
    // An early end of file is charged to the last line of the table file.
    return format_error(read, read.table_title, refinement_end_detail(read.table, what), read.table.lines.size());
}

bool parameter_line_error(const MollyRead& read, std::size_t line, const std::string& what, const std::string& reason)
{
    return format_error(read, read.parameter_title, refinement_line_detail(line, what, reason), line);
}

bool parameter_end(const MollyRead& read, const std::string& what)
{
    return format_error(read, read.parameter_title, refinement_end_detail(read.parameter, what),
                        read.parameter.lines.size());
}

// A count read from the line after a section's keyword, within
// least..capacity.
bool read_section_count(MollyRead& read, RefinementTextFile& file, bool table_file, const std::string& what, int least,
                        int capacity, int& count)
{
    std::string error;
    const std::string& title = table_file ? read.table_title : read.parameter_title;
    // The count is read as a free-format list from the lines after the keyword.
    if (!read_refinement_list(file, {&count}, error))
        return format_error(read, title, refinement_line_detail(file.next, what, error), file.next);
    // For example, a valence-set count of 0 against least 1 is refused with the detail "0; 1 to N
    // can be read", where N is the capacity.
    if (count < least || count > capacity)
        return format_error(read, title,
                            refinement_line_detail(file.next, what,
                                                   std::to_string(count) + "; " + std::to_string(least) + " to " +
                                                       std::to_string(capacity) + " can be read"),
                            file.next);
    return true;
}

// A missing keyword is reported as an end of file reached while looking for that section.
bool find_section(MollyRead& read, RefinementTextFile& file, bool table_file, const char* keyword)
{
    std::string line;
    if (find_refinement_keyword(file, keyword, false, line))
        return true;
    const std::string what = std::string("the ") + keyword + " section";
    return table_file ? table_end(read, what) : parameter_end(read, what);
}

// ---- table file ----

// Every atom card names a valence set and a kappa set: a file without any
// is refused at its count, not at the first card of the other file.
bool read_valence_sets(MollyRead& read)
{
    MollyValenceSets& sets = read.valence;
    if (!find_section(read, read.table, true, "VALE") ||
        !read_section_count(read, read.table, true, "the number of valence sets", 1, MOLLY_MAX_SETS,
                            sets.valence_set_count))
        return false;
    std::string line, error;
    for (int k = 1; k <= sets.valence_set_count; ++k) {
        const std::string what = "valence set " + std::to_string(k);
        // Lines are skipped until one starts with "ST". Running out of lines first refuses the
        // read and names the set being sought.
        do {
            if (!read_refinement_line(read.table, line))
                return table_end(read, "the ST line of " + what);
        } while (line.compare(0, 2, "ST") != 0);
        // Targets alternate n and zeta for l = 0..MAX_L, matching the five (I2,F8.5) pairs after
        // 20 skipped columns.
        std::vector<FortranTarget> targets;
        for (int l = 0; l <= MAX_L; ++l) {
            targets.emplace_back(&sets.valence_set_n[static_cast<std::size_t>(k)][static_cast<std::size_t>(l)]);
            targets.emplace_back(&sets.valence_set_zeta[static_cast<std::size_t>(k)][static_cast<std::size_t>(l)]);
        }
        if (!read_record(line, "(20X,5(I2,F8.5))", targets, &error))
            return table_line_error(read, "the ST line of " + what, error);
        // Keeps the ST line's number so that read_atoms can point back at it when an atom's
        // exponent from this set is out of range.
        read.valence_set_line[static_cast<std::size_t>(k)] = read.table.next;
        if (!read_refinement_line(read.table, line))
            return table_end(read, "the name of " + what);
        // The set's name is columns 2 to 5 of the line after the ST line; after cleaning it serves
        // as the element symbol of every atom that uses the set.
        FixedText<4> name = blank_text<4>();
        if (!read_record(line, "(1X,A4)", {&name}, &error))
            return table_line_error(read, "the name of " + what, error);
        sets.valence_set_name[static_cast<std::size_t>(k)] = clean_molly_valence_set_name(name);
    }
    return true;
}

bool read_cell(MollyRead& read)
{
    if (!find_section(read, read.table, true, "CELL"))
        return false;
    UnitCell& cell = read.model->cell;
    // A seventh value after the six cell parameters is read into `unused` and dropped.
    double unused = 0.0;
    std::string error;
    if (!read_refinement_list(
            read.table,
            {&cell.cell_a, &cell.cell_b, &cell.cell_c, &cell.cell_alpha, &cell.cell_beta, &cell.cell_gamma, &unused},
            error))
        return table_line_error(read, "the cell", error);
    // cell_fault gives an empty string for an acceptable cell. Otherwise its last character is cut
    // off before the text goes into the line detail.
    if (const std::string fault = cell_fault(cell); !fault.empty())
        return table_line_error(read, "the cell", fault.substr(0, fault.size() - 1));
    return true;
}

// ---- parameter file ----

bool read_kappa_sets(MollyRead& read)
{
    MollyKappaSets& sets = read.kappas;
    if (!find_section(read, read.parameter, false, "KAPP") ||
        !read_section_count(read, read.parameter, false, "the number of kappa sets", 1, MOLLY_MAX_SETS,
                            sets.kappa_set_count))
        return false;
    for (int s = 1; s <= sets.kappa_set_count; ++s) {
        int number = 0;
        std::array<double, 4>& v = sets.kappa_set_values[static_cast<std::size_t>(s)];
        std::string error;
        // Each set line holds a set number, which is read but not checked, then kappa, kappa' and
        // two electron counts; read_atom sums the two counts.
        if (!read_refinement_list(read.parameter, {&number, &v[0], &v[1], &v[2], &v[3]}, error))
            return parameter_line_error(read, read.parameter.next, "kappa set " + std::to_string(s), error);
        std::size_t line = 0;
        // Only kappa and kappa' are range-checked here; the electron counts are checked per atom
        // in read_atom.
        if (!check_refinement_values(read.parameter, {0.0, v[0], v[1]}, 1, 2, kappa_range_fault, "kappa", line, error))
            return parameter_line_error(read, line, "kappa set " + std::to_string(s), error);
    }
    return true;
}

// Beyond any atom's electrons: the sum of a kappa set's counts is refused above it.
constexpr double MAX_ELECTRON_COUNT = 1000.0;

// Integer part of a set number written as a real; 0 (no set) when it is out of range.
int set_number(double value)
{
    // Examples: 2.0 and 2.7 give set 2, and -0.5 gives 0. A magnitude of MOLLY_MAX_SETS + 1 or
    // more gives 0, and so does NaN, since the comparison fails; every value that reaches the cast
    // therefore fits an int.
    return std::fabs(value) < MOLLY_MAX_SETS + 1 ? static_cast<int>(std::trunc(value)) : 0;
}

// A label led by its element symbol: "1" of set S becomes S1, "C1" of set Cl
// becomes Cl1.
void lead_label_with_symbol(AtomLabel& label, const FixedText<4>& name)
{
    // The symbol is the name up to its first blank; a blank name leaves the label unchanged.
    std::string symbol(name.data(), name.size());
    symbol = symbol.substr(0, symbol.find(' '));
    const std::string text(label.data(), label.size());
    std::size_t p = 0;
    // Counts the leading characters the label already shares with the symbol. "Cl1" matches fully
    // and is left as it is, while "C1" stops at p = 1 and becomes "Cl" + "1".
    while (p < symbol.size() && text[p] == symbol[p])
        ++p;
    if (p < symbol.size())
        set_text_field(label, symbol + text.substr(p));
}

bool read_atom(MollyRead& read, int i)
{
    StructureModel& model = *read.model;
    WorkingAtomSet& atoms = model.atoms;
    LocalAxisDefinitions& axes = model.local_axes;
    PseudoatomParameters& pseudo = model.pseudoatoms;
    std::string card, error;
    if (!read_refinement_line(read.parameter, card))
        return parameter_end(read, "the card of atom " + std::to_string(i));
    const std::size_t line = read.parameter.next;
    // Stored before the card is parsed, so later errors and source_lines can refer to this line.
    read.card_line[i] = line;
    FixedText<5> label = blank_text<5>();
    double valence_index = 0, kappa_index = 0;
    int levels = 0;
    // The set numbers come in as F3.0 reals and are truncated by set_number; the axis letters are
    // read one character each straight into the local-axis arrays.
    if (!read_record(
            card, "(A5,2X,2A1,3I3,2F3.0,I3,4F9.6,F8.3)",
            {&label, FortranTarget(&axes.frame_axis_letter_1[i], 1), FortranTarget(&axes.frame_axis_letter_2[i], 1),
             &axes.frame_atom_1[i], &axes.frame_atom_2[i], &axes.frame_atom_3[i], &valence_index, &kappa_index, &levels,
             &atoms.frac_x[i], &atoms.frac_y[i], &atoms.frac_z[i], &read.site_divisor[i], &read.multiplier[i]},
            &error))
        return parameter_line_error(read, line, "the card of atom " + std::to_string(i), error);
    // The card label has 5 characters; it fills the 8-character label field, which is padded with
    // blanks.
    set_text_field(atoms.atom_label[i], std::string_view(label.data(), label.size()));
    const std::string what = "the card of " + refinement_atom_name(model, i);
    // Set numbers are written as reals; their integer parts count.
    const int v = set_number(valence_index);
    const int s = set_number(kappa_index);
    if (v < 1 || v > read.valence.valence_set_count)
        return parameter_line_error(read, line, what,
                                    "valence set " + std::to_string(v) + " is not among the " +
                                        std::to_string(read.valence.valence_set_count) + " read");
    if (s < 1 || s > read.kappas.kappa_set_count)
        return parameter_line_error(read, line, what,
                                    "kappa set " + std::to_string(s) + " is not among the " +
                                        std::to_string(read.kappas.kappa_set_count) + " read");
    // Sum of the kappa set's two electron counts; read_atoms subtracts its truncated value from Z
    // to get the core electron count.
    const double electrons = read.kappas.kappa_set_values[static_cast<std::size_t>(s)][2] +
                             read.kappas.kappa_set_values[static_cast<std::size_t>(s)][3];
    // The test is written as a negation so that a NaN sum is refused as well.
    if (!(std::fabs(electrons) <= MAX_ELECTRON_COUNT))
        return parameter_line_error(read, line, what,
                                    "the electron counts of kappa set " + std::to_string(s) + " are out of range");
    // A card gives the number of multipole levels, 1 to 5, which becomes l_max = levels - 1 (0 to
    // MAX_L).
    if (levels < 1 || levels > MAX_L + 1)
        return parameter_line_error(read, line, what, std::to_string(levels) + " multipole levels; 1 to 5 can be read");
    // Checked before the size test so that a zero divisor gets its own message; read_atoms later
    // divides by this value.
    if (read.site_divisor[i] == 0.0)
        return parameter_line_error(read, line, what, "the site divisor is 0");
    if (!sane_site_factor(read.site_divisor[i]) || !sane_site_factor(read.multiplier[i]))
        return parameter_line_error(read, line, what,
                                    "the site divisor and the multiplier must lie between 0.001 and 1000 in size");
    read.valence_set[i] = v;
    read.kappa_set[i] = s;
    pseudo.l_max[i] = levels - 1;

    const FixedText<4>& name = read.valence.valence_set_name[static_cast<std::size_t>(v)];
    lead_label_with_symbol(atoms.atom_label[i], name);
    // find_atom_type gives 0 when the valence set's name is not in the element table.
    const int type = find_atom_type(model.atom_types, name);
    if (type == 0)
        return report_refinement_error(read.refusal, read.parameter_title, static_cast<int>(read.card_line[i]),
                                       "No atomic number for atom type " + std::string(name.data(), 4) + "\n" +
                                           read.parameter_title + ", line " + std::to_string(read.card_line[i]) + ".",
                                       "Error!");
    atoms.atomic_number[i] = model.atom_types.type_atomic_number[type];
    // The electron configuration is taken from the element table's text for the type, not from the
    // file.
    set_text_field(pseudo.electron_configuration[i], text_field_string(model.atom_types.type_text[type]));

    // The line after the card is consumed and its content not used; the population list is read
    // from the lines after it.
    if (!read_refinement_line(read.parameter, card))
        return parameter_end(read, "the line after the card of " + refinement_atom_name(model, i));
    // Pv, then P(l,0), P(l,+1), P(l,-1), ..., P(l,+l), P(l,-l) for every l.
    MultipolePopulations& p = pseudo.multipole_population[i];
    // Always 26 targets, Pv and then 25 populations for every l up to MAX_L, whatever the atom's
    // l_max.
    std::vector<FortranTarget> populations = {&pseudo.valence_population[i]};
    for (int l = 0; l <= MAX_L; ++l) {
        populations.emplace_back(&p(l, 0));
        for (int m = 1; m <= l; ++m) {
            populations.emplace_back(&p(l, m));
            populations.emplace_back(&p(l, -m));
        }
    }
    const std::string populations_what = "the populations of " + refinement_atom_name(model, i);
    if (!read_refinement_list(read.parameter, populations.data(), populations.size(), error))
        return parameter_line_error(read, read.parameter.next, populations_what, error);
    std::vector<double> values;
    // The values are read back through the targets, every one a double, so the whole list can be
    // range-checked at once; `at` receives the line of the first value out of range.
    for (const FortranTarget& target : populations)
        values.push_back(*static_cast<double*>(target.address));
    if (std::size_t at = 0; !check_refinement_values(read.parameter, values, 0, values.size(), population_range_fault,
                                                     "a population", at, error))
        return parameter_line_error(read, at, populations_what, error);
    return true;
}

bool read_atoms(MollyRead& read)
{
    StructureModel& model = *read.model;
    int atom_count = 0;
    if (!find_section(read, read.parameter, false, "ATOM") ||
        !read_section_count(read, read.parameter, false, "the number of atoms", 1, MAX_INDEPENDENT_ATOMS, atom_count))
        return false;
    // Set before the cards are read so that atom names in error messages and the later dummy
    // numbering use it.
    model.atoms.atom_count = atom_count;
    for (int i = 1; i <= atom_count; ++i)
        if (!read_atom(read, i))
            return false;

    PseudoatomParameters& pseudo = model.pseudoatoms;
    // Second pass, after all cards are in: converts populations to the model's order, signs and
    // scale, and fills the radial, kappa and core values from the sets.
    for (int i = 1; i <= atom_count; ++i) {
        MultipolePopulations& p = pseudo.multipole_population[i];
        // The file's dipole order is P(1,+1), P(1,-1), P(1,0); its sine
        // harmonics of m = 3 have the opposite sign.
        const double first = p(1, 0), second = p(1, 1), third = p(1, -1);
        p(1, 1) = first;
        p(1, -1) = second;
        p(1, 0) = third;
        MultipolePopulations& file_factor = model.file_factors.multipole[i];
        // Reset to 1 first so that the sign changes below and the scale applied afterwards combine
        // into one factor per population.
        file_factor = MultipolePopulations::filled(1.0);
        p(3, -3) = -p(3, -3);
        p(4, -3) = -p(4, -3);
        file_factor(3, -3) = -1.0;
        file_factor(4, -3) = -1.0;

        pseudo.occupancy[i] = 1.0;
        // Example: site divisor 2 and multiplier 1 give 0.5, so Pv and every population up to
        // l_max are halved and their factors become 0.5. The factor of (3,-3) becomes -0.5.
        const double factor = (1.0 / read.site_divisor[i]) * read.multiplier[i];
        pseudo.valence_population[i] *= factor;
        model.file_factors.valence[i] = factor;
        // Only levels up to l_max are scaled; the populations above it keep the values as read,
        // and their factors stay 1 or -1.
        for (int l = 0; l <= pseudo.l_max[i]; ++l)
            for (int m = -l; m <= l; ++m) {
                p(l, m) *= factor;
                file_factor(l, m) *= factor;
            }

        const std::size_t v = static_cast<std::size_t>(read.valence_set[i]);
        const std::array<double, 4>& kappas = read.kappas.kappa_set_values[static_cast<std::size_t>(read.kappa_set[i])];
        // Example: Z = 6 and electron counts summing to 4.0 give 2 core electrons; a fractional
        // sum is truncated first, so 4.9 also gives 2.
        pseudo.core_electron_count[i] =
            model.atoms.atomic_number[i] - static_cast<int>(std::trunc(kappas[2] + kappas[3]));
        for (int l = 0; l <= pseudo.l_max[i]; ++l) {
            const std::size_t ul = static_cast<std::size_t>(l);
            pseudo.radial_n[i][ul] = read.valence.valence_set_n[v][ul];
            pseudo.radial_zeta[i][ul] = read.valence.valence_set_zeta[v][ul];
            // Written as a negation so that NaN is refused too; only orders up to l_max are
            // checked, and the error points at the table file's ST line of the set.
            if (!(pseudo.radial_zeta[i][ul] > 0.0 && pseudo.radial_zeta[i][ul] <= MAX_RADIAL_EXPONENT))
                return format_error(
                    read, read.table_title,
                    refinement_line_detail(read.valence_set_line[v], "the ST line of valence set " + std::to_string(v),
                                           "the exponent zeta(" + std::to_string(l) + ") of " +
                                               refinement_atom_name(model, i) + " is not positive and finite"),
                    read.valence_set_line[v]);
        }
        pseudo.kappa[i] = kappas[0];
        pseudo.kappa_prime[i] = kappas[1];
    }
    return true;
}

// ---- symmetry and dummy atoms ----

std::string blanked_from_slash(std::string text)
{
    // Blanks everything from the first slash to the end and keeps the length, so "CEN /P" becomes
    // "CEN   ".
    if (const std::size_t slash = text.find('/'); slash != std::string::npos)
        text.replace(slash, std::string::npos, text.size() - slash, ' ');
    return text;
}

bool read_counted_cards(MollyRead& read, SpaceGroupSymmetry& symmetry)
{
    int count = 0;
    // In this layout the count may be 0, which leaves no cards.
    if (!read_section_count(read, read.table, true, "the number of symmetry cards", 0, MAX_SYMMETRY_CARDS, count))
        return false;
    std::string line, reason;
    for (int k = 1; k <= count; ++k) {
        if (!read_refinement_line(read.table, line))
            return table_end(read, "symmetry card " + std::to_string(k));
        // Only the first 80 columns of the line are converted, in the translations-then-columns
        // layout.
        if (!convert_symmetry_operator_text(std::string_view(line).substr(0, 80),
                                            SymmetryMatrixLayout::translations_then_columns,
                                            symmetry.symmetry_card_text[k], reason))
            return table_line_error(read, "symmetry card " + std::to_string(k), reason);
        if (!symmetry_card_reads(symmetry.symmetry_card_text[k]))
            return table_line_error(
                read, "symmetry card " + std::to_string(k),
                format_line("('Error in symmetry operator no.',I3,': the model is not loaded')", {k}));
        // Raised after each accepted card, so after a failure it counts only the cards that were
        // accepted.
        symmetry.symmetry_card_count = k;
    }
    return true;
}

bool read_field_cards(MollyRead& read, SpaceGroupSymmetry& symmetry)
{
    // Without a count, cards are read until a card whose first field is "END".
    for (int k = 1;; ++k) {
        const std::string what = "symmetry card " + std::to_string(k) + " or the \"END\" card";
        std::string line, error;
        if (!read_refinement_line(read.table, line))
            return table_end(read, what);
        // Each card starts as the identity card and is then overwritten by the nine 3-character
        // fields of the line.
        SymmetryCardText card = identity_symmetry_card();
        std::vector<FortranTarget> fields;
        for (int row = 1; row <= 3; ++row)
            for (int field = 1; field <= 3; ++field)
                fields.emplace_back(&card[static_cast<std::size_t>(row)][static_cast<std::size_t>(field)]);
        if (!read_record(line, "(3(3A3,1X))", fields, &error))
            return table_line_error(read, what, error);
        if (std::string_view(card[1][1].data(), 3) == "END")
            return true;
        // Tested after the END check, so an END card right after MAX_SYMMETRY_CARDS cards is still
        // accepted.
        if (k > MAX_SYMMETRY_CARDS)
            return table_line_error(read, what, "more than " + std::to_string(MAX_SYMMETRY_CARDS) + " symmetry cards");
        if (!symmetry_card_reads(card))
            return table_line_error(
                read, what, format_line("('Error in symmetry operator no.',I3,': the model is not loaded')", {k}));
        symmetry.symmetry_card_text[k] = card;
        symmetry.symmetry_card_count = k;
    }
}

bool read_symmetry(MollyRead& read)
{
    if (!find_section(read, read.table, true, "SYMM"))
        return false;
    SpaceGroupSymmetry& symmetry = read.model->space_group;
    // The cursor has just passed the keyword line, so index next - 1 of the 0-based lines is the
    // SYMM line itself; it is kept as the header.
    set_text_field(symmetry.symmetry_header_line,
                   std::string_view(read.table.lines[read.table.next - 1]).substr(0, 80));
    std::string line;
    if (!read_refinement_line(read.table, line))
        return table_end(read, "the centring line");
    // A leading '/' selects the counted layout, in which a card count follows. Otherwise the cards
    // come in fields and end with an "END" card.
    const bool counted = line[0] == '/';
    set_text_field(symmetry.centring_word, blanked_from_slash(line.substr(counted ? 1 : 0, 20)));
    if (!counted)
        symmetry.lattice_letter = ' ';
    // The lattice letter is the character after the first slash at or after the fourth column, or
    // a blank when the line ends at that slash. Example: "CEN /P" gives 'P'.
    if (const std::size_t slash = line.find('/', 3); slash != std::string::npos)
        symmetry.lattice_letter = slash + 1 < line.size() ? line[slash + 1] : ' ';
    return counted ? read_counted_cards(read, symmetry) : read_field_cards(read, symmetry);
}

// Digits of fixed columns [first, first + count) of a line.
bool read_digits(const std::string& line, std::size_t first, std::size_t count, int& value)
{
    // Builds the number digit by digit; any other character, a blank included, is refused.
    value = 0;
    for (std::size_t k = first; k < first + count; ++k) {
        if (line[k] < '0' || line[k] > '9')
            return false;
        value = 10 * value + (line[k] - '0');
    }
    return true;
}

// A dummy atom given as the image of an atom: "S aa tttoo".
bool place_generated_dummy(MollyRead& read, const std::string& line, int d)
{
    StructureModel& model = *read.model;
    const std::string what = "dummy atom " + std::to_string(d);
    int atom = 0, operation = 0;
    std::array<int, 3> translation{};
    // The translation digits are offset by 5, so digit 5 means no shift, 4 means -1 and 6 means
    // +1. The operator field is 1..49 for a plain operator and 51..99 for the same operator with
    // its rotation negated.
    if (!read_digits(line, 2, 2, atom) || !read_digits(line, 5, 1, translation[0]) ||
        !read_digits(line, 6, 1, translation[1]) || !read_digits(line, 7, 1, translation[2]) ||
        !read_digits(line, 8, 2, operation))
        return table_line_error(read, what,
                                "columns 3-4, 6-8 and 9-10 must hold the atom, the lattice translations and the "
                                "operator as digits");
    // 0 and 50 name no operator, plain or inverted, and are refused with their own message.
    if (operation == 0 || operation == 50)
        return report_refinement_error(read.refusal, read.table_title, static_cast<int>(read.table.next),
                                       "Dummy atom lattice translations are not correct!\n" + read.table_title +
                                           ", line " + std::to_string(read.table.next) + ".",
                                       "Error!");
    double sign = 1.0;
    if (operation > 50) {
        operation -= 50;
        sign = -1.0;
    }
    if (atom < 1 || atom > model.atoms.atom_count)
        return table_line_error(
            read, what,
            "atom " + std::to_string(atom) + " is not among the " + std::to_string(model.atoms.atom_count) + " atoms");
    // The operator is at least 1 here; the operators exist because parse_symmetry_cards ran before
    // the dummy atoms are read.
    if (operation > model.operators.symop_count)
        return table_line_error(read, what,
                                "operator " + std::to_string(operation) + " is not among the " +
                                    std::to_string(model.operators.symop_count) + " operators");
    const auto& op = model.operators.symop[static_cast<std::size_t>(operation)];
    const WorkingAtomSet& atoms = model.atoms;
    std::array<double, 3> position{};
    // Fractional position = sign * (rotation applied to the atom's position) + the operator's
    // translation + (digit - 5). Example: digits "566" shift it by (0, +1, +1).
    for (std::size_t r = 1; r <= 3; ++r)
        position[r - 1] =
            sign * (op[r][1] * atoms.frac_x[atom] + op[r][2] * atoms.frac_y[atom] + op[r][3] * atoms.frac_z[atom]) +
            op[r][4] + (translation[r - 1] - 5);
    DummyAtoms& dummies = model.dummies;
    dummies.dummy_x[d] = position[0];
    dummies.dummy_y[d] = position[1];
    dummies.dummy_z[d] = position[2];
    return true;
}

bool read_dummy_atoms(MollyRead& read)
{
    DummyAtoms& dummies = read.model->dummies;
    if (!find_section(read, read.table, true, "DUMM") ||
        !read_section_count(read, read.table, true, "the number of dummy atoms", 0, MAX_DUMMY_ATOMS,
                            dummies.dummy_count))
        return false;
    for (int d = 1; d <= dummies.dummy_count; ++d) {
        std::string line, error;
        if (!read_refinement_line(read.table, line))
            return table_end(read, "dummy atom " + std::to_string(d));
        // Any line not starting with 'S' gives coordinates: the cursor steps back one line so the
        // list reader reads x, y, z from the line just read.
        if (line[0] == 'S') {
            if (!place_generated_dummy(read, line, d))
                return false;
        } else {
            --read.table.next;
            if (!read_refinement_list(read.table, {&dummies.dummy_x[d], &dummies.dummy_y[d], &dummies.dummy_z[d]},
                                      error))
                return table_line_error(read, "dummy atom " + std::to_string(d), error);
        }
        // Numbered after the atoms.
        const int number = read.model->atoms.atom_count + d;
        // Example: with 10 atoms, dummy 1 is labelled "11"; a number below 10 is right-justified
        // in 2 columns, and from 100 on all digits are written.
        set_text_field(dummies.dummy_label[d], number < 100 ? format_line("(I2)", {number}) : std::to_string(number));
    }
    return true;
}

// Frames can be checked once the dummy atoms are known.
bool check_frame_atoms(const MollyRead& read)
{
    const StructureModel& model = *read.model;
    const LocalAxisDefinitions& axes = model.local_axes;
    // Frame atoms may number 1 to atom_count + dummy_count, dummy atoms coming after the atoms.
    const int points = model.atoms.atom_count + model.dummies.dummy_count;
    // Only atoms with multipoles (l_max > 0) are checked; frame_atom_1 has its own range test. A
    // fault is reported at the atom's card line in the parameter file.
    for (int i = 1; i <= model.atoms.atom_count; ++i)
        if (model.pseudoatoms.l_max[i] > 0 &&
            (!frame_atom_1_in_range(axes.frame_atom_1[i], points) ||
             !frame_atom_in_range(axes.frame_atom_2[i], points) || !frame_atom_in_range(axes.frame_atom_3[i], points)))
            return parameter_line_error(read, read.card_line[i], "the card of " + refinement_atom_name(model, i),
                                        "the frame atoms must be atoms or dummy atoms, 1 to " + std::to_string(points));
    return true;
}

bool read_molly_texts(MollyRead& read)
{
    StructureModel& model = *read.model;
    // Cleared first so that nothing of an earlier model survives in the areas this read fills.
    clear_read_areas(model);
    if (!read_valence_sets(read) || !read_cell(read) || !read_kappa_sets(read) || !read_atoms(read) ||
        !read_symmetry(read))
        return false;
    // The parameter file has no title of its own: the title says where the model came from.
    set_text_field(model.space_group.input_title, "Keldana input file from MOLLY parameters " + read.parameter_title);
    if (JobReport cards; !parse_symmetry_cards(model.space_group, model.operators, false, cards)) {
        const std::vector<std::string> messages = cards.texts(ReportTarget::message);
        read.refusal = ReadRefusal(read.table_title, 0, messages.empty() ? std::string() : messages.front(), "ERROR");
        return false;
    }
    return read_dummy_atoms(read) && check_frame_atoms(read);
}

}  // namespace

std::string molly_table_file_path(const std::string& parameter_path)
{
    // Example: "data/x.mol" gives "data/x.tab". An empty result means there is no extension to
    // replace, either because there is no dot or because the last dot sits in a folder name such
    // as "dir.v2/model".
    const std::size_t dot = parameter_path.rfind('.');
    const std::size_t folder = parameter_path.find_last_of("/\\");
    if (dot == std::string::npos || (folder != std::string::npos && dot < folder))
        return "";
    return parameter_path.substr(0, dot + 1) + "tab";
}

FixedText<4> clean_molly_valence_set_name(const FixedText<4>& name)
{
    // Columns 4 and then 3 are scanned from the end: a sign in either keeps the name whole ("Fe2+"
    // stays), and any other character there is blanked. Column 2 survives only as a sign or a
    // lower-case letter, so "Cl3x" gives "Cl" and "C1" gives "C".
    FixedText<4> clean = name;
    auto is_sign = [](char c) { return c == '+' || c == '-'; };
    for (std::size_t k = 3; k >= 2; --k) {
        if (is_sign(clean[k]))
            return clean;
        clean[k] = ' ';
    }
    if (!is_sign(clean[1]) && !(clean[1] >= 'a' && clean[1] <= 'z'))
        clean[1] = ' ';
    return clean;
}

ReadRefusal read_mol_streams(std::istream& parameter_file, std::istream& table_file, const std::string& parameter_title,
                             const std::string& table_title, StructureModel& model, ModelSourceLines* source_lines)
{
    // On the heap, as it holds the whole text of both files and many per-atom arrays.
    const auto read = std::make_unique<MollyRead>();
    read->parameter_title = parameter_title;
    read->table_title = table_title;
    read->model = &model;
    load_refinement_text(parameter_file, read->parameter);
    load_refinement_text(table_file, read->table);
    if (!read_molly_texts(*read) && !read->refusal) {
        // The card parser has shown its own message: the read is refused all the same.
        read->refusal = {table_title, 0, "", ""};
        read->refusal.shown = true;
    }
    if (source_lines) {
        *source_lines = ModelSourceLines{parameter_title, {}, {}};
        for (int i = 1; i <= MAX_INDEPENDENT_ATOMS; ++i)
            source_lines->frame_line[static_cast<std::size_t>(i)] = static_cast<int>(read->card_line[i]);
    }
    return read->refusal;
}

ReadRefusal read_mol_files(const std::string& path, const std::string& file_title, StructureModel& model,
                           ModelSourceLines* source_lines)
{
    ReadRefusal refusal;
    std::ifstream parameter_file;
    if (!open_refinement_file(path, parameter_file)) {
        report_refinement_file_not_found(refusal, path);
        return refusal;
    }
    const std::string table_path = molly_table_file_path(path);
    std::ifstream table_file;
    // When no table path can be derived, the parameter path is named as the file not found.
    if (table_path.empty() || !open_refinement_file(table_path, table_file)) {
        report_refinement_file_not_found(refusal, table_path.empty() ? path : table_path);
        return refusal;
    }
    // The table's title is derived from file_title in the same way; a title without an extension
    // falls back to the table file's own name.
    std::string table_title = molly_table_file_path(file_title);
    if (table_title.empty())
        table_title = std::filesystem::path(table_path).filename().string();
    return read_mol_streams(parameter_file, table_file, file_title, table_title, model, source_lines);
}
