#include "keldana/density/property_table.h"

#include <array>
#include <utility>

namespace {

using enum PropertyFamily;
constexpr AnalyticDerivatives ANALYTIC = AnalyticDerivatives::gradient_and_hessian;
constexpr AnalyticDerivatives NUMERIC = AnalyticDerivatives::none;

// label, family, finite reach, sign, analytic derivatives, lattice sum, needs G
constexpr std::pair<PropertyCode, PropertyFacts> KNOWN[] = {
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

constexpr std::array<PropertyFacts, MAX_PROPERTY_CODE + 1> TABLE = make_table();
constexpr PropertyFacts NO_PROPERTY{};

constexpr const char* CRITICAL_POINT_TYPES[] = {"(3,-3)   ", "(3,-1)   ", "(3,+1)   ", "(3,+3)   "};

}  // namespace

const PropertyFacts& property_facts(int code)
{
    if (code < 0 || code > MAX_PROPERTY_CODE)
        return NO_PROPERTY;
    return TABLE[static_cast<std::size_t>(code)];
}

bool is_property_code(int code) { return property_facts(code).family != PropertyFamily::none; }

bool is_energy_density(int code) { return property_facts(code).family == PropertyFamily::energy_density; }

bool is_pseudoatom_property(int code)
{
    switch (property_facts(code).family) {
    case density:
    case density_gradient:
    case laplacian:
    case density_hessian:
    case gradient_norm: return true;
    default: return false;
    }
}

int property_sign(int code, const PropertySelection& selection)
{
    switch (property_facts(code).sign) {
    case PropertySign::laplacian: return selection.laplacian_sign == -1 ? -1 : 1;
    case PropertySign::potential_energy: return selection.potential_energy_sign == -1 ? -1 : 1;
    case PropertySign::fixed: break;
    }
    return 1;
}

std::string property_label(int code, const PropertySelection& selection)
{
    // Code 0 has no label of its own: it is never a chosen property.
    if (code == 0)
        return NO_PROPERTY.label;
    std::string label = property_facts(code).label;
    if (property_sign(code, selection) < 0)
        label[0] = '-';
    return label;
}

std::string critical_point_type_name(int type)
{
    if (type < 1 || type > 4)
        return "rank < 3 ";  // an eigenvalue zero: no rank-3 type
    return CRITICAL_POINT_TYPES[type - 1];
}
