#include "keldana/topology/basin_integration.h"

#include "keldana/topology/angular_cells.h"

#include "common/fortran_format.h"
#include "keldana/density/property_evaluation.h"
#include "keldana/density/property_evaluator.h"
#include "keldana/density/property_selection.h"
#include "keldana/density/property_table.h"
#include "keldana/model/load_defaults.h"
#include "keldana/model/model_store.h"
#include "keldana/model/run_settings.h"

#include "common/worker_rows.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <map>
#include <memory>

namespace {

constexpr double PI = 3.14159265358979323846;
// Radial points of a direction by the extent of the basin beyond the beta
// sphere: 120 beyond 3 Angstrom, 96 beyond 2, else entry round(5 e).
constexpr int LONG_RAY_POINTS = 120;
constexpr int MEDIUM_RAY_POINTS = 96;
constexpr std::array<int, 11> SHORT_RAY_POINTS = {12, 16, 20, 24, 28, 32, 36, 40, 48, 64, 96};
// Rays a worker takes at a time in the integrals.
constexpr int RAYS_PER_UNIT = 16;

std::atomic<long long> integrand_count{0};

// The n roots of the Legendre polynomial P_n by Newton's method, and their
// weights 2 / ((1 - x^2) P_n'(x)^2).
void compute_gauss_legendre_rule(int n, std::vector<double>& nodes, std::vector<double>& weights)
{
    nodes.assign(n, 0.0);
    weights.assign(n, 0.0);
    for (int i = 0; i < (n + 1) / 2; ++i) {
        double z = std::cos(PI * (i + 0.75) / (n + 0.5));
        double derivative = 1.0;
        for (int iteration = 0; iteration < 100; ++iteration) {
            double p1 = 1.0, p2 = 0.0;
            for (int j = 1; j <= n; ++j) {
                const double p3 = p2;
                p2 = p1;
                p1 = ((2.0 * j - 1.0) * z * p2 - (j - 1.0) * p3) / j;
            }
            derivative = n * (z * p1 - p2) / (z * z - 1.0);
            const double previous = z;
            z = previous - p1 / derivative;
            if (std::abs(z - previous) <= 1e-16)
                break;
        }
        nodes[i] = -z;
        nodes[n - 1 - i] = z;
        weights[i] = weights[n - 1 - i] = 2.0 / ((1.0 - z * z) * derivative * derivative);
    }
    if (n % 2 == 1)
        nodes[n / 2] = 0.0;
}

int radial_points_for_extent(double extent)
{
    if (extent > 3.0)
        return LONG_RAY_POINTS;
    if (extent > 2.0)
        return MEDIUM_RAY_POINTS;
    const long entry = std::clamp(std::lround(5.0 * extent), 0L, static_cast<long>(SHORT_RAY_POINTS.size() - 1));
    return SHORT_RAY_POINTS[entry];
}

// The share done of a part of the job that runs from `from` to `to` percent.
void show_percent(JobProgress& progress, int& shown, long long done, long long total, int from, int to)
{
    const int percent = from + (total > 0 ? static_cast<int>(done * (to - from) / total) : to - from);
    if (percent > shown) {
        shown = percent;
        progress.set_percent(percent);
    }
}

// One stretch of a longer job: its percent shown from `from` to `to` of the
// whole; everything else but a finish while the user was asked goes to the
// job's progress as it is.
class PercentRange : public JobProgress {
public:
    PercentRange(JobProgress& outer, int from, int to) : outer_(outer), from_(from), to_(to) {}
    void open(const std::string& title) override { outer_.open(title); }
    void set_percent(int percent) override
    {
        outer_.set_percent(from_ + (to_ - from_) * std::clamp(percent, 0, 100) / 100);
    }
    void set_title(const std::string& title) override { outer_.set_title(title); }
    void set_line(int line, const std::string& text) override { outer_.set_line(line, text); }
    void close() override { outer_.close(); }
    bool keep_going(JobReport& report) override { return outer_.keep_going(report); }
    bool stop_asked(JobReport& report) override { return outer_.stop_asked(report); }
    void show(JobReport& report) override { outer_.show(report); }
    void allow_stop(bool allow) override { outer_.allow_stop(allow); }
    void row(JobReport& report, const JobRow& row) override { outer_.row(report, row); }
    // Kept for the job to tell once all of it has ended.
    void finished_while_asked() override { ended_while_asked = true; }
    bool ended_while_asked = false;

private:
    JobProgress& outer_;
    int from_, to_;
};

void show_direction(JobProgress& progress, double theta, double phi)
{
    progress.set_line(1, format_line("('Theta =',F9.5)", {theta}));
    progress.set_line(2, format_line("('Phi =',F9.5)", {phi}));
}

void show_result(JobProgress& progress, double result)
{
    progress.set_line(3, format_line("('Prop =',F9.5)", {result}));
}

}  // namespace

bool is_gauss_legendre_size(int n)
{
    if (n == 1 || n == 2)
        return true;
    if (n >= 4 && n <= 32)
        return n % 2 == 0;
    return n == 36 || n == 40 || n == 48 || n == 54 || n == 64 || n == 96 || n == 120;
}

const GaussLegendreRule* gauss_legendre_rule(int n)
{
    if (!is_gauss_legendre_size(n))
        return nullptr;
    // Every size is made at the first call, whichever thread makes it (a
    // static's initialisation runs once), and never changed afterwards: the
    // surface search's threads and the integrals' workers read the rules
    // while other jobs start.
    static const std::map<int, GaussLegendreRule> rules = [] {
        std::map<int, GaussLegendreRule> made;
        for (int size = 1; size <= 120; ++size)
            if (is_gauss_legendre_size(size)) {
                GaussLegendreRule rule;
                compute_gauss_legendre_rule(size, rule.nodes, rule.weights);
                made.emplace(size, std::move(rule));
            }
        return made;
    }();
    return &rules.at(n);
}

bool get_gauss_legendre_rule(int n, std::vector<double>& nodes, std::vector<double>& weights)
{
    const GaussLegendreRule* rule = gauss_legendre_rule(n);
    if (rule == nullptr)
        return false;
    nodes = rule->nodes;
    weights = rule->weights;
    return true;
}

namespace {

constexpr int MAX_RAY_POINTS = 128;  // taken in one pass; longer rules go point by point

// The integrand at `count` points, the density and its derivatives in one
// pass over the atoms near them (the same values as point by point).
void integrand_at_points(const JobInput& input, const Vector3* p, std::size_t count, int code, double* values)
{
    if (code == VOLUME_INTEGRAND) {
        std::fill(values, values + count, 1.0);
        return;
    }
    PropertyEvaluator(input, code).values(p, count, values);
}

double integrand_at(const JobInput& input, const Vector3& p, int code)
{
    double value = 0;
    integrand_at_points(input, &p, 1, code, &value);
    return value;
}

// The n_r-point rule over [r0, r1] of f r^2 along (theta, phi), times
// `scale`, the solid angle the direction stands for; keep_going() is asked
// after every point, and false ends the ray.
template <typename KeepGoing>
double ray_integral(const JobInput& input, const Vector3& centre, double theta, double phi, double r0, double r1,
                    double scale, int n_r, int code, KeepGoing keep_going)
{
    const GaussLegendreRule* rule = gauss_legendre_rule(n_r);
    if (rule == nullptr)
        return 0.0;
    const std::vector<double>& x = rule->nodes;
    const std::vector<double>& u = rule->weights;
    const double mid = 0.5 * (r1 + r0);
    const double half = 0.5 * (r1 - r0);
    const Vector3 direction{std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi), std::cos(theta)};
    const double angular = scale * half;
    double sum = 0.0;
    // Every point of the ray at once where it fits; a longer rule point by point.
    const bool at_once = n_r <= MAX_RAY_POINTS;
    std::array<Vector3, MAX_RAY_POINTS> points;
    std::array<double, MAX_RAY_POINTS> values;
    const auto point_at = [&](int i) {
        const double r = half * x[i] + mid;
        return Vector3{centre[0] + r * direction[0], centre[1] + r * direction[1], centre[2] + r * direction[2]};
    };
    if (at_once) {
        for (int i = 0; i < n_r; ++i)
            points[i] = point_at(i);
        integrand_at_points(input, points.data(), static_cast<std::size_t>(n_r), code, values.data());
    }
    for (int i = 0; i < n_r; ++i) {
        const double r = half * x[i] + mid;
        sum += (at_once ? values[i] : integrand_at(input, point_at(i), code)) * angular * r * r * u[i];
        if (!keep_going())
            break;
    }
    integrand_count.fetch_add(n_r, std::memory_order_relaxed);
    return sum;
}

// What an atom's outer rule is made from, kept with it: the surface grid and
// its crossings, the user's sizes and the cuts, the search's settings and
// the critical points its paths know.
std::vector<double> angular_rule_key(const InteratomicSurfaceTable& table, const SurfaceRaySearch& rays, int n_theta,
                                     int n_phi, int splits)
{
    const int nt = table.ias_theta_count;
    const int np = table.ias_phi_count;
    const Vector3& centre = rays.centre;
    std::vector<double> key = {static_cast<double>(nt),
                               static_cast<double>(np),
                               static_cast<double>(n_theta),
                               static_cast<double>(n_phi),
                               static_cast<double>(splits),
                               rays.h,
                               rays.tolerance,
                               rays.beta_radius,
                               rays.r_cut,
                               centre[0],
                               centre[1],
                               centre[2]};
    for (int j = 0; j <= np; ++j)
        for (int i = 0; i <= nt; ++i)
            key.push_back(table.radius(i, j, rays.atom));
    if (const std::vector<std::vector<double>>* crossings = surface_crossings(table, rays.atom))
        for (const std::vector<double>& ray : *crossings) {
            key.push_back(static_cast<double>(ray.size()));
            key.insert(key.end(), ray.begin(), ray.end());
        }
    else if (const SurfaceGrid* reach = surface_reach(table, rays.atom))
        key.insert(key.end(), reach->radii.begin(), reach->radii.end());
    const CriticalPointList& points = *rays.points;
    for (int k = 1; k <= points.cp_count; ++k)
        key.insert(key.end(), {points.points[k].x, points.points[k].y, points.points[k].z});
    return key;
}

// The atom's outer rule: the one kept from the last integral over the same
// surface with the same sizes and search (the volume after the density,
// say), else built, its rays traced on the workers.  Null when cancelled.
std::shared_ptr<const AngularRule> outer_rule(const InteratomicSurfaceTable& table, int atom, int n_theta, int n_phi,
                                              int splits, const SurfaceRaySearch* rays, JobReport& report,
                                              JobProgress& progress)
{
    const bool traced = rays != nullptr && rays->atom == atom;
    std::vector<double> key;
    if (traced) {
        key = angular_rule_key(table, *rays, n_theta, n_phi, splits);
        const TracedRadii& kept = table.ias_traced[static_cast<std::size_t>(atom)];
        if (kept.rule && kept.key == key)
            return kept.rule;
    }
    auto rule = std::make_shared<AngularRule>();
    int shown = 0;
    auto poll = [&](int done, int total) {
        show_percent(progress, shown, done, total, 0, 100);
        return progress.keep_going(report);
    };
    // The direction being traced shows while the surface is followed.
    auto tracing = [&progress](double theta, double phi) { show_direction(progress, theta, phi); };
    if (!build_angular_rule(
            table, atom, n_theta, n_phi, splits, traced ? rays : nullptr, poll, *rule,
            [&progress] { progress.finished_while_asked(); }, tracing))
        return nullptr;
    if (traced) {
        TracedRadii& kept = table.ias_traced[static_cast<std::size_t>(atom)];
        kept.key = std::move(key);
        kept.rule = rule;
    }
    return rule;
}

}  // namespace

double basin_integrand(const JobInput& input, const Vector3& p, int code)
{
    integrand_count.fetch_add(1, std::memory_order_relaxed);
    return integrand_at(input, p, code);
}

long long basin_integrand_count()
{
    return integrand_count.load();
}

BasinOutcome integrate_property_in_basin(const JobInput& input, int atom, int n_theta, int n_phi, int code,
                                         const InteratomicSurfaceTable& table, double& result, JobReport& report,
                                         JobProgress& progress, const SurfaceRaySearch* rays, int splits)
{
    result = 0.0;
    const WorkingAtomSet& atoms = input.model.atoms;
    if (atom < 1 || atom > std::min(atoms.atom_count, MAX_SURFACE_ATOMS) || table.ias_present[atom] == 0 ||
        !is_valid_surface_grid(table.ias_theta_count, table.ias_phi_count)) {
        report.message("No interatomic surface is known for atom number " + std::to_string(atom) + ".");
        return BasinOutcome::refused;
    }
    if (!is_gauss_legendre_size(n_theta) || !is_gauss_legendre_size(n_phi)) {
        report.message("Can not read data. Please, check data in boxes");
        return BasinOutcome::refused;
    }
    const Vector3 c{atoms.cart_x[atom], atoms.cart_y[atom], atoms.cart_z[atom]};
    const double beta = table.ias_start_radius[atom];
    const std::string title_start = format_line(
        "('Atom ',A6,': property ',A9)",
        {atoms.atom_label[atom], code == VOLUME_INTEGRAND ? "VOLUME" : property_label(code, input.selection)});

    // The rules the rays use are made here, on the main thread, before any
    // worker reads them.
    for (int n : SHORT_RAY_POINTS)
        gauss_legendre_rule(n);
    for (int n : {LONG_RAY_POINTS, MEDIUM_RAY_POINTS, INNER_RADIAL_POINTS, INNER_RADIAL_POINTS_HYDROGEN})
        gauss_legendre_rule(n);
    const bool parallel = is_reentrant_property(code);  // code 0, the volume, evaluates nothing
    const int threads = parallel ? worker_thread_count() : 0;

    // One part of the basin: its directions, each with the solid angle it
    // stands for and the stretches of its ray that lie in the basin (pairs
    // of radii); a direction's integral is stored by its place and the sum
    // taken in that order at the end, so every thread count gives the same
    // sum.
    struct Part {
        std::vector<double> theta, phi, scale;
        std::vector<std::vector<double>> stretches;
        int radial_points = 0;  // 0: by each stretch's length
    };
    double sum_done = 0.0;
    // The rays go to the workers in short runs of consecutive directions,
    // so a few costly ones do not leave threads idle at the end.  The
    // percent runs once over both parts, each its share of the rays, and
    // reaches 100 only when the basin is done.
    int shown = 0;
    bool ended_while_asked = false;
    auto run_part = [&](const Part& part, int from, int to) {
        const int rays = static_cast<int>(part.theta.size());
        const int units = (rays + RAYS_PER_UNIT - 1) / RAYS_PER_UNIT;
        std::vector<double> ray_values(static_cast<size_t>(rays), 0.0);
        std::vector<double> unit_sums(static_cast<size_t>(units), 0.0);
        const auto finished = std::make_unique<std::atomic<bool>[]>(static_cast<size_t>(units));
        auto unit = [&](int u, RowControl& control) {
            const int end = std::min(rays, (u + 1) * RAYS_PER_UNIT);
            double sum = 0.0;
            auto keep_going = [&control] { return control.keep_going(); };
            for (int at = u * RAYS_PER_UNIT; at < end; ++at) {
                const std::vector<double>& stretch = part.stretches[static_cast<size_t>(at)];
                double value = 0.0;
                for (size_t s = 0; s + 1 < stretch.size(); s += 2) {
                    const double r0 = stretch[s], r1 = stretch[s + 1];
                    if (!(r1 > r0))
                        continue;
                    const int points = part.radial_points > 0 ? part.radial_points : radial_points_for_extent(r1 - r0);
                    value += ray_integral(input, c, part.theta[at], part.phi[at], r0, r1, part.scale[at], points, code,
                                          keep_going);
                }
                ray_values[static_cast<size_t>(at)] = value;
                sum += value;
                if (!control.keep_going())
                    return;
            }
            unit_sums[static_cast<size_t>(u)] = sum;
            finished[static_cast<size_t>(u)].store(true, std::memory_order_release);
        };
        auto poll = [&](int units_done) {
            double shown_sum = sum_done;
            int last = -1;
            for (int u = 0; u < units; ++u)
                if (finished[static_cast<size_t>(u)].load(std::memory_order_acquire)) {
                    shown_sum += unit_sums[static_cast<size_t>(u)];
                    last = u;
                }
            if (last >= 0) {
                const int at = std::min(rays, (last + 1) * RAYS_PER_UNIT) - 1;
                show_direction(progress, part.theta[static_cast<size_t>(at)], part.phi[static_cast<size_t>(at)]);
            }
            show_result(progress, shown_sum);
            show_percent(progress, shown, units_done, units, from, to);
            return progress.keep_going(report);
        };
        if (!run_rows(units, threads, unit, poll, [&ended_while_asked] { ended_while_asked = true; }))
            return false;
        double part_sum = 0.0;
        for (const double value : ray_values)
            part_sum += value;
        sum_done += part_sum;
        show_result(progress, sum_done);
        return true;
    };

    // Inside the beta sphere: its own product rule, the whole ball.
    progress.open(title_start + " integrating inside BETA sphere...");
    show_direction(progress, 0.0, 0.0);
    show_result(progress, 0.0);
    Part inner;
    {
        const GaussLegendreRule& theta = *gauss_legendre_rule(INNER_THETA_POINTS);
        const GaussLegendreRule& phi = *gauss_legendre_rule(INNER_PHI_POINTS);
        for (int k = 0; k < INNER_THETA_POINTS; ++k)
            for (int l = 0; l < INNER_PHI_POINTS; ++l) {
                const double t = PI / 2.0 * theta.nodes[static_cast<size_t>(k)] + PI / 2.0;
                inner.theta.push_back(t);
                inner.phi.push_back(PI * phi.nodes[static_cast<size_t>(l)] + PI);
                inner.scale.push_back(theta.weights[static_cast<size_t>(k)] * std::sin(t) * PI / 2.0 *
                                      phi.weights[static_cast<size_t>(l)] * PI);
                inner.stretches.push_back({0.0, beta});
            }
        inner.radial_points = atoms.atomic_number[atom] == 1 ? INNER_RADIAL_POINTS_HYDROGEN : INNER_RADIAL_POINTS;
    }
    // The shares: the rays inside the sphere, the surface's rays traced
    // for the outer rule, the rays outside; by their counts of rays.
    const long long inner_rays = static_cast<long long>(INNER_THETA_POINTS) * INNER_PHI_POINTS;
    const long long outer_rays = static_cast<long long>(n_theta) * n_phi;
    const int inner_share = std::clamp(static_cast<int>(99 * inner_rays / (inner_rays + 2 * outer_rays)), 1, 97);
    const int traced_share = inner_share + (99 - inner_share) / 2;
    bool cancelled = !run_part(inner, 0, inner_share);

    // Between the beta sphere and the surface: the cells' rule, each
    // direction's stretches in the basin from its crossings.
    if (!cancelled) {
        progress.set_title(title_start + " integrating outside BETA sphere...");
        show_direction(progress, 0.0, 0.0);
        show_result(progress, sum_done);  // the integral so far, while the surface is traced
        PercentRange tracing(progress, inner_share, traced_share);
        const std::shared_ptr<const AngularRule> rule =
            outer_rule(table, atom, n_theta, n_phi, splits, rays, report, tracing);
        ended_while_asked = ended_while_asked || tracing.ended_while_asked;
        cancelled = rule == nullptr;
        if (!cancelled) {
            Part outer;
            outer.theta = rule->theta;
            outer.phi = rule->phi;
            outer.scale = rule->weight;
            outer.stretches.reserve(rule->crossings.size());
            for (const std::vector<double>& crossings : rule->crossings) {
                std::vector<double> stretch;
                if (!crossings.empty()) {
                    stretch = {beta, crossings.front()};
                    for (size_t k = 1; k + 1 < crossings.size(); k += 2)
                        stretch.insert(stretch.end(), {std::max(beta, crossings[k]), crossings[k + 1]});
                }
                outer.stretches.push_back(std::move(stretch));
            }
            cancelled = !run_part(outer, traced_share, 99);
        }
    }
    if (!cancelled) {
        progress.set_percent(100);
        if (ended_while_asked)
            progress.finished_while_asked();
    }
    progress.close();
    if (cancelled)
        return BasinOutcome::cancelled;
    result = sum_done;
    return BasinOutcome::completed;
}

std::string basin_integral_name(BasinJobMode mode, int code, const PropertySelection& selection)
{
    return mode == BasinJobMode::volume ? " VOLUME  " : property_label(code, selection);
}

bool is_valid_basin_request(const BasinJobRequest& request)
{
    if (request.mode == BasinJobMode::surfaces)
        return is_valid_surface_grid(request.n_theta, request.n_phi) && request.step_factor > 0 &&
               std::isfinite(request.step_factor) && request.surface_tolerance > 0 &&
               std::isfinite(request.surface_tolerance) && request.cluster_radius > 0 &&
               std::isfinite(request.cluster_radius);
    return is_gauss_legendre_size(request.n_theta) && is_gauss_legendre_size(request.n_phi) &&
           request.cluster_radius > 0 && std::isfinite(request.cluster_radius);
}
