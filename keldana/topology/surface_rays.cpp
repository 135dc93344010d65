#include "keldana/topology/surface_rays.h"

#include "keldana/density/property_evaluator.h"
#include "keldana/density/property_table.h"
#include "keldana/model/model_store.h"
#include "keldana/topology/basin_integration.h"
#include "keldana/topology/interatomic_surface.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

constexpr double PI = 3.14159265358979323846;
constexpr double ON_RAY = 1e-6;  // a critical point lies on a ray when its cosine is this close to 1
constexpr int MAX_BRACKETING_STEPS = 100;
constexpr int MAX_BISECTION_STEPS = 100;
constexpr int MAX_PATH_STEPS = 100000;
// A path step's length in units of the dialog's step h: across the radius
// and straight towards the nucleus (see trace_trial_point).
constexpr double STEP_SHORTEST = 8.0;
constexpr double STEP_LONGEST = 12.0;
constexpr double STEP_ACROSS_RIDGE = 0.25;  // the shortest, see trace_trial_point

enum class PathEnd { inside, outside, flat, endless };

// Value and analytic gradient of the total density; returns |gradient|.
double density_gradient(const JobInput& input, const Vector3& q, Vector3& g, RowState& state)
{
    g = PropertyEvaluator(input, SURFACE_DENSITY_CODE).gradient(q);
    ++state.evaluations;
    return std::sqrt(dot_product(g, g));
}

// Whether the point q, at distance r (Angstrom) from the nucleus, lies where
// the basin is already known: +1 in it, -1 outside, 0 unknown.
int known_side(const SurfaceSearch& search, const Vector3& q, double r)
{
    if (search.known == nullptr)
        return 0;
    const Vector3& c = search.centre;
    return search.known->side({q[0] - c[0], q[1] - c[1], q[2] - c[2]}, r);
}

enum class Stage { ahead, flat, turned };

bool in_outside_ball(const SurfaceSearch& search, const Vector3& q)
{
    if (search.outside_balls == nullptr)
        return false;
    for (const VerifiedBall& ball : *search.outside_balls)
        if (point_distance(q, ball.centre) < ball.radius)
            return true;
    return false;
}

// The unit vector along the density's gradient at q: `flat` where the
// gradient vanishes or is not finite, `turned` where it points against
// `against` (a maximum passed within the step: the path ends there, not in
// this atom).
Stage uphill_direction(const SurfaceSearch& search, RowState& state, const Vector3& q, const Vector3& against,
                       Vector3& direction)
{
    Vector3 g{};
    const double norm = density_gradient(*search.input, q, g, state);
    if (!(norm > 0) || !std::isfinite(norm))
        return Stage::flat;
    if (dot_product(g, against) < 0)
        return Stage::turned;
    for (int k = 0; k < 3; ++k)
        direction[k] = g[k] / norm;
    return Stage::ahead;
}

// The step of length `step` from q along a ridge the path's direction k1
// crosses within that step, along the mean of k1 and the unit gradient
// beyond the ridge: its direction, its end and the gradient there.  False
// when that step leads nowhere uphill (a maximum passed).
bool ridge_direction(const SurfaceSearch& search, RowState& state, const Vector3& q, const Vector3& k1, double step,
                     Vector3& direction, Vector3& next, Vector3& next_gradient, double& next_norm)
{
    Vector3 beyond{}, g{};
    for (int k = 0; k < 3; ++k)
        beyond[k] = q[k] + step * k1[k];
    const double norm = density_gradient(*search.input, beyond, g, state);
    if (!(norm > 0) || !std::isfinite(norm))
        return false;
    for (int k = 0; k < 3; ++k)
        direction[k] = k1[k] + g[k] / norm;
    const double length = std::sqrt(dot_product(direction, direction));
    if (!(length > 0))
        return false;
    for (int k = 0; k < 3; ++k) {
        direction[k] /= length;
        next[k] = q[k] + step * direction[k];
    }
    // Along a ridge the gradient a step on still leads that way; a step
    // on from a nucleus's cusp lies beyond it, where the gradient points
    // back.
    next_norm = density_gradient(*search.input, next, next_gradient, state);
    return dot_product(next_gradient, direction) > 0;
}

// Follows the density uphill from centre + radius u: `inside` when the path
// enters the atom's verified ball, `outside` when it enters another atom's,
// leaves the cluster, passes a maximum or enters the part of space the
// finished surface knows to be outside.  A path is never ended on a guess
// of where it goes: one that wanders away from the nucleus across a flat
// region between molecules may still come back to it.  The bisection
// variant counts a flat point as outside.
//
// Steps are classical fourth-order Runge-Kutta steps along the unit
// gradient, STEP_SHORTEST h long across the radius and up to STEP_LONGEST h
// towards the nucleus (growing with cos^2 of the angle); a step never takes
// the path past the middle of the verified ball.  Lower-order steps drift to
// the convex side of curved paths and move the surface; with these the
// surfaces lie as close to those of converged paths as the bisection's
// tolerance, for about half the evaluations of midpoint steps of h to 20 h.
PathEnd trace_trial_point(const SurfaceSearch& search, RowState& state, const Vector3& u, double radius, bool bisection)
{
    const Vector3& c = search.centre;
    Vector3 q{c[0] + radius * u[0], c[1] + radius * u[1], c[2] + radius * u[2]};
    if (const int side = known_side(search, q, radius); side != 0)
        return side > 0 ? PathEnd::inside : PathEnd::outside;
    double previous_distance = radius;
    // The gradient at q, evaluated once: as the end of one step and the
    // start of the next.
    Vector3 g{};
    double norm = density_gradient(*search.input, q, g, state);
    for (int step = 0; step < MAX_PATH_STEPS; ++step) {
        if (!std::isfinite(norm))
            return PathEnd::outside;
        if (norm == 0)
            return bisection ? PathEnd::outside : PathEnd::flat;
        const double cosine = dot_product({c[0] - q[0], c[1] - q[1], c[2] - q[2]}, g) / (norm * previous_distance);
        double length = search.h * std::min(STEP_LONGEST, STEP_SHORTEST * std::exp(3.0 * cosine * cosine));
        if (cosine > 0)
            length =
                std::min(length, std::max(STEP_SHORTEST * search.h, previous_distance - 0.5 * search.inside_radius));
        Vector3 k1{}, k2{}, k3{}, k4{}, stage{}, next{}, next_gradient{};
        for (int k = 0; k < 3; ++k)
            k1[k] = g[k] / norm;
        // A step that reaches the cluster radius leaves the cluster: where
        // the density's terms end there, a path may otherwise creep along
        // that sphere and come back.
        bool leaves = false;
        auto stage_from = [&](const Vector3& slope, double fraction) {
            for (int k = 0; k < 3; ++k)
                stage[k] = q[k] + fraction * length * slope[k];
            leaves = leaves || point_distance(stage, c) >= search.r_cut;
            return stage;
        };
        double next_norm = 0;
        Stage ahead = Stage::turned;
        while (ahead == Stage::turned) {
            leaves = false;
            ahead = uphill_direction(search, state, stage_from(k1, 0.5), g, k2);
            if (ahead == Stage::ahead)
                ahead = uphill_direction(search, state, stage_from(k2, 0.5), g, k3);
            if (ahead == Stage::ahead)
                ahead = uphill_direction(search, state, stage_from(k3, 1.0), g, k4);
            if (ahead == Stage::ahead) {
                for (int k = 0; k < 3; ++k)
                    next[k] = q[k] + length / 6.0 * (k1[k] + 2.0 * k2[k] + 2.0 * k3[k] + k4[k]);
                next_norm = density_gradient(*search.input, next, next_gradient, state);
                // The step's end may lie across the line its stages did not.
                if (dot_product(next_gradient, g) < 0)
                    ahead = Stage::turned;
            }
            // A gradient turned within a long step may only be a ridge
            // crossed (the line of a bond, near its critical point): the
            // step is taken again at half the length, down to
            // STEP_ACROSS_RIDGE h.  A path that passes a bond point closely
            // runs along such a ridge, and which side of the surface it
            // ends on is decided there: steps of h across the ridge put the
            // surface beside a triple bond 0.007 A off at h = 0.015 A,
            // steps of a quarter of it within the bisection's tolerance.
            if (ahead != Stage::turned)
                break;
            if (length > STEP_ACROSS_RIDGE * search.h) {
                length = std::max(STEP_ACROSS_RIDGE * search.h, 0.5 * length);
                continue;
            }
            // Turned within the shortest step: a maximum passed, or a ridge
            // whose gradient across it outweighs the gradient along it
            // (beside a bond's critical point).  Along a ridge the mean of
            // the directions either side of it leads uphill; past a
            // maximum nothing does.
            Vector3 along{};
            if (!ridge_direction(search, state, q, k1, length, along, next, next_gradient, next_norm))
                return PathEnd::outside;
            ahead = Stage::ahead;
        }
        if (leaves)
            return PathEnd::outside;
        if (ahead == Stage::flat)
            return bisection ? PathEnd::outside : PathEnd::flat;
        q = next;
        g = next_gradient;
        norm = next_norm;
        const double d = point_distance(q, c);
        if (d <= search.inside_radius)
            return PathEnd::inside;
        if (d >= search.r_cut)
            return PathEnd::outside;
        if (const int side = known_side(search, q, d); side != 0)
            return side > 0 ? PathEnd::inside : PathEnd::outside;
        if (in_outside_ball(search, q))
            return PathEnd::outside;
        previous_distance = d;
    }
    return PathEnd::endless;
}

bool sample_inside(const SurfaceSearch& search, RowState& state, const Vector3& u, double radius)
{
    return radius <= search.inside_radius || trace_trial_point(search, state, u, radius, true) == PathEnd::inside;
}

}  // namespace

bool find_ray_radius(const SurfaceSearch& search, RowState& state, const Vector3& u, double tolerance, double guess,
                     double width, double& radius, std::vector<RaySample>& samples)
{
    const CriticalPointList& list = *search.points;
    const Vector3& c = search.centre;
    for (int k = 1; k <= list.cp_count; ++k) {
        const CriticalPoint& p = list.points[k];
        if (p.distance > 0 &&
            std::abs(1.0 - dot_product({p.x - c[0], p.y - c[1], p.z - c[2]}, u) / p.distance) < ON_RAY) {
            radius = p.distance;
            samples.push_back({radius - 0.5 * tolerance, true});
            samples.push_back({radius + 0.5 * tolerance, false});
            return true;
        }
    }

    // From the cluster radius on every point is outside (its path leaves
    // the cluster), so a ray whose basin is open ends there.  A prediction
    // beyond it starts there.  The first two trial points lie half a width
    // either side of the prediction: a good one (within half the tolerance)
    // is bracketed to the tolerance by them alone.
    double step = std::max(width, tolerance);
    double r = std::clamp(guess - 0.5 * step, search.inside_radius, search.r_cut);
    double lower = 0, upper = 0;
    bool inside_found = false, outside_found = false;
    for (int attempt = 0;; ++attempt) {
        if (attempt == MAX_BRACKETING_STEPS)
            return false;
        PathEnd end = PathEnd::inside;  // within the verified ball: inside without a path
        if (r >= search.r_cut)
            end = PathEnd::outside;
        else if (r > search.inside_radius)
            end = trace_trial_point(search, state, u, r, false);
        if (end == PathEnd::endless)
            return false;
        if (end == PathEnd::flat) {
            // Off the flat point by the last move; with no move known, or a
            // move beyond the cut-off, the point counts as outside.
            const double moved = std::max(r + state.factor * step, search.inside_radius);
            if (state.factor != 0 && moved < search.r_cut) {
                r = moved;
                step *= 2.0;
                continue;
            }
            end = PathEnd::outside;
        }
        if (end == PathEnd::inside) {
            lower = std::max(r, search.inside_radius);
            inside_found = true;
            state.factor = 1.0;
        } else {
            upper = r;
            outside_found = true;
            state.factor = -1.0;
        }
        if (r > search.inside_radius)
            samples.push_back({r, end == PathEnd::inside});
        if (inside_found && outside_found)
            break;
        r = std::clamp(r + state.factor * step, search.inside_radius, search.r_cut);
        step *= 2.0;
    }

    // A bracket already within the tolerance (to rounding: the prediction's
    // is exactly as wide) needs no bisection.
    const double widest = tolerance * (1.0 + 1e-9);
    for (int step_count = 0; step_count < MAX_BISECTION_STEPS && upper - lower > widest; ++step_count) {
        const double s = 0.5 * (lower + upper);
        const PathEnd end = trace_trial_point(search, state, u, s, true);
        if (end == PathEnd::endless)
            return false;
        (end == PathEnd::inside ? lower : upper) = s;
        samples.push_back({s, end == PathEnd::inside});
    }
    radius = 0.5 * (lower + upper);
    return true;
}

std::vector<double> resolve_crossings(const SurfaceSearch& search, RowState& state, const Vector3& u, double tolerance,
                                      std::vector<RaySample>& samples)
{
    std::sort(samples.begin(), samples.end(),
              [](const RaySample& a, const RaySample& b) { return a.radius < b.radius; });
    if (samples.empty() || samples.front().radius > search.inside_radius)
        samples.insert(samples.begin(), RaySample{search.inside_radius, true});
    if (samples.back().inside)
        samples.push_back({search.r_cut, false});
    std::vector<double> crossings;
    for (size_t k = 0; k + 1 < samples.size(); ++k) {
        if (samples[k].inside == samples[k + 1].inside)
            continue;
        for (int step = 0; step < MAX_BISECTION_STEPS && samples[k + 1].radius - samples[k].radius > tolerance;
             ++step) {
            const double s = 0.5 * (samples[k].radius + samples[k + 1].radius);
            const bool inside = sample_inside(search, state, u, s);
            samples.insert(samples.begin() + static_cast<long>(k) + 1, RaySample{s, inside});
            if (inside == samples[k].inside)
                ++k;
        }
        const double crossing = 0.5 * (samples[k].radius + samples[k + 1].radius);
        // Two changes within the tolerance are the paths' rounding, not a
        // part of a basin.
        if (!crossings.empty() && crossing - crossings.back() <= 2.0 * tolerance)
            crossings.pop_back();
        else
            crossings.push_back(crossing);
    }
    return crossings;
}

std::vector<double> probe_ray(const SurfaceSearch& search, RowState& state, const Vector3& u, double tolerance,
                              double low, double high, std::vector<RaySample>& samples,
                              const std::vector<double>& crossings)
{
    const double from = std::max(std::min(low, crossings.back()), search.inside_radius);
    const double to = std::min(high, search.r_cut);
    // The last sample within half a step of r, if any.
    auto sample_near = [&](double r) -> const RaySample* {
        const RaySample* found = nullptr;
        for (const RaySample& sample : samples)
            if (std::abs(sample.radius - r) < 0.5 * search.probe_step)
                found = &sample;
        return found;
    };
    bool added = false;
    bool last_inside = false;
    for (double r = std::ceil(from / search.probe_step) * search.probe_step;
         r < search.r_cut && (r <= to || last_inside); r += search.probe_step) {
        if (const RaySample* near = sample_near(r)) {
            last_inside = near->inside;
            continue;
        }
        last_inside = sample_inside(search, state, u, r);
        samples.push_back({r, last_inside});
        added = true;
    }
    if (!added)
        return crossings;
    return resolve_crossings(search, state, u, tolerance, samples);
}

void predict_radius(const std::vector<double>& found, double tolerance, double& guess, double& width)
{
    const size_t n = found.size();
    if (n >= 2) {
        const double slope = found[n - 1] - found[n - 2];
        guess = found[n - 1] + slope;
        width = 0.1 * std::abs(slope);
        if (n >= 3) {
            // Along a smooth stretch of the surface the parabola through the
            // last three is off by about the third difference, far less than
            // the straight line's second difference: fewer bisections.
            const double bend = found[n - 1] - 2.0 * found[n - 2] + found[n - 3];
            width = std::abs(bend);
            const double third = n >= 4 ? bend - (found[n - 2] - 2.0 * found[n - 3] + found[n - 4]) : HUGE_VAL;
            if (std::abs(third) < width) {
                guess += bend;
                width = std::abs(third);
            }
        }
    } else {
        guess = found[n - 1];
        width = 0.05 * guess;
    }
    width = std::max(width, tolerance);
}

std::vector<int> symmetric_rows(const JobInput& input, const Vector3& centre, int n_phi)
{
    std::vector<int> lowest(static_cast<size_t>(std::max(n_phi, 0)));
    for (int j = 0; j < n_phi; ++j)
        lowest[static_cast<size_t>(j)] = j;
    if (n_phi < 2)
        return lowest;
    // A cluster cut off at rCut, its multipole frames built from its own
    // atoms, is symmetric to about 1e-7 of the density; a surface moves by
    // far less than its tolerance for a mismatch of 1e-5.
    constexpr double SYMMETRY_MATCH = 1e-5;
    // Sample points at fixed, irregular directions and distances: no
    // symmetry of their own that a wrong candidate could match.
    constexpr int SAMPLES = 16;
    const PropertyEvaluator evaluator(input, SURFACE_DENSITY_CODE);
    std::vector<Vector3> offsets, gradients;
    std::vector<double> values;
    for (int m = 0; m < SAMPLES; ++m) {
        const double z = 1.0 - 2.0 * (m + 0.37) / SAMPLES;
        const double phi = 2.399963229728653 * m + 0.1234;
        const double r = 0.45 + 0.137 * ((m * 7) % SAMPLES);
        const double s = std::sqrt(std::max(0.0, 1.0 - z * z));
        offsets.push_back({r * s * std::cos(phi), r * s * std::sin(phi), r * z});
        const Vector3 p{centre[0] + offsets.back()[0], centre[1] + offsets.back()[1], centre[2] + offsets.back()[2]};
        values.push_back(evaluator.value(p));
        gradients.push_back(evaluator.gradient(p));
    }
    // The candidate (xx, xy; yx, yy) acting on x and y matches when every
    // sample's image has the sample's density and its gradient turned.
    auto matches = [&](double xx, double xy, double yx, double yy) {
        for (int m = 0; m < SAMPLES; ++m) {
            const Vector3& d = offsets[static_cast<size_t>(m)];
            const Vector3 image{centre[0] + xx * d[0] + xy * d[1], centre[1] + yx * d[0] + yy * d[1], centre[2] + d[2]};
            const double value = evaluator.value(image);
            const double expected = values[static_cast<size_t>(m)];
            if (!(std::abs(value - expected) <= SYMMETRY_MATCH * std::abs(expected)))
                return false;
            const Vector3 g = evaluator.gradient(image);
            const Vector3& g0 = gradients[static_cast<size_t>(m)];
            const Vector3 turned{xx * g0[0] + xy * g0[1], yx * g0[0] + yy * g0[1], g0[2]};
            const double scale = std::sqrt(dot_product(g0, g0));
            for (int k = 0; k < 3; ++k)
                if (!(std::abs(g[k] - turned[k]) <= SYMMETRY_MATCH * scale))
                    return false;
        }
        return true;
    };
    // Rows joined by every matching turn (j -> j + k) and mirror
    // (j -> k - j); each row then takes the lowest row it is joined to.
    std::vector<int> parent(lowest);
    auto root = [&](int j) {
        while (parent[static_cast<size_t>(j)] != j)
            j = parent[static_cast<size_t>(j)];
        return j;
    };
    auto join = [&](int a, int b) {
        a = root(a);
        b = root(b);
        if (a != b)
            parent[static_cast<size_t>(std::max(a, b))] = std::min(a, b);
    };
    const double dphi = 2.0 * PI / n_phi;
    for (int k = 0; k < n_phi; ++k) {
        const double c = std::cos(k * dphi), s = std::sin(k * dphi);
        if (k > 0 && matches(c, -s, s, c))
            for (int j = 0; j < n_phi; ++j)
                join(j, (j + k) % n_phi);
        // The mirror in the plane at phi = k dphi / 2.
        if (matches(c, s, s, -c))
            for (int j = 0; j < n_phi; ++j)
                join(j, ((k - j) % n_phi + n_phi) % n_phi);
    }
    for (int j = 0; j < n_phi; ++j)
        lowest[static_cast<size_t>(j)] = root(j);
    return lowest;
}

double verified_ball_radius(const JobInput& input, const Vector3& nucleus, double cap, long long& evaluations)
{
    const GaussLegendreRule* rule = gauss_legendre_rule(BALL_THETA_POINTS);
    if (rule == nullptr || !(cap > 0) || !std::isfinite(cap))
        return 0;
    std::vector<Vector3> directions;
    for (double z : rule->nodes) {
        const double s = std::sqrt(std::max(0.0, 1.0 - z * z));
        for (int j = 0; j < BALL_PHI_POINTS; ++j) {
            const double phi = (j + 0.5) * 2.0 * PI / BALL_PHI_POINTS;
            directions.push_back({s * std::cos(phi), s * std::sin(phi), z});
        }
    }
    const PropertyEvaluator evaluator(input, SURFACE_DENSITY_CODE);
    // A sphere fails at its first sample that does not pass: the samples
    // where the largest spheres fail are tried first.
    size_t failed_at = 0;
    for (int k = BALL_RADII; k >= 1; --k) {
        const double radius = cap * k / BALL_RADII;
        bool passes = true;
        for (size_t n = 0; n < directions.size() && passes; ++n) {
            const Vector3& u = directions[(failed_at + n) % directions.size()];
            const Vector3 g = evaluator.gradient(
                {nucleus[0] + radius * u[0], nucleus[1] + radius * u[1], nucleus[2] + radius * u[2]});
            ++evaluations;
            const double norm = std::sqrt(dot_product(g, g));
            if (!(dot_product(g, u) < -BALL_MARGIN * norm)) {
                passes = false;
                failed_at = (failed_at + n) % directions.size();
            }
        }
        if (passes)
            return radius;
    }
    return 0;
}

SurfaceBalls verified_surface_balls(const JobInput& input, int atom, const CriticalPointList& points)
{
    const WorkingAtomSet& atoms = input.model.atoms;
    const int count = std::min(points.cp_count, MAX_CRITICAL_POINTS);
    auto ball_of = [&](int a, SurfaceBalls& balls) {
        VerifiedBall ball;
        ball.atom = a;
        ball.centre = working_atom_position(atoms, a);
        double nearest = HUGE_VAL;
        for (int k = 1; k <= count; ++k) {
            const CriticalPoint& p = points.points[k];
            nearest = std::min(nearest, point_distance(ball.centre, {p.x, p.y, p.z}));
        }
        if (std::isfinite(nearest))
            ball.radius = verified_ball_radius(input, ball.centre, BALL_CAP_SHARE * nearest, balls.evaluations);
        return ball;
    };
    SurfaceBalls balls;
    if (atom < 1 || atom > atoms.atom_count)
        return balls;
    balls.own = ball_of(atom, balls);
    for (int k = 1; k <= count; ++k) {
        const CriticalPoint& p = points.points[k];
        if (p.type != 2 || p.atom2 < 1 || p.atom2 > atoms.atom_count || p.atom2 == atom)
            continue;
        const bool listed = std::any_of(balls.others.begin(), balls.others.end(),
                                        [&](const VerifiedBall& b) { return b.atom == p.atom2; });
        if (listed)
            continue;
        const VerifiedBall ball = ball_of(p.atom2, balls);
        if (ball.radius > 0)
            balls.others.push_back(ball);
    }
    return balls;
}

double inside_radius_of(const SurfaceBalls& balls, double beta_radius)
{
    if (balls.own.radius > 0)
        return balls.own.radius;
    return BALL_CAP_SHARE * beta_radius / BALL_RADII;
}

int KnownBasin::side(const Vector3& d, double r) const
{
    if (n_theta == 0 || !(r > 0))
        return 0;
    const double theta = std::acos(std::clamp(d[2] / r, -1.0, 1.0));
    double phi = std::atan2(d[1], d[0]);
    if (phi < 0)
        phi += 2.0 * PI;
    const int i = std::min(static_cast<int>(theta * (n_theta / PI)), n_theta - 1);
    const int j = std::min(static_cast<int>(phi * (n_phi / (2.0 * PI))), n_phi - 1);
    const size_t cell = static_cast<size_t>(j) * n_theta + i;
    if (r < inside_below[cell])
        return 1;
    return r > outside_beyond[cell] ? -1 : 0;
}

KnownBasin make_known_basin(int n_theta, int n_phi, const std::vector<double>& first, const std::vector<double>& last)
{
    KnownBasin known;
    known.n_theta = n_theta;
    known.n_phi = n_phi;
    known.inside_below.assign(static_cast<size_t>(n_theta) * n_phi, 0.0);
    known.outside_beyond.assign(known.inside_below.size(), HUGE_VAL);
    auto at = [n_theta](int i, int j) { return static_cast<size_t>(j) * (n_theta + 1) + i; };
    for (int j = 0; j < n_phi; ++j)
        for (int i = 0; i < n_theta; ++i) {
            const size_t corners[4] = {at(i, j), at(i + 1, j), at(i, j + 1), at(i + 1, j + 1)};
            double low = HUGE_VAL, high = 0;
            bool once = !last.empty();
            for (size_t k : corners) {
                low = std::min(low, first[k]);
                high = std::max(high, first[k]);
                once = once && last[k] == first[k];
            }
            if (!(low > 0) || high > KNOWN_CELL_RATIO * low)
                continue;
            const size_t cell = static_cast<size_t>(j) * n_theta + i;
            known.inside_below[cell] = (1.0 - KNOWN_CELL_MARGIN) * low - (high - low);
            if (once)
                known.outside_beyond[cell] = (1.0 + KNOWN_CELL_MARGIN) * high + (high - low);
        }
    return known;
}

bool prepare_surface_ray_search(const JobInput& input, int atom, double h, double tolerance, SurfaceRaySearch& search)
{
    const WorkingAtomSet& atoms = input.model.atoms;
    search.atom = 0;
    if (atom < 1 || atom > std::min(atoms.atom_count, MAX_SURFACE_ATOMS))
        return false;
    const auto points = std::make_shared<CriticalPointList>();
    search.beta_radius = collect_critical_points_around_atom(input, atom, *points, nullptr, silent_progress());
    search.points = points;
    search.balls = verified_surface_balls(input, atom, *points);
    search.input = &input;
    search.h = h;
    search.tolerance = tolerance;
    search.centre = working_atom_position(atoms, atom);
    search.r_cut = input.settings.rCut;
    if (!(search.beta_radius < NO_SURFACE_RADIUS) || !(search.r_cut > search.beta_radius))
        return false;
    search.atom = atom;
    return true;
}

namespace {

SurfaceSearch search_of(const SurfaceRaySearch& ray_search)
{
    SurfaceSearch search;
    search.input = ray_search.input;
    search.centre = ray_search.centre;
    search.r_cut = ray_search.r_cut;
    search.h = ray_search.h;
    search.inside_radius = inside_radius_of(ray_search.balls, ray_search.beta_radius);
    search.points = ray_search.points.get();
    search.known = ray_search.known.get();
    search.outside_balls = &ray_search.balls.others;
    return search;
}

}  // namespace

std::vector<double> trace_surface_crossings(const SurfaceRaySearch& ray_search, const Vector3& u, double guess,
                                            double width, double low, double high, double probe_step)
{
    if (ray_search.atom == 0 || !ray_search.points)
        return {};
    SurfaceSearch search = search_of(ray_search);
    search.probe_step = probe_step;
    RowState state;
    double radius = NO_SURFACE_RADIUS;
    std::vector<RaySample> samples;
    if (!find_ray_radius(search, state, u, ray_search.tolerance, guess, width, radius, samples))
        return {};
    const std::vector<double> crossings = resolve_crossings(search, state, u, ray_search.tolerance, samples);
    return probe_ray(search, state, u, ray_search.tolerance, low, high, samples, crossings);
}

std::vector<double> trace_surface_crossings_near(const SurfaceRaySearch& ray_search, const Vector3& u, double guess,
                                                 double width, const std::vector<double>& probes)
{
    if (ray_search.atom == 0 || !ray_search.points)
        return {};
    const SurfaceSearch search = search_of(ray_search);
    RowState state;
    double radius = NO_SURFACE_RADIUS;
    std::vector<RaySample> samples;
    if (!find_ray_radius(search, state, u, ray_search.tolerance, guess, width, radius, samples))
        return {};
    for (const double r : probes) {
        if (!(r > search.inside_radius) || !(r < search.r_cut))
            continue;
        const bool sampled = std::any_of(samples.begin(), samples.end(), [&](const RaySample& sample) {
            return std::abs(sample.radius - r) <= ray_search.tolerance;
        });
        if (!sampled)
            samples.push_back({r, sample_inside(search, state, u, r)});
    }
    return resolve_crossings(search, state, u, ray_search.tolerance, samples);
}
