// The numbers a user can type (the Options and default-parameter boxes, the
// job dialogs' boxes and the settings file), each with its unit and the range
// in which the computation that reads it is sound.  The dialogs refuse a
// number outside its range naming the box and this range, the settings file
// never stores one, and one read from the file is not used.
#pragma once

#include <string>

enum class Setting {
    gradient_cutoff,        // eps: gradient norm where a Newton search stops
    newton_steps,           // nStep: Newton iteration limit
    newton_scale,           // Scale: scaling of the Newton steps
    bond_path_step,         // ds, Angstrom
    derivative_step,        // dr, Angstrom
    pseudoatom_cutoff,      // rCut, Angstrom (also the integration's cluster radius)
    global_l_max,           // lPole
    kinetic_lambda,         // elambda
    kinetic_k,              // coeff
    cluster_translation,    // K, L, M of the lattice sums: -K..K cells
    search_distance,        // atom-pair distances of the CP search, Angstrom
    hbond_angle,            // X-H...X angle filter, degrees
    coordinate,             // Cartesian or fractional coordinates of a point
    shell_radius,           // radii of the shell search, Angstrom
    shell_points,           // theta and phi counts of the shell search
    shell_radial_points,    // its radial count
    shell_cut,              // gradient norm below which a shell point starts a search
    profile_points,         // points along a line
    map_points,             // grid points per map axis
    map_window,             // map window limits in plane coordinates, Angstrom
    path_count,             // gradient paths started around each atom
    path_length,            // start and step of a gradient path, Angstrom
    path_end_value,         // property value that ends a gradient path
    out_of_plane,           // atoms listed within this distance of the plane, Angstrom
    surface_tolerance,      // interatomic-surface radius tolerance, Angstrom
    integration_tolerance,  // integration tolerance
    step_factor,            // gradient trajectory increment factor of the surfaces
    surface_theta,          // theta intervals of a surface grid
    surface_phi,            // phi intervals of a surface grid
    charge_grid_points,     // potential-derived charges: grid points per edge
    charge_grid_edge,       // their grid edge, Angstrom
    charge_envelope,        // their envelope of fitting points, Angstrom
    cluster_sphere_radius,  // radius of a generated cluster, Angstrom
    count_
};

struct SettingLimits {
    Setting setting;
    const char* unit;  // "" for a pure number or count
    double low, high;  // inclusive
    bool whole;        // a whole number
};

const SettingLimits& setting_limits(Setting setting);

// False for a number outside the range (NaN included) and, for a whole
// number, for a fraction.
bool within_setting_limits(const SettingLimits& limits, double value);
bool within_setting_limits(Setting setting, double value);

// What the box takes, as the refusal says it: "a number from 0.00001 to
// 0.01 (Angstrom)", "a whole number from 0 to 10".
std::string setting_limits_text(const SettingLimits& limits);
std::string setting_limits_text(Setting setting);
