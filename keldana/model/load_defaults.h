// What every model load starts from: the per-load defaults of the model and
// of the areas the session keeps for one model (trajectory settings, map
// post atoms, charge groups, the viewer's view), the element table, and the
// promolecule switch that lasts until the next load.  The session's reset
// for a load (reset_session_for_load of the loader) sets all of them.
#pragma once

#include "common/read_refusal.h"
#include "keldana/model/model_store.h"

#include <array>
#include <string>

struct TrajectorySettings {
    double path_step = 0.01;             // step along a path
    double path_end_value = 1e-5;        // a path ends where the property falls below it
    double out_of_plane_distance = 0.3;  // Angstrom: atoms this close to the plane are listed
    int path_count = 36;                 // paths started around each atom
    double path_start = 0.1;             // distance of a path's first point from its atom
};

inline constexpr int MAX_POST_ATOMS = 500;

// Plane coordinates of the atoms (and appended lattice images) of the map.
struct MapPostAtoms {
    int post_atom_count = 0;
    std::array<double, MAX_POST_ATOMS + 1> plane_u{}, plane_v{}, plane_w{};  // plane_w: signed distance from the plane
};

// Group of every working-atom slot in the potential-derived charges; each
// slot starts as its own group.
struct ChargeGroups {
    PerWorkingAtom<int> charge_group = own_slot_indices();

    static constexpr PerWorkingAtom<int> own_slot_indices()
    {
        PerWorkingAtom<int> groups{};
        for (int i = 0; i <= MAX_WORKING_ATOMS; ++i)
            groups[i] = i;
        return groups;
    }
};

// The three numbers of the viewer's view that every load sets back to 0;
// their meaning belongs to the viewer.
struct ViewerViewState {
    std::array<double, 3> view{};
};

// The per-load defaults inside a model: every working-atom slot active with
// one image (itself) and zero Cartesian coordinates, label slot 0 blank,
// cluster translations 1, 1, 1 in space (not unit-cell) mode.
void reset_model_for_load(StructureModel& model);

// Clears what a model file's reader fills (the atoms' labels, positions and
// elements, the cell, dummy atoms, pseudoatoms, local frames, space group and
// operators), so nothing of an earlier model is left in the fresh one.
void clear_read_areas(StructureModel& model);

// The start of every load: reset_model_for_load, then the element table
// "atoms.axp" of `start_directory` into the model's type table.  The
// reader's refusal when the table is missing or malformed: the load must
// stop.
ReadRefusal read_element_table(StructureModel& model, const std::string& start_directory);
