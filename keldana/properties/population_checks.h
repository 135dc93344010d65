// Numerical checks of the atomic populations: for every distinct atom type
// of the working set, the spherical core and valence densities of its bank
// functions are integrated over a radial grid and the two electron counts
// are returned for the shell to print.
#pragma once

#include "keldana/model/radial_tables.h"

#include <vector>

inline constexpr int POPULATION_CHECK_POINTS = 1001;
inline constexpr double CORE_RADIAL_STEP = 0.005;    // Angstrom
inline constexpr double VALENCE_RADIAL_STEP = 0.01;  // Angstrom

// Composite Simpson rule over n equally spaced values (values[0..n-1]) with
// spacing h; meant for odd n.
double integrate_simpson(const std::vector<double>& values, int n, double h);

// Electrons of one electron set (1 core, 2 valence) of the spherical density
// of the atom's type: 4 pi times the Simpson integral of rho(r) r^2 over
// r = h, 2h, .., 1001 h.
double integrate_atomic_density_set(const StructureModel& model, const WavefunctionBank& bank,
                                    const RadialLookupTables& tables, int set, int atom, double h);

// One distinct type's check: the label of its first atom, its atomic number
// and the electrons of its core (0 for hydrogen) and valence sets.
struct AtomicPopulationCheck {
    AtomLabel label = blank_text<8>();
    int atomic_number = 0;
    double core = 0, valence = 0;
};

// The checks of every distinct type of the radial tables of `model`.
std::vector<AtomicPopulationCheck> check_atomic_density_integrals(const StructureModel& model,
                                                                  const WavefunctionBank& bank,
                                                                  const RadialLookupTables& tables);
