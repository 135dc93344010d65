/*
 * Holds the shared contouring records and picks, orders and marks contour levels. The three
 * records are function-local statics, so every caller of contour_options, contour_defaults and
 * contour_state sees the same objects until reset_contour_records rebuilds them.
 * choose_contour_levels turns a range and step, or the grid's own range, into an ascending list.
 * order_contour_levels then permutes that list so the labelled levels come first.
 * label_ps_grid_extrema scans the grid for local highs and lows and draws them. The grid scans
 * read missing_flag and missing_value from the state record, not the options, so a caller copies
 * them there first.
 */
#include "pathgraf/postscript/ps_contour_levels.h"

#include <algorithm>
#include <cmath>

#include "pathgraf/postscript/ps_text.h"

ContourOptions& contour_options()
{
    static ContourOptions options;
    return options;
}

ContourDefaults& contour_defaults()
{
    static ContourDefaults defaults;
    return defaults;
}

ContourState& contour_state()
{
    static ContourState state;
    return state;
}

void reset_contour_records()
{
    // Assigning fresh default-constructed records wipes every field, including the tracer's
    // vectors, and keeps the references returned earlier valid.
    contour_options() = ContourOptions{};
    contour_defaults() = ContourDefaults{};
    contour_state() = ContourState{};
}

bool contour_grid_is_valid(std::size_t size, int mx, int nx, int ny)
{
    // The nx < 32768 bound keeps the tracer's key i * 65536 + j within a 32-bit int: 32767 * 65536
    // + 65535 is exactly 2147483647.
    if (nx < 1 || ny < 1 || mx < nx || nx >= 32768 || ny >= 65536)
        return false;
    // The last element read is (nx, ny), at offset mx*(ny-1)+nx-1, so the array needs this many
    // elements; for mx = 10, nx = 8, ny = 5 that is 48. The product is done in long long so a
    // large mx cannot overflow.
    const long long needed = static_cast<long long>(mx) * (ny - 1) + nx;
    return static_cast<long long>(size) >= needed;
}

namespace {

float grid_value(std::span<const float> z, int mx, int i, int j)
{
    return z[static_cast<std::size_t>(i - 1) + static_cast<std::size_t>(j - 1) * static_cast<std::size_t>(mx)];
}

}  // namespace

void choose_contour_levels(std::span<const float> z, int mx, int nx, int ny, float& lo, float& hi, float& step,
                           int nwant, int nmax, std::span<float> levels, int& count, int& constant)
{
    const ContourState& state = contour_state();
    constant = 0;
    count = 0;
    // nmax is capped by the output span so the loop below never writes past levels.
    nmax = std::min(nmax, static_cast<int>(levels.size()));
    bool from_grid = false;
    if (hi < lo)
        std::swap(lo, hi);
    // Equal nonzero bounds give the one level lo with constant left 0; only both bounds zero asks
    // for the grid's range.
    if (hi == lo) {
        if (lo != 0.0f) {
            if (!levels.empty()) {
                levels[0] = lo;
                count = 1;
            }
            return;
        }
        from_grid = true;
        // These are inverted sentinels. If the grid is refused or every point is missing, they
        // stay inverted; with no step given, hi - lo is then negative and the test below reports a
        // constant field.
        lo = 1e32f;
        hi = -1e32f;
        if (contour_grid_is_valid(z.size(), mx, nx, ny)) {
            for (int j = 1; j <= ny; ++j)
                for (int i = 1; i <= nx; ++i) {
                    const float v = grid_value(z, mx, i, j);
                    if (state.missing_flag != 0 && v == state.missing_value)
                        continue;
                    lo = std::min(lo, v);
                    hi = std::max(hi, v);
                }
        }
    }
    if (step <= 0.0f) {
        // A negative step asks for -step intervals, at least one; a zero step asks for nwant.
        const float intervals = step < 0.0f ? std::max(1.0f, -step) : static_cast<float>(nwant);
        const float s = (hi - lo) / intervals;
        // A zero, negative, NaN or infinite interval marks the field constant; count is set to 1
        // without writing a level.
        if (!(s > 0.0f) || !std::isfinite(s)) {
            constant = 1;
            count = 1;
            return;
        }
        // The raw interval is rounded down to one significant digit. k is floor(log10 s), found by
        // truncating after adding 500 so negative logs round down too. For s = 0.037: log10 is
        // -1.43, k = -2, p = 0.01 and step = 0.03. For s = 250: step = 200.
        const int k = static_cast<int>(std::log10(s) + 500.0f) - 500;
        const float p = std::pow(10.0f, static_cast<float>(k));
        step = std::trunc(s / p) * p;
    }
    if (from_grid) {
        // Grid-derived bounds snap toward zero onto multiples of step, and hi is nudged upward by
        // a relative 1e-6 so a level equal to it survives rounding in the loop. For a grid from
        // -3.7 to 12.4 with nwant 16: s = 1.00625, step = 1, lo = -3 and hi = 12, giving the 16
        // levels -3 to 12.
        lo = std::trunc(lo / step) * step;
        hi = std::trunc(hi / step) * step * (hi < 0.0f ? 1.0f - 1e-6f : 1.0f + 1e-6f);
    }
    // Levels stop at the first one above hi or after nmax; count is the number written.
    for (int i = 0; i < nmax; ++i) {
        const float v = lo + static_cast<float>(i) * step;
        if (v > hi)
            break;
        levels[static_cast<std::size_t>(i)] = v;
        count = i + 1;
    }
    // lo and hi are handed back as the first and last level actually produced.
    if (count > 0) {
        lo = levels[0];
        hi = levels[static_cast<std::size_t>(count - 1)];
    }
}

void order_contour_levels(std::span<float> levels, int n, std::span<float> work, int& nlabelled, int m)
{
    // work must hold n levels, since the permutation is built there before being copied back.
    n = std::min({n, static_cast<int>(levels.size()), static_cast<int>(work.size())});
    nlabelled = n;
    // Five or fewer levels, or m of 1 or less, leave the order unchanged with every level
    // labelled.
    if (n <= 4 || m <= 1)
        return;
    // Ten or fewer levels are labelled every second one, whatever m is.
    const int k = n <= 10 ? 2 : m;
    auto level = [&](int i) { return levels[static_cast<std::size_t>(i - 1)]; };

    // anchor is the 1-based index of a level that must be labelled: the first exact zero, if there
    // is one.
    int anchor = 0;
    for (int i = 1; i <= n && anchor == 0; ++i)
        if (level(i) == 0.0f)
            anchor = i;
    const int mid = n / 2;
    if (anchor == 0) {
        // Otherwise p starts one power of ten above the middle level's magnitude and drops tenfold
        // on each of three passes. Each pass looks for the first level whose magnitude over p
        // leaves at most 1e-4 modulo k. Failing that, the middle level becomes the anchor.
        float p = std::pow(10.0f, std::trunc(std::log10(std::fabs(level(mid))) + 1.0f));
        for (int pass = 0; pass < 3 && anchor == 0; ++pass) {
            p /= 10.0f;
            for (int i = 1; i <= n; ++i) {
                const float v = std::fabs(level(i) * 1e-9f + level(i)) / p;
                if (std::fmod(v, static_cast<float>(k)) <= 1e-4f) {
                    anchor = i;
                    break;
                }
            }
        }
        if (anchor == 0)
            anchor = mid;
    }
    // r is the first index, in 1..k, congruent to the anchor modulo k, so the labelled indices r,
    // r+k, ... include the anchor.
    int r = anchor % k;
    if (r == 0)
        r = k;

    // Labelled levels come first, then those before r. After that, each labelled level contributes
    // the k - 1 that follow it, and the last one takes everything up to n. For n = 7, k = 2 and
    // anchor 4: r = 2, the order is 2, 4, 6, 1, 3, 5, 7 and nlabelled = 3.
    std::vector<int> order;
    order.reserve(static_cast<std::size_t>(n));
    for (int i = r; i <= n; i += k)
        order.push_back(i);
    nlabelled = static_cast<int>(order.size());
    for (int i = 1; i < r; ++i)
        order.push_back(i);
    for (int li = 0; li < nlabelled; ++li) {
        const int labelled = order[static_cast<std::size_t>(li)];
        const bool last = li == nlabelled - 1;
        const int until = last ? n : labelled + k - 1;
        for (int i = labelled + 1; i <= until && i <= n; ++i)
            order.push_back(i);
    }
    for (int i = 0; i < n; ++i)
        work[static_cast<std::size_t>(i)] = level(order[static_cast<std::size_t>(i)]);
    for (int i = 0; i < n; ++i)
        levels[static_cast<std::size_t>(i)] = work[static_cast<std::size_t>(i)];
}

void label_ps_grid_extrema(std::span<const float> z, int mx, int nx, int ny, float scale)
{
    if (!contour_grid_is_valid(z.size(), mx, nx, ny))
        return;
    const ContourState& state = contour_state();
    // Window half-widths are a tenth of the grid, kept between 2 and 15 points.
    const int wx = std::clamp(nx / 10, 2, 15);
    const int wy = std::clamp(ny / 10, 2, 15);
    auto value = [&](int i, int j) { return grid_value(z, mx, i, j); };
    auto missing = [&](int i, int j) { return state.missing_flag != 0 && value(i, j) == state.missing_value; };

    // Whether every point of the window other than row j's run is beyond v
    // (below for a high, above for a low) and present.
    auto beyond = [&](float w, float v, bool high) { return high ? w < v : w > v; };
    auto stands = [&](int i, int j, float v, int run, bool high) {
        // Points i-run..i-1 are already known, from the run of strict rises or falls, to lie on
        // the near side of v, so only the part of the window left of the run is tested. i+1 was
        // tested by the caller, so the right side starts at i+2.
        if (run < wx)
            for (int k = std::max(1, i - wx); k <= i - run - 1; ++k)
                if (missing(k, j) || !beyond(value(k, j), v, high))
                    return false;
        for (int k = i + 2; k <= std::min(i + wx, nx); ++k)
            if (missing(k, j) || !beyond(value(k, j), v, high))
                return false;
        for (int jj = std::max(1, j - wy); jj <= std::min(j + wy, ny); ++jj) {
            if (jj == j)
                continue;
            for (int ii = std::max(1, i - wx); ii <= std::min(i + wx, nx); ++ii)
                if (missing(ii, jj) || !beyond(value(ii, jj), v, high))
                    return false;
        }
        return true;
    };

    // Only interior rows and columns 1..nx-1 are scanned, so each candidate has a right neighbour.
    // valid_run counts consecutive present points. rise and fall count the strict steps up or down
    // that end at i, and a flat step clears both.
    for (int j = 2; j <= ny - 1; ++j) {
        int valid_run = 0;
        int need = 2;
        int rise = 0;
        int fall = 0;
        for (int i = 1; i <= nx - 1; ++i) {
            if (missing(i, j)) {
                valid_run = 0;
                // After a missing point, a candidate needs wx + 1 present points in a row before
                // it.
                need = wx + 1;
                rise = fall = 0;
                continue;
            }
            ++valid_run;
            const float v = value(i, j);
            if (valid_run >= 2) {
                const float before = value(i - 1, j);
                if (v > before) {
                    ++rise;
                    fall = 0;
                } else if (v < before) {
                    ++fall;
                    rise = 0;
                } else {
                    rise = fall = 0;
                }
            }
            if (valid_run < need || missing(i + 1, j))
                continue;
            const float next = value(i + 1, j);
            bool high = false;
            // A high needs the next value lower and no fall into this point; a low mirrors that. A
            // plateau reaches stands with run 0 and fails, since an equal neighbour is not
            // strictly beyond v.
            if (next < v && fall == 0)
                high = true;
            else if (!(next > v && rise == 0))
                continue;
            if (!stands(i, j, v, high ? rise : fall, high))
                continue;
            // Grid indices map to plot units with the scale stored in the state: with origin 1 and
            // 4 intervals per unit, i = 11 gives x = 2.5.
            const float x = (static_cast<float>(i) - state.x_origin) / state.x_per_unit;
            const float y = (static_cast<float>(j) - state.y_origin) / state.y_per_unit;
            // The letter is centred about the point, and the scaled value is drawn a quarter unit
            // below it.
            draw_ps_text(x - 0.06f, y - 0.06f, 0.13f, high ? "H" : "L", 0.0f, 1, 0);
            draw_ps_number_fixed_twin(x, y - 0.25f, 0.1f, v * scale, 0.0f, 1, 1);
        }
    }
}

int compute_label_chunk_length(int ny)
{
    if (ny < 1)
        return 0;
    // The grid splits into ceil(ny / 48) chunks of equal length, rounded up: ny = 100 gives 3
    // chunks of 34, and ny = 48 gives one chunk of 48.
    const int chunks = (ny + 47) / 48;
    return (ny + chunks - 1) / chunks;
}
