#include "keldana/topology/critical_point_run.h"

#include "common/worker_pool.h"
#include "common/worker_rows.h"
#include "keldana/density/energy_densities.h"
#include "keldana/density/numeric_derivatives.h"
#include "keldana/density/property_evaluation.h"
#include "keldana/density/property_table.h"
#include "keldana/model/covariance_matrix.h"
#include "keldana/model/model_store.h"
#include "keldana/topology/critical_point_list.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <optional>

namespace {

// The atom whose nucleus lies within SAME_CRITICAL_POINT_DISTANCE of p, 0 for none.
int nucleus_near(const LocateContext& context, const Vector3& p)
{
    for (const auto& [atom, position] : context.nuclei)
        if (point_distance(position, p) < SAME_CRITICAL_POINT_DISTANCE)
            return atom;
    return 0;
}

// Where the formula of the context's code reads one of its floors at the
// point or at the points its derivatives take (the stencil's reach along
// each axis): its curvature there is the floor's, not the property's.
// `density` tells whether the floor met is the density's.
bool reads_a_floor(const LocateContext& context, const Vector3& p, bool& density)
{
    const PropertyFacts& facts = property_facts(context.code);
    const JobInput& input = *context.input;
    constexpr int REACH = 3;  // steps of the sixth-order stencil
    const double step = stencil_step(context.code);
    std::array<Vector3, 1 + 6 * REACH> points{};
    points[0] = p;
    int n = 1;
    for (int axis = 0; axis < 3; ++axis)
        for (int m = 1; m <= REACH; ++m)
            for (const double sign : {-1.0, 1.0}) {
                points[static_cast<std::size_t>(n)] = p;
                points[static_cast<std::size_t>(n++)][axis] += sign * m * step;
            }
    std::array<PointDerivatives, points.size()> sums{};
    evaluate_density_derivatives_at_points(input, points.data(), points.size(), sums.data(),
                                           context.evaluator->domain());
    const bool virial = facts.needs_kinetic &&
                        (input.selection.kinetic_model == 1 || input.selection.kinetic_model == 2) &&
                        context.evaluator->domain().crystal == nullptr;
    for (std::size_t k = 0; k < points.size(); ++k) {
        const PointDerivatives& d = sums[k];
        const double virial_sum =
            virial ? sum_position_dot_gradient(input, points[k][0], points[k][1], points[k][2]) * BOHR_ANGSTROM : 0.0;
        const DensityTerms t = energy_density_terms(d.value * DENSITY_TO_AU, vector_length(d.gradient) * GRADIENT_TO_AU,
                                                    (d.hessian[0] + d.hessian[1] + d.hessian[2]) * LAPLACIAN_TO_AU,
                                                    virial_sum, input.selection);
        density = t.rho_floored;
        if (density || (facts.kink == PropertyKink::kinetic_floor && t.kinetic_floored) ||
            (facts.kink == PropertyKink::positive_kinetic_floor && t.positive_kinetic_floored))
            return true;
    }
    return false;
}

// Where the property is the norm of a gradient, the critical point of the
// field whose gradient it is within SAME_CRITICAL_POINT_DISTANCE of p (the
// zero of the gradient, where the norm is a cone): true with that point.
bool at_cone_apex(const LocateContext& context, const Vector3& p, CrystalPoint& field)
{
    const PropertyEvaluator underlying(*context.input, property_facts(context.code).of, context.evaluator->domain());
    const DerivativeSource source = derivative_source(underlying);
    Vector3 q = p;
    double value = 0, gradient_norm = 0;
    Matrix3 hessian;
    int steps = 0;
    if (continue_with_trust_region(source, context.newton, {}, SAME_CRITICAL_POINT_DISTANCE, q, value, gradient_norm,
                                   hessian, steps) != NewtonOutcome::converged ||
        !refine_critical_point(source, context.newton, {}, q, value, gradient_norm, hessian, steps) ||
        point_distance(p, q) > SAME_CRITICAL_POINT_DISTANCE)
        return false;
    const PointScale scale = measure_point_scale(
        source, [&underlying](const Vector3& x) { return underlying.gradient(x); }, stencil_step(underlying.code()), q);
    if (!scale.critical())
        return false;
    field.position = q;
    field.value = scale.value;
    field.del2f = hessian(1, 1) + hessian(2, 2) + hessian(3, 3);
    field.lambda = scale.lambda;
    field.type = classify_critical_point(scale.lambda);
    field.distance = point_distance(p, q);
    return true;
}

}  // namespace

bool critical_point_esds_available(const JobInput& input, int code)
{
    return input.covariance.esd_available == 1 && property_facts(code).point_esds;
}

LocateContext prepare_locate_context(const JobInput& input, int code)
{
    LocateContext context;
    context.code = code;
    context.input = &input;
    context.evaluator.emplace(input, code);
    context.source = derivative_source(*context.evaluator);
    context.newton = newton_parameters_of_settings(input.settings);
    context.esds = critical_point_esds_available(input, code);
    const WorkingAtomSet& atoms = input.model.atoms;
    if (property_facts(code).nuclear_maxima)
        for (int i = 1; i <= atoms.atom_count && i <= MAX_WORKING_ATOMS; ++i)
            if (atoms.subset_mask[i] != 0)
                context.nuclei.emplace_back(i, working_atom_position(atoms, i));
    context.crystal = crystal_for_property(input, code);
    return context;
}

void locate_critical_point(const LocateContext& context, const Vector3& start, const std::atomic<bool>* stop,
                           LocatedPoint& located)
{
    located = LocatedPoint{};
    located.start = start;
    located.position = start;
    const NewtonStepWatcher watcher = [&located, stop](const NewtonStepRecord& record) {
        located.trace.push_back(record);
        return stop == nullptr || !stop->load(std::memory_order_relaxed);
    };
    // The refinement starts where the search stopped: the derivatives there
    // are those of the search's last step, not evaluated again.
    struct Evaluation {
        Vector3 position{};
        double value = 0;
        Vector3 gradient{};
        Matrix3 hessian;
    };
    std::optional<Evaluation> last;
    const DerivativeSource source = [&](const Vector3& p, double& value, Vector3& gradient, Matrix3& hessian) {
        if (!last || std::memcmp(&last->position, &p, sizeof p) != 0) {
            last.emplace();
            last->position = p;
            context.source(p, last->value, last->gradient, last->hessian);
        }
        value = last->value;
        gradient = last->gradient;
        hessian = last->hessian;
    };
    Matrix3 hessian;
    int nucleus = nucleus_near(context, start);
    if (nucleus != 0) {
        Vector3 gradient{};
        context.source(start, located.value, gradient, hessian);
        located.gradient_norm = vector_length(gradient);
        watcher({0, start, located.gradient_norm, context.newton.scale});
        located.outcome = NewtonOutcome::converged;
    } else {
        located.outcome = run_newton_search(source, context.newton, context.code, watcher, located.position,
                                            located.value, located.gradient_norm, hessian, located.steps);
        if (located.outcome == NewtonOutcome::step_limit || located.outcome == NewtonOutcome::singular_hessian)
            located.outcome = continue_with_trust_region(source, context.newton, watcher, 0.0, located.position,
                                                         located.value, located.gradient_norm, hessian, located.steps);
        if (located.outcome != NewtonOutcome::converged)
            return;
        nucleus = nucleus_near(context, located.position);
        if (nucleus == 0) {
            if (!refine_critical_point(source, context.newton, watcher, located.position, located.value,
                                       located.gradient_norm, hessian, located.steps)) {
                located.flat = true;
                return;
            }
            nucleus = nucleus_near(context, located.position);
        }
    }
    if (nucleus != 0) {
        // The cusp: the maximum is the nucleus itself, whatever the
        // derivatives make of its neighbourhood.
        located.nucleus = nucleus;
        for (const auto& [atom, position] : context.nuclei)
            if (atom == nucleus)
                located.position = position;
        Vector3 gradient{};
        context.source(located.position, located.value, gradient, hessian);
        located.gradient_norm = vector_length(gradient);
    }
    located.del2f = hessian(1, 1) + hessian(2, 2) + hessian(3, 3);
    analyse_hessian(hessian, located.lambda);
    located.eigenvectors = hessian;
    located.type = nucleus != 0 ? 1 : classify_critical_point(located.lambda);
    // A curvature of zero, or a place no term of the property reaches (the
    // property there is its floors, its derivatives nothing), settles no
    // critical point, however small the gradient.
    if (nucleus == 0 && (located.type == 0 || !context.evaluator->reaches(located.position))) {
        located.flat = true;
        return;
    }
    if (nucleus == 0) {
        // On the property's own scale: a cone or a floor has no curvature,
        // and a point whose curvatures its derivatives do not settle is none.
        const PropertyFacts& facts = property_facts(context.code);
        if (facts.kink == PropertyKink::cone && at_cone_apex(context, located.position, located.field)) {
            located.cone = true;
            return;
        }
        if (facts.formula != nullptr && reads_a_floor(context, located.position, located.density_floor)) {
            located.floor = true;
            return;
        }
        const PropertyEvaluator& evaluator = *context.evaluator;
        located.scale = measure_point_scale(
            source, [&evaluator](const Vector3& x) { return evaluator.gradient(x); }, stencil_step(context.code),
            located.position);
        if (!located.scale.critical()) {
            located.flat = true;
            located.measured_flat = true;
            return;
        }
    }
    located.found = true;
    if (nucleus == 0 && context.crystal) {
        located.crystal =
            find_crystal_point(*context.crystal, *context.evaluator, context.newton, located.position, located.type);
        located.crystal_checked = true;
        located.refused = located.crystal.finding != CrystalFinding::same;
        if (located.refused)
            return;
    }
    located.f = context.evaluator->value(located.position);
    if (context.esds) {
        located.sigma_f = PropertyEvaluator(*context.input, code_number(PropertyCode::rho_esd)).value(located.position);
        located.sigma_l =
            PropertyEvaluator(*context.input, code_number(PropertyCode::laplacian_esd)).value(located.position);
    }
}

int run_starts_in_order(int count, const SearchExecution& execution, std::atomic<bool>& stop,
                        const std::function<void(int)>& locate, const std::function<bool(int)>& report, bool& stopped,
                        JobReport& lines, JobProgress& progress)
{
    using Clock = std::chrono::steady_clock;
    const auto interval = std::chrono::milliseconds(std::max(execution.poll_interval_ms, 0));
    auto last_poll = Clock::now();
    stopped = false;
    // Lets the windows run when the interval is over; true at STOP.
    const auto poll = [&](bool force) {
        if (!force && Clock::now() - last_poll < interval)
            return false;
        last_poll = Clock::now();
        return progress.stop_asked(lines);
    };

    // The windows run once before the first start whatever the interval:
    // a STOP given at once, or a Cancel, is seen before anything is reported.
    if (poll(true)) {
        stopped = true;
        return 0;
    }
    int workers = execution.threads > 0 ? execution.threads : worker_thread_count();
    workers = std::clamp(workers, 1, std::max(count, 1));
    int reported = 0;
    // Starts are located on the workers and reported here in their order.
    WorkerPool pool(count, workers, [&](int k) {
        if (!stop.load())
            locate(k);
    });
    const auto wait_slice = interval.count() > 0 ? interval : std::chrono::milliseconds(20);
    const auto end_workers = [&] {
        stop.store(true);
        pool.finish();
    };
    for (; reported < count; ++reported) {
        while (!pool.wait_for(reported, wait_slice)) {
            if (pool.threads() > 0 && poll(false)) {
                stopped = true;
                end_workers();
                return reported;
            }
        }
        if (!report(reported)) {
            end_workers();
            return reported + 1;
        }
        if (poll(interval.count() == 0)) {
            stopped = true;
            end_workers();
            return reported + 1;
        }
    }
    pool.finish();
    return reported;
}
