/*
 * Reads, checks and writes cluster files, the text form of a SymmetryApplicationList. Reading goes
 * in three stages, each of which can refuse with the file and line: read_lines collects the lines
 * and caps the entry count, check_count compares them with the count that record 2 may carry, and
 * parse_cluster_lines turns the non-blank lines after the headers into entries.
 * read_cluster_file_lines stops after the check and hands back display text instead.
 * write_cluster_file pads each record to 60 characters and appends to record 2 the count that
 * check_count later reads.
 */
#include "keldana/model/cluster_files.h"

#include "common/file_units.h"
#include "common/fortran_format.h"
#include "common/safe_write.h"
#include "keldana/model/session_files.h"

#include <climits>
#include <cmath>
#include <fstream>
#include <limits>

namespace {

// A line holding only spaces or control characters counts as blank, and blank lines are never
// entries in any count here.
bool is_blank_line(std::string_view line)
{
    for (char c : line)
        if (static_cast<unsigned char>(c) > 32)
            return false;
    return true;
}

std::string too_many_entries_text(const std::string& source)
{
    return "Too many entries in " + source + ": a cluster list holds at most " +
           std::to_string(MAX_SYMMETRY_APPLICATIONS) + ".";
}

// Lines of a stream without their line ends (a last one without its line
// end marked as cut).  Reading stops as soon as more entry lines than a list
// can hold have come, so a hostile file costs little.
ReadRefusal read_lines(std::istream& input, const std::string& file_name, std::vector<std::string>& lines)
{
    std::vector<std::string> read;
    int entry_lines = 0;
    std::string line;
    // A line that fails to read refuses the whole file, and the message numbers it as the line it
    // would have been.
    for (int status; (status = read_record_line(input, line)) != IO_END_OF_FILE;) {
        const int number = static_cast<int>(read.size()) + 1;
        if (status != IO_OK)
            return {file_name, number,
                    "Can not read the cluster file " + file_name + ": line " + std::to_string(number) +
                        " does not read (it is longer than any record, or the file can not be read)."};
        // A trailing carriage return from CR LF line ends is dropped, so it neither counts as text
        // nor reaches the parser.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // The limit is checked as each line arrives. With a limit of N, the line that is the
        // (N+1)th non-blank line after the headers is refused and named, and blank lines in
        // between are kept but not counted.
        if (static_cast<int>(read.size()) >= CLUSTER_HEADER_LINES && !is_blank_line(line) &&
            ++entry_lines > MAX_SYMMETRY_APPLICATIONS)
            return {file_name, number,
                    too_many_entries_text("the cluster file " + file_name) + " Line " + std::to_string(number) +
                        " is one more."};
        read.push_back(line);
    }
    lines = std::move(read);
    return {};
}

// The count record 2 carries after its 60 characters of header: -1 when it
// carries none (an older file, or one made by hand).
int announced_count(const std::string& header)
{
    // A count exists only when record 2 is longer than its 60 header characters. A blank tail, a
    // sign, any other character or more than nine digits counts as no count, which keeps stoi
    // within int. For example, a header padded to 60 and followed by "         3" gives 3.
    if (header.size() <= static_cast<std::size_t>(CLUSTER_RECORD_LENGTH))
        return -1;
    const std::string tail = header.substr(CLUSTER_RECORD_LENGTH);
    const std::size_t first = tail.find_first_not_of(' ');
    if (first == std::string::npos)
        return -1;
    const std::size_t last = tail.find_last_not_of(' ');
    const std::string digits = tail.substr(first, last - first + 1);
    if (digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos)
        return -1;
    return std::stoi(digits);
}

// Checks the lines against the count of record 2, when there is one.  A
// file whose count holds lets nothing be cut: a line without its line end,
// fewer entry lines or more are refused, each with the file and the line.
ClusterFileRead check_count(const std::vector<std::string>& lines, const std::string& file_name)
{
    ClusterFileRead result;
    // Entries are counted before anything else, so a file without a count still reports how many
    // entries it gave.
    for (std::size_t j = CLUSTER_HEADER_LINES; j < lines.size(); ++j)
        if (!is_blank_line(lines[j]))
            ++result.entries;
    if (lines.size() < static_cast<std::size_t>(CLUSTER_HEADER_LINES))
        return result;  // the parse names the missing headers
    const std::string& header = lines[CLUSTER_HEADER_LINES - 1];
    // A cut mark on record 2 refuses the file before any count is looked for, since the count
    // would have stood in the lost part.
    if (holds_cut_line_mark(header)) {
        result.refusal = {file_name, CLUSTER_HEADER_LINES,
                          "Can not read the cluster file " + file_name +
                              ": it ends inside line 2, its column header: the file was cut."};
        return result;
    }
    const int count = announced_count(header);
    if (count < 0)
        return result;
    result.counted = true;
    int entry = 0;
    for (std::size_t j = CLUSTER_HEADER_LINES; j < lines.size(); ++j) {
        const int number = static_cast<int>(j) + 1;
        // Once a count is found, a cut mark on any entry line refuses the file, even where the
        // count would otherwise match.
        if (holds_cut_line_mark(lines[j])) {
            result.refusal = {file_name, number,
                              "Can not read the cluster file " + file_name + ": it ends inside line " +
                                  std::to_string(number) + ", of the " + std::to_string(count) +
                                  " entries its line 2 gives: the file was cut."};
            return result;
        }
        if (is_blank_line(lines[j]) || ++entry <= count)
            continue;
        result.refusal = {file_name, number,
                          "Can not read the cluster file " + file_name + ": line " + std::to_string(number) +
                              " is entry " + std::to_string(entry) + ", but its line 2 gives " + std::to_string(count) +
                              " entries."};
        return result;
    }
    // Too few entries only shows after the last line, so the refusal points at that last line.
    if (entry < count)
        result.refusal = {file_name, static_cast<int>(lines.size()),
                          "Can not read the cluster file " + file_name + ": it ends after line " +
                              std::to_string(lines.size()) + ", but its line 2 gives " + std::to_string(count) +
                              " entries and only " + std::to_string(entry) + (entry == 1 ? " is" : " are") +
                              " there: the file was cut."};
    return result;
}

// The first six values of a line: operation, translation x, y, z, first and
// last atom.  Values left unread (a short line, "/", empty values between
// commas) keep a sentinel and make the line unreadable.
bool parse_entry_line(std::string_view line, int& operation, std::array<double, 3>& translation, int& first_atom,
                      int& last_atom)
{
    // read_list leaves a target as it was when the line gives no value for it, so an INT_MIN or
    // NaN still present afterwards marks that value as missing.
    const double missing = std::numeric_limits<double>::quiet_NaN();
    int op = INT_MIN, first = INT_MIN, last = INT_MIN;
    double t1 = missing, t2 = missing, t3 = missing;
    if (!read_list(line, {&op, &t1, &t2, &t3, &first, &last}))
        return false;
    if (op == INT_MIN || first == INT_MIN || last == INT_MIN)
        return false;
    if (!std::isfinite(t1) || !std::isfinite(t2) || !std::isfinite(t3))
        return false;
    operation = op;
    translation = {t1, t2, t3};
    first_atom = first;
    last_atom = last;
    return true;
}

}  // namespace

std::string default_cluster_file_name(int unit_cell_mode)
{
    return unit_cell_mode == 1 ? "unitcell.cls" : "gspace.cls";
}

std::string default_cluster_file_path(int unit_cell_mode, const std::string& working_directory)
{
    const std::string name = default_cluster_file_name(unit_cell_mode);
    if (working_directory.empty())
        return name;
    if (working_directory.back() == '/')
        return working_directory + name;
    return working_directory + "/" + name;
}

std::string format_cluster_line(const SymmetryApplicationList& list, int entry, int independent_atom_count)
{
    const auto& t = list.translation[entry];
    // For example, entry 3 with 12 independent atoms gets 15 in the last column, the number its
    // image takes after the independent atoms.
    return format_line("(I3,3X,3(1X,F8.5),3X,2I5,6X,I3)",
                       {list.operation[entry], t[1], t[2], t[3], list.first_atom[entry], list.last_atom[entry],
                        independent_atom_count + entry});
}

std::string entry_count_text(int entries)
{
    return std::to_string(entries) + (entries == 1 ? " entry" : " entries");
}

std::string uncounted_cluster_file_note(const std::string& file_name, int entries)
{
    return "Note: the cluster file " + file_name + " gave " + entry_count_text(entries) +
           " (an older or hand-made file: no count to check them against).";
}

ReadRefusal parse_cluster_lines(const std::vector<std::string>& lines, const std::string& source,
                                SymmetryApplicationList& list, std::vector<int>* entry_lines)
{
    std::vector<int> numbers;
    if (static_cast<int>(lines.size()) < CLUSTER_HEADER_LINES)
        return {source, static_cast<int>(lines.size()),
                "Can not read " + source + ": its two header lines are missing (it ends after line " +
                    std::to_string(lines.size()) + ")."};
    // Entries build up in a copy, which is assigned to list only once every line has read, so any
    // refusal leaves list as it was.
    SymmetryApplicationList parsed;
    for (std::size_t j = CLUSTER_HEADER_LINES; j < lines.size(); ++j) {
        const int number = static_cast<int>(j) + 1;
        if (is_blank_line(lines[j]))
            continue;
        // The limit is checked before the entry is parsed, so the message names the first line
        // beyond the limit.
        if (parsed.entry_count >= MAX_SYMMETRY_APPLICATIONS)
            return {source, number,
                    too_many_entries_text(source) + " Line " + std::to_string(number) + " is one more."};
        const int e = parsed.entry_count + 1;
        std::array<double, 3> translation{};
        if (!parse_entry_line(lines[j], parsed.operation[e], translation, parsed.first_atom[e], parsed.last_atom[e]))
            return {source, number,
                    "Can not read line " + std::to_string(number) + " of " + source +
                        ": an operation, three translations and two atom numbers are expected."};
        // Translations are stored 1-based, and index 0 is set to 0.
        parsed.translation[e] = {0.0, translation[0], translation[1], translation[2]};
        parsed.entry_count = e;
        numbers.push_back(number);
    }
    list = parsed;
    if (entry_lines)
        *entry_lines = std::move(numbers);
    return {};
}

ClusterFileRead read_cluster_file(std::istream& input, const std::string& file_name, SymmetryApplicationList& list)
{
    ClusterFileRead result;
    std::vector<std::string> lines;
    result.refusal = read_lines(input, file_name, lines);
    if (result.refusal)
        return result;
    // The whole check result is assigned, so its counted and entries fields reach the caller.
    result = check_count(lines, file_name);
    if (result.refusal)
        return result;
    result.refusal = parse_cluster_lines(lines, "the cluster file " + file_name, list, &result.entry_lines);
    // The parse uses "the cluster file X" as its source in messages, and the refusal's file field
    // is then set back to the bare name.
    result.refusal.file = file_name;
    return result;
}

ClusterFileRead read_cluster_file_lines(std::istream& input, const std::string& file_name,
                                        std::vector<std::string>& lines)
{
    ClusterFileRead result;
    std::vector<std::string> read;
    result.refusal = read_lines(input, file_name, read);
    if (result.refusal)
        return result;
    result = check_count(read, file_name);
    if (result.refusal)
        return result;
    // The count after column 60 is cut off, so the list box shows record 2 as plain header text;
    // write_cluster_file cuts every record to 60 characters in any case.
    if (result.counted)
        read[CLUSTER_HEADER_LINES - 1].resize(CLUSTER_RECORD_LENGTH);
    for (std::string& line : read) {
        std::erase(line, CUT_LINE_MARK);  // the reader's mark, no text of the file
        if (line.size() > static_cast<std::size_t>(CLUSTER_LINE_TEXT_LENGTH))
            line.resize(CLUSTER_LINE_TEXT_LENGTH);
    }
    lines = std::move(read);
    return result;
}

bool write_cluster_file(std::ostream& output, const std::vector<std::string>& lines)
{
    // The count written covers the non-blank lines after the two headers, the same rule
    // check_count counts by.
    int entries = 0;
    for (std::size_t j = CLUSTER_HEADER_LINES; j < lines.size(); ++j)
        if (!is_blank_line(lines[j]))
            ++entries;
    for (std::size_t j = 0; j < lines.size(); ++j) {
        std::string record = lines[j].substr(0, CLUSTER_RECORD_LENGTH);
        record.resize(CLUSTER_RECORD_LENGTH, ' ');
        // Record 2 is already padded to exactly 60 characters here, so the count lands where
        // announced_count looks for it.
        if (j + 1 == CLUSTER_HEADER_LINES)
            record += format_line("(I10)", {entries});
        output << record << '\n';
    }
    // Flushing before the state is checked lets a failed write of buffered data show up in the
    // return value.
    output.flush();
    return static_cast<bool>(output);
}
