// Potential-derived charges: the electrostatic potential of the model (EPOT)
// on a cubic grid around the atoms, the grid points in a shell outside the
// atoms' van der Waals spheres, and one point charge per charge class fitted
// to the potential there by least squares, the charges of all atoms summing
// to zero.  Points, residual and charges are returned for the shell to print.
#pragma once

#include "common/job_report.h"
#include "keldana/density/spherical_potential_tables.h"
#include "keldana/model/model_store.h"

#include <array>
#include <functional>
#include <string>
#include <vector>

inline constexpr int MAX_POTENTIAL_GRID_POINTS = 10000;
inline constexpr int MAX_POINTS_PER_EDGE = 21;  // 21^3 = 9261 grid points

// The fit-constraint value of each atom: atoms with equal values share one
// charge.
struct ChargeClassArray {
    PerWorkingAtom<int> class_value{};
};

// The classes of the last fit, numbered 1..class_count in order of first
// appearance, with their fitted charges (electrons).
struct ChargeClasses {
    int class_count = 0;
    PerWorkingAtom<int> atom_class{};    // [atom]: its class
    PerWorkingAtom<int> member_count{};  // [class]
    PerWorkingAtom<int> first_member{};  // [class]: the atom that names it
    PerWorkingAtom<double> charge{};     // [class]
};

// The grid of the fit, compacted in place to the fitting points (1-based).
struct PotentialGridPoints {
    std::vector<double> x = std::vector<double>(MAX_POTENTIAL_GRID_POINTS + 1);
    std::vector<double> y = std::vector<double>(MAX_POTENTIAL_GRID_POINTS + 1);
    std::vector<double> z = std::vector<double>(MAX_POTENTIAL_GRID_POINTS + 1);
    std::vector<double> potential = std::vector<double>(MAX_POTENTIAL_GRID_POINTS + 1);  // e/Angstrom
    std::vector<double> weight = std::vector<double>(MAX_POTENTIAL_GRID_POINTS + 1);
    int point_count = 0;
    std::array<double, 3> box_min{}, box_max{};  // the cube, Angstrom
};

struct PotentialFitSettings {
    int points_per_edge = 12;
    double edge_length = 11.0;    // Angstrom
    double envelope_width = 2.5;  // Angstrom
    int weighting_scheme = 0;     // every point weighs 1
};

// The potential at a Cartesian point (Angstrom), e/Angstrom.
using PotentialFunction = std::function<double(double x, double y, double z)>;

// Every independent atom its own value, every image its parent's.
void fill_default_charge_class_array(const StructureModel& model, ChargeClassArray& array);

// Atom i joins the class of the first earlier atom with its value, or opens
// the next class.
void build_charge_classes(const StructureModel& model, const ChargeClassArray& array, ChargeClasses& classes);

// The n^3 points of the cube box_min..box_max (z outermost, x innermost),
// each coordinate stepped by repeated addition, with their potential and
// weight 1.  n must be 2..MAX_POINTS_PER_EDGE.
void build_potential_grid(int n, const PotentialFunction& potential, PotentialGridPoints& grid);

// Keeps the points at least R(1) + R(k) from every atom k and closer than
// that plus the envelope to some atom (R the van der Waals radius of the
// type, R(1) that of the first type of the element table), moved to the
// front in grid order; returns their count.
int select_points_outside_atoms(const StructureModel& model, double envelope, PotentialGridPoints& grid);

// False when n is outside 2..MAX_POINTS_PER_EDGE (no step, or more points
// than the grid holds), or the edge or the envelope is not a positive number.
bool check_potential_fit_settings(const PotentialFitSettings& settings);

// What the report of a fit shows: its set-up, known before the potential
// is computed, then the fitting points with the potential and the fitted
// one, the mean residual and each class's charge under the label of the
// atom that names it.
struct PotentialFit {
    int class_count = 0;
    int grid_point_count = 0;  // n^3
    PotentialFitSettings settings;
    std::array<double, 3> centroid{};
    std::array<double, 3> box_min{}, box_max{};
    std::vector<std::array<double, 5>> points;  // x, y, z, V, Vfit
    double mean_residual = 0;
    std::vector<AtomLabel> class_labels;  // [class - 1]
    std::vector<double> charges;          // [class - 1]
};

// The fit in two steps, so that its set-up can be shown while the potential
// is computed.  The first builds the classes of `model` and the cube about
// the atoms' centroid into `fit` and `grid`; false, with the message in
// `report`, when the settings are refused.  The second computes the
// potential on the grid, keeps the points outside the atoms and fits the
// charges, left in `classes` and in `fit`; false, with a message, when the
// points cannot determine the charges (too few points for the classes, or
// a singular system).
bool start_potential_fit(const StructureModel& model, const ChargeClassArray& array,
                         const PotentialFitSettings& settings, ChargeClasses& classes, PotentialGridPoints& grid,
                         PotentialFit& fit, JobReport& report);
bool finish_potential_fit(const StructureModel& model, const PotentialFunction& potential, ChargeClasses& classes,
                          PotentialGridPoints& grid, PotentialFit& fit, JobReport& report);

// The electrostatic potential of the working atoms of `model` themselves
// (the atoms the charges stand for, without lattice translations, whatever
// K, L, M are), from its spherical potential tables.  Both must outlive the
// function.
PotentialFunction molecular_potential(const StructureModel& model, const SphericalEspTables& tables);

// The message of settings the fit refuses.
void refuse_unreadable_fit_settings(JobReport& report);

// The dialog's list entries, (I3,2X,I3): atom number and its array value;
// the value is read back in free form from characters 6 to 8.
std::string format_charge_class_item(int atom, int value);
bool read_charge_class_item(const std::string& item, int& value);

// The three boxes as the dialog reads them: n in free form from the first
// 3 characters, the edge and the envelope from the first 8.  False when one
// is unreadable or refused by check_potential_fit_settings; bad_box is then
// 0, 1 or 2 for the box to correct.
bool read_potential_fit_settings(const std::string& count_text, const std::string& edge_text,
                                 const std::string& envelope_text, PotentialFitSettings& settings, int& bad_box);
