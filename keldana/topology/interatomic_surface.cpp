#include "keldana/topology/interatomic_surface.h"

#include "common/fortran_format.h"
#include "common/worker_rows.h"
#include "keldana/density/property_evaluation.h"
#include "keldana/model/model_store.h"
#include "keldana/topology/surface_rays.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

constexpr double PI = 3.14159265358979323846;
// Rounds of probing rays against their neighbours' reach.
constexpr int MAX_PROBE_ROUNDS = 32;

std::string trimmed_label(const WorkingAtomSet& atoms, int a)
{
    std::string label = surface_atom_label(atoms, a);
    label.erase(label.find_last_not_of(' ') + 1);
    return label;
}

// The rows of a pass that have ended, for later rows of the same pass that
// read them: a worker waits here while other workers finish those rows.
class RowsEnded {
public:
    explicit RowsEnded(int rows) : ended_(static_cast<size_t>(rows), 0) {}

    void mark(int j)
    {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            ended_[static_cast<size_t>(j)] = 1;
        }
        count_.fetch_add(1);
        changed_.notify_all();
    }

    int count() const { return count_.load(); }

    // Waits until every row of `rows` has ended; false when the job stops
    // first.
    bool wait(const std::vector<int>& rows, RowControl& control)
    {
        auto ended = [&] {
            return std::all_of(rows.begin(), rows.end(), [&](int j) { return ended_[static_cast<size_t>(j)] != 0; });
        };
        std::unique_lock<std::mutex> lock(mutex_);
        while (!ended()) {
            lock.unlock();
            if (!control.keep_going())
                return false;
            lock.lock();
            changed_.wait_for(lock, std::chrono::milliseconds(5), ended);
        }
        return true;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<char> ended_;  // under mutex_
    std::atomic<int> count_{0};
};

void report_surface_end(JobReport& report, double minimal_radius, int reentrant_directions, double cpu_seconds)
{
    const std::string minimal = format_line("('Minimal IAS radius = ',F7.4)", {minimal_radius});
    report.pane(minimal);
    report.listing("");
    report.listing(minimal);
    const std::string reentrant =
        format_line("('Directions in which the ray re-enters the basin = ',I6)", {reentrant_directions});
    report.pane(reentrant);
    report.listing(reentrant);
    const std::string time = format_line("('CPU Time = ',F12.2,' sec.')", {cpu_seconds});
    report.pane(time);
    report.listing(time);
}

}  // namespace

SurfaceRun compute_interatomic_surface(const JobInput& input, int atom, int n_theta, int n_phi, double h,
                                       double tolerance, CriticalPointList& points, JobReport& report,
                                       JobProgress& progress)
{
    SurfaceRun run;
    const WorkingAtomSet& atoms = input.model.atoms;
    if (atom < 1 || atom > std::min(atoms.atom_count, MAX_SURFACE_ATOMS) || !is_valid_surface_grid(n_theta, n_phi) ||
        !(h > 0) || !std::isfinite(h) || !(tolerance > 0) || !std::isfinite(tolerance))
        return run;
    const std::clock_t start = std::clock();
    long long search_evaluations = 0;

    SurfaceSearch search;
    search.input = &input;
    search.centre = working_atom_position(atoms, atom);
    search.r_cut = input.settings.rCut;
    search.h = h;
    search.points = &points;
    const double r0 = find_critical_points_around_atom(input, atom, points, report, progress);
    run.beta_radius = r0;
    if (r0 >= NO_SURFACE_RADIUS) {
        report.message("Atom " + trimmed_label(atoms, atom) +
                       " has no neighbour within the sum of covalent radii + 0.5 Angstrom: its interatomic surface"
                       " can not be determined.");
        run.outcome = SurfaceOutcome::no_neighbour;
        return run;
    }
    if (!(search.r_cut > r0)) {
        report.message("The cluster radius around atom " + trimmed_label(atoms, atom) +
                       " does not exceed its BETA sphere radius: its interatomic surface can not be determined.");
        run.outcome = SurfaceOutcome::not_bracketed;
        return run;
    }

    // The balls where paths end are proven before any ray is searched; what
    // proving them costs counts with the paths' evaluations.
    const SurfaceBalls balls = verified_surface_balls(input, atom, points);
    search.inside_radius = inside_radius_of(balls, r0);
    search.outside_balls = &balls.others;
    search_evaluations = balls.evaluations;

    // Rows the site's symmetry makes images of lower rows are not searched:
    // they take their row's rays, exactly.
    const std::vector<int> own_row = symmetric_rows(input, search.centre, n_phi);
    auto searched_row = [&](int j) { return own_row[static_cast<size_t>(j)] == j; };

    SurfaceGrid& grid = run.grid;
    grid.n_theta = n_theta;
    grid.n_phi = n_phi;
    grid.radii.assign(static_cast<size_t>(n_theta + 1) * (n_phi + 1), r0);
    const double dphi = 2.0 * PI / n_phi;
    const double dtheta = PI / n_theta;
    auto direction = [&](int i, int j) {
        const double theta = i * dtheta;
        const double phi = j * dphi;
        return Vector3{std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi), std::cos(theta)};
    };

    progress.open(format_line("('Atom ',A6,': determination the interatomic surface. Please, wait...')",
                              {surface_atom_label(atoms, atom)}));

    // The pole first, from the beta radius; then every row of constant phi
    // from the pole's radius, each ray from the rays before it in its row,
    // so the rows are independent of each other and of the thread count.
    // Row 0 runs on to the other pole; the other rows share both poles.
    // Every ray keeps its trial points and its crossings, by (i, j); both
    // poles belong to row 0.
    const size_t ray_count = static_cast<size_t>(n_theta + 1) * n_phi;
    auto ray_id = [&](int i, int j) {
        return i == 0 || i == n_theta ? static_cast<size_t>(i) : static_cast<size_t>(j) * (n_theta + 1) + i;
    };
    std::vector<std::vector<RaySample>> samples(ray_count);
    std::vector<std::vector<double>> crossings(ray_count);
    RowState pole_state;
    double pole = r0;
    bool bracketed = find_ray_radius(search, pole_state, direction(0, 0), tolerance, r0, 0.05 * r0, pole, samples[0]);
    if (bracketed)
        crossings[0] = resolve_crossings(search, pole_state, direction(0, 0), tolerance, samples[0]);
    std::vector<RowState> states(n_phi);
    std::vector<int> failed_ray(n_phi, -1);
    // What the dialog shows of the rays in flight: the row last taken by a
    // worker, and the theta each row works on.
    std::atomic<int> latest_row{0};
    std::atomic<bool> latest_is_probe{false};
    const std::unique_ptr<std::atomic<int>[]> theta_at =
        std::make_unique<std::atomic<int>[]>(static_cast<size_t>(n_phi));
    auto working_on = [&](int i, int j) { theta_at[static_cast<size_t>(j)].store(i, std::memory_order_relaxed); };
    auto row_taken = [&](int j, bool probe) {
        working_on(j == 0 ? 0 : 1, j);
        latest_is_probe.store(probe, std::memory_order_relaxed);
        latest_row.store(j, std::memory_order_relaxed);
    };
    auto row = [&](int j, RowControl& control) {
        RowState& state = states[j];
        const int last = j == 0 ? n_theta : n_theta - 1;
        std::vector<double> found{pole};
        row_taken(j, false);
        for (int i = 1; i <= last; ++i) {
            if (!control.keep_going())
                return;
            working_on(i, j);
            double guess = 0, width = 0, r = 0;
            predict_radius(found, tolerance, guess, width);
            const size_t id = ray_id(i, j);
            if (!find_ray_radius(search, state, direction(i, j), tolerance, guess, width, r, samples[id])) {
                failed_ray[j] = i;
                return;
            }
            crossings[id] = resolve_crossings(search, state, direction(i, j), tolerance, samples[id]);
            found.push_back(r);
        }
    };
    // A ray may leave the basin and enter it again.  Each ray is probed
    // beyond its last crossing as far as a neighbouring ray reaches, and,
    // where it or a neighbour re-enters, from its neighbours' first crossing
    // on; rays next to one whose crossings changed are probed again, until
    // none change.  A ray whose neighbours end where it does costs nothing.
    auto neighbours = [&](int i, int j) {
        std::vector<size_t> ids;
        if (i == 0 || i == n_theta) {
            for (int k = 0; k < n_phi; ++k)
                ids.push_back(ray_id(i == 0 ? 1 : n_theta - 1, k));
        } else {
            for (int di = -1; di <= 1; ++di)
                for (int dj = -1; dj <= 1; ++dj)
                    ids.push_back(ray_id(i + di, (j + dj + n_phi) % n_phi));
        }
        return ids;
    };
    std::vector<char> active(ray_count, 1), changed(ray_count, 0);
    std::vector<double> first(ray_count), reach(ray_count);
    std::vector<char> reenters(ray_count);
    // What a round of probes reads of a ray: its crossings as the round starts.
    auto take_reach = [&](size_t id) {
        if (crossings[id].empty())
            return;
        first[id] = crossings[id].front();
        reach[id] = crossings[id].back();
        reenters[id] = crossings[id].size() > 1;
    };
    auto probe_row = [&](int j, RowControl& control) {
        if (!searched_row(j))
            return;
        RowState& state = states[j];
        row_taken(j, true);
        for (int i = j == 0 ? 0 : 1; i <= (j == 0 ? n_theta : n_theta - 1); ++i) {
            const size_t id = ray_id(i, j);
            if (!active[id] || crossings[id].empty())
                continue;
            if (!control.keep_going())
                return;
            working_on(i, j);
            double low = first[id], high = reach[id];
            bool near_reentry = reenters[id] != 0;
            for (size_t n : neighbours(i, j)) {
                low = std::min(low, first[n]);
                high = std::max(high, reach[n]);
                near_reentry = near_reentry || reenters[n] != 0;
            }
            // Below its first crossing the ray is probed where a neighbour
            // crosses first well within it or re-enters: the search may have
            // bracketed a later crossing.
            if (!near_reentry && !(low < first[id] - 0.5 * SURFACE_PROBE_STEP))
                low = NO_SURFACE_RADIUS;
            if (!(high > reach[id] + 0.5 * SURFACE_PROBE_STEP) && !(low < reach[id] - 0.5 * SURFACE_PROBE_STEP))
                continue;
            const std::vector<double> probed =
                probe_ray(search, state, direction(i, j), tolerance, low, high, samples[id], crossings[id]);
            changed[id] = probed.size() != crossings[id].size() ||
                          std::abs(probed.back() - crossings[id].back()) > tolerance ||
                          std::abs(probed.front() - crossings[id].front()) > tolerance;
            crossings[id] = probed;
        }
    };
    // An image row takes its row's crossings and, for the next round, what
    // changed in them.
    auto copy_image = [&](int j) {
        const int from = own_row[static_cast<size_t>(j)];
        for (int i = 1; i < n_theta; ++i) {
            crossings[ray_id(i, j)] = crossings[ray_id(i, from)];
            changed[ray_id(i, j)] = changed[ray_id(i, from)];
        }
    };
    auto copy_images = [&] {
        for (int j = 0; j < n_phi; ++j)
            if (!searched_row(j))
                copy_image(j);
    };
    // The percent covers every round: the first (the searches with their
    // probes) up to 90, each later one half of what is left, so it never runs
    // backwards and reaches 100 only when the surface is done.
    int round = 1;
    int shown_percent = 0;
    auto poll_round = [&](int rows_done, int rows) {
        const double start = round == 1 ? 0.0 : 100.0 - 10.0 / std::ldexp(1.0, round - 2);
        const double width = round == 1 ? 90.0 : 10.0 / std::ldexp(1.0, round - 1);
        const int percent = std::min(99, static_cast<int>(start + width * rows_done / std::max(rows, 1)));
        const int j = latest_row.load(std::memory_order_relaxed);
        progress.set_line(1, format_line("('  Phi =',F8.4)", {j * dphi}));
        const int i = theta_at[static_cast<size_t>(j)].load(std::memory_order_relaxed);
        progress.set_line(2, format_line("('Theta =',F8.4)", {i * dtheta}));
        progress.set_line(3, round == 1 && !latest_is_probe.load(std::memory_order_relaxed)
                                 ? std::string("Round  1: rays searched")
                                 : format_line("('Round ',I2,': rays probed')", {round}));
        if (percent > shown_percent) {
            shown_percent = percent;
            progress.set_percent(percent);
        }
        return progress.keep_going(report);
    };
    auto poll = [&](int rows_done) { return poll_round(rows_done, n_phi); };
    // Rows that all ended while the user was asked to confirm Cancel: the
    // surface is kept only when no later round was needed.
    bool ended_while_asked = false;
    const auto note_ended_while_asked = [&ended_while_asked] { ended_while_asked = true; };
    // The first round of probes shares the searches' pass.  Its rows are
    // taken after every search row, row 0 (with the poles) last, and each
    // waits for the searches it reads: its own, the rows either side and
    // row 0 (all rows for row 0's poles).  So the threads whose searches end
    // early probe while the last searches run, instead of waiting for them.
    // Each ray's crossings are taken for the probes as its search ends: what
    // a round of its own would read.
    RowsEnded searched(n_phi);
    std::atomic<bool> search_failed{false};
    auto search_then_probe = [&](int k, RowControl& control) {
        if (k < n_phi && !searched_row(k)) {
            // Its row was taken before it: waiting for it cannot hold up
            // the rows it waits for.
            // What the probes read of it is what its row's search left:
            // its row may be probed meanwhile, and the crossings themselves
            // are copied after the pass.
            if (!searched.wait({own_row[static_cast<size_t>(k)]}, control))
                return;
            for (int i = 1; i < n_theta; ++i) {
                const size_t id = ray_id(i, k), from = ray_id(i, own_row[static_cast<size_t>(k)]);
                first[id] = first[from];
                reach[id] = reach[from];
                reenters[id] = reenters[from];
            }
            searched.mark(k);
            return;
        }
        if (k < n_phi) {
            row(k, control);
            for (int i = 1; i <= (k == 0 ? n_theta : n_theta - 1); ++i)
                take_reach(ray_id(i, k));
            if (failed_ray[k] >= 0)
                search_failed.store(true);
            searched.mark(k);
            return;
        }
        const int j = (k - n_phi + 1) % n_phi;
        std::vector<int> read{(j + n_phi - 1) % n_phi, j, (j + 1) % n_phi, 0};
        if (j == 0) {
            read.resize(static_cast<size_t>(n_phi));
            for (int m = 0; m < n_phi; ++m)
                read[static_cast<size_t>(m)] = m;
        }
        // A failed search ends the surface: its probes would be thrown away.
        if (searched.wait(read, control) && !search_failed.load())
            probe_row(j, control);
    };
    // The neighbours of the rays the last round changed are probed again.
    auto activate_changed = [&] {
        std::fill(active.begin(), active.end(), 0);
        bool any = false;
        for (int j = 0; j < n_phi; ++j)
            for (int i = j == 0 ? 0 : 1; i <= (j == 0 ? n_theta : n_theta - 1); ++i)
                if (changed[ray_id(i, j)]) {
                    any = true;
                    for (size_t n : neighbours(i, j))
                        active[n] = 1;
                }
        // A ray of an image row stands for its row's.
        for (int j = 0; j < n_phi; ++j)
            if (!searched_row(j))
                for (int i = 1; i < n_theta; ++i)
                    if (active[ray_id(i, j)])
                        active[ray_id(i, own_row[static_cast<size_t>(j)])] = 1;
        return any;
    };
    run.outcome = SurfaceOutcome::completed;
    int failed_row = -1, failed_theta = 0;
    if (bracketed) {
        take_reach(0);
        if (!run_rows(
                2 * n_phi, worker_thread_count(), search_then_probe,
                [&](int done) { return poll_round(done, 2 * n_phi); }, note_ended_while_asked))
            run.outcome = SurfaceOutcome::cancelled;
        copy_images();
        for (int j = 0; j < n_phi && failed_row < 0; ++j)
            if (failed_ray[j] >= 0) {
                failed_row = j;
                failed_theta = failed_ray[j];
            }
        for (round = 2; round <= MAX_PROBE_ROUNDS && failed_row < 0 && run.outcome == SurfaceOutcome::completed &&
                        activate_changed();
             ++round) {
            for (size_t id = 0; id < ray_count; ++id)
                take_reach(id);
            std::fill(changed.begin(), changed.end(), 0);
            latest_row.store(0);
            working_on(0, 0);
            if (!run_rows(n_phi, worker_thread_count(), probe_row, poll, note_ended_while_asked))
                run.outcome = SurfaceOutcome::cancelled;
            copy_images();
        }
        SurfaceGrid& outer = run.reach;
        outer.n_theta = n_theta;
        outer.n_phi = n_phi;
        outer.radii.assign(grid.radii.size(), r0);
        for (int j = 0; j < n_phi && failed_row < 0; ++j)
            for (int i = j == 0 ? 0 : 1; i <= (j == 0 ? n_theta : n_theta - 1); ++i) {
                const std::vector<double>& c = crossings[ray_id(i, j)];
                if (c.empty())
                    continue;
                grid.at(i, j) = c.front();
                outer.at(i, j) = c.back();
                run.reentrant_directions += c.size() > 1;
            }
        run.crossings.assign(grid.radii.size(), {});
        for (int j = 0; j <= n_phi; ++j)
            for (int i = 0; i <= n_theta; ++i)
                run.crossings[static_cast<size_t>(j) * (n_theta + 1) + i] = crossings[ray_id(i, j == n_phi ? 0 : j)];
    } else {
        failed_row = 0;
    }
    if (run.outcome == SurfaceOutcome::completed && failed_row >= 0) {
        run.outcome = SurfaceOutcome::not_bracketed;
        report.message(
            format_line("('The interatomic surface of atom ',A,' could not be bracketed at Theta =',"
                        "F8.4,', Phi =',F8.4)",
                        {trimmed_label(atoms, atom), failed_theta * dtheta, failed_row * dphi}));
    }
    if (run.outcome == SurfaceOutcome::completed) {
        progress.set_percent(100);
        if (ended_while_asked)
            progress.finished_while_asked();
    }
    progress.close();
    search_evaluations += pole_state.evaluations;
    for (const RowState& state : states)
        search_evaluations += state.evaluations;
    double minimal = NO_SURFACE_RADIUS;
    if (run.outcome == SurfaceOutcome::completed)
        for (int j = 0; j < n_phi; ++j)
            for (int i = j == 0 ? 0 : 1; i <= (j == 0 ? n_theta : n_theta - 1); ++i)
                minimal = std::min(minimal, grid.at(i, j));
    run.evaluations = search_evaluations;
    run.cpu_seconds = static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
    if (run.outcome != SurfaceOutcome::completed)
        return run;
    for (int i = 0; i <= n_theta; ++i)
        grid.at(i, n_phi) = grid.at(i, 0);
    for (int j = 1; j <= n_phi; ++j) {
        grid.at(0, j) = grid.at(0, 0);
        grid.at(n_theta, j) = grid.at(n_theta, 0);
    }
    for (int i = 0; i <= n_theta; ++i)
        run.reach.at(i, n_phi) = run.reach.at(i, 0);
    for (int j = 1; j <= n_phi; ++j) {
        run.reach.at(0, j) = run.reach.at(0, 0);
        run.reach.at(n_theta, j) = run.reach.at(n_theta, 0);
    }
    grid.start_radius = minimal;
    run.reach.start_radius = minimal;
    run.minimal_radius = minimal;
    report_surface_end(report, minimal, run.reentrant_directions, run.cpu_seconds);
    return run;
}
