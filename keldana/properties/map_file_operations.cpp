#include "keldana/properties/map_file_operations.h"

#include "common/file_units.h"
#include "common/fortran_format.h"
#include "common/safe_write.h"
#include "keldana/model/session_files.h"
#include "keldana/properties/map_files.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <istream>
#include <string>
#include <utility>

namespace {

constexpr size_t CUT_OFF_BOX_WIDTH = 10;

bool show_error(JobReport& report, const std::string& text)
{
    report.message(text, "Error!", MessageIcon::error);
    return false;
}

std::string trimmed(const std::string& text)
{
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

bool same_file(const std::string& a, const std::string& b)
{
    return same_file_path(a, b);
}

// Whether a source may be read: false with `refusal` for what is no regular
// file, with it empty for a file that is missing or can not be opened.
bool input_file_exists(const std::string& path, std::string& refusal)
{
    std::ifstream input;
    return open_input_file(path, input, refusal, std::ios::in, NO_SIZE_BOUND);
}

struct MapRecord {
    double coordinates[3] = {0, 0, 0};
    int coordinate_count = 2;  // 2: x, y, P; 3: x, y, z, P
    double p = 0;
};

enum class ReadResult { record, end_of_file, error };

// Reads a source record by record (one a line): x, y, P of a 2-D map or x,
// y, z, P of a 3-D map, as the first record shows.  A record of another
// count, or a value that is not a finite number, is an error, and reading
// stops there; fault() then names the line and the reason.  The empty
// record that closes a completed grid map file ends the map: a file
// without it was cut short or stopped, and is not a whole map.
class MapSource {
public:
    MapSource(std::istream& input, std::string name, int number)
        : input_(input), name_(std::move(name)), number_(number)
    {}

    ReadResult read(MapRecord& record)
    {
        std::string line;
        for (int status; (status = read_record_line(input_, line)) != IO_END_OF_FILE;) {
            ++line_;
            if (status != IO_OK)
                return fail("the line does not read (it is longer than any record, or the file can not be read)");
            const int count = value_count(line);
            if (count == 0) {
                closed_ = records_ > 0;
                continue;
            }
            if (closed_)
                return fail("a record follows the empty record that ends the map");
            // The value ends the record: in a last line without its line end
            // it may be cut short.
            if (holds_cut_line_mark(line))
                return fail(CUT_LINE_REASON);
            if (count != 3 && count != 4)
                return fail(std::to_string(count) + (count == 1 ? " value" : " values") +
                            "; a map record holds x, y, P or x, y, z, P");
            if (values_ == 0)
                values_ = count;
            if (count != values_)
                return fail(std::to_string(count) + " values where the first record has " + std::to_string(values_));
            record.coordinate_count = count - 1;
            double* c = record.coordinates;
            std::string error;
            const bool read = count == 3 ? read_list(line, {&c[0], &c[1], &record.p}, &error)
                                         : read_list(line, {&c[0], &c[1], &c[2], &record.p}, &error);
            if (!read)
                return fail(holds_cut_line_mark(line) ? std::string(CUT_LINE_REASON) : error);
            if (!std::isfinite(record.p))
                return fail("the value is not a finite number");
            for (int k = 0; k < record.coordinate_count; ++k)
                if (!std::isfinite(c[k]))
                    return fail("a coordinate is not a finite number");
            ++records_;
            return ReadResult::record;
        }
        if (records_ == 0)
            return fail("the file holds no map records");
        if (!closed_)
            return fail(
                "the file ends without the empty record that closes a whole map: it is cut short or was "
                "stopped");
        return ReadResult::end_of_file;
    }

    // "Can not read data. Please, check SOURCE FILE #n (name), line L: reason."
    std::string fault() const { return fault_; }
    int line() const { return line_; }
    long long records() const { return records_; }
    std::string name() const { return "SOURCE FILE #" + std::to_string(number_) + " (" + name_ + ")"; }
    std::string where() const { return name() + ", line " + std::to_string(line_); }

private:
    ReadResult fail(const std::string& reason)
    {
        fault_ = "Can not read data. Please, check " + where() + ": " + reason + ".";
        return ReadResult::error;
    }

    // Values of a list-directed record: fields between blanks or commas, up
    // to a "/" that ends the record.
    static int value_count(const std::string& line)
    {
        int count = 0;
        bool in_field = false;
        for (char c : line) {
            if (c == '/')
                break;
            const bool separator = c == ' ' || c == '\t' || c == ',' || c == '\r';
            if (!separator && !in_field)
                ++count;
            in_field = !separator;
        }
        return count;
    }

    std::istream& input_;
    std::string name_;
    int number_ = 1;
    long long line_ = 0;
    long long records_ = 0;
    int values_ = 0;       // of every record, from the first
    bool closed_ = false;  // the empty record after the map has come
    std::string fault_;
};

bool same_point(const MapRecord& a, const MapRecord& b)
{
    if (a.coordinate_count != b.coordinate_count)
        return false;
    for (int k = 0; k < a.coordinate_count; ++k)
        if (a.coordinates[k] != b.coordinates[k])
            return false;
    return true;
}

struct OperationInputs {
    const MapFileOperationRequest& request;
    bool two_maps = false;
    double cut_off = 0.0;
    std::string source_1, source_2;
};

// One pass over the sources: the result of every point, written as a grid
// map record to `out` when it is given.  False with `error` at the first
// fault: a record that does not read, sources of different grids or
// lengths, or a result the record's fields cannot hold.
bool combine_sources(const OperationInputs& inputs, std::ostream* out, std::string& error)
{
    std::ifstream in_1, in_2;
    std::string refusal;
    if (!open_input_file(inputs.source_1, in_1, refusal, std::ios::in, NO_SIZE_BOUND) ||
        (inputs.two_maps && !open_input_file(inputs.source_2, in_2, refusal, std::ios::in, NO_SIZE_BOUND))) {
        error = refusal.empty() ? "Can not read the source files again." : refusal;
        return false;
    }
    MapSource reader_1(in_1, inputs.source_1, 1);
    MapSource reader_2(in_2, inputs.source_2, 2);
    const MapFileOperationRequest& request = inputs.request;
    std::string record;
    for (;;) {
        MapRecord r1, r2;
        const ReadResult status_1 = reader_1.read(r1);
        if (status_1 == ReadResult::error) {
            error = reader_1.fault();
            return false;
        }
        double result = r1.p;
        if (!inputs.two_maps) {
            if (status_1 == ReadResult::end_of_file)
                return true;
            if (std::abs(r1.p) > inputs.cut_off)
                result = r1.p >= 0 ? inputs.cut_off : -inputs.cut_off;
        } else {
            const ReadResult status_2 = reader_2.read(r2);
            if (status_2 == ReadResult::error) {
                error = reader_2.fault();
                return false;
            }
            if (status_1 != status_2) {
                // Maps of one grid have as many points.
                const MapSource& ended = status_1 == ReadResult::end_of_file ? reader_1 : reader_2;
                const MapSource& longer = status_1 == ReadResult::end_of_file ? reader_2 : reader_1;
                error = "Maps calculated with different steps: " + ended.name() + " ends after " +
                        std::to_string(ended.records()) + " points, " + longer.name() + " holds more.";
                return false;
            }
            if (status_1 == ReadResult::end_of_file)
                return true;
            if (!same_point(r1, r2)) {
                error = "Maps calculated with different steps: " + reader_1.where() + " and " + reader_2.where() +
                        " hold different points.";
                return false;
            }
            result = request.operation == MapFileOperation::addition ? r1.p + r2.p : r1.p - r2.p;
        }
        if (request.invert_sign)
            result = -result;
        record.clear();
        append_grid_map_record(record, r1.coordinates, r1.coordinate_count, result);
        // The record must read back as written.
        if (!std::isfinite(result) || record.find('*') != std::string::npos) {
            error = "The result at " + reader_1.where() +
                    " does not fit the map file's fields (2F12.5,6X,E14.7): "
                    "nothing is written.";
            return false;
        }
        if (out)
            *out << record << '\n';
    }
}

}  // namespace

bool run_map_file_operation(const MapFileOperationRequest& request, JobReport& report)
{
    OperationInputs inputs{request};
    inputs.two_maps = request.operation != MapFileOperation::cut_off;
    inputs.source_1 = trimmed(request.source_1);
    std::string refusal;
    // Read record by record: a map file of any size is taken.
    if (inputs.source_1.empty() || !input_file_exists(inputs.source_1, refusal))
        return show_error(report, refusal.empty() ? "Please, check path for SOURCE FILE #1" : refusal);
    inputs.source_2 = trimmed(request.source_2);
    if (inputs.two_maps && (inputs.source_2.empty() || !input_file_exists(inputs.source_2, refusal)))
        return show_error(report, refusal.empty() ? "Please, check path for SOURCE FILE #2" : refusal);
    const std::string target = trimmed(request.target);
    if (target.empty())
        return show_error(report, "Please, check path for TARGET FILE");
    // The result replaces the target only at the end: never when it is a
    // source still to be read.
    if (same_file(target, inputs.source_1) || (inputs.two_maps && same_file(target, inputs.source_2)))
        return show_error(report, "Can not write file " + target + ": it is a source file of the operation.");
    if (const std::string used = held_file_refusal(request.held_files, target, "the target of the map file operation");
        !used.empty())
        return show_error(report, used);
    if (!inputs.two_maps) {
        // A value longer than the box's field is refused, never cut.
        const std::string box = request.cut_off_text.substr(0, CUT_OFF_BOX_WIDTH);
        const bool fits = request.cut_off_text.find_first_not_of(" \t", CUT_OFF_BOX_WIDTH) == std::string::npos;
        if (!fits || !read_list(box, {&inputs.cut_off}) || !std::isfinite(inputs.cut_off))
            return show_error(report, "Can not read cutoff value! Please, check it!");
    }
    // The sources are read through once before the target is touched: an
    // empty, cut or mismatched source leaves every file as it was.
    std::string error;
    if (!combine_sources(inputs, nullptr, error))
        return show_error(report, error);

    SafeWrite out(target);
    if (!out.is_open())
        return show_error(report, out.error());
    if (!combine_sources(inputs, &out.stream(), error)) {
        out.discard();
        return show_error(report, error);
    }
    out.stream() << '\n';  // the empty record that closes a whole map
    if (!out.commit()) {
        show_error(report, out.error());
        return false;
    }
    report.message("The process is completed successfully!", "Map files operation", MessageIcon::information);
    return true;
}
