#include "keldana/topology/angular_cells.h"

#include "common/worker_rows.h"
#include "keldana/topology/basin_integration.h"
#include "keldana/topology/surface_rays.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>

namespace {

constexpr double PI = 3.14159265358979323846;
// Without a ray search, rays whose crossings agree in number and lie
// within this ratio bound a stretch of surface smooth enough to
// interpolate over.
constexpr double SMOOTH_RATIO = 1.05;
// Rays that cross a different number of times, or this far apart, bound a
// jump of the basin's extent: their cell is cut.  Simpson's rule follows a
// steep but smooth stretch better than a cut cell's corners do (on urea's
// multipole model a ratio of 1.25 moved N1's L(Omega) by 4e-4 au), so only
// a wall this steep is cut.
constexpr double JUMP_RATIO = 1.5;
// A whole cell whose radius bends by more than this share (see bends) is
// cut where rays can be traced.
constexpr double BEND_SHARE = 0.01;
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

// The weights of the rule across [t0, t1] in theta with the measure
// sin(theta) d(theta) whose nodes lie at both ends (two nodes: the straight
// line between them) or also halfway (three: Simpson's parabola), exact to
// rounding: a sphere's solid angle is summed without error at any size.
std::vector<double> theta_weights(double t0, double t1, int nodes)
{
    const GaussLegendreRule& g = *gauss_legendre_rule(16);
    std::vector<double> w(static_cast<size_t>(nodes), 0.0);
    const double mid = 0.5 * (t0 + t1), half = 0.5 * (t1 - t0);
    for (size_t k = 0; k < g.nodes.size(); ++k) {
        const double t = mid + half * g.nodes[k];
        const double measure = std::sin(t) * half * g.weights[k];
        const double x = 0.5 * (g.nodes[k] + 1.0);
        if (nodes == 2) {
            w[0] += (1.0 - x) * measure;
            w[1] += x * measure;
        } else {
            w[0] += 2.0 * (x - 0.5) * (x - 1.0) * measure;
            w[1] += -4.0 * x * (x - 1.0) * measure;
            w[2] += 2.0 * x * (x - 0.5) * measure;
        }
    }
    return w;
}

constexpr int MAX_SPLITS = 8;
// The default's cuts at most: on a coarse grid most cells disagree at
// every level, and each cut may take four times the rays of the last.
constexpr int MAX_DEFAULT_SPLITS = 3;

// How many lattice steps a grid step of `grid` intervals is cut into for a
// rule of `points` points a way: none where the grid has as many, and an
// even count of lattice steps.
int lattice_factor(int grid, int points)
{
    int factor = std::max(1, (points + grid - 1) / std::max(grid, 1));
    if ((grid * factor) % 2 != 0)
        factor *= 2;
    return factor;
}

// A cell of the finest lattice by its first corner, its widths and its
// level of cuts.
struct Cell {
    int i, j, d, level;
};

class RuleBuilder {
public:
    RuleBuilder(const InteratomicSurfaceTable& table, int atom, int n_theta, int n_phi, int splits,
                const SurfaceRaySearch* rays)
        : table_(table), atom_(atom), rays_(rays != nullptr && rays->atom == atom ? rays : nullptr)
    {
        nt_ = table.ias_theta_count;
        np_ = table.ias_phi_count;
        splits_ = splits < 0 ? cell_splits_for(nt_, np_, n_theta, n_phi) : std::clamp(splits, 0, MAX_SPLITS);
        // The surface grid's own rays where the user's rule is no finer;
        // else the grid cut evenly until the lattice has as many points
        // each way, its new rays traced.  Cells of two lattice steps each
        // way: an even count.
        ft_ = lattice_factor(nt_, n_theta);
        fp_ = lattice_factor(np_, n_phi);
        unit_ = 1 << splits_;
        lattice_theta_ = nt_ * ft_ * unit_;
        lattice_phi_ = np_ * fp_ * unit_;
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
                // known: left empty, so it is traced.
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
            if (rays_->input != nullptr)
                own_row_ = symmetric_rows(*rays_->input, rays_->centre, lattice_phi_);
        }
    }

    std::function<void(double, double)> tracing;  // told the direction being traced

    bool build(const std::function<bool(int, int)>& poll, const std::function<void()>& finished_while_asked,
               AngularRule& rule)
    {
        rule = AngularRule{};
        const int base = 2 * unit_;
        std::vector<Cell> level;
        for (int i = 0; i < lattice_theta_; i += base)
            for (int j = 0; j < lattice_phi_; j += base) {
                level.push_back({i, j, base, 0});
                for (int a = 0; a <= 2; ++a)
                    for (int b = 0; b <= 2; ++b)
                        request_vertex(i + a * unit_, j + b * unit_, nullptr);
            }
        std::vector<Cell> leaves;
        while (!level.empty()) {
            if (!resolve(poll, finished_while_asked, rule))
                return false;
            std::vector<Cell> next;
            for (const Cell& cell : level) {
                const bool whole =
                    cell_agrees(cell, cell.level == 0) && !(cell.level == 0 && rays_ != nullptr && bends(cell));
                if (cell.level == splits_ || whole) {
                    leaves.push_back(cell);
                    continue;
                }
                const int h = cell.d / 2;
                const Crossings* corners[4];
                for (int q = 0; q < 4; ++q)
                    corners[q] = &vertex(cell.i + (q & 1) * cell.d, cell.j + (q >> 1) * cell.d);
                for (int q = 0; q < 4; ++q)
                    next.push_back({cell.i + (q & 1) * h, cell.j + (q >> 1) * h, h, cell.level + 1});
                for (int a = 0; a <= 2; ++a)
                    for (int b = 0; b <= 2; ++b)
                        request_vertex(cell.i + a * h, cell.j + b * h, corners);
            }
            level = std::move(next);
        }
        // The leaves in the order of their base cells, so the sums do not
        // depend on the levels' order.
        std::stable_sort(leaves.begin(), leaves.end(), [base](const Cell& a, const Cell& b) {
            const long long ka = static_cast<long long>(a.i / base) * 1000000 + a.j / base;
            const long long kb = static_cast<long long>(b.i / base) * 1000000 + b.j / base;
            return ka < kb;
        });
        // Each cut cell's middle, traced.
        for (const Cell& cell : leaves)
            if (cell.level > 0) {
                const Crossings* corners[4];
                for (int q = 0; q < 4; ++q)
                    corners[q] = &vertex(cell.i + (q & 1) * cell.d, cell.j + (q >> 1) * cell.d);
                request_vertex(cell.i + cell.d / 2, cell.j + cell.d / 2, corners);
            }
        if (!resolve(poll, finished_while_asked, rule))
            return false;
        for (const Cell& cell : leaves)
            add_leaf(cell, rule);
        return true;
    }

private:
    struct Pending {
        size_t slot;
        int i, j;  // on the lattice
        double theta, phi;
        std::vector<const Crossings*> around;  // known rays round it, for the probes
    };

    std::int64_t key(int i, int j) const
    {
        if (i == 0 || i == lattice_theta_)
            j = 0;  // a pole is one ray
        j = (j % lattice_phi_ + lattice_phi_) % lattice_phi_;
        return static_cast<std::int64_t>(i) * (lattice_phi_ + 1) + j;
    }
    double theta_of(int i) const { return PI * i / lattice_theta_; }
    double phi_of(int j) const { return 2.0 * PI * ((j % lattice_phi_ + lattice_phi_) % lattice_phi_) / lattice_phi_; }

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

    // A lattice point's crossings: the surface grid's own ray where it lies
    // on one, else traced on the surface itself (handed to `pending_`), the
    // rays round it (`around`, else its grid cell's corners) telling where
    // to probe.  Without a ray search they are interpolated from the grid.
    void request_vertex(int i, int j, const Crossings* const around[4])
    {
        const std::int64_t k = key(i, j);
        if (slot_.count(k) != 0)
            return;
        const size_t slot = vertices_.size();
        slot_[k] = slot;
        vertices_.emplace_back();
        sources_.push_back(RaySource::grid);
        const int gi = ft_ * unit_, gj = fp_ * unit_;
        if (i % gi == 0 && j % gj == 0) {
            const Crossings& ray = grid_ray(i / gi, (j / gj) % np_);
            if (!ray.empty()) {
                vertices_[slot] = ray;
                return;
            }
        }
        const double theta = theta_of(i), phi = phi_of(j);
        const Crossings* corners[4];
        double w[4];
        int ci = 0, cj = 0;
        grid_cell(theta, phi, corners, w, ci, cj);
        if (rays_ == nullptr) {
            sources_[slot] = RaySource::interpolated;
            if (agree({corners[0], corners[1], corners[2], corners[3]}, SMOOTH_RATIO)) {
                vertices_[slot] = blend(corners, w);
            } else {
                double low = 0, high = 0;
                vertices_[slot] = {grid_first(theta, phi, low, high)};
            }
            return;
        }
        sources_[slot] = RaySource::traced;
        const Crossings* const* round = around != nullptr ? around : corners;
        pending_.push_back({slot, i, j, theta, phi, {round[0], round[1], round[2], round[3]}});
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
        // Beside a ray that enters the basin again, the part it enters
        // thins out towards its edge: probed finer there.
        const bool reentrant =
            std::any_of(p.around.begin(), p.around.end(), [](const Crossings* ray) { return ray->size() > 1; });
        const double step = reentrant ? REENTRANT_PROBE_STEP : SURFACE_PROBE_STEP;
        for (double r = std::ceil(lowest / step) * step; r < highest; r += step)
            probes.push_back(r);
        std::sort(probes.begin(), probes.end());
        const Vector3 u{std::sin(p.theta) * std::cos(p.phi), std::sin(p.theta) * std::sin(p.phi), std::cos(p.theta)};
        Crossings found = trace_surface_crossings_near(search_, u, guess, TRACED_WIDTH * (high - low), probes);
        if (found.empty())
            found = {guess};
        return found;
    }

    // Traces the pending rays on the workers, each into its slot.
    bool resolve(const std::function<bool(int, int)>& poll, const std::function<void()>& finished_while_asked,
                 AngularRule& rule)
    {
        if (pending_.empty())
            return true;
        const std::vector<Pending> work = std::move(pending_);
        pending_.clear();
        // A ray the site's symmetry makes the image of a lattice point of a
        // lower row takes that point's crossings: traced once, in this
        // batch, or known already.
        std::map<std::int64_t, size_t> batch;
        for (size_t n = 0; n < work.size(); ++n)
            batch.emplace(key(work[n].i, work[n].j), n);
        std::vector<size_t> traced;
        std::vector<std::int64_t> image_of(work.size(), -1);
        for (size_t n = 0; n < work.size(); ++n) {
            const int j = (work[n].j % lattice_phi_ + lattice_phi_) % lattice_phi_;
            const int own = own_row_.empty() ? j : own_row_[static_cast<size_t>(j)];
            const std::int64_t k = key(work[n].i, own);
            if (own != j && (batch.count(k) != 0 || slot_.count(k) != 0))
                image_of[n] = k;
            else
                traced.push_back(n);
        }
        const int count = static_cast<int>(traced.size());
        std::vector<Crossings> found(work.size());
        auto row = [&](int m, RowControl& control) {
            if (!control.keep_going())
                return;
            const size_t n = traced[static_cast<size_t>(m)];
            found[n] = trace(work[n]);
        };
        const auto poll_at = [&](int done) {
            if (tracing && done < count)
                tracing(work[traced[static_cast<size_t>(done)]].theta, work[traced[static_cast<size_t>(done)]].phi);
            return poll(done, count);
        };
        if (!run_rows(count, worker_thread_count(), row, poll_at, finished_while_asked))
            return false;
        for (const size_t n : traced)
            vertices_[work[n].slot] = std::move(found[n]);
        for (size_t n = 0; n < work.size(); ++n)
            if (image_of[n] >= 0)
                vertices_[work[n].slot] = vertices_[slot_.at(image_of[n])];
        return true;
    }

    // Whether a cell's corners (or all nine points of its Simpson's rule)
    // agree: as many crossings each, none far from its fellows.
    bool cell_agrees(const Cell& cell, bool nine) const
    {
        std::vector<const Crossings*> rays;
        const int step = nine ? cell.d / 2 : cell.d;
        for (int a = 0; a * step <= cell.d; ++a)
            for (int b = 0; b * step <= cell.d; ++b)
                rays.push_back(&vertex(cell.i + a * step, cell.j + b * step));
        return agree(rays, JUMP_RATIO);
    }

    // Adds the weight of lattice point (i, j) to its direction of the rule.
    void add_point(int i, int j, double weight, AngularRule& rule)
    {
        const std::int64_t k = key(i, j);
        const auto [at, added] = direction_.try_emplace(k, rule.weight.size());
        if (!added) {
            rule.weight[at->second] += weight;
            return;
        }
        const size_t slot = slot_.at(k);
        rule.theta.push_back(theta_of(i));
        rule.phi.push_back(i == 0 || i == lattice_theta_ ? 0.0 : phi_of(j));
        rule.weight.push_back(weight);
        rule.crossings.push_back(vertices_[slot]);
        rule.source.push_back(sources_[slot]);
    }

    // A whole cell takes Simpson's rule over its nine points, product of
    // parabolas in theta (with the measure sin theta) and in phi: exact to
    // fourth order where the basin's extent is smooth.  A cut cell takes a
    // third of its corners' sum and two thirds of its middle point's (exact
    // for cubics, as Simpson's rule): over a jump no rule over the cell does
    // much better, and cutting again halves the band of such cells along
    // the jump.
    void add_leaf(const Cell& cell, AngularRule& rule)
    {
        const double dphi = 2.0 * PI * cell.d / lattice_phi_;
        const double t0 = theta_of(cell.i), t1 = theta_of(cell.i + cell.d);
        if (cell.level == 0) {
            const std::vector<double> wt = theta_weights(t0, t1, 3);
            const double wp[3] = {dphi / 6.0, 4.0 * dphi / 6.0, dphi / 6.0};
            const int h = cell.d / 2;
            for (int a = 0; a <= 2; ++a)
                for (int b = 0; b <= 2; ++b)
                    add_point(cell.i + a * h, cell.j + b * h, wt[static_cast<size_t>(a)] * wp[b], rule);
            return;
        }
        const std::vector<double> wt = theta_weights(t0, t1, 2);
        for (int a = 0; a <= 1; ++a)
            for (int b = 0; b <= 1; ++b)
                add_point(cell.i + a * cell.d, cell.j + b * cell.d, wt[static_cast<size_t>(a)] * dphi / 6.0, rule);
        add_point(cell.i + cell.d / 2, cell.j + cell.d / 2, 2.0 / 3.0 * (std::cos(t0) - std::cos(t1)) * dphi, rule);
    }

    // Whether a whole cell's surface bends sharply: along one of its lines
    // of three points the middle one lies off the straight line through
    // the ends by more than BEND_SHARE of its radius.  Where the patches of
    // two neighbours' surfaces meet, the radius bends without a jump, and
    // Simpson's rule over the bend is only second order.
    bool bends(const Cell& cell) const
    {
        const int h = cell.d / 2;
        auto off_line = [&](const Crossings& a, const Crossings& b, const Crossings& c) {
            for (size_t n = 0; n < b.size(); ++n)
                if (std::abs(a[n] - 2.0 * b[n] + c[n]) > BEND_SHARE * b[n])
                    return true;
            return false;
        };
        for (int line = 0; line <= 2; ++line) {
            if (off_line(vertex(cell.i + line * h, cell.j), vertex(cell.i + line * h, cell.j + h),
                         vertex(cell.i + line * h, cell.j + 2 * h)) ||
                off_line(vertex(cell.i, cell.j + line * h), vertex(cell.i + h, cell.j + line * h),
                         vertex(cell.i + 2 * h, cell.j + line * h)))
                return true;
        }
        return false;
    }

    const InteratomicSurfaceTable& table_;
    int atom_;
    const SurfaceRaySearch* rays_;
    SurfaceRaySearch search_;
    int nt_ = 0, np_ = 0, splits_ = 0;
    int ft_ = 1, fp_ = 1, unit_ = 1;
    int lattice_theta_ = 1, lattice_phi_ = 1;
    std::vector<Crossings> grid_;
    std::map<std::int64_t, size_t> slot_;
    std::deque<Crossings> vertices_;  // stable: pending rays point at their neighbours here
    std::vector<RaySource> sources_;
    std::map<std::int64_t, size_t> direction_;
    std::vector<Pending> pending_;
    std::vector<int> own_row_;  // see symmetric_rows; empty without a ray search
};

}  // namespace

int cell_splits_for(int grid_theta, int grid_phi, int n_theta, int n_phi)
{
    if (grid_theta < 1 || grid_phi < 1)
        return 1;
    // The lattice's cells against a 96 x 120 grid's, the wider way; each
    // cut after the first halves them.
    const double wider = std::max(96.0 / (grid_theta * lattice_factor(grid_theta, n_theta)),
                                  120.0 / (grid_phi * lattice_factor(grid_phi, n_phi)));
    int splits = 1;
    while (splits < MAX_DEFAULT_SPLITS && wider > std::ldexp(1.0, splits - 1) * (1.0 + 1e-9))
        ++splits;
    return splits;
}

bool build_angular_rule(const InteratomicSurfaceTable& table, int atom, int n_theta, int n_phi, int splits,
                        const SurfaceRaySearch* rays, const std::function<bool(int, int)>& poll, AngularRule& rule,
                        const std::function<void()>& finished_while_asked,
                        const std::function<void(double, double)>& tracing)
{
    rule = AngularRule{};
    if (atom < 1 || atom > MAX_SURFACE_ATOMS || table.ias_present[atom] == 0 ||
        !is_valid_surface_grid(table.ias_theta_count, table.ias_phi_count) || !is_gauss_legendre_size(n_theta) ||
        !is_gauss_legendre_size(n_phi) || gauss_legendre_rule(16) == nullptr)
        return false;
    RuleBuilder builder(table, atom, n_theta, n_phi, splits, rays);
    builder.tracing = tracing;
    return builder.build(poll, finished_while_asked, rule);
}
