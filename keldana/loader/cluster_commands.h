// The cluster as the program's commands build it: the default cluster file
// read (or the generation dialog asked), the build's warnings, listing
// records and refusal shown, and the windows brought up to date.  The build
// itself is the model library's build_cluster, which shows nothing.
#pragma once

#include "common/read_refusal.h"
#include "keldana/model/symmetry_cluster.h"

#include <functional>

// The windows a cluster command reaches: the generation dialog and the
// structure viewer's bond list.  The program registers them at start.
struct ClusterWindows {
    // The modal generation dialog; true when the user applied a new list.
    std::function<bool(StructureModel& model)> run_generation_dialog;
    // Rebuilds the structure viewer's bond list over atoms 1..atom_count.
    std::function<void(const StructureModel& model, int atom_count)> build_bond_list;
};

ClusterWindows& cluster_windows();

// Modes of build_symmetry_cluster.
inline constexpr int CLUSTER_FROM_DEFAULT_FILE = 0;
inline constexpr int CLUSTER_FROM_CURRENT_LIST = 1;
inline constexpr int CLUSTER_FROM_CURRENT_LIST_SILENT = 2;  // no listing records

// Rebuilds the cluster: mode 0 reads the default cluster file of the current
// unit_cell_mode from the working directory first (asking to create it when
// it is missing), modes 1 and 2 apply the current list (2 without listing
// and without the special-position warnings).  False, with the model
// unchanged and the message shown (its refusal, marked shown, in `refused`
// when given), on an unreadable cluster file, a list that cannot be applied
// or a local frame that cannot be built; an entry of a file at fault is
// named with its file and line.
bool build_symmetry_cluster(int mode, StructureModel& model, ReadRefusal* refused = nullptr);

// What build_symmetry_cluster does on the main thread once `model` holds its
// new cluster: the model change noted, the pane's records forgotten in the
// unit-cell mode, the viewer's bonds (for the program's model) and windows
// brought up to date.
void note_cluster_built(const StructureModel& model);

// Rebuilds the structure viewer's bond list over atoms 1..atom_count after
// the atom list changed, through the registered hook.
void build_bond_list(const StructureModel& model, int atom_count);
