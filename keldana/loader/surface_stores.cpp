#include "keldana/loader/surface_stores.h"

#include "keldana/model/load_defaults.h"

#include <memory>

namespace {

void reset_surfaces_for_load()
{
    InteratomicSurfaceTable& table = interatomic_surface_table();
    table.ias_present.fill(0);
    table.ias_start_radius.fill(NO_SURFACE_RADIUS);
    table.ias_atom_list.fill(0);
    table.ias_atoms_read = 0;
    surface_critical_points().cp_count = 0;
}

void reset_results_for_load() { basin_integration_results() = BasinIntegrationResults{}; }

}  // namespace

InteratomicSurfaceTable& interatomic_surface_table()
{
    static const auto table = std::make_unique<InteratomicSurfaceTable>();
    static const bool registered = (register_load_time_reset(reset_surfaces_for_load), true);
    (void)registered;
    return *table;
}

CriticalPointList& surface_critical_points()
{
    static const auto list = std::make_unique<CriticalPointList>();
    return *list;
}

BasinIntegrationResults& basin_integration_results()
{
    static BasinIntegrationResults results;
    static const bool registered = (register_load_time_reset(reset_results_for_load), true);
    (void)registered;
    return results;
}

BasinJobOutput basin_job_output()
{
    return {interatomic_surface_table(), surface_critical_points(), basin_integration_results()};
}
