// The rows of the printed tables of the topology jobs, as values: what a
// job found, in the units it computed them (Angstrom, atomic units of the
// property, seconds), and the labels of the atoms and names it found them
// with.  A job keeps its rows in its result and hands each, as it finds it,
// to the shell through its progress parameter (JobProgress::row), in its
// place among the report's lines; only the shell's tables
// (keldana/shell/tables) know how a row prints.
#pragma once

#include "common/job_report.h"

#include <array>
#include <string>
#include <variant>
#include <vector>

// The values a located critical point's rows print: the Hessian eigenvalues
// in ascending order, f and Del2f with their e.s.d.s where a covariance
// matrix gives them, and the ellipticity (0 but for a (3,-1) point).
struct CriticalPointRow {
    std::array<double, 3> lambda{};
    double f = 0, del2f = 0;
    double ellipticity = 0;
    bool esds = false;
    double sigma_f = 0, sigma_l = 0;
};

// A bond point's pair and distances (Angstrom): the bond length and the
// point's distance from each atom.
struct BondPointPair {
    std::string label1, label2;  // six characters
    int atom1 = 0, atom2 = 0;
    double rij = 0, d1 = 0, d2 = 0;
};

// The bond table of an atom-pair search begins (the listing's heading, once).
struct BondTableStart {
    bool esds = false;
};

// A point an atom-pair search located between its pair.
struct BondPointRow {
    BondPointPair pair;
    CriticalPointRow values;
};

// A point of a ring, cage or given start.
struct RingPointRow {
    CriticalPointRow values;
};

// A point of a spherical-shell search: the centre atom, the position, f,
// Del2f and the distance from the atom, and the Hessian eigenvalues.
struct ShellPointRow {
    std::string atom_label;  // six characters
    std::array<double, 3> position{};
    double f = 0, del2f = 0, distance = 0;
    std::array<double, 3> lambda{};
    bool first_of_list = false;  // the first point of the list: the listing's heading goes before it
};

// One entry of a search's summary: number, type, the atoms it is named by
// (atom2 0: one atom), the property, its Cartesian and fractional position
// and its distance from atom1 (0 without one).
struct CriticalPointSummaryRow {
    int number = 0;
    std::string type_name;       // nine characters
    std::string label1, label2;  // five characters
    int atom1 = 0, atom2 = 0;
    std::string property_label;  // nine characters
    std::array<double, 3> cartesian{}, fractional{};
    double distance = 0;
};

// The summary of the points a search listed; atom numbers take three digits
// in a model of 100 atoms or more.
struct CriticalPointSummary {
    bool wide_atom_numbers = false;
    std::vector<CriticalPointSummaryRow> rows;
};

// The table of the bond critical points (and maxima) round an atom that
// bound its interatomic surface: its start naming the atom, a row a point,
// its end, and the BETA sphere's radius after it.
struct SurfaceBondPointsStart {
    std::string atom_label;  // eight characters
};

struct SurfaceBondPointRow {
    int number = 0;
    std::string label1, label2;  // eight characters; six printed
    int atom1 = 0, atom2 = 0;
    std::string type_name;
    std::array<double, 3> position{};
    double distance = 0;  // from the nucleus
};

struct SurfaceBondPointsEnd {};

struct BetaSphereRadius {
    double radius = 0;  // Angstrom
};

// The table of an integration job: its start (the surfaces' title only; the
// integrals' names the integrated quantity, nine characters), an atom's row
// with its integral and CPU seconds, and the total of a completed job.
struct BasinTableStart {
    bool surfaces = false;
    std::string integral_name;
};

struct BasinRow {
    int atom = 0;
    std::string label;  // six characters
    double value = 0;
    double seconds = 0;
};

struct BasinTableTotal {
    double total = 0;
    double seconds = 0;
};

// A bond path's leg towards one nucleus begins; then one point a step: the
// point (Angstrom), |grad rho| there (au) and its distance from the nucleus.
struct BondPathLegStart {
    int nucleus = 0;
};

struct BondPathPoint {
    std::array<double, 3> point{};
    double gradient_norm = 0;
    double to_nucleus = 0;
};

struct JobRow {
    std::variant<BondTableStart, BondPointRow, RingPointRow, ShellPointRow, CriticalPointSummary,
                 SurfaceBondPointsStart, SurfaceBondPointRow, SurfaceBondPointsEnd, BetaSphereRadius, BasinTableStart,
                 BasinRow, BasinTableTotal, BondPathLegStart, BondPathPoint>
        value;
};

// The rows a critical-point search found, in order of each kind.
struct SearchRows {
    std::vector<BondPointRow> bond_points;
    std::vector<RingPointRow> ring_points;
    std::vector<ShellPointRow> shell_points;
};

// Hands `row` to the shell through the job's progress, in its place among
// the report's lines so far.
template <typename Row>
void hand_row(JobProgress& progress, JobReport& report, const Row& row)
{
    progress.row(report, JobRow{row});
}
