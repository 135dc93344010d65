// Running a critical-point search: what its starts share, locating one
// start (the Newton locator, the nucleus test, the refinement and the
// crystal's check) and the starts run on the workers with the main thread
// taking them in order.  Locating reads the model and settings only, so the
// starts of a search can be located on several threads; what is reported of
// them is critical_point_report's.
#pragma once

#include "common/job_report.h"
#include "keldana/density/job_input.h"
#include "keldana/density/numeric_helpers.h"
#include "keldana/topology/crystal_check.h"
#include "keldana/topology/newton_locator.h"

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

// True when e.s.d.s are computed for the points of property `code`: a
// covariance matrix is loaded and the property is the density or its
// Laplacian.
bool critical_point_esds_available(const JobInput& input, int code);

// What every start of one search shares, taken from the settings on the
// main thread when the search starts.
struct LocateContext {
    const JobInput* input = nullptr;  // what every start evaluates; outlives the search
    int code = 3;
    std::optional<PropertyEvaluator> evaluator;  // of `code` in the cluster
    DerivativeSource source;
    NewtonParameters newton;
    bool esds = false;  // e.s.d.s of the density and its Laplacian at each point
    // Active nuclei, when the property has its maxima there (the densities).
    std::vector<std::pair<int, Vector3>> nuclei;
    std::shared_ptr<const CrystalDensity> crystal;  // decides which points are the crystal's; null: no check
};

// From the job's input; on the main thread, before any start is located.
LocateContext prepare_locate_context(const JobInput& input, int code);

// One start, located.
struct LocatedPoint {
    Vector3 start{};
    std::vector<NewtonStepRecord> trace;  // the locator's progress lines
    NewtonOutcome outcome = NewtonOutcome::step_limit;
    bool found = false;  // a confirmed critical point (or a nucleus)
    bool flat = false;  // not found: |grad f| fell below eps where no curvature settles a point (the refinement failed)
    // Not found for what the point's derivatives measure (flat is set too):
    // `scale` says what was measured.
    bool measured_flat = false;
    PointScale scale;
    // Not found: the property is the norm of a gradient, and the point a
    // zero of it, a cone: `field` is the critical point of the field whose
    // gradient it is (of the property's `of`).
    bool cone = false;
    CrystalPoint field;
    // Not found: the property's formula reads a floor here (of G, or of the
    // density: energy_density_terms) within the reach of its derivatives.
    bool floor = false;
    bool density_floor = false;  // the floor is the density's, not G's
    bool refused = false;        // found, but not a point of the crystal (crystal)
    bool crystal_checked = false;
    CrystalPoint crystal;  // what the crystal has there, when checked
    int steps = 0;
    int nucleus = 0;     // the atom whose nucleus the point is, 0 for none
    Vector3 position{};  // the point found, or the last one reached
    double value = 0;    // of the derivative source (the tables' f column)
    double gradient_norm = 0;
    double f = 0;  // of the evaluator (the "Check" line)
    double del2f = 0;
    double sigma_f = 0, sigma_l = 0;
    Matrix3 eigenvectors;
    std::array<double, 3> lambda{};
    int type = 0;
};

// Locates from `start`: the Newton locator, going on with shortened steps
// where its full steps fail (continue_with_trust_region), then a start or an
// end within SAME_CRITICAL_POINT_DISTANCE of an active nucleus becomes the
// nucleus itself (a (3,-3) point with the values there; the densities only),
// and any other converged point is refined before it counts as found.  Any
// point but a nucleus is then checked on the crystal (find_crystal_point);
// one that is not the crystal's is marked refused and not analysed further.
// `stop` (may be null) is read after every Newton step.  Re-entrant.
void locate_critical_point(const LocateContext& context, const Vector3& start, const std::atomic<bool>* stop,
                           LocatedPoint& located);

// How a search runs its starts: on `threads` workers (0: worker_thread_count()), the
// main thread reporting them in order and letting the windows run (and
// reading STOP) at most every `poll_interval_ms` while it waits or reports
// (0: after every start).
struct SearchExecution {
    int threads = 0;
    int poll_interval_ms = 20;
};

// Runs locate(k) for k = 0..count-1 on the workers and report(k) on the
// calling thread in the order of k; `lines` is what the reports add to,
// shown whenever the windows run (progress.stop_asked).  report returns false to end the run;
// STOP ends it too, before the next report, and the workers leave at their
// next start.  `stop` is the flag the workers' locators read.  Returns the
// number of starts reported; `stopped` tells whether STOP ended the run.
int run_starts_in_order(int count, const SearchExecution& execution, std::atomic<bool>& stop,
                        const std::function<void(int)>& locate, const std::function<bool(int)>& report, bool& stopped,
                        JobReport& lines, JobProgress& progress);
