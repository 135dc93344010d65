/*
 * Draws a contour plot of a float grid on the PostScript page, and traces the levels of a double
 * grid with no console or legend output. plot_contours first validates the grid and levels and
 * folds the caller's options into the persistent defaults. It then picks or copies the levels and
 * prints them and the data range to the console. Finally it draws a legend of scaled values,
 * orders the levels so labelled ones come first, traces each level and marks highs and lows. Both
 * routines write the level list and the grid-to-plot scale into the shared contour state, which
 * the tracing routines read.
 */
#include "pathgraf/postscript/ps_contour_plot.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "common/fortran_format.h"
#include "pathgraf/postscript/ps_attributes.h"
#include "pathgraf/postscript/ps_compose.h"
#include "pathgraf/postscript/ps_contour_levels.h"
#include "pathgraf/postscript/ps_contour_trace.h"
#include "pathgraf/postscript/ps_lines.h"
#include "pathgraf/postscript/ps_output.h"
#include "pathgraf/postscript/ps_text.h"

namespace {

float grid_at(std::span<const float> z, int mx, int i, int j)
{
    return z[static_cast<std::size_t>(i - 1) + static_cast<std::size_t>(j - 1) * static_cast<std::size_t>(mx)];
}

bool refuse_grid(std::size_t size, int mx, int nx, int ny, const char* routine)
{
    // Tracing needs at least one cell, so a grid one point wide is refused even though
    // contour_grid_is_valid accepts it; the failure is recorded.
    if (contour_grid_is_valid(size, mx, nx, ny) && nx >= 2 && ny >= 2)
        return false;
    ps_record_failure(std::string(" ") + routine + ": the grid must hold at least 2 by 2 points");
    return true;
}

// The power of ten that brings the largest level magnitude between 10 and 100.
int level_exponent(float first, float last)
{
    const float b = std::max(std::fabs(first), std::fabs(last));
    if (b == 0.0f || !std::isfinite(b))
        return 0;
    // Truncating after subtracting 500 gives ceil(log10 b); the 498 then takes 2 off. For b =
    // 3456: log10 is 3.54, the exponent is 2 and 34.56 is shown. For b = 0.05: the exponent is -3
    // and 50 is shown.
    return static_cast<int>(std::log10(b) - 500.0f) + 498;
}

// A console line whose format begins with the carriage-control '0': one
// blank line before it.
void console_after_blank_line(const std::string& text)
{
    ps_console_line("");
    ps_console_line(text);
}

void draw_legend_text(float x, float y, const std::string& text)
{
    draw_ps_text(x, y, 0.11f, text, 0.0f, static_cast<int>(text.size()), 0);
}

bool draw_legend_number(float x, float y, float value)
{
    std::string text;
    int count = 0;
    // A failed number conversion draws nothing and reports false.
    if (!numsym(value, 2, text, count, true))
        return false;
    draw_ps_text(x, y, 0.11f, text, 0.0f, count, 2);
    return true;
}

}  // namespace

bool plot_contours(std::span<const float> z, int mx, int nx, int ny, float xlen, float ylen,
                   std::span<const float> levels, int nlevels)
{
    if (refuse_grid(z.size(), mx, nx, ny, "plot_contours"))
        return false;
    ContourState& st = contour_state();
    const ContourOptions& options = contour_options();
    ContourDefaults& defaults = contour_defaults();
    // The level count must be 0 to 100 and present in levels; 0 means the levels are chosen from
    // the grid.
    if (nlevels > CONTOUR_LEVEL_CAPACITY || nlevels > static_cast<int>(levels.size()) || nlevels < 0) {
        ps_record_failure(" plot_contours: at most 100 contour levels can be given");
        return false;
    }
    st.runs.clear();
    // The options' missing-value settings hold only for this call: every return after this point
    // restores the state's previous pair.
    const std::int32_t saved_missing_flag = st.missing_flag;
    const float saved_missing_value = st.missing_value;
    auto restore_missing = [&] {
        st.missing_flag = saved_missing_flag;
        st.missing_value = saved_missing_value;
    };
    // With use_options set, the options are copied into the defaults and stay there for later
    // calls. A label_interval of 999, of either sign, becomes 0, which leaves every level
    // labelled.
    if (options.use_options != 0) {
        defaults.legend_on = options.legend_on;
        defaults.label_levels = options.label_mode;
        defaults.extrema_mode = options.extrema_mode;
        const int interval = std::abs(options.label_interval);
        defaults.label_interval = interval == 999 ? 0 : interval;
        defaults.fixed_scale = options.fixed_scale;
        defaults.dash_count = options.dash_count;
        st.missing_flag = options.missing_flag;
        st.missing_value = options.missing_value;
    }
    st.dash_count = defaults.dash_count;
    // Quiet mode is read from the options directly, so it applies even when use_options is 0.
    const bool quiet = options.label_mode == CONTOUR_QUIET;

    st.x_origin = 1.0f;
    st.y_origin = 1.0f;
    // These are grid intervals per plot unit, so point i maps to (i - 1) / x_per_unit; nx = 21
    // with xlen 5 gives 4 intervals per unit.
    st.x_per_unit = static_cast<float>(nx - 1) / std::fabs(xlen);
    st.y_per_unit = static_cast<float>(ny - 1) / std::fabs(ylen);

    std::array<float, CONTOUR_LEVEL_CAPACITY> list{};
    std::array<float, CONTOUR_LEVEL_CAPACITY> work{};
    int count = 0;
    int constant = 0;
    float lo = 0.0f;
    if (nlevels == 0) {
        float hi = 0.0f;
        // Zero bounds and a zero step make choose_contour_levels use the grid's range at
        // levels_wanted intervals.
        float step = 0.0f;
        choose_contour_levels(z, mx, nx, ny, lo, hi, step, defaults.levels_wanted,
                              std::min<int>(defaults.levels_max, CONTOUR_LEVEL_CAPACITY), list, count, constant);
    } else {
        std::copy(levels.begin(), levels.begin() + nlevels, list.begin());
        count = nlevels;
        // lo is read only for the constant-field message, and only chosen levels can raise that.
        lo = list[0];
    }
    // The state keeps this copy in input order; the later reordering changes only the local list.
    st.level_list = list;
    st.level_count = count;

    if (!quiet) {
        console_after_blank_line("FUNCTION CONTOURED FOR FOLLOWING VALUES");
        std::vector<FortranValue> values(list.begin(), list.begin() + count);
        for (const std::string& line : format_records("(1X,10E12.5)", values))
            ps_console_line(line);
    }

    // Unless fixed_scale is set, the legend and line labels show levels divided by 10^e, with e
    // taken from the larger end magnitude; the step comes from the first two levels.
    const int e =
        defaults.fixed_scale == 0 && count > 0 ? level_exponent(list[0], list[static_cast<std::size_t>(count - 1)]) : 0;
    const float scale = std::pow(10.0f, static_cast<float>(-e));
    const float cmin = count > 0 ? list[0] * scale : 0.0f;
    const float cmax = count > 0 ? list[static_cast<std::size_t>(count - 1)] * scale : 0.0f;
    const float step = count > 1 ? (list[1] - list[0]) * scale : 0.0f;

    // The data range skips missing points under the settings just applied; if every point is
    // missing, the sentinels are printed.
    float zmin = 1e20f;
    float zmax = -1e20f;
    for (int j = 1; j <= ny; ++j)
        for (int i = 1; i <= nx; ++i) {
            const float v = grid_at(z, mx, i, j);
            if (st.missing_flag != 0 && v == st.missing_value)
                continue;
            zmin = std::min(zmin, v);
            zmax = std::max(zmax, v);
        }
    if (!quiet)
        console_after_blank_line("MIN AND MAX CONTOURED ARRAY VALUES ARE " + format_line("(2E15.5)", {zmin, zmax}));

    const bool legend = !quiet && defaults.legend_on != 0;
    // A constant field gets its notice and returns success without tracing or extrema labels.
    if (constant != 0) {
        if (legend) {
            draw_legend_text(0.0f, -0.254f, "CONSTANT FIELD DETEC");
            draw_legend_text(0.0f, -0.45f, "CONSTANT VALUE= ");
            std::string text;
            int n = 0;
            numsym(lo, 4, text, n, true);
            draw_ps_text(PS_CONTINUE, PS_CONTINUE, 0.11f, text, 0.0f, n, 0);
        }
        if (!quiet)
            console_after_blank_line("CONSTANT FIELD DETECTED, VALUE=" + format_line("(E15.7)", {lo}));
        restore_missing();
        return true;
    }
    // The legend sits below the plot in two rows: the scaled level range and step, the scale power
    // if any, then the raw data range.
    if (legend) {
        draw_legend_text(0.0f, -0.254f, "CMIN: ");
        draw_legend_number(1.5f, -0.254f, cmin);
        draw_legend_text(0.0f, -0.45f, "CMAX: ");
        draw_legend_number(1.5f, -0.45f, cmax);
        draw_legend_text(1.7f, -0.254f, "STEP :");
        draw_legend_number(3.3f, -0.254f, step);
        if (e != 0) {
            draw_legend_text(1.7f, -0.45f, "SCALE:");
            const std::string power = "10**" + ps_squeezed_i(e, 10);
            draw_ps_text(3.3f, -0.45f, 0.11f, power, 0.0f, static_cast<int>(power.size()), 2);
        }
        draw_legend_text(3.5f, -0.254f, "ZMIN: ");
        draw_legend_number(5.0f, -0.254f, zmin);
        draw_legend_text(3.5f, -0.45f, "ZMAX: ");
        draw_legend_number(5.0f, -0.45f, zmax);
    }

    int nlabelled = 0;
    // With label_interval 3, m = 4 and every fourth level is labelled when there are more than
    // ten. The first nlabelled entries of list are then the labelled ones.
    if (!quiet && defaults.label_levels != 0)
        order_contour_levels(list, count, work, nlabelled, defaults.label_interval + 1);

    bool ok = true;
    for (int i = 1; i <= count && ok; ++i) {
        ps_line("S");
        // Each level's trace is preceded by an "S" line, and one more follows the last. The first
        // failing trace stops the loop.
        ok = trace_contour_grid_single(z, mx, nx, ny, list[static_cast<std::size_t>(i - 1)], i <= nlabelled ? 1 : 0,
                                       scale);
    }
    if (!ok) {
        restore_missing();
        return false;
    }
    ps_line("S");
    if (!quiet) {
        // Extrema are marked only in extrema_mode 0, and never in quiet mode.
        if (defaults.extrema_mode == 0)
            label_ps_grid_extrema(z, mx, nx, ny, scale);
        else if (defaults.extrema_mode > 0)
            compute_label_chunk_length(ny);
    }
    restore_missing();
    return true;
}

bool trace_contour_levels(std::span<const double> z, int mx, int nx, int ny, float xlen, float ylen,
                          std::span<const float> levels, int nlevels)
{
    // A grid that fails the checks is skipped with success and nothing recorded, unlike in
    // plot_contours.
    if (!contour_grid_is_valid(z.size(), mx, nx, ny) || nx < 2 || ny < 2)
        return true;
    ContourState& st = contour_state();
    // Dashing and the polygon records are cleared, and the double-precision scale is set, before
    // any level is traced. xlen and ylen keep their sign here.
    st.dash_count = 0;
    st.polygon_count = 0;
    st.polygon_runs.clear();
    st.x_origin8 = 1.0;
    st.y_origin8 = 1.0;
    st.x_per_unit8 = static_cast<double>(nx - 1) / xlen;
    st.y_per_unit8 = static_cast<double>(ny - 1) / ylen;
    // An out-of-range count is clamped to the levels given and the 100-level capacity rather than
    // refused.
    nlevels = std::clamp(nlevels, 0, std::min<int>(CONTOUR_LEVEL_CAPACITY, static_cast<int>(levels.size())));
    std::array<float, CONTOUR_LEVEL_CAPACITY> list{};
    std::copy(levels.begin(), levels.begin() + nlevels, list.begin());
    st.level_list = list;
    st.level_count = nlevels;
    // Every level is traced unlabelled, using whatever missing-value settings the state already
    // holds.
    for (int i = 0; i < nlevels; ++i)
        if (!trace_contour_grid_double(z, mx, nx, ny, list[static_cast<std::size_t>(i)], 0))
            return false;
    return true;
}
