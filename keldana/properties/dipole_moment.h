// The molecular dipole moment of the active atoms about their centre of mass,
// from the pseudoatoms' net charges and dipole populations, with standard
// deviations propagated from the covariance matrix when one was read.
// The values are returned; the shell prints them.
#pragma once

#include "keldana/model/covariance_matrix.h"
#include "keldana/model/model_store.h"

#include <array>
#include <vector>

inline constexpr double DEBYE_PER_E_ANGSTROM = 4.80324;

// Per-atom contributions and totals, e Angstrom.
struct DipoleMomentTables {
    PerWorkingAtom<double> net_charge{};
    // [atom]: charge contribution x, y, z, then dipole-population contribution x, y, z.
    PerWorkingAtom<std::array<double, 6>> contribution{};
    double charge_sum = 0;  // occupancy-weighted net charges
    std::array<double, 3> charge_total{}, population_total{};
    std::array<double, 3> dipole{};
    double magnitude = 0;
};

// Dipole of a unit population of the atom's l = 1 term along its axis:
// 4 (n1 + 3)! / (3 (n1 + 2)! kappa' zeta1), Angstrom.  0 when kappa' zeta1 is
// not positive (such a term has no density either).
double compute_dipole_radial_factor(const StructureModel& model, int atom);

// Net charge Z - core - Pv - P00 of a working atom.
double compute_pseudoatom_net_charge(const StructureModel& model, int atom);

// Fills the tables for the atoms with a non-zero subset_mask about `centre`.
void compute_dipole_moment_tables(const StructureModel& model, const std::array<double, 3>& centre,
                                  DipoleMomentTables& tables);

// Standard deviations of the x, y and z components of the dipole (e Angstrom)
// from the monopole (kinds 12, 13) and dipole (kinds 14, 15, 16) populations
// of the matrix; every symmetry image of a parameter's atom shares the
// parameter, and the images with a non-zero subset_mask (the atoms the
// dipole sums) contribute.  The derivatives are taken about `centre`, as the
// dipole is, and
// an image's dipole populations lie along its parent's axes carried by the
// image's symmetry operation, as its density does.  The derivatives are
// with respect to the populations as the model file gives them
// (file_parameter_factor).
void compute_dipole_moment_esd(const StructureModel& model, const CovarianceMatrix& matrix,
                               const std::array<double, 3>& centre, double& sigma_x, double& sigma_y, double& sigma_z);

// E.s.d. of |D| from those of the components.  At D = 0 the direction is
// undefined: the mean over all directions, sqrt((sx^2 + sy^2 + sz^2) / 3).
double compute_dipole_magnitude_esd(const std::array<double, 3>& dipole, double sigma_x, double sigma_y,
                                    double sigma_z);

// One active atom of the report: its net charge and its contributions
// (e Angstrom, as DipoleMomentTables::contribution).
struct DipoleMomentRow {
    AtomLabel label = blank_text<8>();
    double net_charge = 0;
    std::array<double, 6> contribution{};
};

// What the report shows: the centre, the active atoms in atom order, the
// totals and the dipole (e Angstrom), and the e.s.d.s of the components
// and of the magnitude when the matrix has them.
struct MolecularDipoleMoment {
    std::array<double, 3> centre{};
    std::vector<DipoleMomentRow> rows;
    double charge_sum = 0;
    std::array<double, 3> charge_total{}, population_total{}, dipole{};
    double magnitude = 0;
    bool has_esd = false;
    std::array<double, 3> sigma{};
    double sigma_magnitude = 0;
};

// The whole result for `model` about `centre`; the e.s.d.s when the matrix
// has them.
MolecularDipoleMoment compute_molecular_dipole_moment(const StructureModel& model, const CovarianceMatrix& matrix,
                                                      const std::array<double, 3>& centre);
