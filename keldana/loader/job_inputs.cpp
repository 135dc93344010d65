#include "keldana/loader/job_inputs.h"

#include "common/job_control.h"
#include "common/worker_pool.h"
#include "keldana/density/electrostatic_potential.h"
#include "keldana/density/property_table.h"
#include "keldana/loader/job_reporting.h"
#include "keldana/model/covariance_matrix.h"
#include "keldana/model/load_defaults.h"
#include "keldana/model/model_store.h"
#include "keldana/model/radial_tables.h"
#include "keldana/model/run_settings.h"
#include "keldana/model/wavefunction_bank.h"

#include <cassert>
#include <memory>

namespace {

std::shared_ptr<const PotentialCell>& potential_cell()
{
    static std::shared_ptr<const PotentialCell> cell;
    return cell;
}

// A shared copy of a store, taken again when the model's revision moved
// (every change of the bank notes a model change).
template <typename T>
std::shared_ptr<const T> shared_copy(const T& store, std::uint64_t revision)
{
    static std::uint64_t taken = 0;
    static std::shared_ptr<const T> copy;
    if (!copy || taken != revision) {
        copy = std::make_shared<const T>(store);
        taken = revision;
    }
    return copy;
}

// The tables as a shared copy, taken again after each build or reset.
struct SharedTables {
    unsigned built = 0;  // builds and resets so far
    unsigned taken = 0;
    std::shared_ptr<const SphericalEspTables> copy;
};

SharedTables& shared_tables()
{
    static SharedTables tables;
    return tables;
}

SphericalEspTables& tables_store()
{
    static const std::unique_ptr<SphericalEspTables> tables = std::make_unique<SphericalEspTables>();
    return *tables;
}

std::shared_ptr<const SphericalEspTables> shared_spherical_tables()
{
    SharedTables& shared = shared_tables();
    const SphericalEspTables& tables = tables_store();
    if (tables.esp_tables_ready == 0)
        return nullptr;
    if (!shared.copy || shared.taken != shared.built) {
        shared.copy = std::make_shared<const SphericalEspTables>(tables);
        shared.taken = shared.built;
    }
    return shared.copy;
}

// Remakes EPOT's cell when the model moved since it was made, with the
// tables first brought up to date.
void refresh_potential_cell()
{
    static std::uint64_t refreshed = 0;
    const std::uint64_t revision = model_revision();
    if (refreshed == revision)
        return;
    refreshed = revision;
    if (!refresh_spherical_potential_tables())
        refreshed = 0;  // cancelled: asked for again at the next look
    const std::shared_ptr<const PotentialCell> cell = potential_cell();
    if (!cell || cell->revision == revision)
        return;
    // The independent atoms change only with a load, which clears the cell,
    // so the list still applies; were it refused, no stale cell is kept.
    potential_cell() = make_potential_cell(current_model(), cell->model->applications, revision);
}

}  // namespace

PropertySelection& property_selection()
{
    // Workers read the job's input, never the live store.
    assert(!on_worker_thread());
    static PropertySelection selection;
    return selection;
}

SphericalEspTables& spherical_esp_tables()
{
    // Whoever holds the reference may change the tables: the next input
    // copies them again.
    ++shared_tables().built;
    return tables_store();
}

void reset_spherical_potential_tables()
{
    spherical_esp_tables().esp_tables_ready = 0;
}

bool build_spherical_potential_tables()
{
    StructureModel& model = current_model();
    spherical_esp_tables().esp_tables_ready = 0;
    if (!ensure_wavefunction_bank())
        return false;
    spherical_esp_tables().esp_inputs = spherical_table_inputs(model);
    // The build may run inside another job with a progress dialog: that
    // job's flag is kept, unless the user cancelled the build (which ends
    // the outer job too).
    const bool outer_job = job_control().job_running;
    WindowJobProgress progress;
    JobReport report;
    const bool built = build_spherical_potential_tables(model, wavefunction_bank(), radial_lookup_tables(),
                                                        spherical_esp_tables(), progress, report);
    if (built || report.has_message())
        job_control().job_running = outer_job;
    write_job_report(report);
    return built;
}

bool refresh_spherical_potential_tables()
{
    const SphericalEspTables& tables = tables_store();
    // Tables the active property needs but does not have: a rebuild was
    // cancelled (and its job with it).  They are made again rather than
    // taken as no potential at all.
    const PropertySelection& selection = property_selection();
    const bool needed = property_facts(selection.property_code).family == PropertyFamily::electrostatic
                        || selection.kinetic_model != 0;
    if (tables.esp_tables_ready != 0 ? tables.esp_inputs != spherical_table_inputs(current_model()) : needed)
        build_spherical_potential_tables();
    return tables.esp_tables_ready != 0 || !needed;
}

bool set_potential_cell(const SymmetryApplicationList& list)
{
    static const bool registered = (register_load_time_reset(clear_potential_cell), true);
    (void)registered;
    std::shared_ptr<const PotentialCell> cell = make_potential_cell(current_model(), list, model_revision());
    if (!cell)
        return false;
    potential_cell() = std::move(cell);
    return true;
}

void clear_potential_cell() { potential_cell().reset(); }

bool has_potential_cell() { return potential_cell() != nullptr; }

std::shared_ptr<const JobInput> take_job_input(bool crystal)
{
    assert(!on_worker_thread());
    static std::shared_ptr<const JobInput> last;
    refresh_potential_cell();
    const std::uint64_t revision = model_revision();
    JobSources sources;
    sources.revision = revision;
    sources.model = &current_model();
    sources.settings = &run_settings().calculation;
    sources.selection = &property_selection();
    sources.covariance = &covariance_matrix();
    sources.bank = shared_copy(wavefunction_bank(), revision);
    sources.radial = shared_radial_lookup_tables();  // replaced, never edited: shared as it is
    sources.esp = shared_spherical_tables();
    sources.potential_cell = potential_cell();
    sources.crystal = crystal;
    sources.previous = last.get();
    last = build_job_input(sources);
    return last;
}
