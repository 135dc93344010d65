// Everything a job computes from, one value made on the main thread at each
// Start, before any worker starts, and never changed while the job runs: the
// model, the calculation settings, the property chosen and its sign and
// kinetic-energy model, the covariance matrix, the wavefunction bank and its
// radial tables, the spherical potential tables and EPOT's unit cell, and
// what the evaluator prepares of them (both population frames, the atoms'
// multipole frames, where asked the crystal).  Every evaluator, pool and
// worker takes it by const reference; the big immutable parts are shared
// between the inputs of successive Starts.
#pragma once

#include "keldana/density/crystal_density.h"
#include "keldana/density/electrostatic_potential.h"
#include "keldana/density/neighbour_grid.h"
#include "keldana/density/property_selection.h"
#include "keldana/density/pseudoatom_terms.h"
#include "keldana/density/spherical_potential_tables.h"
#include "keldana/model/covariance_matrix.h"
#include "keldana/model/model_store.h"
#include "keldana/model/radial_tables.h"
#include "keldana/model/run_settings.h"
#include "keldana/model/wavefunction_bank.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

// A prepared model with the neighbour grid of its active atoms.
struct PreparedEvaluation {
    PreparedDensityModel prepared;
    NeighbourGrid grid;
    // Per atom its position and the square of a distance beyond which
    // accumulate_pseudoatom adds nothing (a hair beyond its radius; infinite
    // for a skew local frame, where the distance is taken in the frame), so
    // the many candidates beyond their radius cost a few loads, not the
    // atom's whole record.
    std::vector<std::array<double, 4>> reach;
    // The active atoms by the cells their reach meets: a point's candidates.
    ReachGrid reach_grid;
};

struct JobInput {
    std::uint64_t revision = 0;  // the model's revision when it was made
    StructureModel model;
    CalculationSettings settings;
    PropertySelection selection;
    CovarianceMatrix covariance;
    std::shared_ptr<const WavefunctionBank> bank;
    std::shared_ptr<const RadialLookupTables> radial;
    // Never null; not ready (esp_tables_ready 0) when no table was built.
    std::shared_ptr<const SphericalEspTables> esp;
    // EPOT's unit cell; null while none is set (EPOT then sums the model).
    std::shared_ptr<const PotentialCell> potential_cell;
    // build_multipole_frame of every working atom of the model ([0] unused).
    std::shared_ptr<const std::vector<MultipoleFrame>> multipole_frames;
    // The prepared model in the global and in the local population frame.
    std::shared_ptr<const PreparedEvaluation> global_frame, local_frame;
    // The crystal of the model (crystal_density.h); null unless asked for.
    std::shared_ptr<const CrystalDensity> crystal;

    const PreparedEvaluation& evaluation(PopulationFrame frame) const
    {
        return frame == PopulationFrame::global ? *global_frame : *local_frame;
    }
    // The population frame the settings choose.
    PopulationFrame frame() const
    {
        return settings.global_frame == 1 ? PopulationFrame::global : PopulationFrame::local;
    }
    const PreparedEvaluation& evaluation() const { return evaluation(frame()); }
};

// What a job input is made from.  `previous`, when given, lends the parts
// made from the same model revision, bank and settings (the prepared models,
// the frames, the crystal) instead of making them again: a short job's Start
// then costs the copy of the model and little more.
struct JobSources {
    std::uint64_t revision = 0;
    const StructureModel* model = nullptr;
    const CalculationSettings* settings = nullptr;
    const PropertySelection* selection = nullptr;
    const CovarianceMatrix* covariance = nullptr;
    std::shared_ptr<const WavefunctionBank> bank;
    std::shared_ptr<const RadialLookupTables> radial;
    std::shared_ptr<const SphericalEspTables> esp;  // null: tables not ready
    std::shared_ptr<const PotentialCell> potential_cell;
    bool crystal = false;
    const JobInput* previous = nullptr;
};

// Makes a complete job input from its sources; reads nothing else.
std::shared_ptr<const JobInput> build_job_input(const JobSources& sources);

// The same input with another model and settings (an integration's cluster
// about one atom, within its radius): everything made from the model is made
// again, the rest shared.
std::shared_ptr<const JobInput> rebuild_job_input_for_model(const JobInput& base, const StructureModel& model,
                                                            const CalculationSettings& settings);
