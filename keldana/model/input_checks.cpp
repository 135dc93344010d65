/*
 * Checks the numbers of a structure model and returns why one is refused, or an empty string when
 * all are sound. check_read_model runs first, on a model just read: it checks the counts, the
 * cell, the atom and dummy fractional coordinates, and then each atom's pseudoatom numbers and
 * frame. check_derived_model runs once atomic numbers and Cartesian positions exist. The
 * single-value checks are exported so that readers can refuse a value at the line it came from.
 * Every comparison is written so that a NaN fails it.
 */
#include "keldana/model/input_checks.h"

#include "keldana/model/text_fields.h"

#include <cmath>
#include <cstdio>

namespace {

// Inclusive at both ends, so within(1000, -1000, 1000) is true.
bool within(double value, double low, double high)
{
    return value >= low && value <= high;
}  // false for NaN

// Capitalised, because the message starts with it. Gives, for example, "Atom 3 (C1)" for the
// 1-based index 3.
std::string atom_name(const StructureModel& model, int i)
{
    return "Atom " + std::to_string(i) + " (" + text_field_string(model.atoms.atom_label[i]) + ")";
}

// "-0" is read as 0 and printed so: a negative zero is no other number.
std::string number_text(double value)
{
    // "%.6G" keeps six significant digits and switches to exponent form for large values, so
    // MAX_MODEL_LENGTH prints as "1E+06".
    char text[32];
    std::snprintf(text, sizeof text, "%.6G", value == 0.0 ? 0.0 : value);
    return text;
}

}  // namespace

std::string cell_fault(const UnitCell& cell)
{
    // The negated test also refuses NaN. The lower bound is exclusive, so 0 is refused while
    // MAX_MODEL_LENGTH itself passes. Only the first bad length is named, in the order a, b, c.
    for (double length : {cell.cell_a, cell.cell_b, cell.cell_c})
        if (!(length > 0.0 && length <= MAX_MODEL_LENGTH))
            return "The cell length " + number_text(length) + " is not between 0 and " + number_text(MAX_MODEL_LENGTH) +
                   " Angstrom.";
    // Both ends are exclusive: an angle of exactly 180 is refused, as is 0.
    for (double angle : {cell.cell_alpha, cell.cell_beta, cell.cell_gamma})
        if (!(angle > 0.0 && angle < 180.0))
            return "The cell angle " + number_text(angle) + " is not between 0 and 180 degrees.";
    return "";
}

std::string zeta_range_fault(double zeta)
{
    // The message has no subject and no full stop, because the caller prefixes "zeta(l) = ".
    // Unlike kappa, a zeta of 0 is refused.
    return zeta > 0.0 && zeta <= MAX_RADIAL_EXPONENT
               ? ""
               : number_text(zeta) + " is not between 0 and " + number_text(MAX_RADIAL_EXPONENT);
}

namespace {

// A fractional coordinate this large gives a Cartesian one beyond any bound.
bool sane_fraction(double f)
{
    // Inclusive bound of plus or minus MAX_MODEL_LENGTH; NaN and infinities fail it.
    return within(f, -MAX_MODEL_LENGTH, MAX_MODEL_LENGTH);
}

// points is the number of atoms plus dummy atoms. With l_max > 0 all three frame atoms must be in
// range. Otherwise each may be 0 for none, but a nonzero one must still be in range. With points =
// 10 and l_max = 0, the frame (0, 0, 0) passes and (0, 11, 0) fails.
std::string check_frame(const StructureModel& model, int i, int points)
{
    const LocalAxisDefinitions& axes = model.local_axes;
    const int f1 = axes.frame_atom_1[i], f2 = axes.frame_atom_2[i], f3 = axes.frame_atom_3[i];
    const bool sound =
        model.pseudoatoms.l_max[i] > 0
            ? frame_atom_1_in_range(f1, points) && frame_atom_in_range(f2, points) && frame_atom_in_range(f3, points)
            : (f1 == 0 || frame_atom_1_in_range(f1, points)) && (f2 == 0 || frame_atom_in_range(f2, points)) &&
                  (f3 == 0 || frame_atom_in_range(f3, points));
    if (sound)
        return "";
    return atom_name(model, i) + ": the frame atoms " + std::to_string(f1) + ", " + std::to_string(f2) + ", " +
           std::to_string(f3) + " are not atoms or dummy atoms 1 to " + std::to_string(points) + ".";
}

std::string check_pseudoatom(const StructureModel& model, int i)
{
    const PseudoatomParameters& q = model.pseudoatoms;
    const std::string atom = atom_name(model, i);
    const int l_max = q.l_max[i];
    // l_max is checked first because it bounds the loops below, which index radial_n[i][l] and the
    // (l, m) populations.
    if (l_max < 0 || l_max > MAX_L)
        return atom + ": l_max " + std::to_string(l_max) + " is outside 0 to " + std::to_string(MAX_L) + ".";
    for (int l = 0; l <= l_max; ++l) {
        if (q.radial_n[i][l] < 0 || q.radial_n[i][l] > MAX_RADIAL_POWER)
            return atom + ": the radial power n(" + std::to_string(l) + ") = " + std::to_string(q.radial_n[i][l]) +
                   " is outside 0 to " + std::to_string(MAX_RADIAL_POWER) + ".";
        if (!(q.radial_zeta[i][l] > 0.0 && q.radial_zeta[i][l] <= MAX_RADIAL_EXPONENT))
            return atom + ": the radial exponent zeta(" + std::to_string(l) +
                   ") = " + number_text(q.radial_zeta[i][l]) + " is not between 0 and " +
                   number_text(MAX_RADIAL_EXPONENT) + ".";
    }
    if (!within(q.kappa[i], 0.0, MAX_KAPPA) || !within(q.kappa_prime[i], 0.0, MAX_KAPPA))
        return atom + ": kappa " + number_text(q.kappa[i]) + " or kappa' " + number_text(q.kappa_prime[i]) +
               " is outside 0 to " + number_text(MAX_KAPPA) + ".";
    if (!within(q.occupancy[i], -MAX_POPULATION, MAX_POPULATION))
        return atom + ": the occupancy " + number_text(q.occupancy[i]) + " is out of range.";
    // The flag accumulates through the loop. Once it is false, && skips the remaining checks, and
    // the message does not say which population failed.
    bool populations_sound = within(q.valence_population[i], -MAX_POPULATION, MAX_POPULATION);
    for (int l = 0; l <= l_max; ++l)
        for (int m = -l; m <= l; ++m)
            populations_sound =
                populations_sound && within(q.multipole_population[i](l, m), -MAX_POPULATION, MAX_POPULATION);
    if (!populations_sound)
        return atom + ": a population is not a number between " + number_text(-MAX_POPULATION) + " and " +
               number_text(MAX_POPULATION) + ".";
    return "";
}

bool sane_position(double x, double y, double z)
{
    for (double c : {x, y, z})
        if (!within(c, -MAX_MODEL_LENGTH, MAX_MODEL_LENGTH))
            return false;
    return true;
}

}  // namespace

std::string kappa_range_fault(double kappa)
{
    // Zero is accepted, unlike a radial exponent.
    return within(kappa, 0.0, MAX_KAPPA) ? "" : number_text(kappa) + " is outside 0 to " + number_text(MAX_KAPPA);
}

std::string population_range_fault(double population)
{
    return within(population, -MAX_POPULATION, MAX_POPULATION)
               ? ""
               : number_text(population) + " is outside " + number_text(-MAX_POPULATION) + " to " +
                     number_text(MAX_POPULATION);
}

bool sane_site_factor(double value)
{
    // Only the magnitude is bounded, so -2 passes while 0, 5e-4 and NaN fail.
    return std::fabs(value) >= MIN_SITE_FACTOR && std::fabs(value) <= MAX_SITE_FACTOR;
}

bool frame_atom_1_in_range(int f, int points)
{
    // The sign carries the hand of the frame: with points = 5, the values -5..-1 and 1..5 pass and
    // 0 fails.
    return f != 0 && f >= -points && f <= points;
}

bool frame_atom_in_range(int f, int points)
{
    return f >= 1 && f <= points;
}

std::string check_read_model(const StructureModel& model, int* at)
{
    // Binding the reference to a local when no pointer is given lets the body write atom without
    // testing for null.
    int unused = 0;
    int& atom = at ? *at : unused;
    atom = 0;
    const int n = model.atoms.atom_count;
    const int dummies = model.dummies.dummy_count;
    // The counts are checked first, because every loop below uses them as bounds.
    if (n < 1 || n > MAX_INDEPENDENT_ATOMS || dummies < 0 || dummies > MAX_DUMMY_ATOMS)
        return "The model has " + std::to_string(n) + " atoms and " + std::to_string(dummies) + " dummy atoms.";
    if (std::string cell = cell_fault(model.cell); !cell.empty())
        return cell;
    const WorkingAtomSet& atoms = model.atoms;
    for (int i = 1; i <= n; ++i)
        if (!sane_fraction(atoms.frac_x[i]) || !sane_fraction(atoms.frac_y[i]) || !sane_fraction(atoms.frac_z[i])) {
            atom = i;
            return atom_name(model, i) + ": a fractional coordinate is not a number within " +
                   number_text(MAX_MODEL_LENGTH) + ".";
        }
    // atom stays 0 here, since it only ever names real atoms.
    for (int d = 1; d <= dummies; ++d)
        if (!sane_fraction(model.dummies.dummy_x[d]) || !sane_fraction(model.dummies.dummy_y[d]) ||
            !sane_fraction(model.dummies.dummy_z[d]))
            return "Dummy atom " + std::to_string(d) + ": a fractional coordinate is not a number within " +
                   number_text(MAX_MODEL_LENGTH) + ".";
    // atom is set before the checks, so a fault in either the pseudoatom or the frame check names
    // this atom.
    for (int i = 1; i <= n; ++i) {
        atom = i;
        if (std::string pseudoatom = check_pseudoatom(model, i); !pseudoatom.empty())
            return pseudoatom;
        if (std::string frame = check_frame(model, i, n + dummies); !frame.empty())
            return frame;
    }
    // Reset, because the loop leaves atom at n even when nothing was wrong.
    atom = 0;
    return "";
}

std::string check_derived_model(const StructureModel& model, int* at)
{
    int unused = 0;
    int& atom = at ? *at : unused;
    atom = 0;
    const WorkingAtomSet& atoms = model.atoms;
    const int n = atoms.atom_count;
    for (int i = 1; i <= n; ++i) {
        const int core = model.pseudoatoms.core_electron_count[i];
        // The count is bounded by the atom's own Z: for oxygen, Z = 8, it may be 0 to 8.
        if (core < 0 || core > atoms.atomic_number[i]) {
            atom = i;
            return atom_name(model, i) + ": the core electron count " + std::to_string(core) + " is outside 0 to " +
                   std::to_string(atoms.atomic_number[i]) + ", its atomic number.";
        }
    }
    // The Cartesian arrays hold the atoms at 1..n and the dummy atoms right after them. So k = n +
    // 2 is reported as "Dummy atom 2", with atom set to 0.
    for (int k = 1; k <= n + model.dummies.dummy_count; ++k)
        if (!sane_position(atoms.cart_x[k], atoms.cart_y[k], atoms.cart_z[k])) {
            atom = k <= n ? k : 0;
            return (k <= n ? atom_name(model, k) : "Dummy atom " + std::to_string(k - n)) +
                   ": its Cartesian position is not within " + number_text(MAX_MODEL_LENGTH) + " Angstrom.";
        }
    return "";
}
