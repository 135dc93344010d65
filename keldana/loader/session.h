// The program's session: every area the shell keeps between commands and a
// job reads at its Start (through take_job_input) or fills at its end.  The
// shell owns one and installs it; a test makes a fresh one for each case.
// A model load resets it in one place, reset_session_for_load.
#pragma once

#include "common/user_interface.h"
#include "keldana/density/electrostatic_potential.h"
#include "keldana/density/job_input.h"
#include "keldana/density/map_areas.h"
#include "keldana/density/property_selection.h"
#include "keldana/density/spherical_potential_tables.h"
#include "keldana/loader/model_session.h"
#include "keldana/loader/viewer_stores.h"
#include "keldana/properties/centre_of_mass.h"
#include "keldana/properties/line_profile.h"
#include "keldana/properties/potential_charges.h"
#include "keldana/topology/basin_integration.h"
#include "keldana/topology/cp_search.h"
#include "keldana/topology/critical_point_list.h"
#include "keldana/topology/critical_point_report.h"
#include "keldana/topology/interatomic_surface.h"
#include "keldana/topology/surface_file.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>

// The grid, cluster radius and quantity of a run of the integration.
struct BasinRunGrid {
    int n_theta = 0, n_phi = 0;
    double cluster_radius = 0;
    std::string quantity;  // the integral's name, trimmed: "RHO", "-d2RHO", "VOLUME"
    bool operator==(const BasinRunGrid&) const = default;
};

// Which basin integrals the integration dialog lists: of each kind only
// those at the grid, cluster radius and quantity of the latest run of that
// kind, so that no two runs' values of another grid mix in one column; and
// only while the atom's surface is the one the value was integrated over
// (the stamp of surface_stamp; a surface computed or read since makes it
// stale; 0: no value).  A run stopped part-way leaves the values of the
// atoms it did not reach where they were made at its own grid.
struct BasinResultRuns {
    int latest_property = 0, latest_volume = 0;  // 0: none yet
    std::array<std::uint64_t, MAX_SURFACE_ATOMS + 1> property_surface{}, volume_surface{};
    std::array<BasinRunGrid, MAX_SURFACE_ATOMS + 1> property_at{}, volume_at{};  // of each atom's value
    BasinRunGrid property_grid, volume_grid;                                     // of the latest run of each kind
    int runs = 0;
};

// What each atom's surface was made with, valid while the surface held has
// the stamp it had then.  `asked`: read from a file that does not record
// it, the cluster radius was the user's answer and the rest assumed.
struct SurfaceOrigin {
    std::uint64_t stamp = 0;
    SurfaceMadeWith made_with;
    bool asked = false;
};

// What take_job_input keeps of the inputs it made, so that a Start whose
// model revision and settings are those of the last shares their parts.
struct JobInputCache {
    std::shared_ptr<const JobInput> last;
    std::shared_ptr<const WavefunctionBank> bank;
    std::uint64_t bank_revision = 0;
    std::shared_ptr<const SphericalEspTables> esp;
    unsigned esp_taken = 0;
    std::uint64_t cell_refreshed = 0;  // revision EPOT's cell was last brought to
};

// What the critical-point search dialog keeps between its openings for the
// session: the page last used, its point and the shell page as typed.
struct SearchDialogMemory {
    SearchMode mode = SearchMode::atoms;
    int kind = 0;
    Vector3 point{};
    Vector3 fractional_point{};
    ShellSearchParameters shell;
    int pair_atom1 = 0, pair_atom2 = 0;
    bool show_inside = false;
    // The shell page's atom and six boxes as the user left them, offered
    // again at the next opening (a search run again, for -d2RHO after
    // d2RHO, needs nothing typed twice); empty until the dialog first ends.
    std::string shell_atom_text;
    std::array<std::string, 6> shell_box_texts;
};

// A file as the session last wrote it (device, inode and modification time
// right after the write): writing it again needs no question while it is
// still that file.
struct WrittenFileStamp {
    bool known = false;
    std::uint64_t device = 0, inode = 0;
    std::int64_t seconds = 0, nanoseconds = 0;
    bool operator==(const WrittenFileStamp&) const = default;
};

struct Session : ModelSession {
    PropertySelection selection;

    // The spherical potential tables and how often they were handed out for
    // writing (writable_esp_tables): a job's input copies them again after.
    SphericalEspTables esp_tables;
    unsigned esp_tables_written = 0;
    // EPOT's unit cell, made with the cluster list the user chose.
    std::shared_ptr<const PotentialCell> potential_cell;
    JobInputCache job_inputs;

    CriticalPointList critical_points;      // the searches' list, written to "cps.dat" at exit
    WrittenFileStamp critical_point_file;   // "cps.dat" as last written
    RingAtomList ring_atoms;                // of the last ring/cage search
    CriticalPointSearchSettings cp_search;  // the search dialog's filters
    SearchDialogMemory cp_search_dialog;
    InteratomicSurfaceTable surfaces;
    CriticalPointList surface_critical_points;  // the surface search's own, apart from the user's
    BasinIntegrationResults basin_results;
    BasinResultRuns basin_result_runs;
    std::array<SurfaceOrigin, MAX_SURFACE_ATOMS + 1> surface_origins{};

    MapDefinition map_definition;
    MapFrame map_frame;
    LineProfile line_profile;
    ChargeClassArray charge_class_array;
    ChargeClasses charge_classes;
    PotentialGridPoints potential_grid_points;
    CentreOfMass centre_of_mass;    // of the last dipole moment or kinetic-energy model
    BondList bonds;                 // the structure viewer's, of the model it was built for
    ViewerSceneState viewer_scene;  // kept from one opening of the viewer to the next
    // The text pane's font: read with the stored settings, written by "Set as
    // defaults" of the Options dialog.
    FontChoice text_pane_font;
};

// The installed session.  Main thread only (the thread that installed it):
// a call from any other ends the program with a message, in every build.
Session& session();

// Installs `session` (null: none) as the one every store access reads;
// returns the one installed before.
Session* install_session(Session* session);

// A fresh session installed for the lifetime of the object; the one
// installed before comes back at its end.  What owns the program's session
// (the shell, a test case, a benchmark) holds one.
class ScopedSession {
public:
    ScopedSession();
    ~ScopedSession();
    ScopedSession(const ScopedSession&) = delete;
    ScopedSession& operator=(const ScopedSession&) = delete;

    Session& get() { return *session_; }

private:
    std::unique_ptr<Session> session_;
    Session* previous_ = nullptr;
};

// Everything a newly loaded model starts from outside the model itself: the
// calculation switches (numerical derivatives and global frame on), the
// dialog-directory setting, trajectory settings, no map post atoms, own
// charge groups, the viewer's view, the bank to be read again, no e.s.d.s
// (the matrix's numbers are kept), the property selection's defaults, no
// critical points, surfaces, basin results or EPOT cell, the search filters'
// defaults and the spherical potential tables to be built again.  Notes a
// model change.
void reset_session_for_load(Session& session);

// Hands out the session's spherical potential tables for writing: the next
// job input copies them again.
SphericalEspTables& writable_esp_tables(Session& session);
