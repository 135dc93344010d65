#include "keldana/topology/angular_cells.h"

#include "common/worker_rows.h"
#include "keldana/topology/basin_integration.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>

namespace {

constexpr double PI = 3.14159265358979323846;
// Rays whose crossings agree in number and lie within this ratio bound a
// stretch of surface smooth enough to interpolate over.
constexpr double SMOOTH_RATIO = 1.05;
// Rays that cross a different number of times, or this far apart, bound a
// jump of the basin's extent: their cell is cut.
constexpr double JUMP_RATIO = 1.25;
// The first bracket of a traced ray, a share of the spread of the radii
// round it: the interpolated radius is seldom off by more.
constexpr double TRACED_WIDTH = 0.05;

using Crossings = std::vector<double>;

// Whether rays agree within `ratio`: as many crossings each, every crossing
// within the ratio of its fellows.  An unknown ray (empty) agrees with none.
bool agree(const std::vector<const Crossings*>& rays, double ratio)
{
    const Crossings* first = rays.front();
    if (first->empty())
        return false;
    for (const Crossings* ray : rays)
        if (ray->size() != first->size())
            return false;
    for (size_t k = 0; k < first->size(); ++k) {
        double low = HUGE_VAL, high = 0;
        for (const Crossings* ray : rays) {
            low = std::min(low, (*ray)[k]);
            high = std::max(high, (*ray)[k]);
        }
        if (!(low > 0) || high > ratio * low)
            return false;
    }
    return true;
}

// Each crossing interpolated bilinearly in 1/R from four agreeing corners
// (weights w): the 1/R of a plane is linear in the direction, and a sphere
// about the nucleus is kept.
Crossings blend(const Crossings* const corners[4], const double w[4])
{
    Crossings out(corners[0]->size());
    for (size_t k = 0; k < out.size(); ++k) {
        double inverse = 0;
        for (int q = 0; q < 4; ++q)
            inverse += w[q] / (*corners[q])[k];
        out[k] = 1.0 / inverse;
    }
    return out;
}

// A cell by its first corner and widths on the finest lattice.
struct Cell {
    int i, j, di, dj, level;
};

class RuleBuilder {
public:
    RuleBuilder(const InteratomicSurfaceTable& table, int atom, int n_theta, int n_phi, int splits,
                const SurfaceRaySearch* rays)
        : table_(table), atom_(atom), rays_(rays != nullptr && rays->atom == atom ? rays : nullptr)
    {
        nt_ = table.ias_theta_count;
        np_ = table.ias_phi_count;
        splits_ = std::clamp(splits, 0, 8);
        // A rule of one point a way is one cell of one point; any other
        // size the Gauss-Legendre rule knows is even: two points a cell.
        theta_points_ = n_theta == 1 ? 1 : 2;
        phi_points_ = n_phi == 1 ? 1 : 2;
        theta_cells_ = std::max(1, n_theta / 2);
        phi_cells_ = std::max(1, n_phi / 2);
        lattice_theta_ = theta_cells_ << splits_;
        lattice_phi_ = phi_cells_ << splits_;
        const SurfaceGrid* reach = surface_reach(table, atom);
        const std::vector<Crossings>* kept = surface_crossings(table, atom);
        grid_.resize(static_cast<size_t>(nt_ + 1) * (np_ + 1));
        for (int j = 0; j <= np_; ++j)
            for (int i = 0; i <= nt_; ++i) {
                const size_t at = static_cast<size_t>(j) * (nt_ + 1) + i;
                const double first = table.radius(i, j, atom);
                if (kept != nullptr)
                    grid_[at] = (*kept)[at];
                else if (reach == nullptr || reach->at(i, j) == first || rays_ == nullptr)
                    grid_[at] = {first};
                // else the ray re-enters and its middle crossings are not
                // known: left empty, so the cells round it are traced.
            }
        if (rays_ != nullptr) {
            // The paths of the traced rays end where the grid already tells
            // their atom.
            search_ = *rays_;
            std::vector<double> first(grid_.size()), last(grid_.size());
            for (size_t at = 0; at < grid_.size(); ++at) {
                first[at] = table.radius(static_cast<int>(at % (nt_ + 1)), static_cast<int>(at / (nt_ + 1)), atom);
                last[at] = grid_[at].empty() ? (reach != nullptr ? reach->radii[at] : first[at]) : grid_[at].back();
            }
            search_.known = std::make_shared<const KnownBasin>(make_known_basin(nt_, np_, first, last));
        }
    }

    bool build(const std::function<bool(int, int)>& poll, AngularRule& rule)
    {
        rule = AngularRule{};
        rule.base_cells = theta_cells_ * phi_cells_;
        std::vector<Cell> level;
        const int step = 1 << splits_;
        for (int k = 0; k < theta_cells_; ++k)
            for (int l = 0; l < phi_cells_; ++l)
                level.push_back({k * step, l * step, step, step, 0});
        std::vector<Cell> leaves;
        while (!level.empty()) {
            for (const Cell& cell : level)
                for (int q = 0; q < 4; ++q)
                    request_vertex(cell.i + (q & 1) * cell.di, cell.j + (q >> 1) * cell.dj);
            if (!resolve(poll, rule))
                return false;
            std::vector<Cell> next;
            for (const Cell& cell : level) {
                if (cell.level == splits_ || cell_agrees(cell)) {
                    leaves.push_back(cell);
                    continue;
                }
                ++rule.split_cells;
                const int hi = cell.di / 2, hj = cell.dj / 2;
                for (int q = 0; q < 4; ++q)
                    next.push_back({cell.i + (q & 1) * hi, cell.j + (q >> 1) * hj, hi, hj, cell.level + 1});
            }
            level = std::move(next);
        }
        // The leaves in the order of their base cells, so the sums do not
        // depend on the levels' order.
        std::stable_sort(leaves.begin(), leaves.end(), [step](const Cell& a, const Cell& b) {
            const int ka = a.i / step * 1000000 + a.j / step, kb = b.i / step * 1000000 + b.j / step;
            return ka < kb;
        });
        for (const Cell& cell : leaves)
            add_leaf(cell, rule);
        return resolve(poll, rule);
    }

private:
    struct Pending {
        bool vertex;  // else a direction of the rule
        size_t slot;
        double theta, phi;
        std::vector<const Crossings*> around;  // known rays round it, for the probes
    };

    std::int64_t key(int i, int j) const
    {
        if (i == 0 || i == lattice_theta_)
            j = 0;  // a pole is one ray
        j %= lattice_phi_;
        return static_cast<std::int64_t>(i) * (lattice_phi_ + 1) + j;
    }
    double theta_of(int i) const { return PI * i / lattice_theta_; }
    double phi_of(int j) const { return 2.0 * PI * j / lattice_phi_; }

    const Crossings& grid_ray(int i, int j) const { return grid_[static_cast<size_t>(j) * (nt_ + 1) + i]; }

    // The surface grid's cell round (theta, phi): its corners, the bilinear
    // weights of the direction in it and its first indices.
    void grid_cell(double theta, double phi, const Crossings* corners[4], double w[4], int& i, int& j) const
    {
        const double ti = std::clamp(theta / (PI / nt_), 0.0, static_cast<double>(nt_));
        i = std::min(static_cast<int>(ti), nt_ - 1);
        const double a = ti - i;
        const double pj = std::clamp(phi / (2.0 * PI / np_), 0.0, static_cast<double>(np_));
        j = std::min(static_cast<int>(pj), np_ - 1);
        const double b = pj - j;
        corners[0] = &grid_ray(i, j);
        corners[1] = &grid_ray(i + 1, j);
        corners[2] = &grid_ray(i, j + 1);
        corners[3] = &grid_ray(i + 1, j + 1);
        w[0] = (1.0 - a) * (1.0 - b);
        w[1] = a * (1.0 - b);
        w[2] = (1.0 - a) * b;
        w[3] = a * b;
    }

    // The first crossing interpolated from the grid's first radii alone,
    // and their spread in the cell.
    double grid_first(double theta, double phi, double& low, double& high) const
    {
        const Crossings* corners[4];
        double w[4], inverse = 0;
        int i = 0, j = 0;
        grid_cell(theta, phi, corners, w, i, j);
        const double r[4] = {table_.radius(i, j, atom_), table_.radius(i + 1, j, atom_), table_.radius(i, j + 1, atom_),
                             table_.radius(i + 1, j + 1, atom_)};
        low = std::min({r[0], r[1], r[2], r[3]});
        high = std::max({r[0], r[1], r[2], r[3]});
        for (int q = 0; q < 4; ++q)
            inverse += w[q] / r[q];
        return 1.0 / inverse;
    }

    // The crossings of (theta, phi) from the surface grid: its own ray's on
    // a grid direction, interpolated where its grid cell's corners agree
    // closely, else traced (handed to `pending_`, `out` left empty).
    RaySource from_grid(double theta, double phi, Crossings& out, bool vertex, size_t slot)
    {
        const double ti = theta / (PI / nt_), pj = phi / (2.0 * PI / np_);
        if (std::abs(ti - std::round(ti)) < 1e-9 && std::abs(pj - std::round(pj)) < 1e-9) {
            const Crossings& ray = grid_ray(static_cast<int>(std::lround(ti)), static_cast<int>(std::lround(pj)) % np_);
            if (!ray.empty()) {
                out = ray;
                return RaySource::grid;
            }
        }
        const Crossings* corners[4];
        double w[4];
        int i = 0, j = 0;
        grid_cell(theta, phi, corners, w, i, j);
        if (agree({corners[0], corners[1], corners[2], corners[3]}, SMOOTH_RATIO)) {
            out = blend(corners, w);
            return RaySource::interpolated;
        }
        if (rays_ == nullptr) {
            double low = 0, high = 0;
            out = {grid_first(theta, phi, low, high)};
            return RaySource::interpolated;
        }
        pending_.push_back({vertex, slot, theta, phi, {corners[0], corners[1], corners[2], corners[3]}});
        return RaySource::traced;
    }

    void request_vertex(int i, int j)
    {
        const std::int64_t k = key(i, j);
        if (slot_.count(k) != 0)
            return;
        const size_t slot = vertices_.size();
        slot_[k] = slot;
        vertices_.emplace_back();
        Crossings found;
        if (from_grid(theta_of(i), phi_of(j), found, true, slot) != RaySource::traced)
            vertices_[slot] = std::move(found);
    }

    const Crossings& vertex(int i, int j) const { return vertices_[slot_.at(key(i, j))]; }

    // Every crossing along (theta, phi): the first searched from the grid's
    // prediction, then the ray sampled at the middles of the parts inside
    // and outside the basin of the known rays round it, and every tenth of
    // an Angstrom between the lowest and highest of their crossings, where
    // a part the ray enters again may lie.
    Crossings trace(const Pending& p) const
    {
        double low = 0, high = 0;
        const double guess = grid_first(p.theta, p.phi, low, high);
        std::vector<double> probes;
        double lowest = low, highest = high;
        for (const Crossings* ray : p.around) {
            if (ray->empty())
                continue;
            lowest = std::min(lowest, ray->front());
            highest = std::max(highest, ray->back());
            for (size_t k = 0; k + 1 < ray->size(); ++k)
                probes.push_back(0.5 * ((*ray)[k] + (*ray)[k + 1]));
        }
        for (double r = std::ceil(lowest / SURFACE_PROBE_STEP) * SURFACE_PROBE_STEP; r < highest; r += SURFACE_PROBE_STEP)
            probes.push_back(r);
        std::sort(probes.begin(), probes.end());
        const Vector3 u{std::sin(p.theta) * std::cos(p.phi), std::sin(p.theta) * std::sin(p.phi), std::cos(p.theta)};
        Crossings found = trace_surface_crossings_near(search_, u, guess, TRACED_WIDTH * (high - low), probes);
        if (found.empty())
            found = {guess};
        return found;
    }

    // Traces the pending rays on the workers, each into its slot.
    bool resolve(const std::function<bool(int, int)>& poll, AngularRule& rule)
    {
        if (pending_.empty())
            return true;
        const std::vector<Pending> work = std::move(pending_);
        pending_.clear();
        const int count = static_cast<int>(work.size());
        std::vector<Crossings> found(work.size());
        auto row = [&](int n, RowControl& control) {
            if (!control.keep_going())
                return;
            found[static_cast<size_t>(n)] = trace(work[static_cast<size_t>(n)]);
        };
        rule.traced += count;

        if (!run_rows(count, worker_thread_count(), row, [&](int done) { return poll(done, count); }))
            return false;
        for (size_t n = 0; n < work.size(); ++n)
            (work[n].vertex ? vertices_[work[n].slot] : rule.crossings[work[n].slot]) = std::move(found[n]);
        return true;
    }

    // A cell is cut where its corners disagree, or where the grid's rays
    // within it do (a cell wider than the grid's may hide a jump between
    // its corners).
    bool cell_agrees(const Cell& cell) const
    {
        std::vector<const Crossings*> rays;
        for (int q = 0; q < 4; ++q)
            rays.push_back(&vertex(cell.i + (q & 1) * cell.di, cell.j + (q >> 1) * cell.dj));
        const double t0 = theta_of(cell.i) / (PI / nt_), t1 = theta_of(cell.i + cell.di) / (PI / nt_);
        const double p0 = phi_of(cell.j) / (2.0 * PI / np_), p1 = phi_of(cell.j + cell.dj) / (2.0 * PI / np_);
        const int i0 = std::clamp(static_cast<int>(std::ceil(t0 - 1e-9)), 0, nt_);
        const int i1 = std::clamp(static_cast<int>(std::floor(t1 + 1e-9)), 0, nt_);
        const int j0 = std::clamp(static_cast<int>(std::ceil(p0 - 1e-9)), 0, np_);
        const int j1 = std::clamp(static_cast<int>(std::floor(p1 + 1e-9)), 0, np_);
        for (int j = j0; j <= j1; ++j)
            for (int i = i0; i <= i1; ++i)
                rays.push_back(&grid_ray(i, j));
        return agree(rays, JUMP_RATIO);
    }

    // The cell's Gauss directions with their solid angles.  A cell as wide
    // as the grid's cells or wider takes its directions' crossings from the
    // surface grid; one cut finer from its own corners, traced where the
    // surface jumps.  Either way a
    // direction is interpolated where the rays round it agree closely and
    // traced elsewhere: interpolated across corners that lie further apart,
    // it falls short where the surface bulges, and the cells' sums with it.
    void add_leaf(const Cell& cell, AngularRule& rule)
    {
        const double t0 = theta_of(cell.i), t1 = theta_of(cell.i + cell.di);
        const double p0 = phi_of(cell.j), p1 = phi_of(cell.j + cell.dj);
        const GaussLegendreRule& gt = *gauss_legendre_rule(theta_points_);
        const GaussLegendreRule& gp = *gauss_legendre_rule(phi_points_);
        const bool finer = cell.level > 0
                           && (static_cast<double>(cell.di) / lattice_theta_ < 1.0 / nt_ - 1e-12
                               || static_cast<double>(cell.dj) / lattice_phi_ < 1.0 / np_ - 1e-12);
        const Crossings* own[4];
        for (int q = 0; q < 4; ++q)
            own[q] = &vertex(cell.i + (q & 1) * cell.di, cell.j + (q >> 1) * cell.dj);
        const bool smooth = agree({own[0], own[1], own[2], own[3]}, SMOOTH_RATIO);
        // Gauss points in cos(theta) across the cell, which takes the
        // measure sin(theta) d(theta) exactly: a sphere's solid angle is
        // summed without error at any size.
        const double c0 = std::cos(t0), c1 = std::cos(t1);
        for (int a = 0; a < theta_points_; ++a)
            for (int b = 0; b < phi_points_; ++b) {
                const double mu = 0.5 * (c0 + c1) + 0.5 * (c1 - c0) * gt.nodes[static_cast<size_t>(a)];
                const double theta = std::acos(std::clamp(mu, -1.0, 1.0));
                const double x = (theta - t0) / (t1 - t0);
                const double y = 0.5 * (gp.nodes[static_cast<size_t>(b)] + 1.0);
                const double phi = p0 + (p1 - p0) * y;
                const double weight = 0.25 * (c0 - c1) * (p1 - p0) * gt.weights[static_cast<size_t>(a)]
                                      * gp.weights[static_cast<size_t>(b)];
                const size_t slot = rule.crossings.size();
                rule.theta.push_back(theta);
                rule.phi.push_back(phi);
                rule.weight.push_back(weight);
                rule.crossings.emplace_back();
                rule.source.push_back(RaySource::traced);
                if (!finer) {
                    Crossings found;
                    rule.source[slot] = from_grid(theta, phi, found, false, slot);
                    rule.crossings[slot] = std::move(found);
                    continue;
                }
                const double w[4] = {(1 - x) * (1 - y), x * (1 - y), (1 - x) * y, x * y};
                if (smooth) {
                    rule.crossings[slot] = blend(own, w);
                    rule.source[slot] = RaySource::cell_corners;
                } else {
                    pending_.push_back({false, slot, theta, phi, {own[0], own[1], own[2], own[3]}});
                }
            }
    }

    const InteratomicSurfaceTable& table_;
    int atom_;
    const SurfaceRaySearch* rays_;
    SurfaceRaySearch search_;
    int nt_ = 0, np_ = 0, splits_ = 0;
    int theta_points_ = 2, phi_points_ = 2, theta_cells_ = 1, phi_cells_ = 1;
    int lattice_theta_ = 1, lattice_phi_ = 1;
    std::vector<Crossings> grid_;
    std::map<std::int64_t, size_t> slot_;
    std::vector<Crossings> vertices_;
    std::vector<Pending> pending_;
};

}  // namespace

bool build_angular_rule(const InteratomicSurfaceTable& table, int atom, int n_theta, int n_phi, int splits,
                        const SurfaceRaySearch* rays, const std::function<bool(int, int)>& poll, AngularRule& rule)
{
    rule = AngularRule{};
    if (atom < 1 || atom > MAX_SURFACE_ATOMS || table.ias_present[atom] == 0
        || !is_valid_surface_grid(table.ias_theta_count, table.ias_phi_count) || !is_gauss_legendre_size(n_theta)
        || !is_gauss_legendre_size(n_phi) || gauss_legendre_rule(1) == nullptr || gauss_legendre_rule(2) == nullptr)
        return false;
    RuleBuilder builder(table, atom, n_theta, n_phi, splits, rays);
    return builder.build(poll, rule);
}
