// The property codes of the pseudoatom model and what is known of each: its
// label in every report heading, its family, how it is computed and
// differentiated, which pseudoatom terms it sums, whether it has a finite
// reach, the sign the user may choose for it, whether it is a sum over the
// lattice, its formula in the density, where it is not differentiable, and
// what the jobs do with it (nuclear maxima, gradient paths, bond paths,
// e.s.d.s at critical points, the potential's cell, the locator's scale).
// Every test on a code reads this table; adding a property is its row here
// and, for a new computation, its formula in evaluate_property_at_point
// (property_evaluation.cpp).
#pragma once

#include "keldana/density/property_selection.h"
#include "keldana/density/property_table_formulas.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>
#include <utility>

enum class PropertyFamily {
    none,               // no property has this code
    density,            // 0..4: the densities
    density_gradient,   // 5..7
    laplacian,          // 8
    density_hessian,    // 9..14
    gradient_norm,      // 24
    nuclear_potential,  // 16: sum Z / r, no cut-off
    density_esd,        // 17, 18: from the covariance matrix
    electrostatic,      // 22, 23: from the spherical potential tables
    energy_density,     // 30..43: functions of rho, its gradient and Laplacian
};

// How the value of a code is computed: the one switch of the evaluator
// (property_evaluation.cpp) reads this, never the code's number.
enum class PropertyComputation {
    none,
    pseudoatom_terms,         // the terms of the atoms in reach, one component of them
    nuclear_potential,        // sum Z / r over the active atoms
    density_esd,              // from the covariance matrix
    electrostatic_potential,  // lattice sum of the atoms' spherical potentials
    field_energy_density,     // |grad EPOT|^2 / (8 pi) in hartree/bohr^3, the potential's gradient in closed form
    energy_density,           // a function of rho, |grad rho| and its Laplacian at the point
    count                     // of the computations above, no computation
};

// How a code is differentiated (the gradient and Hessian every job asks
// for): analytically in the pass that gives the value, the Laplacian from
// its terms' own derivatives, or by the sixth-order stencil of the values.
enum class PropertyDerivatives { analytic, analytic_laplacian, stencil };

// The sign a user may set for a property (the Properties dialog's check boxes).
enum class PropertySign { fixed, laplacian, potential_energy };

// The pseudoatom terms a code sums (PropertyComputation::pseudoatom_terms).
enum PropertyTerms : unsigned {
    NO_TERMS = 0,
    CORE_TERM = 1,
    VALENCE_TERM = 2,
    MULTIPOLE_TERMS = 4,
    FREE_VALENCE_TERM = 8,  // subtracted: the free atom's own spherical valence density
    ALL_TERMS = CORE_TERM | VALENCE_TERM | MULTIPOLE_TERMS,
};

// Where a property is not differentiable, so that no curvature of it is
// true there.
enum class PropertyKink {
    none,
    cone,                    // the norm of a gradient: a cone at each zero of that gradient (of the field `of`)
    kinetic_floor,           // reads G, whose gradient expansion is floored at MIN_ENERGY_DENSITY
    positive_kinetic_floor,  // reads G floored at MIN_ENERGY_DENSITY whatever its model
};

// What the jobs do with a property (the traits column of the table).
enum PropertyTraits : unsigned {
    NO_TRAITS = 0,
    FINITE_REACH = 1,     // every term vanishes beyond a cut-off radius
    LATTICE_SUM = 2,      // sums a cell's atoms and their images
    NEEDS_G = 4,          // rests on the kinetic energy density G
    NUCLEAR_MAXIMA = 8,   // maxima at the nuclei, cusps no derivative finds
    GRADIENT_PATHS = 16,  // its gradient paths are traced in planes
    POINT_ESDS = 32,      // e.s.d.s of the density and its Laplacian at its critical points
    POTENTIAL_CELL = 64,  // the lattice translations of its sum are the user's (the search dialog's K, L, M)
    BOND_PATHS = 128,     // its (3,-1) points have bond paths
};

struct PropertyFacts {
    const char* label = "         ";  // 9 characters, unsigned
    PropertyFamily family = PropertyFamily::none;
    PropertyComputation computation = PropertyComputation::none;
    PropertyDerivatives derivatives = PropertyDerivatives::stencil;
    unsigned terms = NO_TERMS;
    bool finite_reach = false;  // every term vanishes beyond a cut-off radius
    PropertySign sign = PropertySign::fixed;
    bool lattice_sum = false;          // sums a cell's atoms and their images
    bool needs_kinetic = false;        // rests on the kinetic energy density G
    DensityFormula formula = nullptr;  // PropertyComputation::energy_density: its function of the density
    int of = -1;        // the code it is made from: the field whose gradient's norm, potential or e.s.d. it is
    int component = 0;  // of the density's gradient (x, y, z) or Hessian (xx, yy, zz, xy, xz, yz)
    PropertyKink kink = PropertyKink::none;
    bool nuclear_maxima = false;
    bool gradient_paths = false;
    bool point_esds = false;
    bool potential_cell = false;
    bool bond_paths = false;
    // The locator's scale: a change of |grad f| below this between compared
    // Newton steps means the search stalls, and its step cap is halved.
    double stagnation = 1e-3;
};

// Every property: its code, label and how it is computed.  A property is
// one row here plus, for a new computation, its formula in the evaluator;
// the code's name, number and facts cannot be had apart.
//
// ROW(name, number, label, family, computation, derivatives, terms, sign,
//     traits, formula, of, component, kink, stagnation)
#define KELDANA_PROPERTY_ROWS(ROW)                                                                                     \
    ROW(spherical, 0, "         ", density, pseudoatom_terms, analytic, CORE_TERM | VALENCE_TERM, fixed,               \
        FINITE_REACH | NUCLEAR_MAXIMA | GRADIENT_PATHS, no_formula, -1, 0, none, 1e-3)                                 \
    ROW(core, 1, " CORE    ", density, pseudoatom_terms, analytic, CORE_TERM, fixed,                                   \
        FINITE_REACH | NUCLEAR_MAXIMA | GRADIENT_PATHS, no_formula, -1, 0, none, 1e-3)                                 \
    ROW(valence, 2, " VALENCE ", density, pseudoatom_terms, analytic, VALENCE_TERM | MULTIPOLE_TERMS, fixed,           \
        FINITE_REACH | GRADIENT_PATHS, no_formula, -1, 0, none, 1e-3)                                                  \
    ROW(rho, 3, " RHO     ", density, pseudoatom_terms, analytic, ALL_TERMS, fixed,                                    \
        FINITE_REACH | NUCLEAR_MAXIMA | GRADIENT_PATHS | POINT_ESDS | BOND_PATHS, no_formula, -1, 0, none, 1e-3)       \
    ROW(deformation, 4, " DD      ", density, pseudoatom_terms, analytic,                                              \
        VALENCE_TERM | MULTIPOLE_TERMS | FREE_VALENCE_TERM, fixed, FINITE_REACH | GRADIENT_PATHS, no_formula, -1, 0,   \
        none, 1e-3)                                                                                                    \
    ROW(rho_dx, 5, "dRhodX   ", density_gradient, pseudoatom_terms, stencil, ALL_TERMS, fixed,                         \
        FINITE_REACH | GRADIENT_PATHS, no_formula, -1, 0, none, 1e-3)                                                  \
    ROW(rho_dy, 6, "dRhodY   ", density_gradient, pseudoatom_terms, stencil, ALL_TERMS, fixed,                         \
        FINITE_REACH | GRADIENT_PATHS, no_formula, -1, 1, none, 1e-3)                                                  \
    ROW(rho_dz, 7, "dRhodZ   ", density_gradient, pseudoatom_terms, stencil, ALL_TERMS, fixed,                         \
        FINITE_REACH | GRADIENT_PATHS, no_formula, -1, 2, none, 1e-3)                                                  \
    ROW(laplacian, 8, " d2RHO   ", laplacian, pseudoatom_terms, analytic_laplacian, ALL_TERMS, laplacian,              \
        FINITE_REACH | GRADIENT_PATHS | POINT_ESDS, no_formula, -1, 0, none, 1e-3)                                     \
    ROW(rho_dxx, 9, "d2RhodX2 ", density_hessian, pseudoatom_terms, stencil, ALL_TERMS, fixed,                         \
        FINITE_REACH | GRADIENT_PATHS, no_formula, -1, 0, none, 1e-3)                                                  \
    ROW(rho_dyy, 10, "d2RhodY2 ", density_hessian, pseudoatom_terms, stencil, ALL_TERMS, fixed,                        \
        FINITE_REACH | GRADIENT_PATHS, no_formula, -1, 1, none, 1e-3)                                                  \
    ROW(rho_dzz, 11, "d2RhodZ2 ", density_hessian, pseudoatom_terms, stencil, ALL_TERMS, fixed,                        \
        FINITE_REACH | GRADIENT_PATHS, no_formula, -1, 2, none, 1e-3)                                                  \
    ROW(rho_dxy, 12, "d2RhodXdY", density_hessian, pseudoatom_terms, stencil, ALL_TERMS, fixed,                        \
        FINITE_REACH | GRADIENT_PATHS, no_formula, -1, 3, none, 1e-3)                                                  \
    ROW(rho_dxz, 13, "d2RhodXdZ", density_hessian, pseudoatom_terms, stencil, ALL_TERMS, fixed,                        \
        FINITE_REACH | GRADIENT_PATHS, no_formula, -1, 4, none, 1e-3)                                                  \
    ROW(rho_dyz, 14, "d2RhodYdZ", density_hessian, pseudoatom_terms, stencil, ALL_TERMS, fixed,                        \
        FINITE_REACH | GRADIENT_PATHS, no_formula, -1, 5, none, 1e-3)                                                  \
    ROW(nuclear_potential, 16, "NPOT     ", nuclear_potential, nuclear_potential, stencil, NO_TERMS, fixed,            \
        GRADIENT_PATHS, no_formula, -1, 0, none, 1e-3)                                                                 \
    ROW(rho_esd, 17, " SigRHO  ", density_esd, density_esd, stencil, NO_TERMS, fixed, GRADIENT_PATHS, no_formula, 3,   \
        0, none, 1e-3)                                                                                                 \
    ROW(laplacian_esd, 18, " SigLAPL ", density_esd, density_esd, stencil, NO_TERMS, fixed, GRADIENT_PATHS,            \
        no_formula, 8, 0, none, 1e-3)                                                                                  \
    ROW(esfed, 22, " ESFED   ", electrostatic, field_energy_density, stencil, NO_TERMS, fixed, LATTICE_SUM,            \
        no_formula, 23, 0, none, 1e-3)                                                                                 \
    ROW(epot, 23, " EPOT    ", electrostatic, electrostatic_potential, stencil, NO_TERMS, fixed,                       \
        LATTICE_SUM | GRADIENT_PATHS | POTENTIAL_CELL, no_formula, -1, 0, none, 1e-4)                                  \
    ROW(gradient_norm, 24, "|GradRHO|", gradient_norm, pseudoatom_terms, stencil, ALL_TERMS, fixed, FINITE_REACH,      \
        no_formula, 3, 0, cone, 1e-3)                                                                                  \
    ROW(elf, 30, " ELF     ", energy_density, energy_density, stencil, NO_TERMS, fixed,                                \
        FINITE_REACH | NEEDS_G | GRADIENT_PATHS, elf, -1, 0, kinetic_floor, 1e-3)                                      \
    ROW(kinetic, 31, " KINET   ", energy_density, energy_density, stencil, NO_TERMS, fixed,                            \
        FINITE_REACH | NEEDS_G | GRADIENT_PATHS, kinetic, -1, 0, kinetic_floor, 1e-3)                                  \
    ROW(schroedinger, 32, " SHROE   ", energy_density, energy_density, stencil, NO_TERMS, fixed,                       \
        FINITE_REACH | NEEDS_G | GRADIENT_PATHS, schroedinger, -1, 0, kinetic_floor, 1e-3)                             \
    ROW(electronic, 33, " ELECTRON", energy_density, energy_density, stencil, NO_TERMS, fixed,                         \
        FINITE_REACH | NEEDS_G | GRADIENT_PATHS, electronic, -1, 0, kinetic_floor, 1e-3)                               \
    ROW(potential_energy, 34, " PotEn   ", energy_density, energy_density, stencil, NO_TERMS, potential_energy,        \
        FINITE_REACH | NEEDS_G | GRADIENT_PATHS, potential_energy, -1, 0, kinetic_floor, 1e-3)                         \
    ROW(dirac, 35, " DIRAC   ", energy_density, energy_density, stencil, NO_TERMS, fixed,                              \
        FINITE_REACH | GRADIENT_PATHS, dirac, -1, 0, none, 1e-3)                                                       \
    ROW(becke, 36, " BECKE   ", energy_density, energy_density, stencil, NO_TERMS, fixed,                              \
        FINITE_REACH | GRADIENT_PATHS, becke, -1, 0, none, 1e-3)                                                       \
    ROW(exchange, 37, " EXCHANGE", energy_density, energy_density, stencil, NO_TERMS, fixed,                           \
        FINITE_REACH | GRADIENT_PATHS, exchange, -1, 0, none, 1e-3)                                                    \
    ROW(fermi, 38, " FERMI   ", energy_density, energy_density, stencil, NO_TERMS, fixed,                              \
        FINITE_REACH | GRADIENT_PATHS, fermi, -1, 0, none, 1e-3)                                                       \
    ROW(lee_zhou, 39, " LEE-ZHOU", energy_density, energy_density, stencil, NO_TERMS, fixed,                           \
        FINITE_REACH | GRADIENT_PATHS, lee_zhou, -1, 0, none, 1e-3)                                                    \
    ROW(oep, 40, " OEP     ", energy_density, energy_density, stencil, NO_TERMS, fixed, FINITE_REACH | GRADIENT_PATHS, \
        oep, -1, 0, none, 1e-3)                                                                                        \
    ROW(lol, 41, " LOL     ", energy_density, energy_density, stencil, NO_TERMS, fixed,                                \
        FINITE_REACH | NEEDS_G | GRADIENT_PATHS, lol, -1, 0, positive_kinetic_floor, 1e-3)                             \
    ROW(local_temperature, 42, " LTEMP   ", energy_density, energy_density, stencil, NO_TERMS, fixed,                  \
        FINITE_REACH | NEEDS_G | GRADIENT_PATHS, local_temperature, -1, 0, positive_kinetic_floor, 1e-3)               \
    ROW(entropy, 43, " ENTROPY ", energy_density, energy_density, stencil, NO_TERMS, fixed,                            \
        FINITE_REACH | NEEDS_G | GRADIENT_PATHS, entropy, -1, 0, positive_kinetic_floor, 1e-3)

// The codes of the table; code 0, the core and spherical valence density
// without multipoles, is no user's choice.
enum class PropertyCode : int {
#define KELDANA_PROPERTY_ENUMERATOR(name, number, ...) name = number,
    KELDANA_PROPERTY_ROWS(KELDANA_PROPERTY_ENUMERATOR)
#undef KELDANA_PROPERTY_ENUMERATOR
};

// The largest code of the table.
inline constexpr int MAX_PROPERTY_CODE = std::max({
#define KELDANA_PROPERTY_NUMBER(name, number, ...) number,
    KELDANA_PROPERTY_ROWS(KELDANA_PROPERTY_NUMBER)
#undef KELDANA_PROPERTY_NUMBER
        0});

constexpr int code_number(PropertyCode code)
{
    return static_cast<int>(code);
}
constexpr bool operator==(int number, PropertyCode code)
{
    return number == code_number(code);
}

namespace property_table_detail {

inline constexpr std::pair<PropertyCode, PropertyFacts> KNOWN[] = {
#define KELDANA_PROPERTY_FACTS(name, number, label, family, computation, derivatives, terms, sign, traits, formula, \
                               of, component, kink, stagnation)                                                     \
    {PropertyCode::name,                                                                                            \
     {label, PropertyFamily::family, PropertyComputation::computation, PropertyDerivatives::derivatives, terms,     \
      ((traits)&FINITE_REACH) != 0, PropertySign::sign, ((traits)&LATTICE_SUM) != 0, ((traits)&NEEDS_G) != 0,       \
      density_formulas::formula, of, component, PropertyKink::kink, ((traits)&NUCLEAR_MAXIMA) != 0,                 \
      ((traits)&GRADIENT_PATHS) != 0, ((traits)&POINT_ESDS) != 0, ((traits)&POTENTIAL_CELL) != 0,                   \
      ((traits)&BOND_PATHS) != 0, stagnation}},
    KELDANA_PROPERTY_ROWS(KELDANA_PROPERTY_FACTS)
#undef KELDANA_PROPERTY_FACTS
};

constexpr std::array<PropertyFacts, MAX_PROPERTY_CODE + 1> make_table()
{
    std::array<PropertyFacts, MAX_PROPERTY_CODE + 1> table{};
    for (const auto& [code, facts] : KNOWN)
        table[static_cast<std::size_t>(code_number(code))] = facts;
    return table;
}

// What the compiler checks of the rows: codes within the table, each once,
// labels of nine characters, a computation for every property, terms only
// where they are summed, a formula exactly where the computation is one of
// the density, the code a cone is the norm of, and every computation in use.
constexpr bool rows_are_sound()
{
    bool seen[MAX_PROPERTY_CODE + 1] = {};
    bool used[static_cast<int>(PropertyComputation::count)] = {};
    for (const auto& [code, facts] : KNOWN) {
        const int n = code_number(code);
        if (n < 0 || n > MAX_PROPERTY_CODE || seen[n])
            return false;
        seen[n] = true;
        int length = 0;
        while (facts.label[length] != '\0')
            ++length;
        if (length != 9 || facts.family == PropertyFamily::none || facts.computation == PropertyComputation::none ||
            facts.computation == PropertyComputation::count)
            return false;
        if ((facts.terms != NO_TERMS) != (facts.computation == PropertyComputation::pseudoatom_terms))
            return false;
        if ((facts.formula != nullptr) != (facts.computation == PropertyComputation::energy_density))
            return false;
        if (facts.of > MAX_PROPERTY_CODE || (facts.kink == PropertyKink::cone && facts.of < 0))
            return false;
        used[static_cast<int>(facts.computation)] = true;
    }
    for (int c = 1; c < static_cast<int>(PropertyComputation::count); ++c)
        if (!used[c])
            return false;
    for (const auto& [code, facts] : KNOWN) {
        bool known = facts.of < 0;
        for (const auto& [other, other_facts] : KNOWN)
            known = known || code_number(other) == facts.of;
        if (!known)
            return false;
    }
    return true;
}
static_assert(rows_are_sound(), "every property code needs one sound row of KELDANA_PROPERTY_ROWS");

inline constexpr std::array<PropertyFacts, MAX_PROPERTY_CODE + 1> TABLE = make_table();
inline constexpr PropertyFacts NO_PROPERTY{};

}  // namespace property_table_detail

// The facts of a code; a code no property has gets blank facts (family none).
inline const PropertyFacts& property_facts(int code)
{
    if (code < 0 || code > MAX_PROPERTY_CODE)
        return property_table_detail::NO_PROPERTY;
    return property_table_detail::TABLE[static_cast<std::size_t>(code)];
}

// A code of the table (0..43 and family not none).
inline bool is_property_code(int code)
{
    return property_facts(code).family != PropertyFamily::none;
}
// A code the user may choose: every code of the table but 0.
inline bool is_selectable_property(int code)
{
    return code != 0 && is_property_code(code);
}
inline bool is_energy_density(int code)
{
    return property_facts(code).family == PropertyFamily::energy_density;
}

// The densities and their derivatives the pseudoatom terms give (0..14, 24).
inline bool is_pseudoatom_property(int code)
{
    return property_facts(code).computation == PropertyComputation::pseudoatom_terms;
}

// -1 where the selection negates `code` (the Laplacian, the potential energy
// density), else 1.  The one place a chosen sign is read.
inline int property_sign(int code, const PropertySelection& selection)
{
    switch (property_facts(code).sign) {
    case PropertySign::laplacian: return selection.laplacian_sign == -1 ? -1 : 1;
    case PropertySign::potential_energy: return selection.potential_energy_sign == -1 ? -1 : 1;
    case PropertySign::fixed: break;
    }
    return 1;
}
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
