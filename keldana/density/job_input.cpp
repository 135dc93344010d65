#include "keldana/density/job_input.h"

#include <bit>
#include <cmath>

namespace {

// The prepared model of one population frame with the neighbour grid of its
// active atoms.
std::shared_ptr<const PreparedEvaluation> make_prepared_evaluation(const StructureModel& model,
                                                                   const WavefunctionBank& bank,
                                                                   const RadialLookupTables& radial,
                                                                   const CalculationSettings& settings,
                                                                   PopulationFrame frame)
{
    auto fresh = std::make_shared<PreparedEvaluation>();
    prepare_density_model(model, bank, radial, settings, frame, fresh->prepared);
    std::vector<int> active;
    std::vector<Vector3> positions(fresh->prepared.atoms.size());
    fresh->reach.resize(fresh->prepared.atoms.size());
    for (std::size_t i = 1; i < fresh->prepared.atoms.size(); ++i) {
        const PreparedPseudoatom& atom = fresh->prepared.atoms[i];
        const double radius = atom.use_frame && !atom.frame_orthonormal ? HUGE_VAL : atom.radius * (1.0 + 1e-9);
        fresh->reach[i] = {atom.position[0], atom.position[1], atom.position[2], radius * radius};
        positions[i] = atom.position;
        if (atom.active)
            active.push_back(static_cast<int>(i));
    }
    // No active atom reaches farther than the largest of their radii.
    build_neighbour_grid(active, positions, fresh->prepared.largest_radius, fresh->grid);
    std::vector<double> reach_radii(fresh->reach.size());
    for (std::size_t i = 1; i < fresh->reach.size(); ++i)
        reach_radii[i] = std::sqrt(fresh->reach[i][3]);
    build_reach_grid(active, positions, reach_radii, fresh->reach_grid);
    return fresh;
}

bool same_bits(double a, double b)
{
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

// Whether `previous` was made from the same model and bank with settings that
// prepare the same terms (rCut, lPole).
bool same_preparation(const JobInput* previous, const JobSources& sources)
{
    return previous != nullptr && previous->revision == sources.revision && previous->bank == sources.bank &&
           previous->radial == sources.radial && same_bits(previous->settings.rCut, sources.settings->rCut) &&
           previous->settings.lPole == sources.settings->lPole;
}

const std::shared_ptr<const SphericalEspTables>& no_tables()
{
    static const std::shared_ptr<const SphericalEspTables> none = std::make_shared<const SphericalEspTables>();
    return none;
}

// Everything made from the model (and the bank): the prepared models, the
// frames and, where asked, the crystal; lent by `previous` where it was
// made from the same.
void make_model_parts(JobInput& input, const JobInput* previous, bool same, bool crystal)
{
    if (same) {
        input.global_frame = previous->global_frame;
        input.local_frame = previous->local_frame;
        input.multipole_frames = previous->multipole_frames;
    } else {
        input.global_frame =
            make_prepared_evaluation(input.model, *input.bank, *input.radial, input.settings, PopulationFrame::global);
        input.local_frame =
            make_prepared_evaluation(input.model, *input.bank, *input.radial, input.settings, PopulationFrame::local);
        input.multipole_frames = std::make_shared<const std::vector<MultipoleFrame>>(all_multipole_frames(input.model));
    }
    // A crystal made for the same model and settings is kept even where this
    // job does not ask for one, so the next that does finds it made.
    if (same && previous->crystal && previous->settings.global_frame == input.settings.global_frame)
        input.crystal = previous->crystal;
    else if (crystal)
        input.crystal = make_crystal_density(input.model, input.evaluation().prepared);
}

}  // namespace

std::shared_ptr<const JobInput> build_job_input(const JobSources& sources)
{
    auto input = std::make_shared<JobInput>();
    input->revision = sources.revision;
    input->model = *sources.model;
    input->settings = *sources.settings;
    input->selection = *sources.selection;
    input->covariance = *sources.covariance;
    input->bank = sources.bank;
    input->radial = sources.radial;
    input->esp = sources.esp ? sources.esp : no_tables();
    input->potential_cell = sources.potential_cell;
    make_model_parts(*input, sources.previous, same_preparation(sources.previous, sources), sources.crystal);
    return input;
}

std::shared_ptr<const JobInput> rebuild_job_input_for_model(const JobInput& base, const StructureModel& model,
                                                            const CalculationSettings& settings)
{
    auto input = std::make_shared<JobInput>();
    input->revision = 0;  // made from no revision of the store: lends nothing to a later input
    input->model = model;
    input->settings = settings;
    input->selection = base.selection;
    input->covariance = base.covariance;
    input->bank = base.bank;
    input->radial = base.radial;
    input->esp = base.esp;
    input->potential_cell = base.potential_cell;
    make_model_parts(*input, nullptr, false, base.crystal != nullptr);
    return input;
}
