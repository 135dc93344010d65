/*
 * Traces the lines of one contour level through a column-major grid and passes each line to a
 * drawing or storing step. search_starts scans the grid border, then interior horizontal edges,
 * for crossings of the level. For each one it writes a start node and direction into the shared
 * ContourState and calls a follower. walk_line turns that state into page points with pen codes,
 * and marks the interior start nodes it passes so the scan does not trace them again. The
 * single-precision follower draws the points solid, dashed or labelled and keeps their runs in
 * st.runs, while the double-precision follower appends them to the polygon store.
 */
#include "pathgraf/postscript/ps_contour_trace.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "pathgraf/postscript/ps_compose.h"
#include "pathgraf/postscript/ps_contour_levels.h"
#include "pathgraf/postscript/ps_lines.h"
#include "pathgraf/postscript/ps_output.h"
#include "pathgraf/postscript/ps_page.h"
#include "pathgraf/postscript/ps_text.h"

namespace {

// One crossing of the level on a grid edge, mapped to the page; ci and cj feed the gradient test
// that decides where a label may go.
struct TracedPoint {
    double x = 0.0, y = 0.0;  // page, library inches
    int ci = 1, cj = 1;       // grid corner of the crossing's edge
    int pen = 2;              // 3 move, 2 draw
};

// A 1-based view of the values, column-major with a column stride of mx, of which only nx by ny
// are used: at(1, 1) is z[0] and at(2, 3) is z[1 + 2 mx].
template <typename T>
struct Grid {
    std::span<const T> z;
    int mx = 0, nx = 0, ny = 0;
    T at(int i, int j) const
    {
        return z[static_cast<std::size_t>(i - 1) + static_cast<std::size_t>(j - 1) * static_cast<std::size_t>(mx)];
    }
    bool inside(int i, int j) const { return i >= 1 && i <= nx && j >= 1 && j <= ny; }
};

// Rotates a direction code in 1..8 by turn steps, wrapping both ways: (8, 1) gives 1, and (1, -2)
// gives -2 mod 8 = -2, plus 8 is 6, so 7.
int direction_after(int dir, int turn)
{
    int d = (dir - 1 + turn) % 8;
    if (d < 0)
        d += 8;
    return d + 1;
}

// st.dir must already be in 1..8, since it indexes the step tables directly.
void set_step(ContourState& st)
{
    st.idx = DIR_DX[static_cast<std::size_t>(st.dir - 1)];
    st.idy = DIR_DY[static_cast<std::size_t>(st.dir - 1)];
}

// Marks an interior start edge as used; false when the key store is full.
bool add_visited(ContourState& st, int i, int j, int nx)
{
    // The mark array uses a stride of nx, the grid width, not mx, so there is one flag per grid
    // node.
    if (st.visited_count + 1 > st.visited_limit)
        return false;
    // The key holds i times 65536 plus j, so j sits in the low 16 bits while it stays below 65536.
    st.visited.push_back(i * 65536 + j);
    st.visited_count += 1;
    const std::size_t at =
        static_cast<std::size_t>(i - 1) + static_cast<std::size_t>(j - 1) * static_cast<std::size_t>(nx);
    if (at < st.visited_mark.size())
        st.visited_mark[at] = 1;
    return true;
}

// Follows one line from the start state into points.  False when the line
// needs more points than capacity.
template <typename T>
bool walk_line(const Grid<T>& g, T level, bool double_path, int capacity, std::vector<TracedPoint>& points)
{
    ContourState& st = contour_state();
    points.clear();
    // The start node and direction are kept so an interior walk can stop when it returns to the
    // same state.
    const int ix0 = st.ix, iy0 = st.iy, dir0 = st.dir;
    const T missing_value = static_cast<T>(st.missing_value);
    // A value counts as missing only while the missing flag is on and it equals the missing value
    // exactly.
    auto missing = [&](int i, int j) { return st.missing_flag != 0 && g.at(i, j) == missing_value; };
    // A point within this distance of the last stored one in both page coordinates is dropped; the
    // double path uses the float 1e-14 widened.
    const double tolerance = double_path ? static_cast<double>(1.0e-14f) : 1e-6;

    // Interpolates from the current node, which is at or above the level, towards its neighbour:
    // with here 5, neighbour 1 and level 3 the fraction is 0.5, half way along the edge. It moves
    // along x when idx is non-zero, else along y, and is only used for odd directions and the
    // start state.
    auto crossing = [&]() {
        const int nbx = st.ix + st.idx, nby = st.iy + st.idy;
        const T here = g.at(st.ix, st.iy);
        const T fraction = (here - level) / (here - g.at(nbx, nby));
        T gx = static_cast<T>(st.ix), gy = static_cast<T>(st.iy);
        if (st.idx != 0)
            gx = static_cast<T>(st.ix) + static_cast<T>(st.idx) * fraction;
        else
            gy = static_cast<T>(st.iy) + static_cast<T>(st.idy) * fraction;
        TracedPoint p;
        if (double_path) {
            // Page position is (grid - origin) / per_unit, so per_unit is grid units per page
            // unit.
            p.x = (static_cast<double>(gx) - st.x_origin8) / st.x_per_unit8;
            p.y = (static_cast<double>(gy) - st.y_origin8) / st.y_per_unit8;
        } else {
            p.x = static_cast<float>((static_cast<float>(gx) - st.x_origin) / st.x_per_unit);
            p.y = static_cast<float>((static_cast<float>(gy) - st.y_origin) / st.y_per_unit);
        }
        // The lower corner of the crossed edge, whichever way the step went.
        p.ci = std::min(st.ix, nbx);
        p.cj = std::min(st.iy, nby);
        return p;
    };
    // Returns false only when the point would exceed capacity; a dropped near-duplicate still
    // counts as success.
    auto store = [&](TracedPoint p, int pen, bool dedupe) {
        if (dedupe && !points.empty()) {
            const TracedPoint& last = points.back();
            if (std::fabs(p.x - last.x) <= tolerance && std::fabs(p.y - last.y) <= tolerance)
                return true;
        }
        if (static_cast<int>(points.size()) >= capacity)
            return false;
        p.pen = pen;
        points.push_back(p);
        return true;
    };

    TracedPoint previous = crossing();
    // When the start edge touches a missing value, the first point is held back, and pending makes
    // the next drawable crossing begin with a pen-up move from it.
    bool pending = st.missing_flag != 0 && (missing(st.ix, st.iy) || missing(st.ix + st.idx, st.iy + st.idy));
    if (!pending && !store(previous, 3, false))
        return false;

    // A guard against a walk that never comes back (it cannot, on a sound grid).
    const long long max_steps = 16LL * g.nx * g.ny + 64;
    // For a 10 by 10 grid the bound is 16 x 100 + 64 = 1664 steps.
    for (long long step = 0; step < max_steps; ++step) {
        // Each step turns the direction one place and looks at that neighbour; a neighbour outside
        // the grid ends a line that started on the border.
        st.dir = direction_after(st.dir, 1);
        set_step(st);
        const int nbx = st.ix + st.idx, nby = st.iy + st.idy;
        if (!g.inside(nbx, nby))
            break;
        // A neighbour at or above the level becomes the current node and the direction turns by 4,
        // so the next turn resumes one step past the way back; the current node therefore stays at
        // or above the level.
        if (g.at(nbx, nby) >= level) {
            st.ix = nbx;
            st.iy = nby;
            st.dir = direction_after(st.dir, 4);
            continue;
        }
        // Even directions never produce a crossing.
        if (st.dir % 2 == 0)
            continue;
        const TracedPoint point = crossing();
        bool drawable = true;
        if (st.missing_flag != 0) {
            // The nodes one and two turns back are checked with both ends of the edge; the
            // crossing is drawn only when none of the four is missing, and either lying outside
            // the grid ends the walk.
            const int d1 = direction_after(st.dir, -1), d2 = direction_after(st.dir, -2);
            const int ax = st.ix + DIR_DX[static_cast<std::size_t>(d1 - 1)],
                      ay = st.iy + DIR_DY[static_cast<std::size_t>(d1 - 1)];
            const int bx = st.ix + DIR_DX[static_cast<std::size_t>(d2 - 1)],
                      by = st.iy + DIR_DY[static_cast<std::size_t>(d2 - 1)];
            if (!g.inside(ax, ay) || !g.inside(bx, by))
                break;
            drawable = !missing(st.ix, st.iy) && !missing(nbx, nby) && !missing(ax, ay) && !missing(bx, by);
        }
        if (drawable) {
            // After a gap, the held-back crossing is stored as a move and this one as a draw, both
            // without the duplicate test, so the gap shows as a pen-up jump.
            if (pending) {
                if (!store(previous, 3, false) || !store(point, 2, false))
                    return false;
                pending = false;
            } else if (!store(point, 2, true)) {
                return false;
            }
        } else {
            // A crossing beside missing data is not drawn but stays in previous, ready for the
            // move that ends the gap.
            pending = true;
        }
        previous = point;
        // Crossings met while heading in direction 1 match the edges the interior scan starts
        // from, so marking the node keeps that edge from being traced again; a full store ends the
        // walk, which still returns true.
        if (st.dir == 1 && !add_visited(st, st.ix, st.iy, g.nx))
            break;
        // Only interior lines close on themselves; border lines end by leaving the grid.
        if (st.interior != 0 && st.dir == dir0 && st.ix == ix0 && st.iy == iy0)
            break;
    }
    return true;
}

// The pen-down runs of a line: [first, last] index pairs.
std::vector<std::pair<int, int>> pen_down_runs(const std::vector<TracedPoint>& points)
{
    // A run starts at index 0, whatever its pen, and at each pen-3 point: pens 3, 2, 2, 3, 2 give
    // runs [0, 2] and [3, 4].
    std::vector<std::pair<int, int>> runs;
    const int n = static_cast<int>(points.size());
    for (int k = 0; k < n; ++k) {
        if (k == 0 || points[static_cast<std::size_t>(k)].pen == 3)
            runs.emplace_back(k, k);
        else
            runs.back().second = k;
    }
    return runs;
}

void keep_runs(const std::vector<TracedPoint>& points, float level)
{
    ContourState& st = contour_state();
    // st.runs holds only the latest line: at most CONTOUR_RUN_CAPACITY runs, each cut to
    // CONTOUR_RUN_POINT_CAPACITY points.
    st.runs.clear();
    for (const auto& [first, last] : pen_down_runs(points)) {
        if (static_cast<int>(st.runs.size()) >= CONTOUR_RUN_CAPACITY)
            break;
        ContourRun run;
        run.level = level;
        for (int k = first; k <= last && k - first < CONTOUR_RUN_POINT_CAPACITY; ++k) {
            run.x.push_back(static_cast<float>(points[static_cast<std::size_t>(k)].x));
            run.y.push_back(static_cast<float>(points[static_cast<std::size_t>(k)].y));
        }
        st.runs.push_back(std::move(run));
    }
}

void draw_run(const std::vector<TracedPoint>& points, int first, int last, bool dashed)
{
    // A width of 0 keeps the width in force; dashed runs use the state's dash count.
    std::vector<float> x, y;
    for (int k = first; k <= last; ++k) {
        x.push_back(static_cast<float>(points[static_cast<std::size_t>(k)].x));
        y.push_back(static_cast<float>(points[static_cast<std::size_t>(k)].y));
    }
    const int n = static_cast<int>(x.size());
    if (dashed)
        draw_ps_dashed_polyline(x, y, n, contour_state().dash_count, 0.0f);
    else
        draw_ps_polyline(x, y, n, 0.0f, false);
}

// The dashed pieces of drlindsh.
struct DashedPieces {
    // The part of the line since the last label or pen-up point; start drops what was held and
    // begins again from one point.
    std::vector<float> x, y;
    void start(double px, double py)
    {
        x.assign(1, static_cast<float>(px));
        y.assign(1, static_cast<float>(py));
    }
    void add(double px, double py)
    {
        x.push_back(static_cast<float>(px));
        y.push_back(static_cast<float>(py));
    }
    void draw() const { draw_ps_dashed_polyline(x, y, static_cast<int>(x.size()), contour_state().dash_count, 0.0f); }
};

bool draw_labelled_line(const Grid<float>& g, const std::vector<TracedPoint>& points, float level, float scale,
                        bool dashed)
{
    ContourState& st = contour_state();
    const ContourOptions& options = contour_options();
    ContourDefaults& defaults = contour_defaults();
    int k = 0;
    // k is the 1-based position of the level in the list, matched within 1e-6; the entry before it
    // gives the level spacing for the crowding test.
    for (int i = 0; i < st.level_count && i < CONTOUR_LEVEL_CAPACITY; ++i)
        if (std::fabs(level - st.level_list[static_cast<std::size_t>(i)]) < 1e-6f) {
            k = i + 1;
            break;
        }
    if (k == 0) {
        ps_record_failure(dashed ? " cannot find current contour level, program abandoned"
                                 : " Cannot find current contour level, program abandoned.");
        return false;
    }
    const float v = level * scale;
    const int d = options.use_options != 0 ? options.label_decimals : 1;
    // c counts the label's characters: the decimals, the integer digits (at least 1), the point
    // and a minus sign. For v = 123.4 and d = 1, log10 plus 1 is 3.09, so c = 1 + 3 + 1 = 5; for
    // -0.5 it is 4.
    int c = v == 0.0f ? d + 2 : d + static_cast<int>(std::max(1.0f, std::log10(std::fabs(v)) + 1.0f)) + 1;
    if (v < 0.0f)
        ++c;
    // A label height in the options also replaces the stored default, so it persists into later
    // calls.
    if (options.label_height != 0.0f)
        defaults.label_height = options.label_height;
    const float label_height = defaults.label_height;
    // L is the label's length along the line: c characters of label_height times the state's
    // height factor, plus a 0.13 margin.
    const double L =
        static_cast<double>(static_cast<float>(c) * label_height * ps_graphics_state().height_factor + 0.13f);
    const double h = label_height * 0.5;

    const int n = static_cast<int>(points.size());
    auto P = [&](int p) -> const TracedPoint& { return points[static_cast<std::size_t>(p - 1)]; };
    // s[p] is the arc length from point 1 to point p, counted across pen-up jumps too; e[p] is the
    // last point of p's run, which ends before the next pen-3 point.
    std::vector<double> s(static_cast<std::size_t>(n + 1), 0.0);
    std::vector<int> e(static_cast<std::size_t>(n + 1), n);
    for (int p = 2; p <= n; ++p)
        s[static_cast<std::size_t>(p)] =
            s[static_cast<std::size_t>(p - 1)] + std::hypot(P(p).x - P(p - 1).x, P(p).y - P(p - 1).y);
    for (int p = n; p >= 1; --p)
        e[static_cast<std::size_t>(p)] = (p == n || P(p + 1).pen == 3) ? p : e[static_cast<std::size_t>(p + 1)];
    auto arc = [&](int p) { return s[static_cast<std::size_t>(p)]; };
    auto run_end = [&](int p) { return arc(e[static_cast<std::size_t>(p)]); };

    // The first label waits for 3.5 of travel less a tenth of the first run's end arc: for an end
    // arc of 10 the count starts at 2.5, so 1.0 more is needed.
    double distance = 3.5 - 0.1 * run_end(1);
    DashedPieces piece;
    ps_line("S");
    if (dashed) {
        plot_ps_pen(static_cast<float>(P(1).x), static_cast<float>(P(1).y), P(1).pen);
        piece.start(P(1).x, P(1).y);
    } else if (P(1).pen == 3) {
        draw_ps_move_to(static_cast<float>(P(1).x), static_cast<float>(P(1).y));
    } else {
        draw_ps_line_to(static_cast<float>(P(1).x), static_cast<float>(P(1).y));
    }

    int p = 1;
    while (true) {
        bool placed = false;
        // A decimals value of -2 or lower turns labels off; a label is tried only where more than
        // L of the run remains after p.
        if (d > -2 && run_end(p) - arc(p) > L) {
            distance += arc(p) - arc(std::max(1, p - 1));
            bool candidate = distance >= 3.5;
            if (candidate && k > 1) {
                // Forward differences at the crossed edge's lower node, clamped so i + 1 and j + 1
                // stay in the grid, are multiplied by per_unit to give the change per page unit.
                const int i = std::min(P(p).ci, g.nx - 1), j = std::min(P(p).cj, g.ny - 1);
                const float gx = (g.at(i + 1, j) - g.at(i, j)) * st.x_per_unit;
                const float gy = (g.at(i, j + 1) - g.at(i, j)) * st.y_per_unit;
                if (std::fabs(gx) >= 1e30f || std::fabs(gy) >= 1e30f) {
                    candidate = false;
                } else {
                    const float grad = std::sqrt(gx * gx + gy * gy);
                    const float gap = std::fabs(st.level_list[static_cast<std::size_t>(k - 1)] -
                                                st.level_list[static_cast<std::size_t>(k - 2)]);
                    // gap / grad is the page distance to the neighbouring level's line, which must
                    // be at least half a label height unless the field is flat. With gap 10, grad
                    // 40 and height 0.14, 0.25 >= 0.07 passes.
                    candidate = grad == 0.0f || gap / grad >= 0.5f * label_height;
                }
            }
            int m = 0;
            if (candidate) {
                // m is the first point of the run whose straight distance from p reaches L.
                for (int q = p + 1; q <= e[static_cast<std::size_t>(p)]; ++q)
                    if (std::hypot(P(q).x - P(p).x, P(q).y - P(p).y) >= L) {
                        m = q;
                        break;
                    }
                if (m != 0) {
                    const double chord = std::hypot(P(m).x - P(p).x, P(m).y - P(p).y);
                    const double along = arc(m) - arc(p);
                    // The path from p to m must be nearly straight: a chord of 1.0 over 1.3 of arc
                    // gives 0.77, and the label is refused.
                    if (along <= 0.0 || chord / along < 0.8)
                        m = 0;
                }
            }
            if (m != 0) {
                double qx = P(m).x, qy = P(m).y;
                // The far end is refined to the first fifth-step of the last segment that lies
                // beyond L.
                for (double f : {0.2, 0.4, 0.6, 0.8, 1.0}) {
                    const double tx = P(m - 1).x + f * (P(m).x - P(m - 1).x);
                    const double ty = P(m - 1).y + f * (P(m).y - P(m - 1).y);
                    if (std::hypot(tx - P(p).x, ty - P(p).y) > L) {
                        qx = tx;
                        qy = ty;
                        break;
                    }
                }
                const double dx = qx - P(p).x, dy = qy - P(p).y;
                const double r = std::hypot(dx, dy);
                // (ex, ey) lies exactly L from p along the chord; drawing resumes there, leaving p
                // to (ex, ey) blank for the text.
                const double ex = P(p).x + L * dx / r, ey = P(p).y + L * dy / r;
                // atan keeps the angle within -90..90 degrees, so for a leftward chord the text
                // reads from (ex, ey) back towards p.
                double angle = dx == 0.0 ? (dy < 0.0 ? 270.0 : 90.0) : std::atan(dy / dx) * 180.0 / 3.1415927;
                double ox = 0.0, oy = 0.0;
                if (dx < 0.0) {
                    // The origin moves half a height along the reading direction and half a height
                    // to its right, so the baseline lies half a height below the line and the text
                    // straddles it.
                    ox = ex - (dx + dy) * h / r;
                    oy = ey - (dy - dx) * h / r;
                } else {
                    ox = P(p).x + (dx + dy) * h / r;
                    oy = P(p).y + (dy - dx) * h / r;
                }
                std::string text;
                int count = 0;
                if (!numsym(v, d, text, count, false))
                    return false;
                draw_ps_text(static_cast<float>(ox), static_cast<float>(oy), label_height, text,
                             static_cast<float>(angle), count, 0);
                // The dashed piece up to the label is drawn and a new one starts at (ex, ey); the
                // solid path jumps there with a move.
                if (dashed) {
                    piece.draw();
                    piece.start(ex, ey);
                    piece.add(P(m).x, P(m).y);
                } else {
                    draw_ps_move_to(static_cast<float>(ex), static_cast<float>(ey));
                    draw_ps_line_to(static_cast<float>(P(m).x), static_cast<float>(P(m).y));
                }
                // Spacing restarts at the label, and the loop re-examines m before advancing.
                distance = 0.0;
                p = m;
                placed = true;
            }
        }
        if (placed)
            continue;
        if (p + 1 > n)
            break;
        const TracedPoint& next = P(p + 1);
        // A pen-up point ends the dashed piece and starts another; for solid lines it strokes with
        // S and moves.
        if (dashed) {
            if (next.pen == 3) {
                piece.draw();
                piece.start(next.x, next.y);
            } else {
                piece.add(next.x, next.y);
            }
        } else if (next.pen == 3) {
            ps_line("S");
            draw_ps_move_to(static_cast<float>(next.x), static_cast<float>(next.y));
        } else {
            draw_ps_line_to(static_cast<float>(next.x), static_cast<float>(next.y));
        }
        ++p;
    }
    // A piece of one point has nothing to draw.
    if (dashed && piece.x.size() > 1)
        piece.draw();
    return true;
}

bool follow_single(std::span<const float> z, int mx, int nx, int ny, int labelled, float scale, bool dashed)
{
    ContourState& st = contour_state();
    const Grid<float> g{z, mx, nx, ny};
    std::vector<TracedPoint> points;
    // An overflow stops the whole search for the level.
    if (!walk_line(g, st.level, false, CONTOUR_LINE_POINT_CAPACITY, points)) {
        ps_record_failure(dashed ? " nsav too big in drlindsh, program abandoned"
                                 : " nsav too big in drlin2, program abandoned");
        return false;
    }
    if (points.empty())
        return true;
    // In quiet mode nothing is drawn, but solid lines still keep their runs.
    const bool quiet = contour_options().label_mode == CONTOUR_QUIET;
    // Labelled lines are drawn by draw_labelled_line alone and leave st.runs as it was.
    if (labelled == 1 && !quiet)
        return draw_labelled_line(g, points, st.level, scale, dashed);
    if (!dashed)
        keep_runs(points, st.level);
    if (quiet)
        return true;
    const auto runs = pen_down_runs(points);
    for (std::size_t r = 0; r < runs.size(); ++r) {
        // A closing run of a single point is left out.
        const bool last = r + 1 == runs.size();
        if (last && runs[r].second == runs[r].first)
            break;
        draw_run(points, runs[r].first, runs[r].second, dashed);
    }
    return true;
}

// The start search of both drivers; follow() traces one line.
template <typename T, typename Follow>
bool search_starts(const Grid<T>& g, T level, Follow follow)
{
    ContourState& st = contour_state();
    // The visited store starts empty for each level.
    st.visited.clear();
    st.visited_mark.assign(static_cast<std::size_t>(g.nx) * static_cast<std::size_t>(g.ny), 0);
    st.visited_count = 0;
    // interior stays 0 for border starts, so walk_line looks for a closed loop only once the
    // interior scan begins.
    st.interior = 0;
    st.visited_limit = CONTOUR_VISITED_CAPACITY;
    auto start = [&](int i, int j, int dir) {
        st.ix = i;
        st.iy = j;
        st.dir = dir;
        set_step(st);
        return follow();
    };
    // Each border start is the node at or above the level at one end of a crossed edge, with a
    // direction for each side: bottom 1, top 5, right 7, left 3.
    for (int i = 2; i <= g.nx; ++i) {
        if (g.at(i - 1, 1) < level && level <= g.at(i, 1) && !start(i, 1, 1))
            return false;
        if (g.at(i, g.ny) < level && level <= g.at(i - 1, g.ny) && !start(i - 1, g.ny, 5))
            return false;
    }
    for (int j = 2; j <= g.ny; ++j) {
        if (g.at(g.nx, j - 1) < level && level <= g.at(g.nx, j) && !start(g.nx, j, 7))
            return false;
        if (g.at(1, j) < level && level <= g.at(1, j - 1) && !start(1, j - 1, 3))
            return false;
    }
    st.interior = 1;
    // Only horizontal edges with the left node below and the right node at or above the level are
    // tried, in rows 2..ny-1, skipping nodes a walk has already marked.
    for (int j = 2; j <= g.ny - 1; ++j)
        for (int i = 2; i <= g.nx; ++i) {
            if (!(g.at(i - 1, j) < level && level <= g.at(i, j)))
                continue;
            const std::size_t at =
                static_cast<std::size_t>(i - 1) + static_cast<std::size_t>(j - 1) * static_cast<std::size_t>(g.nx);
            if (st.visited_mark[at] != 0)
                continue;
            if (!add_visited(st, i, j, g.nx))
                return true;  // the rest of the level is skipped
            if (!start(i, j, 1))
                return false;
        }
    return true;
}

}  // namespace

bool drlin2(std::span<const float> z, int mx, int nx, int ny, int labelled, float scale)
{
    // The solid follower; it also refreshes st.runs.
    return follow_single(z, mx, nx, ny, labelled, scale, false);
}

bool drlindsh(std::span<const float> z, int mx, int nx, int ny, int labelled, float scale)
{
    // The dashed follower; it keeps no runs.
    return follow_single(z, mx, nx, ny, labelled, scale, true);
}

bool trace_contour_lines_double(std::span<const double> z, int mx, int nx, int ny, int labelled)
{
    ContourState& st = contour_state();
    const Grid<double> g{z, mx, nx, ny};
    std::vector<TracedPoint> points;
    if (!walk_line(g, st.level8, true, CONTOUR_LINE_POINT_CAPACITY_DOUBLE, points)) {
        ps_record_failure(" nsav too big in drlin2, program abandoned");
        return false;
    }
    // A labelled call outside quiet mode traces the line but stores nothing.
    if (points.empty() || (labelled == 1 && contour_options().label_mode != CONTOUR_QUIET))
        return true;
    // With polygon_append 0 each line replaces the store, leaving only its runs; otherwise runs
    // accumulate across lines.
    if (st.polygon_append == 0) {
        st.polygon_count = 0;
        st.polygon_runs.clear();
    }
    for (const auto& [first, last] : pen_down_runs(points)) {
        if (st.polygon_count >= CONTOUR_POLYGON_RUN_CAPACITY) {
            ps_record_failure(" too many contour runs for the polygon store, program abandoned");
            return false;
        }
        ContourPolygonRun run;
        run.level = st.level;
        for (int k = first; k <= last; ++k) {
            run.x.push_back(points[static_cast<std::size_t>(k)].x);
            run.y.push_back(points[static_cast<std::size_t>(k)].y);
        }
        // The vector is cut to polygon_count before each push, so its length follows the count.
        st.polygon_runs.resize(static_cast<std::size_t>(st.polygon_count));
        st.polygon_runs.push_back(std::move(run));
        st.polygon_count += 1;
    }
    return true;
}

bool trace_contour_grid_single(std::span<const float> z, int mx, int nx, int ny, float level, int labelled, float scale)
{
    // An invalid grid shape traces nothing and still reports success.
    if (!contour_grid_is_valid(z.size(), mx, nx, ny))
        return true;  // nothing to trace
    ContourState& st = contour_state();
    st.level = level;
    const Grid<float> g{z, mx, nx, ny};
    // A non-zero dash count picks dashed drawing for every line of the level.
    const bool dashed = st.dash_count != 0;
    return search_starts(g, level, [&] { return follow_single(z, mx, nx, ny, labelled, scale, dashed); });
}

bool trace_contour_grid_double(std::span<const double> z, int mx, int nx, int ny, float level, int labelled)
{
    if (!contour_grid_is_valid(z.size(), mx, nx, ny))
        return true;
    ContourState& st = contour_state();
    st.level = level;
    // level8 is the float level widened, so the double walk compares against the float value.
    st.level8 = static_cast<double>(level);
    const Grid<double> g{z, mx, nx, ny};
    return search_starts(g, st.level8, [&] { return trace_contour_lines_double(z, mx, nx, ny, labelled); });
}
