/*
 * Reads the two files of a trajectory plot. A data file holds a plot window of four numbers, then
 * paths: each is a header with a count and a kind, followed by that many point records.
 * read_plot_paths walks the records through a RecordReader, keeps the points inside the window and
 * hands each path of a shown kind to a drawing function. check_trajectory_data reads the whole
 * file once, drawing nothing, to refuse cut or bad files and to give the extents.
 * open_trajectory_data_file then holds the file on DATA_UNIT, to be read again at every drawing. A
 * post file's ATOMS and CP sections give labelled markers, read into a copy so that a refused file
 * changes nothing.
 */
#include "pathgraf/app/plot_files.h"

#include "common/file_identity.h"
#include "common/file_units.h"
#include "common/fortran_format.h"
#include "common/safe_write.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <fstream>
#include <memory>

namespace {

// One list-directed read of two numbers. The status tells the end of the file from a bad record,
// and only a bad record sets error.
bool read_point(const RecordReader& next_record, float& x, float& y, int& status, std::string* error)
{
    double xd = 0.0, yd = 0.0;
    ListReader reader(next_record);
    if (!reader.read({&xd, &yd})) {
        status = reader.end_of_file() ? IO_END_OF_FILE : IO_ERROR;
        if (status != IO_END_OF_FILE && error)
            *error = reader.error();
        return false;
    }
    // The writer's fields hold no more; a number beyond (1e308 becomes an
    // infinite float) is no position of a plot, as inf is not.
    if (!(std::abs(xd) < MAX_PLOT_COORDINATE) || !(std::abs(yd) < MAX_PLOT_COORDINATE)) {
        status = IO_ERROR;
        if (error)
            *error = "the point is out of range (beyond " + std::to_string(static_cast<int>(MAX_PLOT_COORDINATE)) +
                     " Angstrom)";
        return false;
    }
    x = static_cast<float>(xd);
    y = static_cast<float>(yd);
    return true;
}

// The bounds are inclusive: a point on the window's edge is kept.
bool inside(const PlotWindowF& w, float x, float y)
{
    return w.xmin <= x && x <= w.xmax && w.ymin <= y && y <= w.ymax;
}

// A record whose last word is a kind was meant as a path header: point
// records hold numbers only.
bool names_a_kind(const std::string& record)
{
    // Trailing blanks are skipped: for "  12  BP  " the word runs from B to P and gives "BP".
    const std::size_t end = record.find_last_not_of(" \t");
    if (end == std::string::npos)
        return false;
    const std::size_t before = record.find_last_of(" \t", end);
    const std::size_t start = before == std::string::npos ? 0 : before + 1;
    const std::string word = record.substr(start, end + 1 - start);
    return word == "AS" || word == "BP" || word == "TP";
}

bool shown_kind(const PathKindsShown& shown, PathKind kind)
{
    switch (kind) {
    case PathKind::surface: return shown.surface;
    case PathKind::bond: return shown.bond;
    case PathKind::trajectory: return shown.trajectory;
    }
    // Reached only for a value outside the three kinds.
    return false;
}

}  // namespace

bool decode_path_header(const std::string& record, int& count, PathKind& kind)
{
    int n = 0;
    std::array<char, 2> letters{' ', ' '};
    // Only the first 80 columns are read: the count in columns 1 to 6, two skipped, the kind in 9
    // and 10.
    if (!read_record(record.substr(0, 80), "(I6,2X,A2)", {&n, &letters}))
        return false;
    const std::string text(letters.data(), 2);
    if (text == "AS")
        kind = PathKind::surface;
    else if (text == "BP")
        kind = PathKind::bond;
    else if (text == "TP" || text == "  ")
        kind = PathKind::trajectory;
    else
        return false;
    count = n;
    return true;
}

bool read_plot_paths(const RecordReader& file_record, const PathKindsShown& shown, PlotWindowF& window,
                     const std::function<void(PathKind, const std::vector<PlanePointF>&)>& draw, std::string* error,
                     PlotPathsRead* summary)
{
    // Records counted, so a refusal names the line.
    int line = 0;
    // Counts every record that was there, including one that does not read (status above 0), so a
    // refusal names it; the end of the file (below 0) adds nothing.
    const RecordReader next_record = [&file_record, &line](std::string& record) {
        const int status = file_record(record);
        if (status >= 0)
            ++line;
        return status;
    };
    const auto at_line = [&line](const std::string& what) { return "line " + std::to_string(line) + ": " + what; };
    // The window's four numbers are one list-directed read, so they may spread over more than one
    // record.
    double w[4] = {0.0, 0.0, 0.0, 0.0};
    {
        ListReader reader(next_record);
        if (!reader.read({&w[0], &w[1], &w[2], &w[3]})) {
            if (error)
                *error =
                    reader.end_of_file()
                        ? (line == 0 ? "the file is empty"
                                     : "the file ends (after line " + std::to_string(line) + ") inside the plot window")
                        : at_line(reader.error());
            return false;
        }
    }
    window = {static_cast<float>(w[0]), static_cast<float>(w[1]), static_cast<float>(w[2]), static_cast<float>(w[3])};

    std::vector<PlanePointF> points;
    std::string record;
    for (;;) {
        const int status = next_record(record);
        // The end of the file between paths is the normal end.
        if (status < 0)
            return true;
        if (status > 0) {
            if (error)
                *error = at_line("the record cannot be read");
            return false;
        }
        int count = 0;
        PathKind kind = PathKind::trajectory;
        if (!decode_path_header(record, count, kind)) {
            // Passed over, the path's points would be passed over with it
            // and the path vanish without a word.
            if (names_a_kind(record)) {
                if (error)
                    *error = at_line(
                        "the path header does not read: its count of points (columns 1 to 6) is no "
                        "number of at most six digits, or its kind is not in columns 9 and 10");
                return false;
            }
            // Any other record that is no header, such as a blank one, is passed over.
            continue;
        }
        // A skipped path's point records are not read here; the loop meets them as ordinary
        // records.
        if (count < 2 || !shown_kind(shown, kind))
            continue;
        // One vector serves every path; it is cleared so each draw gets only its own points.
        points.clear();
        for (int k = 0; k < count; ++k) {
            float x = 0.0f, y = 0.0f;
            int point_status = 0;
            if (!read_point(next_record, x, y, point_status, error)) {
                // A bad point is refused with its line named. An end of the file inside a path is
                // no error here, but it is recorded in summary.
                if (point_status != IO_END_OF_FILE) {
                    if (error)
                        *error = at_line(*error);
                    return false;
                }
                if (summary) {
                    // cut_path counts from 1: after 3 whole paths, a cut in the fourth gives 4,
                    // with cut_points the number of its points that were read.
                    summary->cut_path = summary->paths + 1;
                    summary->cut_points = k;
                    summary->cut_count = count;
                    summary->last_line = line;
                }
                // The part read is still drawn and true is returned; check_trajectory_data turns
                // summary.cut_path into a refusal.
                draw(kind, points);  // what was read of the last path
                return true;
            }
            if (inside(window, x, y))
                points.push_back({x, y});
        }
        if (summary)
            ++summary->paths;
        // Points outside the window were dropped, so draw may get fewer than count points, or
        // none.
        draw(kind, points);
    }
}

bool read_open_plot_paths(const PathKindsShown& shown, PlotWindowF& window,
                          const std::function<void(PathKind, const std::vector<PlanePointF>&)>& draw,
                          std::string* error)
{
    // Rewound so each drawing reads the file from its window on; no summary is kept.
    if (!rewind_unit(DATA_UNIT).ok()) {
        if (error)
            *error = "no data file is open";
        return false;
    }
    return read_plot_paths([](std::string& line) { return read_line(DATA_UNIT, line).code; }, shown, window, draw,
                           error);
}

std::string repair_trajectory_pair(const std::string& data_path, bool& failed)
{
    return repair_interrupted_pair(data_path, post_file_name_for(data_path), failed);
}

bool check_trajectory_data_file(const std::string& path, PlotExtents& extents, std::string& message)
{
    std::ifstream in;
    if (!open_input_file(path, in, message, std::ios::in | std::ios::binary, NO_SIZE_BOUND)) {
        // open_input_file may leave the message empty; a general one is given then.
        if (message.empty())
            message = "Can not open the file " + path;
        return false;
    }
    return check_trajectory_data(in, path, extents, message);
}

bool check_trajectory_data(std::istream& in, const std::string& path, PlotExtents& extents, std::string& message)
{
    // The writer ends every line: a last line without its line end was cut
    // (inside a number, or inside a path's header).
    int lines = 0, cut_line = 0;
    // Counts the lines and notes the last one holding the cut-line mark. The mark is tested before
    // a CRLF file's carriage return is dropped.
    RecordReader next_record = [&in, &lines, &cut_line](std::string& line) {
        if (const int status = read_record_line(in, line); status != IO_OK)
            return status;
        ++lines;
        if (holds_cut_line_mark(line))
            cut_line = lines;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        return IO_OK;
    };
    // The window once more in full precision for the extents.
    double first[4] = {0, 0, 0, 0};
    // The window is read first on its own, in double, since read_plot_paths keeps only floats. The
    // stream is then rewound and the counters reset, so the next pass numbers its lines from 1.
    const bool window_read = ListReader(next_record).read({&first[0], &first[1], &first[2], &first[3]});
    in.clear();
    in.seekg(0);
    lines = 0;
    cut_line = 0;

    PlotWindowF window;
    std::string error;
    auto ignore = [](PathKind, const std::vector<PlanePointF>&) {};
    PlotPathsRead summary;
    // ignore draws nothing: this pass only reads and fills summary.
    if (!read_plot_paths(next_record, PathKindsShown{}, window, ignore, &error, &summary) || !window_read) {
        message = "Can not read the trajectory data file " + path + (error.empty() ? "" : ": " + error);
        return false;
    }
    // A path's header gives the count of its points: a file that ends before
    // them was cut, and is not drawn as fewer paths.
    if (summary.cut_path > 0) {
        message = "Can not read the trajectory data file " + path + ": it ends (after line " +
                  std::to_string(summary.last_line) + ") inside path " + std::to_string(summary.cut_path) +
                  ", which has " + std::to_string(summary.cut_points) + " of its " + std::to_string(summary.cut_count) +
                  " points: the file was cut.";
        return false;
    }
    // Tested after the cut path, so a file cut inside a path's points names the path.
    if (cut_line > 0) {
        message = "Can not read the trajectory data file " + path + ": it ends inside line " +
                  std::to_string(cut_line) + ", which has no line end: the file was cut.";
        return false;
    }
    // The double window is checked, not the float one, so NaN and values at the range limit end
    // here.
    for (double v : first) {
        if (!std::isfinite(v) || std::abs(v) >= MAX_PLOT_COORDINATE) {
            message = "The plot window of " + path + " is out of range";
            return false;
        }
    }
    // The float window needs positive width and height: equal bounds refuse it.
    if (!(window.xmin < window.xmax) || !(window.ymin < window.ymax)) {
        message = "The plot window of " + path + " is empty";
        return false;
    }
    extents = {first[0], first[1], first[2], first[3]};
    return true;
}

bool open_trajectory_data_file(const std::string& path, std::string& message)
{
    // Any file held on the unit is closed first, so the unit can be opened anew.
    close_unit(DATA_UNIT);
    UnitOpenOptions options;
    options.status = "old";
    options.action = "read";
    options.max_input_bytes = NO_SIZE_BOUND;  // read path by path at every drawing
    const IoStatus status = open_unit(DATA_UNIT, path, options);
    if (!status.ok()) {
        message = status.message;
        return false;
    }
    return true;
}

namespace {

// The post file's records with their numbers, so a refusal names the line.
class PostLines {
public:
    explicit PostLines(std::istream& input) : input_(input) {}

    // 0, -1 at the end of the file, 1 for a record that does not read.
    int next(std::string& record)
    {
        const int status = read_record_line(input_, record);
        if (status == IO_END_OF_FILE)
            return -1;
        // A record that does not read is counted before returning 1, so at() names it; the end of
        // the file is not counted.
        ++number_;
        if (status != IO_OK)
            return 1;
        if (!record.empty() && record.back() == '\r')
            record.pop_back();
        return 0;
    }
    void rewind()
    {
        // clear() drops the fail state an end of file leaves, which would otherwise make seekg do
        // nothing.
        input_.clear();
        input_.seekg(0);
        number_ = 0;
    }
    int number() const { return number_; }
    // "line N: what"
    std::string at(const std::string& what) const { return "line " + std::to_string(number_) + ": " + what; }

private:
    std::istream& input_;
    int number_ = 0;
};

// Reads first words of records until one starts with keyword; false at the
// end of the file (status -1) or on a read error (status 1).  A record that
// is no text (control characters: a binary file) is such an error, so a
// file that is no post file is refused at its first record, not searched
// to its end.
bool find_keyword(PostLines& lines, const std::string& keyword, int& status)
{
    for (;;) {
        std::string record;
        status = lines.next(record);
        if (status != 0)
            return false;
        for (char c : record)
            if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != CUT_LINE_MARK) {
                status = IO_ERROR;
                return false;
            }
        // The first word, as a list-directed read of one text takes it.
        const std::size_t start = record.find_first_not_of(" \t,");
        if (start == std::string::npos)
            continue;
        const std::string word = record.substr(start, record.find_first_of(" \t,/", start) - start);
        // The keyword is matched as a prefix: "ATOM" finds "ATOMS", and "CP" finds any word
        // starting with CP.
        if (word.compare(0, keyword.size(), keyword) == 0)
            return true;
    }
}

// The count after a keyword line, list-directed.
bool read_count(PostLines& lines, int& count, const std::string& what, std::string& problem)
{
    ListReader reader([&lines](std::string& record) { return lines.next(record); });
    // INT_MIN marks a count the read left unset, such as a null value, which is refused like one
    // that does not read.
    count = INT_MIN;
    if (!reader.read({&count}) || count == INT_MIN) {
        problem = reader.end_of_file() ? "the file ends (after line " + std::to_string(lines.number()) +
                                             ") where the count of " + what + " should follow"
                                       : lines.at("the count of " + what + " does not read" +
                                                  (reader.error().empty() ? "" : " (" + reader.error() + ")"));
        return false;
    }
    return true;
}

bool read_markers(PostLines& lines, PostData& post, int first_slot, int count, PlanePointF* markers,
                  const std::string& what, std::string& problem)
{
    // i runs from 1, so markers are filled at 1 to count and markers[0] is left alone. Slots are
    // first_slot + i - 1, so atoms take slots 1 to atoms and the critical points the ones after.
    for (int i = 1; i <= count; ++i) {
        std::array<char, 10> label;
        label.fill(' ');
        double x = 0.0, y = 0.0;
        std::string record, error;
        if (lines.next(record) != 0) {
            problem = "the file ends (after line " + std::to_string(lines.number()) + ") where " + what + " " +
                      std::to_string(i) + " of " + std::to_string(count) + " should follow";
            return false;
        }
        // Blank fields would read as 0: a record without its numbers.
        const auto blank_field = [&record](std::size_t start) {
            // The two number fields are 12 columns wide, from 10 and from 22 (zero-based). A field
            // that starts past the record's end, or holds only blanks, is missing: a record of
            // just a 10-column label fails.
            return start >= record.size() || record.find_first_not_of(" \t", start) >= start + 12;
        };
        if (blank_field(10) || blank_field(22)) {
            problem = lines.at("the position of " + what + " " + std::to_string(i) + " is missing");
            return false;
        }
        if (!read_record(record, "(A10,2F12.5)", {&label, &x, &y}, &error)) {
            problem = lines.at(what + " " + std::to_string(i) + " does not read (" + error + ")");
            return false;
        }
        // The writer's fields hold no more; beyond is no position of a plot.
        if (!(std::abs(x) < MAX_PLOT_COORDINATE) || !(std::abs(y) < MAX_PLOT_COORDINATE)) {
            problem = lines.at("the position of " + what + " " + std::to_string(i) + " is out of range");
            return false;
        }
        const int slot = first_slot + i - 1;
        // The label keeps all 10 columns, trailing blanks included.
        post.item_text[slot] = std::string(label.data(), label.size());
        markers[i] = {static_cast<float>(x), static_cast<float>(y)};
        post.item_position[slot] = markers[i];
    }
    return true;
}

bool read_post_sections(PostLines& lines, PostData& post, std::string& problem, bool& no_cp_section)
{
    int status = 0;
    if (!find_keyword(lines, "ATOM", status)) {
        problem =
            status == IO_END_OF_FILE ? "it holds no ATOMS section" : lines.at("a record does not read or is no text");
        return false;
    }
    int atoms = 0;
    if (!read_count(lines, atoms, "atoms", problem))
        return false;
    // A map's post file names the atoms near its plane: without any it is
    // no post file of ours.
    if (atoms < 1) {
        problem = lines.at("the ATOMS section holds no atoms");
        return false;
    }
    // The free texts share the item slots with the markers, so atoms plus texts must fit in
    // MAX_ITEM_SLOTS.
    if (atoms > MAX_POST_ATOMS || atoms + post.text_count > MAX_ITEM_SLOTS) {
        problem = lines.at("more atoms than the plot holds");
        return false;
    }
    post.atom_count = atoms;
    if (!read_markers(lines, post, 1, atoms, post.atom_marker.data(), "atom", problem))
        return false;

    // The CP search starts again at the top, so the CP section may come before or after ATOMS.
    lines.rewind();
    if (!find_keyword(lines, "CP", status)) {
        problem = lines.at("a record does not read or is no text");
        if (status == IO_END_OF_FILE)
            no_cp_section = true;
        // No CP section is no refusal: true, with no_cp_section set and cp_count still 0. A read
        // error returns false with problem set.
        return status == IO_END_OF_FILE;
    }
    int cps = 0;
    if (!read_count(lines, cps, "critical points", problem))
        return false;
    // A negative count reads as no critical points.
    cps = std::max(cps, 0);
    if (cps > MAX_POST_CPS || post.atom_count + cps + post.text_count > MAX_ITEM_SLOTS) {
        problem = lines.at("more critical points than the plot holds");
        return false;
    }
    post.cp_count = cps;
    return read_markers(lines, post, post.atom_count + 1, cps, post.cp_marker.data(), "critical point", problem);
}

}  // namespace

bool read_post_file(const std::string& path, PostData& post, std::string* problem, std::string* note)
{
    // Read beside what is shown: a refused file leaves the post data, and
    // the free texts' slots, as they were.
    auto fresh = std::make_unique<PostData>(post);
    // The counts are zeroed so that a file without a CP section shows none of the old file's
    // critical points.
    fresh->atom_count = 0;
    fresh->cp_count = 0;
    std::ifstream input;
    std::string why;
    bool read = open_input_file(path, input, why, std::ios::in | std::ios::binary);
    if (!read && why.empty())
        why = "the file can not be opened";
    bool no_cp_section = false;
    if (read) {
        PostLines lines(input);
        read = read_post_sections(lines, *fresh, why, no_cp_section);
    }
    if (!read) {
        if (problem)
            *problem = why;
        return false;
    }
    // Only now is the shown data replaced, all at once.
    post = *fresh;
    if (note)
        *note = no_cp_section ? post_file_without_cp_note(path) : std::string();
    return true;
}

std::string post_file_without_cp_note(const std::string& path)
{
    return "The post file " + path +
           " has no CP section: no critical points are shown. The trajectory job "
           "writes none when it finds none in the plane or is cancelled; a file cut before \"CP\" looks the same.";
}

void full_bitmap_size(const PlotExtents& extents, int& width, int& height)
{
    // The ratio of width to height, in float: a window 0 to 4 by 0 to 2 gives r = 2, so width
    // FULL_BITMAP_SIDE and height 2400 / 2 = 1200.
    const float r = (static_cast<float>(extents.xmax) - static_cast<float>(extents.xmin)) /
                    (static_cast<float>(extents.ymax) - static_cast<float>(extents.ymin));
    if (r >= 1.0f) {
        width = FULL_BITMAP_SIDE;
        // Clamped to 1 through 2400, so a very flat window gives a height of 1 rather than 0.
        height = static_cast<int>(std::max(1.0f, std::min(2400.0f, 2400.0f / r)));
    } else {
        height = FULL_BITMAP_SIDE;
        width = static_cast<int>(std::max(1.0f, std::min(2400.0f, 2400.0f * r)));
    }
}
