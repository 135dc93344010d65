// The property codes of the pseudoatom model and what is known of each: its
// label in every report heading, its family, whether it has a finite reach,
// the sign the user may choose for it, which derivatives the evaluator
// takes analytically, and whether it is a sum over the lattice.  Every test
// on a code reads this table.
#pragma once

#include "keldana/density/property_selection.h"

#include <array>
#include <cstddef>
#include <string>
#include <utility>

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

namespace property_table_detail {

// Read at every evaluated point: the table and its questions are inline.
using enum PropertyFamily;
inline constexpr AnalyticDerivatives ANALYTIC = AnalyticDerivatives::gradient_and_hessian;
inline constexpr AnalyticDerivatives NUMERIC = AnalyticDerivatives::none;

// label, family, finite reach, sign, analytic derivatives, lattice sum, needs G
inline constexpr std::pair<PropertyCode, PropertyFacts> KNOWN[] = {
    {PropertyCode::spherical, {"         ", density, true, PropertySign::fixed, ANALYTIC}},
    {PropertyCode::core, {" CORE    ", density, true, PropertySign::fixed, ANALYTIC}},
    {PropertyCode::valence, {" VALENCE ", density, true, PropertySign::fixed, ANALYTIC}},
    {PropertyCode::rho, {" RHO     ", density, true, PropertySign::fixed, ANALYTIC}},
    {PropertyCode::deformation, {" DD      ", density, true, PropertySign::fixed, ANALYTIC}},
    {PropertyCode::rho_dx, {"dRhodX   ", density_gradient, true}},
    {PropertyCode::rho_dy, {"dRhodY   ", density_gradient, true}},
    {PropertyCode::rho_dz, {"dRhodZ   ", density_gradient, true}},
    {PropertyCode::laplacian, {" d2RHO   ", laplacian, true, PropertySign::laplacian}},
    {PropertyCode::rho_dxx, {"d2RhodX2 ", density_hessian, true}},
    {PropertyCode::rho_dyy, {"d2RhodY2 ", density_hessian, true}},
    {PropertyCode::rho_dzz, {"d2RhodZ2 ", density_hessian, true}},
    {PropertyCode::rho_dxy, {"d2RhodXdY", density_hessian, true}},
    {PropertyCode::rho_dxz, {"d2RhodXdZ", density_hessian, true}},
    {PropertyCode::rho_dyz, {"d2RhodYdZ", density_hessian, true}},
    {PropertyCode::nuclear_potential, {"NPOT     ", nuclear_potential, false}},
    {PropertyCode::rho_esd, {" SigRHO  ", density_esd, false}},
    {PropertyCode::laplacian_esd, {" SigLAPL ", density_esd, false}},
    {PropertyCode::esfed, {" ESFED   ", electrostatic, false, PropertySign::fixed, NUMERIC, true}},
    {PropertyCode::epot, {" EPOT    ", electrostatic, false, PropertySign::fixed, NUMERIC, true}},
    {PropertyCode::gradient_norm, {"|GradRHO|", gradient_norm, true}},
    {PropertyCode::elf, {" ELF     ", energy_density, true, PropertySign::fixed, NUMERIC, false, true}},
    {PropertyCode::kinetic, {" KINET   ", energy_density, true, PropertySign::fixed, NUMERIC, false, true}},
    {PropertyCode::schroedinger, {" SHROE   ", energy_density, true, PropertySign::fixed, NUMERIC, false, true}},
    {PropertyCode::electronic, {" ELECTRON", energy_density, true, PropertySign::fixed, NUMERIC, false, true}},
    {PropertyCode::potential_energy,
     {" PotEn   ", energy_density, true, PropertySign::potential_energy, NUMERIC, false, true}},
    {PropertyCode::dirac, {" DIRAC   ", energy_density, true}},
    {PropertyCode::becke, {" BECKE   ", energy_density, true}},
    {PropertyCode::exchange, {" EXCHANGE", energy_density, true}},
    {PropertyCode::fermi, {" FERMI   ", energy_density, true}},
    {PropertyCode::lee_zhou, {" LEE-ZHOU", energy_density, true}},
    {PropertyCode::oep, {" OEP     ", energy_density, true}},
    {PropertyCode::lol, {" LOL     ", energy_density, true, PropertySign::fixed, NUMERIC, false, true}},
    {PropertyCode::local_temperature,
     {" LTEMP   ", energy_density, true, PropertySign::fixed, NUMERIC, false, true}},
    {PropertyCode::entropy, {" ENTROPY ", energy_density, true, PropertySign::fixed, NUMERIC, false, true}},
};

constexpr std::array<PropertyFacts, MAX_PROPERTY_CODE + 1> make_table()
{
    std::array<PropertyFacts, MAX_PROPERTY_CODE + 1> table{};
    for (const auto& [code, facts] : KNOWN)
        table[static_cast<std::size_t>(code_number(code))] = facts;
    return table;
}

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
inline bool is_property_code(int code) { return property_facts(code).family != PropertyFamily::none; }
inline bool is_energy_density(int code) { return property_facts(code).family == PropertyFamily::energy_density; }

// The densities and their derivatives the pseudoatom terms give (0..14, 24).
inline bool is_pseudoatom_property(int code)
{
    switch (property_facts(code).family) {
    case PropertyFamily::density:
    case PropertyFamily::density_gradient:
    case PropertyFamily::laplacian:
    case PropertyFamily::density_hessian:
    case PropertyFamily::gradient_norm: return true;
    default: return false;
    }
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
