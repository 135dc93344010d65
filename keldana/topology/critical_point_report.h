// Locating one critical point from a start point and reporting it: the
// Newton locator and the refinement of what it found, the property and
// Hessian analysis at the point, its type, e.s.d.s when a covariance matrix
// is loaded, the atoms it belongs to, its entry in the list and its report
// lines.  Locating reads the model and settings only, so the starts of a
// search can be located on several threads; reporting and the list belong to
// the main thread, which reports the starts in their order.
#pragma once

#include "common/fitted_real.h"
#include "common/job_report.h"
#include "keldana/density/numeric_helpers.h"
#include "keldana/topology/critical_point_list.h"
#include "keldana/topology/critical_point_run.h"
#include "keldana/topology/job_rows.h"

#include <array>
#include <atomic>
#include <functional>
#include <string>
#include <vector>

inline constexpr int MAX_RING_ATOMS = 120;

// The atoms of the last ring/cage search.
struct RingAtomList {
    int ring_atom_count = 0;
    std::array<int, MAX_RING_ATOMS + 1> ring_atoms{};  // 1-based working-atom numbers
};

// How the start points were chosen.
enum SearchKind : int {
    SEARCH_ATOM_PAIR = 1,   // on the line between two atoms
    SEARCH_RING_CAGE = 4,   // at the centroid of the ring atoms
    SEARCH_FROM_POINT = 5,  // from a given point
    SEARCH_SHELL = 6,       // grid points of a shell around an atom
};

enum class LocateOutcome {
    appended,       // a new entry in the list, reported
    duplicate,      // an entry already there: reported in full and updated
    not_converged,  // no point: the failed start is reported, nothing stored
    stopped,        // the user pressed STOP: nothing stored
    list_full,      // a new point and no room in the list: nothing stored
    not_crystal,    // the crystal has no such point there (find_crystal_point): not stored
};

// The locator's progress lines for the text pane.
void write_newton_trace(JobReport& report, const LocatedPoint& located);

// "no critical point: not converged after N steps, |grad| = g at x y z" (or,
// for a flat end, that the property is flat there with what was measured;
// at a cone, the critical point of the field whose gradient's norm property
// `code` is; on a floor, which floor), for the pane and the listing.
void write_failed_start(JobReport& report, const LocatedPoint& located, int code, const PropertySelection& selection);

// Stores `fresh` as a new entry, or over entry `known` (1..cp_count): the
// new position and analysis under the atoms the entry was first found with.
// The entry's number, 0 when a new entry finds the list full.
int store_critical_point(const WorkingAtomSet& atoms, CriticalPointList& list, const CriticalPoint& fresh, int known);

// The points one search has refused as not the crystal's.
using RefusedPoints = std::vector<Vector3>;

// Reports a point that is not the crystal's on one line with its type, its
// atoms (atom2 0: one atom), its position and what the crystal does there,
// once per search: false, writing nothing, when `reported` (may be null)
// holds it already; the point is added to it.
bool report_refused_point(JobReport& report, const WorkingAtomSet& model_atoms, int type, int atom1, int atom2,
                          const Vector3& point, const CrystalPoint& crystal, RefusedPoints* reported);

// The summary's count of the points refused.
void write_refused_point_count(JobReport& report, int count);

// The decimals a listed point's rows print its values with (ellipticity 0:
// not printed).
struct PrintedPlaces {
    int f = 3, del2f = 3, lambda = 3, ellipticity = 0;
};

// After the rows of a listed point: where the crystal's position (four
// decimals), value, Laplacian, Hessian eigenvalues or ellipticity would
// print otherwise than the point's (at `places`), a line with the crystal's
// position, value and Laplacian, and its eigenvalues (and ellipticity,
// where the rows print one) where those or the ellipticity differ.
void write_crystal_values(JobReport& report, const LocatedPoint& located, const PrintedPlaces& places);

// The ellipticity lambda1 / lambda2 - 1 of a (3,-1) point; 0 for any other type.
double ellipticity_of(int type, const std::array<double, 3>& lambda);

// Reports a located start of kind 1, 4 or 5 (atom1, atom2 for kind 1, which
// must be working atoms): the locator's lines, then the failed start, the
// point refused (report_refused_point, with the pair or the nearest atom), or the point in
// full with the values of the current settings (also when it is already
// listed: its entry takes them, and a line after its row names it).  Kind 4
// also reports the distances from the atoms of `ring`.  A full list is a
// message of the report.  The point's row is handed through `progress` and
// kept in `rows` (may be null).
LocateOutcome report_located_point(JobReport& report, JobProgress& progress, const JobInput& input,
                                   CriticalPointList& list, const LocatedPoint& located, int kind, int atom1, int atom2,
                                   int code, RefusedPoints* refused = nullptr, const RingAtomList* ring = nullptr,
                                   SearchRows* rows = nullptr);

// The line of a point found again: " CP located: the same as CP number N of the list".
std::string same_point_line(int known);

// The line a stopped search writes before its summary.
void write_search_stopped(JobReport& report, const std::string& after);

// The summary's count of the starts that found no point.
void write_failed_start_count(JobReport& report, int failed);
