/*
 * Records, per atom, where the session's interatomic surfaces came from, and reads surface files
 * into the session. A surface read from an .ias file, or noted after a run, gets a record in
 * session().surface_origins that holds a stamp hashed from that atom's grid in session().surfaces.
 * surface_origin hashes the grid again and returns the record only while the two stamps still
 * agree. Any later change to the radii therefore drops the settings the surface was made with.
 */
#include "keldana/loader/surface_stores.h"

#include "common/user_interface.h"
#include "keldana/loader/file_dialog.h"
#include "keldana/loader/report_output.h"
#include "keldana/loader/session.h"
#include "keldana/loader/session_files.h"
#include "keldana/model/model_store.h"
#include "keldana/model/run_settings.h"
#include "keldana/topology/surface_file.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

namespace {

// Atom numbers are 1-based, so 0 and anything above MAX_SURFACE_ATOMS are rejected before they
// index per-atom arrays.
bool is_surface_atom(int atom)
{
    return atom >= 1 && atom <= MAX_SURFACE_ATOMS;
}

}  // namespace

BasinJobOutput basin_job_output()
{
    return {session().surfaces, session().surface_critical_points, session().basin_results};
}

bool read_interatomic_surface_file(InteratomicSurfaceTable& table)
{
    RunSettings& settings = session().settings;
    FileDialogState& dialog = settings.file_dialog;
    dialog.dialog_mode = "open";
    // The folder is saved before the dialog and restored after it, so choosing a surface file
    // leaves the working directory in the settings as it was.
    const std::string working_directory = dialog.working_directory;
    run_file_dialog("InterAtomic Surface file (*.ias)", "*.ias");
    dialog.working_directory = working_directory;
    if (file_dialog_cancelled())
        return false;
    const SurfaceFileRead read = read_interatomic_surface_path(dialog.dialog_path, table);
    if (read.refusal) {
        ui().message_box(read.refusal.message, "Error!", MessageButtons::ok, MessageIcon::warning);
        return false;
    }
    append_pane_line(surface_file_read_note(dialog.dialog_path, read));
    // The file says what its surfaces were made with: an integral over them
    // is made in the same cluster, whenever the dialog is opened.
    if (read.made_with.known())
        for (int k = 1; k <= table.ias_atoms_read; ++k)
            note_surface_made(table.ias_atom_list[k], read.made_with);
    settings.output_files.ias_path = dialog.dialog_path;
    set_session_file(SessionFile::surfaces, dialog.dialog_path);
    return true;
}

std::uint64_t surface_stamp(const InteratomicSurfaceTable& table, int atom)
{
    if (!is_surface_atom(atom) || table.ias_present[atom] == 0)
        return 0;
    const int n_theta = std::clamp(table.ias_theta_count, 0, MAX_SURFACE_THETA);
    const int n_phi = std::clamp(table.ias_phi_count, 0, MAX_SURFACE_PHI);
    // FNV-1a by 64-bit words over the grid counts, the start radius and
    // every radius of the grid (a list of 120 atoms hashes in milliseconds).
    std::uint64_t hash = 14695981039346656037ull;
    auto mix = [&hash](std::uint64_t word) {
        hash ^= word;
        hash *= 1099511628211ull;
    };
    auto bits = [](double value) {
        std::uint64_t word = 0;
        std::memcpy(&word, &value, sizeof word);
        return word;
    };
    // Both counts go into one word, with theta in the high 32 bits, so a 10 by 20 grid and a 20 by
    // 10 grid hash differently.
    mix(static_cast<std::uint64_t>(n_theta) << 32 | static_cast<std::uint64_t>(n_phi));
    mix(bits(table.ias_start_radius[atom]));
    // Both loops include their upper count, so a 30 by 60 grid mixes 31 x 61 = 1891 radii.
    for (int j = 0; j <= n_phi; ++j)
        for (int i = 0; i <= n_theta; ++i)
            mix(bits(table.radius(i, j, atom)));
    // 0 is kept to mean that there is no surface, so a hash that happens to be 0 is moved to 1.
    return hash == 0 ? 1 : hash;
}

void note_surface_made(int atom, const SurfaceMadeWith& made_with, bool asked)
{
    if (!is_surface_atom(atom))
        return;
    // The stamp is taken from session().surfaces as it is now, so this must run after the table
    // holds the surface being described, or surface_origin will not match it.
    session().surface_origins[static_cast<std::size_t>(atom)] = {surface_stamp(session().surfaces, atom), made_with,
                                                                 asked};
}

const SurfaceOrigin* surface_origin(int atom)
{
    if (!is_surface_atom(atom))
        return nullptr;
    const SurfaceOrigin& origin = session().surface_origins[static_cast<std::size_t>(atom)];
    const std::uint64_t now = surface_stamp(session().surfaces, atom);
    // Null when the atom has no surface, when its grid has changed since it was noted, or when the
    // settings it was made with are not known.
    return now != 0 && now == origin.stamp && origin.made_with.known() ? &origin : nullptr;
}
