#include "keldana/loader/job_inputs.h"
#include "keldana/loader/model_commands.h"
#include "keldana/loader/model_revision.h"

#include "common/job_control.h"
#include "common/user_interface.h"
#include "keldana/density/electrostatic_potential.h"
#include "keldana/density/property_table.h"
#include "keldana/loader/job_reporting.h"
#include "keldana/loader/session.h"

#include <memory>

namespace {

// A shared copy of the bank, taken again when the model's revision moved
// (every change of the bank notes a model change).
std::shared_ptr<const WavefunctionBank> shared_bank(Session& session, std::uint64_t revision)
{
    JobInputCache& cache = session.job_inputs;
    if (!cache.bank || cache.bank_revision != revision) {
        cache.bank = std::make_shared<const WavefunctionBank>(session.bank);
        cache.bank_revision = revision;
    }
    return cache.bank;
}

// The tables as a shared copy, taken again after each time they were handed
// out for writing.
std::shared_ptr<const SphericalEspTables> shared_spherical_tables(Session& session)
{
    JobInputCache& cache = session.job_inputs;
    if (session.esp_tables.esp_tables_ready == 0)
        return nullptr;
    if (!cache.esp || cache.esp_taken != session.esp_tables_written) {
        cache.esp = std::make_shared<const SphericalEspTables>(session.esp_tables);
        cache.esp_taken = session.esp_tables_written;
    }
    return cache.esp;
}

// Remakes EPOT's cell when the model moved since it was made, with the
// tables first brought up to date.
void refresh_potential_cell(Session& session)
{
    const std::uint64_t revision = model_revision();
    if (session.job_inputs.cell_refreshed == revision)
        return;
    session.job_inputs.cell_refreshed = revision;
    if (!refresh_spherical_potential_tables())
        session.job_inputs.cell_refreshed = 0;  // cancelled: asked for again at the next look
    const std::shared_ptr<const PotentialCell> cell = session.potential_cell;
    if (!cell || cell->revision == revision)
        return;
    // The independent atoms change only with a load, which clears the cell,
    // so the list still applies; were it refused, no stale cell is kept.
    ReadRefusal refusal;
    session.potential_cell = make_potential_cell(session.model, cell->model->applications, revision, &refusal);
    if (refusal)
        ui().message_box(refusal.message, refusal.caption, MessageButtons::ok, MessageIcon::warning);
}

}  // namespace

bool build_spherical_potential_tables()
{
    Session& current = session();
    StructureModel& model = current.model;
    writable_esp_tables(current).esp_tables_ready = 0;
    if (!ensure_wavefunction_bank())
        return false;
    SphericalEspTables& tables = writable_esp_tables(current);
    tables.esp_inputs = spherical_table_inputs(model);
    // The build may run inside another job with a progress dialog: that
    // job's flag is kept, unless the user cancelled the build (which ends
    // the outer job too).
    const bool outer_job = job_control().job_running;
    WindowJobProgress progress;
    JobReport report;
    const bool built =
        build_spherical_potential_tables(model, current.bank, *current.radial_tables, tables, progress, report);
    if (built || report.has_message())
        job_control().job_running = outer_job;
    write_job_report(report);
    return built;
}

bool refresh_spherical_potential_tables()
{
    const SphericalEspTables& tables = session().esp_tables;
    // Tables the active property needs but does not have: a rebuild was
    // cancelled (and its job with it).  They are made again rather than
    // taken as no potential at all.
    const PropertySelection& selection = session().selection;
    const bool needed =
        property_facts(selection.property_code).family == PropertyFamily::electrostatic || selection.kinetic_model != 0;
    if (tables.esp_tables_ready != 0 ? tables.esp_inputs != spherical_table_inputs(session().model) : needed)
        build_spherical_potential_tables();
    return tables.esp_tables_ready != 0 || !needed;
}

bool set_potential_cell(const SymmetryApplicationList& list)
{
    ReadRefusal refusal;
    std::shared_ptr<const PotentialCell> cell = make_potential_cell(session().model, list, model_revision(), &refusal);
    if (!cell) {
        if (refusal)
            ui().message_box(refusal.message, refusal.caption, MessageButtons::ok, MessageIcon::warning);
        return false;
    }
    session().potential_cell = std::move(cell);
    return true;
}

bool has_potential_cell()
{
    return session().potential_cell != nullptr;
}

std::shared_ptr<const JobInput> take_job_input(bool crystal)
{
    Session& current = session();  // main thread only: checked there
    refresh_potential_cell(current);
    const std::uint64_t revision = model_revision();
    JobSources sources;
    sources.revision = revision;
    sources.model = &current.model;
    sources.settings = &current.settings.calculation;
    sources.selection = &current.selection;
    sources.covariance = &current.covariance;
    sources.bank = shared_bank(current, revision);
    sources.radial = current.radial_tables;  // replaced, never edited: shared as it is
    sources.esp = shared_spherical_tables(current);
    sources.potential_cell = current.potential_cell;
    sources.crystal = crystal;
    sources.previous = current.job_inputs.last.get();
    current.job_inputs.last = build_job_input(sources);
    return current.job_inputs.last;
}
