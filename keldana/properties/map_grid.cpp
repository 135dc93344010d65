#include "keldana/properties/map_grid.h"

#include "common/fortran_format.h"
#include "common/safe_write.h"
#include "common/worker_pool.h"
#include "common/worker_rows.h"
#include "keldana/density/property_evaluation.h"
#include "keldana/density/property_evaluator.h"
#include "keldana/density/property_selection.h"
#include "keldana/density/property_table.h"
#include "keldana/model/cell_geometry.h"
#include "keldana/model/run_settings.h"
#include "keldana/properties/map_files.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr double IMAGE_WINDOW_MARGIN = 0.25;     // Angstrom
constexpr double IMAGE_MIN_DISTANCE_SQ = 0.01;   // (0.1 Angstrom)^2
constexpr double FAR_FROM_EVERY_PLANE = 1.0e30;  // plane_w of the dummy points' slots
constexpr float NO_MINIMUM = 1.0e20f;
constexpr int GRID_BOX_WIDTH = 8;
// Values a map holds at a time (1 MB, 7.4 MB of 3-D records): about 20 ms
// of eight workers' rows, so a writing worker held up that long (taken off
// its CPU, or its write waiting for the file system's journal) does not
// stop the others.
constexpr long long RING_POINTS = 1 << 17;
constexpr int ROW_PIECE = 32;  // points of a row evaluated together

std::string trimmed_name(const std::string& name)
{
    const size_t end = name.find_last_not_of(' ');
    return end == std::string::npos ? std::string() : name.substr(0, end + 1);
}

std::string progress_title(int code, const PropertySelection& selection)
{
    std::string title = "          map calculating.  Please, wait...  ";
    title.replace(0, 9, property_label(code, selection));
    return trimmed_name(title);
}

double axis_step(double min, double max, int points)
{
    return points > 1 ? (max - min) / (points - 1) : 0.0;
}

// A box's field; empty (unreadable) when more is typed after it, so that the
// arithmetic never works from a cut number.
std::string_view box_field(std::string_view text)
{
    if (text.size() > GRID_BOX_WIDTH && text.find_first_not_of(" \t", GRID_BOX_WIDTH) != std::string_view::npos)
        return {};
    return text.substr(0, std::min(text.size(), size_t(GRID_BOX_WIDTH)));
}

double seconds_now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double thread_cpu_seconds()
{
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// A row of a map's ring: its formatted records and the row it holds once
// they are finished (-1 before).  A worker that finds another writing
// leaves its row to that one, which looks again for finished rows once it
// has stopped: nobody waits for a write.  (Sequentially consistent, so
// either the writer sees the row finished or the worker sees the writer
// gone.)  A cache line each: the workers format neighbouring rows side by
// side, and a shared line would pass between their cores at every append.
struct alignas(64) RowSlot {
    std::string records;
    std::atomic<int> finished{-1};
};

// MapTimings of a job in the making: the rows add to it side by side.
class MapClock {
public:
    explicit MapClock(MapTimings* timings) : timings_(timings), start_(timings ? seconds_now() : 0.0) {}
    bool on() const { return timings_ != nullptr; }
    double now() const { return timings_ ? seconds_now() : 0.0; }
    // Seconds of one kind of row work, from `since` to now; returns now.
    double add(std::atomic<double>& to, double since)
    {
        if (!timings_)
            return 0.0;
        const double t = seconds_now();
        to.fetch_add(t - since, std::memory_order_relaxed);
        return t;
    }
    void add_busy(double cpu_seconds)
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        busy_[std::this_thread::get_id()] += cpu_seconds;
    }
    void rows_start() { rows_start_ = now(); }
    void rows_end() { rows_end_ = now(); }
    ~MapClock()
    {
        if (!timings_)
            return;
        *timings_ = {rows_start_ - start_,
                     rows_end_ - rows_start_,
                     seconds_now() - rows_end_,
                     evaluating.load(),
                     formatting.load(),
                     writing.load(),
                     waiting.load(),
                     {}};
        for (const auto& [thread, seconds] : busy_)
            timings_->busy.push_back(seconds);
    }
    std::atomic<double> evaluating{0}, formatting{0}, writing{0}, waiting{0};

private:
    MapTimings* timings_;
    double start_, rows_start_ = 0, rows_end_ = 0;
    std::mutex mutex_;
    std::map<std::thread::id, double> busy_;
};

bool read_limits(std::string_view min_text, std::string_view max_text, float& range)
{
    float min = 0, max = 0;
    if (!parse_number_before_slash(box_field(min_text), min) || !parse_number_before_slash(box_field(max_text), max))
        return false;
    range = std::abs(max - min);
    return true;
}

}  // namespace

MapOutcome compute_property_map_outcome(const MapJob& job, int code, MapDefinition& map, JobProgress& progress,
                                        JobReport& report, MapPointCount* count, MapTimings* timings)
{
    MapClock clock(timings);
    const JobInput& input = *job.input;
    const PropertyEvaluator evaluator(input, code);
    const MapFrame& frame = job.frame;
    const bool is_3d = map.map_is_3d;
    const int nx = std::max(map.x_points, 1), ny = std::max(map.y_points, 1);
    const int nz = is_3d ? std::max(map.z_points, 1) : 1;
    const double x_step = axis_step(map.x_min, map.x_max, nx);
    const double y_step = axis_step(map.y_min, map.y_max, ny);
    const double z_step = is_3d ? axis_step(map.z_min, map.z_max, nz) : 0.0;
    const double z_first = is_3d ? map.z_min : 0.0;
    map.map_min_value = NO_MINIMUM;
    map.map_max_value = -NO_MINIMUM;
    const long long total = static_cast<long long>(nx) * ny * nz;
    if (count)
        *count = {0, total};

    const std::string map_name = trimmed_name(job.map_file_name);
    const std::string post_name = trimmed_name(job.post_file_name);
    const WorkingAtomSet& atoms = job.model->atoms;
    // Both files go to temporaries that replace the old files only when the
    // whole map was written: a cancel or a failed write keeps the old pair.
    SafeWrite post(post_name);
    if (!post.is_open()) {
        report.message(post.error());
        return MapOutcome::file_error;
    }
    for (const std::string& record :
         is_3d ? map_post_head_3d(map, atoms, *job.post) : map_post_records_2d(map, atoms, *job.post))
        post.stream() << record << '\n';
    SafeWrite grid(map_name);
    if (!grid.is_open()) {
        report.message(grid.error());
        return MapOutcome::file_error;
    }

    // The map's rows (one y and z, every x) are evaluated and formatted on
    // worker threads where the property allows; whichever worker finishes
    // the row that is next in order writes it with every finished row after
    // it, so the records go out in their fixed order while later rows are
    // still evaluated, and every thread count writes the same files.  The
    // rows live in a ring of at most RING_POINTS values, so a map of any
    // size needs little memory: a row waits for its slot's last row to be
    // written (which only happens when the writing falls a ring behind).
    const int rows = ny * nz;
    const int ring = std::min(rows, std::max(1, static_cast<int>(RING_POINTS / nx)));
    // Not zeroed: each row fills its own slots, on the worker that evaluates
    // it, so the main thread does not first touch every page (1 MB).
    const std::unique_ptr<double[]> values = std::make_unique_for_overwrite<double[]>(static_cast<size_t>(ring) * nx);
    std::vector<RowSlot> slots(static_cast<size_t>(ring));
    std::atomic<bool> writing{false};
    std::atomic<int> next_to_write{0};                              // moved by the writer
    auto map_min = map.map_min_value, map_max = map.map_max_value;  // the writer's
    std::atomic<long long> evaluated{0};
    // Rows evaluated and formatted, whether written yet or not; and the
    // Cancel that found rows still to compute, which ends the writing too.
    std::atomic<int> computed{0};
    std::atomic<bool> abandoned{false};
    auto is_finished = [&](int k) { return k < rows && slots[static_cast<size_t>(k % ring)].finished.load() == k; };
    auto write_finished_rows = [&](int k) {
        slots[static_cast<size_t>(k % ring)].finished.store(k);
        while (is_finished(next_to_write.load()) && !abandoned.load()) {
            if (writing.exchange(true))
                return;
            const double start = clock.now();
            for (int next = next_to_write.load(); is_finished(next) && !abandoned.load(); next = next_to_write.load()) {
                const double* row_values = values.get() + static_cast<size_t>(next % ring) * nx;
                for (int ix = 0; ix < nx; ++ix) {
                    map_min = std::min(map_min, static_cast<decltype(map_min)>(row_values[ix]));
                    map_max = std::max(map_max, static_cast<decltype(map_max)>(row_values[ix]));
                }
                grid.stream() << slots[static_cast<size_t>(next % ring)].records;
                if ((next + 1) % ring == 0)
                    grid.start_writeback();  // the disk writes while later rows are evaluated
                next_to_write.store(next + 1);
            }
            clock.add(clock.writing, start);
            writing.store(false);
        }
    };
    std::atomic<bool> rows_here{false};  // rows evaluated on the polling thread: no workers
    auto row = [&](int k, RowControl& control) {
        if (!inside_worker_pool())
            rows_here.store(true, std::memory_order_relaxed);
        const double cpu_start = clock.on() ? thread_cpu_seconds() : 0.0;
        double t = clock.now();
        while (next_to_write.load() <= k - ring) {
            if (!control.keep_going() || abandoned.load())
                return;
            std::this_thread::yield();
        }
        t = clock.add(clock.waiting, t);
        const int iy = k % ny, iz = k / ny;
        const double y = map.y_min + iy * y_step, z = z_first + iz * z_step;
        double* out = values.get() + static_cast<size_t>(k % ring) * nx;
        // Counted once a row: one shared counter per point stalls the workers.
        std::array<Vector3, ROW_PIECE> points;
        for (int ix = 0; ix < nx; ix += ROW_PIECE) {
            if (!control.keep_going() || abandoned.load()) {
                evaluated.fetch_add(ix, std::memory_order_relaxed);
                return;
            }
            const int n = std::min(ROW_PIECE, nx - ix);
            for (int j = 0; j < n; ++j)
                points[j] = plane_point(frame, map.x_min + (ix + j) * x_step, y, z);
            evaluator.values(points.data(), static_cast<size_t>(n), out + ix);
        }
        evaluated.fetch_add(nx, std::memory_order_relaxed);
        t = clock.add(clock.evaluating, t);
        std::string& text = slots[static_cast<size_t>(k % ring)].records;
        text.clear();
        for (int ix = 0; ix < nx; ++ix) {
            const double point[] = {map.x_min + ix * x_step, y, z};
            append_grid_map_record(text, point, is_3d ? 3 : 2, out[ix]);
            text += '\n';
        }
        clock.add(clock.formatting, t);
        computed.fetch_add(1);
        write_finished_rows(k);
        if (clock.on())
            clock.add_busy(thread_cpu_seconds() - cpu_start);
    };
    int shown_percent = 0;
    bool kept_at_cancel = false;
    auto poll = [&](int rows_done) {
        const int k = std::min(rows_done, rows - 1);
        if (is_3d)
            progress.set_line(3, format_line("('Z =',I3)", {k / ny + 1}));
        progress.set_line(2, format_line("('Y =',I3)", {k % ny + 1}));
        progress.set_line(1, format_line("('X =',I3)", {nx}));
        const int percent = static_cast<int>(100 * evaluated.load() / total);
        if (percent > shown_percent) {
            shown_percent = percent;
            progress.set_percent(percent);
        }
        // The disk takes the rows written so far while the workers go on,
        // so the sync at the end waits for the last rows alone (rows
        // evaluated here would wait).
        if (!rows_here.load())
            grid.sync_written();
        if (progress.keep_going(report) || kept_at_cancel)
            return true;
        // Cancel confirmed: a map whose rows were all computed is kept and
        // written on, and the user is told so now, not once the disk has
        // taken it; any other stops here and leaves the old files.
        if (computed.load() == rows) {
            kept_at_cancel = true;
            progress.finished_while_asked();
            return true;
        }
        abandoned.store(true);
        return false;
    };

    progress.open(progress_title(code, input.selection));
    progress.set_percent(0);
    bool completed = true;
    {
        int threads = 0;
        if (is_reentrant_property(code))
            threads = worker_thread_count();
        clock.rows_start();
        // Rows that end after the Cancel was confirmed keep nothing: the
        // poll above has decided.
        completed = run_rows(rows, threads, row, poll, [] {}) && !abandoned.load() && next_to_write.load() == rows;
        clock.rows_end();
        map.map_min_value = map_min;
        map.map_max_value = map_max;
    }
    progress.close();
    if (count)
        count->done = evaluated.load();
    if (!completed) {
        grid.discard();
        post.discard();
        return MapOutcome::cancelled;
    }
    grid.stream() << '\n';
    if (is_3d)
        for (const std::string& record : map_post_tail_3d(map, x_step, y_step, z_step, map.z_max))
            post.stream() << record << '\n';
    // Both are written out before either is renamed: a failure keeps the old pair.
    std::string error;
    if (!commit_in_order(grid, post, error)) {
        report.message(error);
        return MapOutcome::file_error;
    }
    return MapOutcome::completed;
}

int append_lattice_images_near_plane(StructureModel& model, const MapFrame& frame, const MapDefinition& map,
                                     double out_of_plane_distance, MapPostAtoms& post)
{
    WorkingAtomSet& atoms = model.atoms;
    const int n_atoms = std::clamp(atoms.atom_count, 0, MAX_WORKING_ATOMS);
    const int first_free = n_atoms + std::max(model.dummies.dummy_count, 0) + 1;
    const int capacity = std::min(MAX_WORKING_ATOMS, MAX_POST_ATOMS);
    const ClusterTranslations& t = model.translations;
    const double u_min = map.x_min - IMAGE_WINDOW_MARGIN, u_max = map.x_max + IMAGE_WINDOW_MARGIN;
    const double v_min = map.y_min - IMAGE_WINDOW_MARGIN, v_max = map.y_max + IMAGE_WINDOW_MARGIN;
    int appended = 0;
    for (int i = -t.cluster_k; i <= t.cluster_k; ++i)
        for (int j = -t.cluster_l; j <= t.cluster_l; ++j)
            for (int k = -t.cluster_m; k <= t.cluster_m; ++k) {
                if (i == 0 && j == 0 && k == 0)
                    continue;
                for (int n = 1; n <= n_atoms; ++n) {
                    if (atoms.subset_mask[n] == 0)
                        continue;
                    Vector3 r{};
                    convert_fractional_to_cartesian(model.orthogonalisation, atoms.frac_x[n] + i, atoms.frac_y[n] + j,
                                                    atoms.frac_z[n] + k, r[0], r[1], r[2]);
                    bool on_atom = false;
                    for (int m = 1; m <= n_atoms && !on_atom; ++m) {
                        if (atoms.subset_mask[m] == 0)
                            continue;
                        const double dx = r[0] - atoms.cart_x[m], dy = r[1] - atoms.cart_y[m],
                                     dz = r[2] - atoms.cart_z[m];
                        on_atom = dx * dx + dy * dy + dz * dz < IMAGE_MIN_DISTANCE_SQ;
                    }
                    if (on_atom)
                        continue;
                    const Vector3 p = plane_coordinates(frame, r);
                    if (std::abs(p[2]) > out_of_plane_distance || p[0] < u_min || p[0] > u_max || p[1] < v_min ||
                        p[1] > v_max)
                        continue;
                    const int slot = std::max(post.post_atom_count + 1, first_free);
                    if (slot > capacity)
                        return appended;
                    for (int d = post.post_atom_count + 1; d < slot; ++d) {
                        post.plane_u[d] = post.plane_v[d] = 0.0;
                        post.plane_w[d] = FAR_FROM_EVERY_PLANE;
                    }
                    atoms.cart_x[slot] = r[0];
                    atoms.cart_y[slot] = r[1];
                    atoms.cart_z[slot] = r[2];
                    model.images.parent_atom[slot] = model.images.parent_atom[n];
                    model.images.generating_operator[slot] = model.images.generating_operator[n];
                    atoms.atomic_number[slot] = atoms.atomic_number[n];
                    atoms.atom_label[slot] = atoms.atom_label[n];
                    atoms.subset_mask[slot] = atoms.subset_mask[n];
                    post.plane_u[slot] = p[0];
                    post.plane_v[slot] = p[1];
                    post.plane_w[slot] = p[2];
                    post.post_atom_count = slot;
                    ++appended;
                }
            }
    return appended;
}

bool parse_number_before_slash(std::string_view text, float& value)
{
    size_t start = std::string_view::npos;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == ' ')
            continue;
        if (c == '/')
            return false;
        if (start == std::string_view::npos)
            start = i;
        if (c >= '0' && c <= '9') {
            double number = 0;
            if (!read_list(text.substr(start), {&number}) || !std::isfinite(static_cast<float>(number)))
                return false;
            value = static_cast<float>(number);
            return true;
        }
    }
    return false;
}

int parse_first_integer(std::string_view text, int& value)
{
    const size_t first = text.find_first_of("0123456789");
    if (first == std::string_view::npos)
        return -1;
    int number = 0;
    if (!read_list(text.substr(first), {&number}))
        return -1;
    value = number;
    return number < 10 ? 1 : number < 100 ? 2 : number < 1000 ? 3 : number < 10000 ? 4 : 5;
}

std::optional<std::string> grid_step_for_points(std::string_view min_text, std::string_view max_text,
                                                std::string_view points_text)
{
    float range = 0;
    int n = 0;
    if (!read_limits(min_text, max_text, range) || parse_first_integer(box_field(points_text), n) < 0 || n < 2)
        return std::nullopt;
    const float step = range / static_cast<float>(n - 1);
    return format_line("(F6.4)", {step});
}

std::optional<std::string> grid_points_for_step(std::string_view min_text, std::string_view max_text,
                                                std::string_view step_text)
{
    float range = 0, step = 0;
    if (!read_limits(min_text, max_text, range) || !parse_number_before_slash(box_field(step_text), step) ||
        !(step > 0))
        return std::nullopt;
    // Clamped so that a tiny step cannot overflow the count.
    const float quotient = std::min(range / step + 0.5f, 1.0e9f);
    const int n = static_cast<int>(quotient) + 1;
    const int width = n <= 9 ? 1 : n <= 99 ? 2 : n <= 999 ? 3 : n <= 9999 ? 4 : 5;
    return format_line("(I" + std::to_string(width) + ")", {n});
}
