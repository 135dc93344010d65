/*
 * Samples a property at evenly spaced points from p1 to p2 and lays out the curve for drawing.
 * start_line_profile resets the profile and sets the step; compute_next_line_profile_point is then
 * called repeatedly, and each call stores one value at profile_value[next] and advances point,
 * distance and next. For reentrant properties, one call evaluates a batch of up to AHEAD_POINTS
 * points on worker threads, and the following calls read from that batch.
 * apply_line_profile_ranges narrows the value range to a span of points, and
 * layout_line_profile_plot maps values to pixel positions and five labels per axis.
 */
#include "keldana/properties/line_profile.h"

#include "common/fortran_format.h"
#include "common/worker_rows.h"
#include "keldana/density/property_evaluation.h"
#include "keldana/density/property_evaluator.h"
#include "keldana/density/property_table.h"
#include "keldana/properties/map_grid.h"

#include <algorithm>
#include <cmath>

namespace {

// Bounds the running minimum and maximum, so a huge value cannot stretch the range without limit.
constexpr double VALUE_LIMIT = 1.0e9;
constexpr int AHEAD_POINTS = 256;              // evaluated together on the workers: a few ms
constexpr int AHEAD_PIECE = 32;                // a worker's points, in one pass over the atoms near them
// The first sample lies a ten-thousandth of a step past p1, not exactly on it.
constexpr double FIRST_POINT_OFFSET = 0.0001;  // of a step, beyond the first point
std::string left_adjusted(std::string text)
{
    const size_t start = text.find_first_not_of(' ');
    return start == std::string::npos ? std::string() : text.substr(start);
}

// Evaluates the points from run.next on (stepped as the run steps them, so
// the values are those one point at a time gives) on worker threads.
void evaluate_ahead(const JobInput& input, LineProfileRun& run, int code)
{
    // The batch never runs past the last point. For example, count 300 with next 257 gives 44
    // points.
    const int n = std::min(AHEAD_POINTS, run.count - run.next + 1);
    std::vector<Vector3> points(static_cast<size_t>(n));
    Vector3 p = run.point;
    // Points are stepped by the same repeated addition compute_next_line_profile_point uses, so
    // batched and single evaluations see identical coordinates.
    for (Vector3& q : points) {
        q = p;
        for (int k = 0; k < 3; ++k)
            p[k] += run.increment[k];
    }
    run.ahead.assign(static_cast<size_t>(n), 0.0);
    run.ahead_first = run.next;
    // Rounds up: 44 points make two pieces, of 32 and 12 points.
    const int pieces = (n + AHEAD_PIECE - 1) / AHEAD_PIECE;
    run_rows(
        pieces, worker_thread_count(),
        [&](int k, RowControl&) {
            const int first = k * AHEAD_PIECE;
            PropertyEvaluator(input, code)
                .values(points.data() + first, static_cast<size_t>(std::min(AHEAD_PIECE, n - first)),
                        run.ahead.data() + first);
        },
        [](int) { return true; }, [] {});  // never stopped, so never ended while asked
}

}  // namespace

LineProfileRun start_line_profile(const Vector3& p1, const Vector3& p2, int count, int code,
                                  const PropertySelection& selection, LineProfile& profile)
{
    profile = LineProfile{};
    LineProfileRun run;
    // With a single point, the increment, length and step stay zero, and the one sample is p1.
    run.count = std::clamp(count, 1, MAX_PROFILE_POINTS);
    if (run.count > 1) {
        const Vector3 d{p2[0] - p1[0], p2[1] - p1[1], p2[2] - p1[2]};
        profile.profile_length = vector_length(d);
        // For example, a length of 3 Angstrom with 31 points gives a step of 0.1.
        profile.profile_step = profile.profile_length / (run.count - 1);
        for (int k = 0; k < 3; ++k)
            run.increment[k] = d[k] / (run.count - 1);
    }
    for (int k = 0; k < 3; ++k)
        run.point[k] = p1[k] + FIRST_POINT_OFFSET * run.increment[k];

    run.property_label = property_label(code, selection);
    return run;
}

bool compute_next_line_profile_point(const JobInput& input, LineProfileRun& run, int code, LineProfile& profile)
{
    // False once every point is done, so the caller's loop ends there.
    if (run.next < 1 || run.next > run.count)
        return false;
    double value;
    // Non-reentrant properties, and single-point runs, are evaluated one at a time on the calling
    // thread.
    if (is_reentrant_property(code) && run.count > 1) {
        // Refills when next is outside the batch; the batch starts empty, so the first call always
        // fills it.
        if (run.next < run.ahead_first || run.next >= run.ahead_first + static_cast<int>(run.ahead.size()))
            evaluate_ahead(input, run, code);
        value = run.ahead[static_cast<size_t>(run.next - run.ahead_first)];
    } else {
        value = PropertyEvaluator(input, code).value(run.point);
    }
    profile.profile_value[run.next] = value;
    profile.profile_min = std::max(-VALUE_LIMIT, std::min(profile.profile_min, value));
    profile.profile_max = std::min(VALUE_LIMIT, std::max(profile.profile_max, value));
    // Keeps the point just evaluated before the run advances to the next one.
    run.done_distance = run.distance;
    run.done_point = run.point;
    run.done_value = value;
    for (int k = 0; k < 3; ++k)
        run.point[k] += run.increment[k];
    run.distance += vector_length(run.increment);
    ++run.next;
    return true;
}

bool apply_line_profile_ranges(LineProfile& profile, int first, int last, double y_min, double y_max)
{
    // Needs at least two points, with 1 <= first < last <= MAX_PROFILE_POINTS.
    if (first < 1 || first >= last || last > MAX_PROFILE_POINTS)
        return false;
    profile.profile_min = y_min;
    profile.profile_max = y_max;
    profile.profile_length = (last - first) * profile.profile_step;
    // Starting both at zero keeps zero inside the data range. For example, y_min -5 with a data
    // minimum of -1.2 gives -1.2; all-positive data gives a minimum of max(y_min, 0).
    double data_min = 0, data_max = 0;
    for (int k = first; k <= last; ++k) {
        data_min = std::min(data_min, profile.profile_value[k]);
        data_max = std::max(data_max, profile.profile_value[k]);
    }
    profile.profile_min = std::max(profile.profile_min, data_min);
    profile.profile_max = std::min(profile.profile_max, data_max);
    return true;
}

LineProfilePlot layout_line_profile_plot(const LineProfile& profile, int first, int last, int client_width,
                                         int client_height, const LineProfileMargins& margins)
{
    LineProfilePlot plot;
    plot.left = margins.left;
    plot.top = margins.top;
    plot.width = std::max(client_width - margins.right - plot.left, 0);
    plot.height = std::max(client_height - margins.bottom - plot.top, 0);
    const double range = profile.profile_max - profile.profile_min;
    first = std::max(first, 1);
    last = std::min(last, MAX_PROFILE_POINTS);
    // No curve without two points, a positive value range and a positive length; the plot area is
    // still set.
    if (first >= last || !(range > 0) || !(profile.profile_length > 0))
        return plot;
    plot.has_curve = true;
    const int w = plot.width, h = plot.height;
    // The row of value zero: max * h / range below the top. For example, max 2, min -1 and h 300
    // put it at top + 200.
    const int y0 = static_cast<int>(std::lround(profile.profile_max * h / range)) + plot.top;
    if (y0 > 0 && y0 < h)
        plot.zero_row = y0;
    for (int k = first; k <= last; ++k) {
        // Maps the distance from the first point onto the width, so the last point lands at left +
        // w.
        const long x = plot.left + std::lround(profile.profile_step * (k - first) * w / profile.profile_length);
        // Values beyond the range are drawn off the area, never at overflowing rows.
        const double rise = std::clamp(h * profile.profile_value[k] / range, -1.0e6, 1.0e6);
        const long y = y0 - std::lround(rise);
        plot.points.push_back({static_cast<int>(x), static_cast<int>(y)});
    }
    // Five labels at the quarters. The distance labels start at (first - 1) * step, and the value
    // labels go down from the maximum.
    for (int j = 0; j < 5; ++j) {
        plot.label_x[j] = plot.left + (j * w) / 4;
        plot.labels[j] = left_adjusted(
            format_line("(F6.3)", {(first - 1) * profile.profile_step + j * profile.profile_length * 0.25}));
        plot.value_row[j] = plot.top + (j * h) / 4;
        plot.value_labels[j] = left_adjusted(format_line("(F15.3)", {profile.profile_max - j * range * 0.25}));
    }
    return plot;
}
