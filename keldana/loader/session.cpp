#include "keldana/loader/session.h"
#include "keldana/loader/model_revision.h"

#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

Session* installed = nullptr;
// The thread that installed the session: the program's main thread, or a
// test's own.  Held in a function so that a session installed while other
// files' statics are initialized finds it made (std::thread::id is not made
// at compile time, so a plain static could be cleared after that install).
std::thread::id& owner()
{
    static std::thread::id id;
    return id;
}

[[noreturn]] void fault(const char* what)
{
    std::fputs(what, stderr);
    std::abort();
}

}  // namespace

Session& session()
{
    if (!installed)
        fault("Keldana: a store was read before any session was installed\n");
    // Workers read the job's input, never the live session: a read from
    // another thread is a fault of the program, and races unseen in every
    // build that does not stop it here.  One comparison of thread ids.
    if (std::this_thread::get_id() != owner())
        fault("Keldana: the session was read off the main thread\n");
    return *installed;
}

Session* install_session(Session* session)
{
    Session* previous = installed;
    installed = session;
    owner() = std::this_thread::get_id();
    // Whatever was prepared from the previous session's model is stale.
    note_model_change();
    return previous;
}

ScopedSession::ScopedSession() : session_(std::make_unique<Session>())
{
    previous_ = install_session(session_.get());
}

ScopedSession::~ScopedSession()
{
    install_session(previous_);
}

void reset_session_for_load(Session& session)
{
    session.charge_groups = ChargeGroups{};
    session.viewer_view = ViewerViewState{};
    CalculationSettings& calculation = session.settings.calculation;
    calculation.numerical_derivatives = 1;
    calculation.global_frame = 1;
    session.settings.paths.follow_dialog_directory = true;
    session.trajectory = TrajectorySettings{};
    session.map_post_atoms.post_atom_count = 0;
    session.bank.bank_loaded = 0;
    // The matrix's numbers stay: only a matrix read for this model gives e.s.d.s.
    session.covariance.esd_available = 0;

    PropertySelection& selection = session.selection;
    selection.property_code = 3;
    selection.laplacian_sign = 1;
    selection.potential_energy_sign = 1;
    selection.kinetic_model = 0;
    selection.elambda = 1.0 / 72.0;
    selection.coeff = 1.0 / 6.0;
    writable_esp_tables(session).esp_tables_ready = 0;
    session.potential_cell.reset();

    session.critical_points.cp_count = 0;
    session.cp_search = CriticalPointSearchSettings{};
    InteratomicSurfaceTable& table = session.surfaces;
    table.ias_present.fill(0);
    table.ias_start_radius.fill(NO_SURFACE_RADIUS);
    table.ias_atom_list.fill(0);
    table.ias_atoms_read = 0;
    table.ias_reach.fill(SurfaceReach{});
    table.ias_traced.fill(TracedRadii{});
    session.surface_critical_points.cp_count = 0;
    session.basin_results = BasinIntegrationResults{};
    session.basin_result_runs = BasinResultRuns{};
    session.surface_origins.fill(SurfaceOrigin{});
    note_model_change();
}

SphericalEspTables& writable_esp_tables(Session& session)
{
    ++session.esp_tables_written;
    return session.esp_tables;
}
