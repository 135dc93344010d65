/*
 * Fits one point charge per class of atoms so that the sum of the charges' Coulomb terms matches a
 * model potential on grid points near the atoms, and reads and writes the dialog text for the fit.
 * start_potential_fit must run first: it groups atoms into classes and centres the cube on the
 * atoms' centroid, leaving the box in `grid` and the settings in `fit`. finish_potential_fit then
 * samples the potential on that cube, compacts the grid to the shell points and builds weighted
 * normal equations in which the last class's charge is eliminated. It solves them by Gauss
 * elimination and then recomputes each point's fitted potential to give the residual.
 */
#include "keldana/properties/potential_charges.h"

#include "common/fortran_format.h"
#include "keldana/density/electrostatic_potential.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

// Floor on a point-to-atom distance, so a grid point lying on an atom adds at most 1e9 to its
// class's design entry instead of dividing by zero.
constexpr double MIN_POINT_DISTANCE = 1e-9;  // Angstrom

// Every per-atom loop runs 1..atom_limit, so a negative count runs no iterations and a count above
// MAX_WORKING_ATOMS cannot index past the per-atom arrays.
int atom_limit(const StructureModel& model)
{
    return std::clamp(model.atoms.atom_count, 0, MAX_WORKING_ATOMS);
}

double distance_to_atom(const StructureModel& model, int atom, double x, double y, double z)
{
    const double dx = x - model.atoms.cart_x[atom];
    const double dy = y - model.atoms.cart_y[atom];
    const double dz = z - model.atoms.cart_z[atom];
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// A type outside 1..MAX_ATOM_TYPES counts as radius 0, so that atom only needs the probe radius of
// clearance.
double type_radius(const StructureModel& model, int type)
{
    return type >= 1 && type <= MAX_ATOM_TYPES ? model.atom_types.type_radius[type] : 0.0;
}

// A_pc: sum over the members of each class of 1 / |r_p - r_member|.
void fill_design_row(const StructureModel& model, const ChargeClasses& classes, const PotentialGridPoints& grid, int p,
                     std::vector<double>& row)
{
    // The row is reused across points and classes are 1-based, so it must hold class_count + 1
    // entries and be cleared each time. Index 0 stays 0.
    std::fill(row.begin(), row.end(), 0.0);
    for (int i = 1; i <= atom_limit(model); ++i) {
        const double d = distance_to_atom(model, i, grid.x[p], grid.y[p], grid.z[p]);
        // Members of a class add into one column: two atoms of class 1 at 2 and 4 Angstrom give
        // row[1] = 0.5 + 0.25 = 0.75.
        row[classes.atom_class[i]] += 1.0 / std::max(d, MIN_POINT_DISTANCE);
    }
}

// Gauss elimination with row exchanges (a row at least as large as the
// pivot in absolute value takes its place, the last one on ties) and back
// substitution.  False when a pivot vanishes against the matrix's scale.
bool solve_by_gauss_elimination(std::vector<std::vector<double>>& a, std::vector<double>& b, std::vector<double>& q)
{
    const int m = static_cast<int>(b.size());
    double scale = 0;
    for (const std::vector<double>& row : a)
        for (double value : row)
            scale = std::max(scale, std::abs(value));
    // The pivot threshold is relative to the largest entry: entries up to 1e4 give tiny = 1e-9. An
    // all-zero matrix gives tiny = 0, so any zero pivot still fails.
    const double tiny = scale * 1e-13;
    for (int k = 0; k < m; ++k) {
        for (int i = k + 1; i < m; ++i)
            if (std::abs(a[i][k]) >= std::abs(a[k][k])) {
                std::swap(a[i], a[k]);
                std::swap(b[i], b[k]);
            }
        // Written as a negated comparison so that a NaN pivot also fails.
        if (!(std::abs(a[k][k]) > tiny))
            return false;
        // Eliminating from column k onward is enough, because back substitution below reads only
        // the diagonal and the entries to its right.
        for (int i = k + 1; i < m; ++i) {
            const double factor = a[i][k] / a[k][k];
            for (int j = k; j < m; ++j)
                a[i][j] -= factor * a[k][j];
            b[i] -= factor * b[k];
        }
    }
    q.assign(m, 0.0);
    for (int i = m - 1; i >= 0; --i) {
        double sum = b[i];
        for (int j = i + 1; j < m; ++j)
            sum -= a[i][j] * q[j];
        q[i] = sum / a[i][i];
    }
    return true;
}

// Least squares of the classes' charges under sum m_c Q_c = 0: the last
// class is eliminated and follows from the constraint.
bool solve_class_charges(const StructureModel& model, ChargeClasses& classes, const PotentialGridPoints& grid)
{
    const int k_count = classes.class_count;
    // m is the count of free charges. With a single class m is 0, the system is empty, the solve
    // succeeds, and that class's charge comes out as zero.
    const int m = k_count - 1;
    // Every class opened by build_charge_classes has at least one member, so this divisor is at
    // least 1.
    const double last_members = classes.member_count[k_count];
    std::vector<std::vector<double>> normal(m, std::vector<double>(m, 0.0));
    std::vector<double> rhs(m, 0.0), row(k_count + 1), reduced(m);
    for (int p = 1; p <= grid.point_count; ++p) {
        fill_design_row(model, classes, grid, p, row);
        for (int c = 0; c < m; ++c)
            reduced[c] = row[c + 1] - classes.member_count[c + 1] / last_members * row[k_count];
        for (int c = 0; c < m; ++c) {
            for (int d = 0; d < m; ++d)
                normal[c][d] += grid.weight[p] * reduced[c] * reduced[d];
            rhs[c] += grid.weight[p] * reduced[c] * grid.potential[p];
        }
    }
    std::vector<double> charges;
    if (!solve_by_gauss_elimination(normal, rhs, charges))
        return false;
    double constrained = 0;
    for (int c = 1; c <= m; ++c) {
        classes.charge[c] = charges[c - 1];
        constrained += classes.member_count[c] * charges[c - 1];
    }
    // The eliminated charge restores the zero total: m_1 = 2 and Q_1 = 0.3 with m_2 = 3 give Q_2 =
    // -0.6 / 3 = -0.2.
    classes.charge[k_count] = -constrained / last_members;
    return true;
}

void refuse_fit(JobReport& report)
{
    report.message(
        "The charges can not be fitted: too few points or points that do not tell the charges apart. "
        "Please, change the grid or the envelope width.");
}

// The first `length` characters of a field; more typed after them is
// refused, never cut.
bool read_prefix(const std::string& text, std::size_t length, FortranTarget target)
{
    // find_first_not_of returns npos when length is at or past the end, so shorter text passes.
    // Any non-blank character from position `length` on, a tab included, refuses the field.
    if (text.find_first_not_of(' ', length) != std::string::npos)
        return false;
    return read_list(text.substr(0, length), {target});
}

}  // namespace

PotentialFunction molecular_potential(const StructureModel& model, const SphericalEspTables& tables)
{
    const int n_atoms = atom_limit(model);
    // One frame per atom, built only for atoms with l_max > 0; index 0 is unused. Held through a
    // shared_ptr so that copies of the returned function share one vector.
    auto frames = std::make_shared<std::vector<MultipoleFrame>>(static_cast<std::size_t>(n_atoms) + 1);
    for (int i = 1; i <= n_atoms; ++i)
        if (model.pseudoatoms.l_max[i] > 0)
            (*frames)[i] = build_multipole_frame(model, i);
    // n_atoms is fixed at creation. The function sums every atom's contribution at the point's
    // offset from that atom.
    return [&model, &tables, n_atoms, frames](double x, double y, double z) {
        double sum = 0;
        for (int i = 1; i <= n_atoms; ++i)
            sum += evaluate_atom_electrostatic_potential(model, tables, i, (*frames)[i], x - model.atoms.cart_x[i],
                                                         y - model.atoms.cart_y[i], z - model.atoms.cart_z[i]);
        return sum;
    };
}

void refuse_unreadable_fit_settings(JobReport& report)
{
    report.message("Can not read data. Please, check data in boxes");
}

void fill_default_charge_class_array(const StructureModel& model, ChargeClassArray& array)
{
    // The array is reset first, so entries past atom_limit stay zero.
    array = ChargeClassArray{};
    for (int i = 1; i <= atom_limit(model); ++i)
        array.class_value[i] = i <= model.atoms.independent_atom_count ? i : model.images.parent_atom[i];
}

// For each atom, earlier atoms are scanned and the scan stops at the first match. Values {5, 7, 5}
// give classes {1, 2, 1} and member counts {2, 1}. Any int, zero included, is a valid value,
// because a match is tested through joined rather than through the value.
void build_charge_classes(const StructureModel& model, const ChargeClassArray& array, ChargeClasses& classes)
{
    classes = ChargeClasses{};
    for (int i = 1; i <= atom_limit(model); ++i) {
        int joined = 0;
        for (int j = 1; j < i && joined == 0; ++j)
            if (array.class_value[j] == array.class_value[i])
                joined = classes.atom_class[j];
        if (joined == 0) {
            joined = ++classes.class_count;
            classes.first_member[joined] = i;
        }
        classes.atom_class[i] = joined;
        ++classes.member_count[joined];
    }
}

void build_potential_grid(int n, const PotentialFunction& potential, PotentialGridPoints& grid)
{
    // Clamping keeps n - 1 at least 1 for the step division and caps the points at 21^3 = 9261,
    // which fits the 10000-slot arrays filled from index 1.
    n = std::clamp(n, 2, MAX_POINTS_PER_EDGE);
    std::array<double, 3> step{};
    for (int k = 0; k < 3; ++k)
        step[k] = (grid.box_max[k] - grid.box_min[k]) / (n - 1);
    int p = 0;
    double z = grid.box_min[2];
    for (int iz = 0; iz < n; ++iz, z += step[2]) {
        double y = grid.box_min[1];
        for (int iy = 0; iy < n; ++iy, y += step[1]) {
            double x = grid.box_min[0];
            for (int ix = 0; ix < n; ++ix, x += step[0]) {
                ++p;
                grid.x[p] = x;
                grid.y[p] = y;
                grid.z[p] = z;
                // The potential is evaluated once per grid point, n^3 calls in all.
                grid.potential[p] = potential(x, y, z);
                grid.weight[p] = 1.0;
            }
        }
    }
    grid.point_count = p;
}

int select_points_outside_atoms(const StructureModel& model, double envelope, PotentialGridPoints& grid)
{
    // The probe radius is that of type 1, added to each atom's own radius.
    const double probe = type_radius(model, 1);
    int kept = 0;
    for (int p = 1; p <= grid.point_count; ++p) {
        bool outside_all = true;
        bool near_one = false;
        // The atom loop stops once the point falls inside one sphere. With probe 1.2, atom radius
        // 1.7 and envelope 2.5, a point near only that atom is kept when 2.9 <= d < 5.4.
        for (int k = 1; k <= atom_limit(model) && outside_all; ++k) {
            const double r = probe + type_radius(model, model.atoms.atom_type_index[k]);
            const double d = distance_to_atom(model, k, grid.x[p], grid.y[p], grid.z[p]);
            outside_all = d >= r;
            near_one = near_one || d < r + envelope;
        }
        if (!outside_all || !near_one)
            continue;
        // Compacting in place is valid because kept never exceeds p. With no atoms, near_one stays
        // false and no point is kept.
        ++kept;
        grid.x[kept] = grid.x[p];
        grid.y[kept] = grid.y[p];
        grid.z[kept] = grid.z[p];
        grid.potential[kept] = grid.potential[p];
        grid.weight[kept] = grid.weight[p];
    }
    grid.point_count = kept;
    return kept;
}

bool check_potential_fit_settings(const PotentialFitSettings& settings)
{
    // isfinite rejects NaN and infinities, which the > 0 tests alone would let through as
    // infinity.
    return settings.points_per_edge >= 2 && settings.points_per_edge <= MAX_POINTS_PER_EDGE &&
           std::isfinite(settings.edge_length) && settings.edge_length > 0 && std::isfinite(settings.envelope_width) &&
           settings.envelope_width > 0;
}

bool start_potential_fit(const StructureModel& model, const ChargeClassArray& array,
                         const PotentialFitSettings& settings, ChargeClasses& classes, PotentialGridPoints& grid,
                         PotentialFit& fit, JobReport& report)
{
    // Cleared first, so a refused call leaves an empty fit.
    fit = PotentialFit{};
    if (!check_potential_fit_settings(settings)) {
        refuse_unreadable_fit_settings(report);
        return false;
    }
    const int n_atoms = atom_limit(model);
    const int n = settings.points_per_edge;
    build_charge_classes(model, array, classes);
    fit.class_count = classes.class_count;
    // Recorded before any grid exists, so the set-up can be shown while the potential is still
    // being computed.
    fit.grid_point_count = n * n * n;
    fit.settings = settings;

    std::array<double, 3>& centroid = fit.centroid;
    for (int i = 1; i <= n_atoms; ++i) {
        centroid[0] += model.atoms.cart_x[i];
        centroid[1] += model.atoms.cart_y[i];
        centroid[2] += model.atoms.cart_z[i];
    }
    // The centroid is the unweighted mean of atom positions. max(n_atoms, 1) avoids division by
    // zero and puts the cube at the origin when there are no atoms.
    for (double& c : centroid)
        c /= std::max(n_atoms, 1);
    for (int k = 0; k < 3; ++k) {
        // The cube is centroid +/- edge/2: centroid x = 1 with an edge of 11 spans x from -4.5 to
        // 6.5.
        grid.box_min[k] = centroid[k] - settings.edge_length * 0.5;
        grid.box_max[k] = centroid[k] + settings.edge_length * 0.5;
    }
    fit.box_min = grid.box_min;
    fit.box_max = grid.box_max;
    return true;
}

bool finish_potential_fit(const StructureModel& model, const PotentialFunction& potential, ChargeClasses& classes,
                          PotentialGridPoints& grid, PotentialFit& fit, JobReport& report)
{
    // Relies on start_potential_fit having set grid.box_min/box_max and fit.settings, and on
    // `classes` being the ones it built.
    build_potential_grid(fit.settings.points_per_edge, potential, grid);
    const int points = select_points_outside_atoms(model, fit.settings.envelope_width, grid);
    // K - 1 free charges need at least as many points.
    if (classes.class_count < 1 || points < 1 || points < classes.class_count - 1 ||
        !solve_class_charges(model, classes, grid)) {
        refuse_fit(report);
        return false;
    }

    std::vector<double> row(classes.class_count + 1);
    double squares = 0;
    fit.points.clear();
    for (int p = 1; p <= points; ++p) {
        fill_design_row(model, classes, grid, p, row);
        // The fitted value uses all K charges, the constrained one included, with the same design
        // rows as the fit.
        double fitted = 0;
        for (int c = 1; c <= classes.class_count; ++c)
            fitted += classes.charge[c] * row[c];
        squares += grid.weight[p] * (grid.potential[p] - fitted) * (grid.potential[p] - fitted);
        fit.points.push_back({grid.x[p], grid.y[p], grid.z[p], grid.potential[p], fitted});
    }
    // Root of the weighted sum of squares divided by the plain point count.
    fit.mean_residual = std::sqrt(squares / points);
    fit.class_labels.clear();
    fit.charges.clear();
    for (int c = 1; c <= classes.class_count; ++c) {
        // Each class is labelled by its first member atom.
        fit.class_labels.push_back(model.atoms.atom_label[classes.first_member[c]]);
        fit.charges.push_back(classes.charge[c]);
    }
    return true;
}

std::string format_charge_class_item(int atom, int value)
{
    // The atom takes columns 1-3, two blanks follow, and the value takes columns 6-8.
    return format_line("(I3,2X,I3)", {atom, value});
}

bool read_charge_class_item(const std::string& item, int& value)
{
    // A line shorter than 6 characters has no value field. `value` is left unchanged on every
    // failure.
    if (item.size() < 6)
        return false;
    int read = 0;
    if (!read_prefix(item.substr(5), 3, &read))
        return false;
    value = read;
    return true;
}

bool read_potential_fit_settings(const std::string& count_text, const std::string& edge_text,
                                 const std::string& envelope_text, PotentialFitSettings& settings, int& bad_box)
{
    // The settings are read into a copy, so `settings` changes only when all three boxes pass.
    // weighting_scheme is carried over unchanged.
    PotentialFitSettings read = settings;
    bad_box = 0;
    if (!read_prefix(count_text, 3, &read.points_per_edge) || read.points_per_edge < 2 ||
        read.points_per_edge > MAX_POINTS_PER_EDGE)
        return false;
    // bad_box is advanced before each box is read, so a failure leaves the index of the box that
    // failed.
    bad_box = 1;
    if (!read_prefix(edge_text, 8, &read.edge_length) || !std::isfinite(read.edge_length) || read.edge_length <= 0)
        return false;
    bad_box = 2;
    if (!read_prefix(envelope_text, 8, &read.envelope_width) || !std::isfinite(read.envelope_width) ||
        read.envelope_width <= 0)
        return false;
    settings = read;
    return true;
}
