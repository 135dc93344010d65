#include "keldana/model/setting_limits.h"

#include "common/limit_text.h"

#include <array>
#include <cmath>

namespace {

// Why each range: a Newton search needs a gradient it can reach in double
// precision and a step it can take; a central difference loses its digits
// below 1e-5 Angstrom and its accuracy above 0.01; a bond path of steps
// longer than 0.1 Angstrom cuts its corners; pseudoatoms reach a few
// Angstrom, so a cut-off below 1 loses density and one beyond 100 only
// costs time; a lattice sum of (2K+1)^3 cells beyond K = 10 runs for days
// and a negative K sums nothing; counts stop at the sizes of the arrays
// that hold their points (21^3 fitting points, 250 cluster atoms).
constexpr std::array<SettingLimits, static_cast<size_t>(Setting::count_)> TABLE = {{
    {Setting::gradient_cutoff, "", 1.0e-10, 0.01, false},
    {Setting::newton_steps, "", 1, 10000, true},
    {Setting::newton_scale, "Angstrom", 0.001, 1.0, false},
    {Setting::bond_path_step, "Angstrom", 0.0001, 0.1, false},
    {Setting::derivative_step, "Angstrom", 0.00001, 0.01, false},
    {Setting::pseudoatom_cutoff, "Angstrom", 1.0, 100.0, false},
    {Setting::global_l_max, "", 0, 4, true},
    {Setting::kinetic_lambda, "", 0.0, 1.0, false},
    {Setting::kinetic_k, "", 0.0, 1.0, false},
    {Setting::cluster_translation, "", 0, 10, true},
    {Setting::search_distance, "Angstrom", 0.0, 20.0, false},
    {Setting::hbond_angle, "degrees", 0.0, 180.0, false},
    {Setting::coordinate, "", -1000.0, 1000.0, false},
    {Setting::shell_radius, "Angstrom", 0.0, 20.0, false},
    {Setting::shell_points, "", 2, 999, true},
    {Setting::shell_radial_points, "", 1, 999, true},
    {Setting::shell_cut, "", 0.0, 1.0e6, false},
    {Setting::profile_points, "", 1, 1001, true},
    {Setting::map_points, "", 1, 999, true},
    {Setting::map_window, "Angstrom", -1000.0, 1000.0, false},
    {Setting::path_count, "", 0, 999, true},
    {Setting::path_length, "Angstrom", 0.0001, 1.0, false},
    {Setting::path_end_value, "", 0.0, 1000.0, false},
    {Setting::out_of_plane, "Angstrom", 0.0, 100.0, false},
    {Setting::surface_tolerance, "Angstrom", 0.000001, 0.1, false},
    {Setting::integration_tolerance, "", 0.000001, 0.1, false},
    {Setting::step_factor, "", 0.0001, 0.1, false},
    {Setting::surface_theta, "", 4, 96, true},
    {Setting::surface_phi, "", 6, 120, true},
    {Setting::charge_grid_points, "", 2, 21, true},
    {Setting::charge_grid_edge, "Angstrom", 1.0, 100.0, false},
    {Setting::charge_envelope, "Angstrom", 0.1, 20.0, false},
    {Setting::cluster_sphere_radius, "Angstrom", 0.1, 50.0, false},
}};

constexpr bool table_in_order()
{
    for (size_t k = 0; k < TABLE.size(); ++k)
        if (static_cast<size_t>(TABLE[k].setting) != k)
            return false;
    return true;
}
static_assert(table_in_order(), "one row a setting, in the order of the enum");

}  // namespace

const SettingLimits& setting_limits(Setting setting)
{
    return TABLE[static_cast<size_t>(setting)];
}

bool within_setting_limits(const SettingLimits& row, double value)
{
    if (!(value >= row.low && value <= row.high))
        return false;
    return !row.whole || std::trunc(value) == value;
}

bool within_setting_limits(Setting setting, double value)
{
    return within_setting_limits(setting_limits(setting), value);
}

std::string setting_limits_text(Setting setting)
{
    return setting_limits_text(setting_limits(setting));
}

std::string setting_limits_text(const SettingLimits& row)
{
    std::string text = std::string(row.whole ? "a whole number from " : "a number from ") + limit_text(row.low) +
                       " to " + limit_text(row.high);
    if (*row.unit != '\0')
        text += " (" + std::string(row.unit) + ")";
    return text;
}
