// The parameter file of XD, the radial functions from the SCAT table and
// "atoms.szt", and the opening of the three files.
#include "keldana/model/xd_files.h"
#include "keldana/model/load_defaults.h"

#include "keldana/model/element_table.h"
#include "keldana/model/input_checks.h"
#include "keldana/model/slater_table.h"
#include "keldana/model/text_fields.h"
#include "keldana/model/xd_files_read.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

namespace {

// Per atom, kept until the kappa sets and divisors are applied.
struct XdAtomRecords {
    // Kappa set number 1..XD_MAX_KAPPA_SETS given in each atom's record.
    PerIndependentAtom<int> kappa_set{};
    // Site divisor from each atom record, applied to the populations once every atom has been
    // read.
    PerIndependentAtom<double> site_divisor{};
    // The highest set number used, which is also how many kappa lines read_kappa_sets reads.
    int highest_kappa_set = 0;
};

std::string upper_head(const std::string& line)
{
    // Lines shorter than four characters give a shorter head, which then matches no four-letter
    // keyword.
    std::string head = line.substr(0, 4);
    convert_to_upper_case(head);
    return head;
}

bool parameter_line_error(const XdFilesRead& read, const std::string& what, const std::string& reason)
{
    // Reports the fault at the line last read, parameter.next.
    return report_xd_parameter_error(read, refinement_line_detail(read.parameter.next, what, reason),
                                     read.parameter.next);
}

bool parameter_end(const XdFilesRead& read, const std::string& what)
{
    // Reports at the end of the file, numbered by the count of lines loaded.
    return report_xd_parameter_error(read, refinement_end_detail(read.parameter, what), read.parameter.lines.size());
}

// 1 without a "USAGE" line, 2 with one.  The USAGE line stands among the
// header's words, before the first line of numbers, so the search stops
// there and does not read the whole file.
int parameter_file_form(RefinementTextFile& file)
{
    // Lines starting with "!" are comments and are skipped. The first line that starts with a
    // digit, sign or dot ends the search with form 1.
    for (std::size_t k = 0; has_refinement_line(file, k); ++k) {
        const std::string& line = file.lines[k];
        if (upper_head(line) == "USAG")
            return 2;
        const std::size_t first = line.find_first_not_of(" \t");
        if (first != std::string::npos && line[first] != '!' &&
            std::string_view("0123456789+-.").find(line[first]) != std::string_view::npos)
            return 1;
    }
    return 1;
}

bool read_usage_values(XdFilesRead& read, int form, std::array<int, XD_USAGE_VALUE_COUNT + 1>& usage)
{
    RefinementTextFile& file = read.parameter;
    // Rewinds to the top, whatever parameter_file_form read.
    file.next = 0;
    std::string line, error;
    // Comment lines, then one line that is not used.
    do {
        if (!read_refinement_line(file, line))
            return parameter_end(read, "the header");
    } while (line[0] == '!');

    std::vector<FortranTarget> targets;
    if (form == 1) {
        // Form 1: the first eight integers of the header are read and discarded, and the usage
        // values follow them in the same list.
        std::array<int, 8> limits{};
        for (int& value : limits)
            targets.emplace_back(&value);
        for (int k = 1; k <= XD_USAGE_VALUE_COUNT; ++k)
            targets.emplace_back(&usage[static_cast<std::size_t>(k)]);
        if (!read_refinement_list(file, targets.data(), targets.size(), error))
            return parameter_line_error(read, "the 22 integers of the header", error);
        return true;
    }
    do {
        if (!read_refinement_line(file, line))
            return parameter_end(read, "the USAGE line");
    } while (upper_head(line) != "USAG");
    // The word "USAGE" and any other letters are blanked, so only the integers on that line are
    // read.
    blank_non_numeric_characters(line);
    for (int k = 1; k <= XD_USAGE_VALUE_COUNT; ++k)
        targets.emplace_back(&usage[static_cast<std::size_t>(k)]);
    if (!read_text_list(line, targets.data(), targets.size(), error))
        return parameter_line_error(read, "the USAGE line", error);
    return true;
}

bool read_atom(XdFilesRead& read, XdAtomRecords& records, int i, int highest_order)
{
    StructureModel& model = *read.model;
    WorkingAtomSet& atoms = model.atoms;
    LocalAxisDefinitions& axes = model.local_axes;
    PseudoatomParameters& pseudo = model.pseudoatoms;
    int axis_1 = 0, axis_2 = 0, kappa_set = 0, l_max = 0;
    std::array<int, 4> unused{};
    double divisor = 0.0;
    std::string error;
    // The record order is label, two axis codes, three frame atoms, two unused integers, kappa
    // set, l_max, two more unused integers, the fractional coordinates and the site divisor.
    if (!read_refinement_list(read.parameter,
                              {&atoms.atom_label[i], &axis_1, &axis_2, &axes.frame_atom_1[i], &axes.frame_atom_2[i],
                               &axes.frame_atom_3[i], &unused[0], &unused[1], &kappa_set, &l_max, &unused[2],
                               &unused[3], &atoms.frac_x[i], &atoms.frac_y[i], &atoms.frac_z[i], &divisor},
                              error))
        return parameter_line_error(read, "the record of atom " + std::to_string(i), error);
    // The line of each atom record is kept so that later messages on the local frame can point at
    // it.
    if (read.source_lines && i <= MAX_INDEPENDENT_ATOMS)
        read.source_lines->frame_line[static_cast<std::size_t>(i)] = static_cast<int>(read.parameter.next);
    const std::string atom = refinement_atom_name(model, i);
    const std::string what = "the record of " + atom;
    if (axis_1 < 1 || axis_1 > 3 || axis_2 < 1 || axis_2 > 3)
        return parameter_line_error(read, what, "the axis codes must be 1 (x), 2 (y) or 3 (z)");
    static constexpr const char* AXIS_LETTERS = " XYZ";
    // Axis code 1, 2 or 3 picks X, Y or Z; the leading blank only fills index 0.
    axes.frame_axis_letter_1[i] = AXIS_LETTERS[axis_1];
    axes.frame_axis_letter_2[i] = AXIS_LETTERS[axis_2];
    if (l_max < 0 || l_max > MAX_L)
        return parameter_line_error(read, what, "l_max " + std::to_string(l_max) + " is outside 0 to 4");
    pseudo.l_max[i] = l_max;
    // Frame atoms may be atoms or dummy atoms, numbered together 1..points.
    const int points = atoms.atom_count + model.dummies.dummy_count;
    // The frame atoms are checked only for an atom with multipoles (l_max > 0); an atom without
    // them needs no local frame.
    if (l_max > 0 &&
        (!frame_atom_1_in_range(axes.frame_atom_1[i], points) || !frame_atom_in_range(axes.frame_atom_2[i], points) ||
         !frame_atom_in_range(axes.frame_atom_3[i], points)))
        return parameter_line_error(read, what,
                                    "the frame atoms must be atoms or dummy atoms, 1 to " + std::to_string(points));
    if (kappa_set < 1 || kappa_set > XD_MAX_KAPPA_SETS)
        return parameter_line_error(
            read, what,
            "kappa set " + std::to_string(kappa_set) + " is outside 1 to " + std::to_string(XD_MAX_KAPPA_SETS));
    if (!sane_site_factor(divisor))
        return parameter_line_error(read, what, "the site divisor is 0 or out of range");
    records.kappa_set[i] = kappa_set;
    records.highest_kappa_set = std::max(records.highest_kappa_set, kappa_set);
    records.site_divisor[i] = divisor;

    const FixedText<4> symbol = element_symbol_from_label(atoms.atom_label[i]);
    const int type = find_atom_type(model.atom_types, symbol);
    if (type == 0)
        return report_refinement_error(read.refusal, read.file_title, 0,
                                       "No atomic number for atom type " + std::string(symbol.data(), 4), "Error!");
    atoms.atom_type_index[i] = type;
    atoms.atomic_number[i] = model.atom_types.type_atomic_number[type];
    set_text_field(pseudo.electron_configuration[i], text_field_string(model.atom_types.type_text[type]));

    std::string line;
    // The line after the record is read and not used; the populations start on the line after it.
    if (!read_refinement_line(read.parameter, line))
        return parameter_end(read, "the line after the record of " + atom);

    // Pv, then per level P(l,0), P(l,+1), P(l,-1), ..., P(l,+l), P(l,-l).
    MultipolePopulations& p = pseudo.multipole_population[i];
    std::vector<FortranTarget> populations = {&pseudo.valence_population[i]};
    // The count follows the file's highest order, not the atom's own l_max, so every atom gives
    // the same number of values. Example: order 2 gives 1 + 1 + 3 + 5 = 10 values.
    for (int l = 0; l <= highest_order; ++l) {
        populations.emplace_back(&p(l, 0));
        for (int m = 1; m <= l; ++m) {
            populations.emplace_back(&p(l, m));
            populations.emplace_back(&p(l, -m));
        }
    }
    if (!read_refinement_list(read.parameter, populations.data(), populations.size(), error))
        return parameter_line_error(read, "the populations of " + atom, error);
    std::vector<double> values;
    // Every target here points at a double, so the values can be read back through the cast for
    // the range check.
    for (const FortranTarget& target : populations)
        values.push_back(*static_cast<double*>(target.address));
    if (std::size_t line = 0; !check_refinement_values(read.parameter, values, 0, values.size(), population_range_fault,
                                                       "a population", line, error))
        return report_xd_parameter_error(read, refinement_line_detail(line, "the populations of " + atom, error), line);
    return true;
}

bool read_kappa_sets(XdFilesRead& read, const XdAtomRecords& records)
{
    std::array<double, XD_MAX_KAPPA_SETS + 1> kappa{}, kappa_prime{};
    for (int k = 1; k <= records.highest_kappa_set; ++k) {
        int number = 0;
        std::string error;
        // The set number on the line is read and not used: the sets are taken in file order, 1 to
        // highest_kappa_set.
        if (!read_refinement_list(
                read.parameter,
                {&number, &kappa[static_cast<std::size_t>(k)], &kappa_prime[static_cast<std::size_t>(k)]}, error))
            return parameter_line_error(read, "kappa set " + std::to_string(k), error);
        // Index 0 only pads the vector; the check covers kappa and kappa prime.
        const std::vector<double> values = {0.0, kappa[static_cast<std::size_t>(k)],
                                            kappa_prime[static_cast<std::size_t>(k)]};
        if (std::size_t line = 0;
            !check_refinement_values(read.parameter, values, 1, 2, kappa_range_fault, "kappa", line, error))
            return report_xd_parameter_error(
                read, refinement_line_detail(line, "kappa set " + std::to_string(k), error), line);
    }
    PseudoatomParameters& pseudo = read.model->pseudoatoms;
    for (int i = 1; i <= read.model->atoms.atom_count; ++i) {
        // Each set was checked in read_atom to be at least 1, so this index never falls on the
        // unused entry 0.
        const std::size_t set = static_cast<std::size_t>(records.kappa_set[i]);
        pseudo.kappa[i] = kappa[set];
        pseudo.kappa_prime[i] = kappa_prime[set];
    }
    return true;
}

bool read_parameter_file(XdFilesRead& read, int form)
{
    StructureModel& model = *read.model;
    std::array<int, XD_USAGE_VALUE_COUNT + 1> usage{};
    if (!read_usage_values(read, form, usage))
        return false;
    // Usage value 1 is the number of atoms and value 3 the highest multipole order on the
    // population lines.
    const int atom_count = usage[1];
    const int highest_order = usage[3];
    if (atom_count < 1 || atom_count > MAX_INDEPENDENT_ATOMS)
        return parameter_line_error(
            read, "the usage values",
            std::to_string(atom_count) + " atoms; 1 to " + std::to_string(MAX_INDEPENDENT_ATOMS) + " can be read");
    if (highest_order < 0 || highest_order > MAX_L)
        return parameter_line_error(read, "the usage values",
                                    "populations up to l = " + std::to_string(highest_order) + "; 0 to 4 can be read");
    model.atoms.atom_count = atom_count;

    // The atom records start at the first line that begins with a letter.
    std::string line;
    // Skips ahead to the first line whose first byte is 'A' or above, then steps back one line so
    // that read_atom reads that line as the first record.
    do {
        if (!read_refinement_line(read.parameter, line))
            return parameter_end(read, "the first atom record");
    } while (static_cast<unsigned char>(line[0]) < 'A');
    --read.parameter.next;

    // The records are put on the heap because their per-atom arrays are large.
    const auto records = std::make_unique<XdAtomRecords>();
    for (int i = 1; i <= atom_count; ++i)
        if (!read_atom(read, *records, i, highest_order))
            return false;

    PseudoatomParameters& pseudo = model.pseudoatoms;
    for (int i = 1; i <= atom_count; ++i) {
        MultipolePopulations& p = pseudo.multipole_population[i];
        // The read loop put the file's P(1,+1), P(1,-1) and P(1,0) into the slots for m = 0, +1
        // and -1. These three assignments move each value to its own m.
        if (highest_order >= 1) {
            // The file gives the dipoles as P(1,+1), P(1,-1), P(1,0).
            const double first = p(1, 0), second = p(1, 1), third = p(1, -1);
            p(1, 1) = first;
            p(1, -1) = second;
            p(1, 0) = third;
        }
        pseudo.occupancy[i] = 1.0;
        const double divisor = records->site_divisor[i];
        FilePopulationFactors& factors = model.file_factors;
        // Example: a divisor of 2 turns Pv = 4.0 into 2.0 and stores the factor 0.5.
        pseudo.valence_population[i] /= divisor;
        factors.valence[i] = 1.0 / divisor;
        // Every factor starts at 1.0, so orders above the atom's l_max keep factor 1 while the
        // orders it has get 1/divisor.
        factors.multipole[i] = MultipolePopulations::filled(1.0);
        for (int l = 0; l <= pseudo.l_max[i]; ++l)
            for (int m = -l; m <= l; ++m) {
                p(l, m) /= divisor;
                factors.multipole[i](l, m) = 1.0 / divisor;
            }
    }
    // The kappa lines follow all the atom records, so they are read last.
    return read_kappa_sets(read, *records);
}

bool radial_error(const XdFilesRead& read, const std::string& text)
{
    return report_refinement_error(read.refusal, read.master_path, 0, text, "Error");
}

// n(l) and zeta(l) of scattering type t from its "atoms.szt" entry.
bool derive_from_slater_table(XdFilesRead& read, int form, int t, int atomic_number)
{
    XdScatteringTypes& types = *read.types;
    const std::size_t ut = static_cast<std::size_t>(t);
    const FixedText<4> symbol = slater_table_symbol(types.type_symbol[ut]);
    const std::string symbol_text(symbol.data(), 4);
    SlaterExponents exponents{};
    switch (find_slater_table_entry(read.slater_lines, symbol, exponents)) {
    case SlaterEntryStatus::missing: return radial_error(read, "Atom " + symbol_text + " is not found in <atoms.szt>");
    case SlaterEntryStatus::unreadable:
        return radial_error(read, "Error in reading <atoms.szt> element " + symbol_text);
    case SlaterEntryStatus::found: break;
    }
    SlaterOrbitalCodes codes{};
    SlaterOrbitalNames names = filled_array<FixedText<2>, SLATER_ORBITAL_COUNT + 1>(blank_text<2>());
    for (std::size_t k = 1; k <= SLATER_ORBITAL_COUNT; ++k) {
        // Only entries 1..SLATER_ORBITAL_COUNT are copied; entry 0 stays default.
        codes[k] = types.orbital_code[ut][k];
        names[k] = types.xd_orbital_names[k];
    }
    SlaterRadialFunctions radial;
    std::string reason;
    // The form 1 derivation cannot fail here, while form 2 can, and returns a reason.
    if (form == 1)
        derive_slater_radial_functions_form_1(codes, exponents, radial);
    else if (!derive_slater_radial_functions_form_2(codes, names, exponents, atomic_number, radial, reason))
        return radial_error(read, "The radial functions of type " + text_field_string(symbol) +
                                      " cannot be derived from <atoms.szt>: " + reason + ".");
    types.radial_n[ut] = radial.n;
    types.radial_zeta[ut] = radial.zeta;
    // Marking the type done lets later atoms of the same type reuse its functions without a second
    // lookup.
    types.type_done[ut] = true;
    return true;
}

bool set_radial_functions(XdFilesRead& read, int form)
{
    StructureModel& model = *read.model;
    XdScatteringTypes& types = *read.types;
    // When no source_lines are given, a missing table gives no warning at all.
    if (!read.slater_present && read.source_lines)
        // A warning only: the read goes on with what the SCAT table gives.
        read.source_lines->warnings.emplace_back(
            SLATER_TABLE_FILE_NAME, 0,
            "File <Atoms.szt> not found! Please, check and input correct values Zeta and N for all atoms! ",
            " Warning!");
    PseudoatomParameters& pseudo = model.pseudoatoms;
    for (int i = 1; i <= model.atoms.atom_count; ++i) {
        const std::string atom = refinement_atom_name(model, i);
        const FixedText<4>& element = model.atom_types.type_symbol[model.atoms.atom_type_index[i]];
        int t = 0;
        // The first XD scattering type whose symbol equals the atom's type symbol is used.
        for (int k = 1; k <= types.xd_type_count && t == 0; ++k)
            if (types.type_symbol[static_cast<std::size_t>(k)] == element)
                t = k;
        if (t == 0)
            return radial_error(read, "The radial functions of " + atom + " cannot be set: the SCAT table of " +
                                          read.master_path + " has no type " + text_field_string(element) + ".");
        const std::size_t ut = static_cast<std::size_t>(t);
        pseudo.core_electron_count[i] = types.core_count[ut];
        // A type is already done when the master file's SCAT table gave its functions. Only types
        // that are not done need "atoms.szt".
        if (!types.type_done[ut]) {
            if (!read.slater_present)
                return radial_error(read, "The radial functions of " + atom +
                                              " cannot be set: <atoms.szt> was not found "
                                              "and the SCAT table gives no RDSD line for type " +
                                              text_field_string(element) + ".");
            if (!derive_from_slater_table(read, form, t, model.atoms.atomic_number[i]))
                return false;
        }
        for (int l = 0; l <= pseudo.l_max[i]; ++l) {
            const std::size_t ul = static_cast<std::size_t>(l);
            pseudo.radial_n[i][ul] = types.radial_n[ut][ul];
            pseudo.radial_zeta[i][ul] = types.radial_zeta[ut][ul];
            // The negated test also refuses a NaN exponent, not only one at or below 0.
            if (!(pseudo.radial_zeta[i][ul] > 0.0)) {
                // Named on the RDSD line that gave it, when one did.
                const std::size_t line = types.rdsd_line[ut];
                return report_refinement_error(
                    read.refusal, read.master_path, static_cast<int>(line),
                    "The radial functions of " + atom + " cannot be set: the exponent zeta(" + std::to_string(l) +
                        ") of type " + text_field_string(element) + " is not positive." +
                        (line > 0 ? "\n" + read.master_path + ", line " + std::to_string(line) + "." : ""),
                    "Error");
            }
        }
    }
    return true;
}

bool read_xd_texts(XdFilesRead& read)
{
    clear_read_areas(*read.model);
    // The form is decided from the parameter file before it is read. Master, parameter and radial
    // reads run in that order, and the radial step needs the types of the first and the l_max of
    // the second. The && stops at the first failure, which leaves its refusal in read.refusal.
    const int form = parameter_file_form(read.parameter);
    return read_xd_master_file(read) && read_parameter_file(read, form) && set_radial_functions(read, form);
}

}  // namespace

std::string xd_master_file_path(const std::string& parameter_path)
{
    // Example: "run/xd.res" gives "run/xd.mas". In "run.d/xd" the last dot lies in a folder name,
    // so ".mas" is appended to give "run.d/xd.mas", as it is for a path with no dot.
    const std::size_t dot = parameter_path.rfind('.');
    const std::size_t folder = parameter_path.find_last_of("/\\");
    if (dot == std::string::npos || (folder != std::string::npos && dot < folder))
        return parameter_path + ".mas";
    return parameter_path.substr(0, dot + 1) + "mas";
}

ReadRefusal read_xd_streams(std::istream& parameter_file, std::istream& master_file, std::istream* slater_table,
                            const std::string& file_title, const std::string& master_path, StructureModel& model,
                            ModelSourceLines* source_lines)
{
    // The scattering types are on the heap and live only for this read.
    const auto types = std::make_unique<XdScatteringTypes>();
    XdFilesRead read;
    read.source_lines = source_lines;
    // Any source lines from an earlier read are replaced, so warnings and frame lines describe
    // this read alone.
    if (source_lines)
        *source_lines = ModelSourceLines{file_title, {}, {}};
    read.file_title = file_title;
    read.master_path = master_path;
    read.model = &model;
    read.types = types.get();
    load_refinement_text(parameter_file, read.parameter);
    load_refinement_text(master_file, read.master);
    // The table counts as present only when a stream was given and its lines could be read.
    read.slater_present = slater_table != nullptr && read_slater_table_lines(*slater_table, read.slater_lines);
    // The boolean result is not needed here: a failure has already filled read.refusal, which is
    // returned.
    read_xd_texts(read);
    return read.refusal;
}

ReadRefusal read_xd_files(const std::string& path, const std::string& file_title, const std::string& start_directory,
                          StructureModel& model, ModelSourceLines* source_lines)
{
    ReadRefusal refusal;
    std::ifstream parameter_file;
    // The parameter file and the master file must both open, and each failure names the path that
    // did not.
    if (!open_refinement_file(path, parameter_file)) {
        report_refinement_file_not_found(refusal, path);
        return refusal;
    }
    const std::string master_path = xd_master_file_path(path);
    std::ifstream master_file;
    if (!open_refinement_file(master_path, master_file)) {
        report_refinement_file_not_found(refusal, master_path);
        return refusal;
    }
    std::ifstream slater_table;
    // The Slater table is looked for in the start directory. When it is absent the read still goes
    // on and passes a null stream.
    const bool slater_found =
        open_refinement_file((std::filesystem::path(start_directory) / SLATER_TABLE_FILE_NAME).string(), slater_table);
    return read_xd_streams(parameter_file, master_file, slater_found ? &slater_table : nullptr, file_title, master_path,
                           model, source_lines);
}
