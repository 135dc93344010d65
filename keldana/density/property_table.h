// The property codes of the pseudoatom model and what is known of each: its
// label in every report heading, its family, whether it has a finite reach,
// the sign the user may choose for it, which derivatives the evaluator
// takes analytically, and whether it is a sum over the lattice.  Every test
// on a code reads this table.
#pragma once

#include "keldana/density/property_selection.h"

#include <string>

// The codes a user can choose (the Properties dialog) and code 0, the core
// and spherical valence density without multipoles.
enum class PropertyCode : int {
    spherical = 0,
    core = 1,
    valence = 2,
    rho = 3,
    deformation = 4,
    rho_dx = 5,
    rho_dy = 6,
    rho_dz = 7,
    laplacian = 8,
    rho_dxx = 9,
    rho_dyy = 10,
    rho_dzz = 11,
    rho_dxy = 12,
    rho_dxz = 13,
    rho_dyz = 14,
    nuclear_potential = 16,
    rho_esd = 17,
    laplacian_esd = 18,
    esfed = 22,
    epot = 23,
    gradient_norm = 24,
    elf = 30,
    kinetic = 31,
    schroedinger = 32,
    electronic = 33,
    potential_energy = 34,
    dirac = 35,
    becke = 36,
    exchange = 37,
    fermi = 38,
    lee_zhou = 39,
    oep = 40,
    lol = 41,
    local_temperature = 42,
    entropy = 43,
};

inline constexpr int MAX_PROPERTY_CODE = 43;

constexpr int code_number(PropertyCode code) { return static_cast<int>(code); }
constexpr bool operator==(int number, PropertyCode code) { return number == code_number(code); }

enum class PropertyFamily {
    none,                // no property has this code
    density,             // 0..4: the densities
    density_gradient,    // 5..7
    laplacian,           // 8
    density_hessian,     // 9..14
    gradient_norm,       // 24
    nuclear_potential,   // 16: sum Z / r, no cut-off
    density_esd,         // 17, 18: from the covariance matrix
    electrostatic,       // 22, 23: from the spherical potential tables
    energy_density,      // 30..43: functions of rho, its gradient and Laplacian
};

// The sign a user may set for a property (the Properties dialog's check boxes).
enum class PropertySign { fixed, laplacian, potential_energy };

// What the evaluator derives analytically in one pass; every other
// derivative is taken by central differences.
enum class AnalyticDerivatives { none, gradient_and_hessian };

struct PropertyFacts {
    const char* label = "         ";  // 9 characters, unsigned
    PropertyFamily family = PropertyFamily::none;
    bool finite_reach = false;  // every term vanishes beyond a cut-off radius
    PropertySign sign = PropertySign::fixed;
    AnalyticDerivatives analytic = AnalyticDerivatives::none;
    bool lattice_sum = false;       // sums a cell's atoms and their images
    bool needs_kinetic = false;     // rests on the kinetic energy density G
};

// The facts of a code; a code no property has gets blank facts (family none).
const PropertyFacts& property_facts(int code);

// A code of the table (0..43 and family not none).
bool is_property_code(int code);
bool is_energy_density(int code);
// The densities and their derivatives the pseudoatom terms give (0..14, 24).
bool is_pseudoatom_property(int code);

// -1 where the selection negates `code` (the Laplacian, the potential energy
// density), else 1.  The one place a chosen sign is read.
int property_sign(int code, const PropertySelection& selection);
inline double signed_property(int code, const PropertySelection& selection, double value)
{
    return property_sign(code, selection) < 0 ? -value : value;
}

// The label of a code as the reports show it: 9 characters, its first a '-'
// where the selection negates it; 9 blanks for a code of no property.
std::string property_label(int code, const PropertySelection& selection);

// The rank-3 critical-point types 1..4: "(3,-3)   " .. "(3,+3)   "; any
// other type (0: a point of rank below 3) is named "rank < 3 ".
std::string critical_point_type_name(int type);
