#include "keldana/loader/model_revision.h"
#include "keldana/loader/session.h"

#include "common/worker_pool.h"

#include <cassert>
#include <cstdio>
#include <cstdlib>

namespace {

Session* installed = nullptr;

}  // namespace

Session& session()
{
    // Workers read the job's input, never the live session.
    assert(!on_worker_thread());
    if (!installed) {
        std::fputs("Keldana: a store was read before any session was installed\n", stderr);
        std::abort();
    }
    return *installed;
}

Session* install_session(Session* session)
{
    Session* previous = installed;
    installed = session;
    // Whatever was prepared from the previous session's model is stale.
    note_model_change();
    return previous;
}

ScopedSession::ScopedSession() : session_(std::make_unique<Session>())
{
    previous_ = install_session(session_.get());
}

ScopedSession::~ScopedSession() { install_session(previous_); }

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
