/*
 * Formats the records of the grid map file and the map post file. append_grid_map_record writes
 * each grid record through two fast helpers, append_f12_5 and append_e14_7; when either one
 * declines a value, the whole record goes to the general formatter instead. The 2-D post file
 * lists the atoms near the plane between two corner records. The 3-D post file is split into a
 * head, holding the atom count and the atoms, and a tail, holding the grid and the extreme values.
 * map_window_refusal checks that every window limit fits these fields.
 */
#include "keldana/properties/map_files.h"

#include "keldana/model/session_files.h"

#include "common/fortran_format.h"
#include "common/safe_write.h"
#include "keldana/loader/report_output.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

namespace {

constexpr double POST_PLANE_DISTANCE = 1.0;  // Angstrom: atoms of a 2-D post file

int post_limit(const WorkingAtomSet& atoms)
{
    // The clamp keeps the 1-based atom loops inside the arrays even for a negative or oversized
    // atom count.
    return std::clamp(atoms.atom_count, 0, MAX_WORKING_ATOMS);
}

std::string post_record_2d(double u, double v, const AtomLabel& label)
{
    return format_line("(F8.4,2X,F8.4,2X,A8)", {u, v, label});
}

bool inside_box(const MapDefinition& map, double u, double v, double w)
{
    return map.x_min <= u && u <= map.x_max && map.y_min <= v && v <= map.y_max && map.z_min <= w && w <= map.z_max;
}

// The grid records' two edit descriptors written straight into `out` for
// the values whose fields need no special case; false (nothing written)
// otherwise, and the general formatter writes the record.  Digits come from
// the same correctly rounded conversion, so the bytes are the formatter's.

// F12.5: a sign for every negative value (also -0.0 and what rounds to 0).
bool append_f12_5(std::string& out, double value)
{
    constexpr int WIDTH = 12;
    // A magnitude of 1e6 or more needs at least 13 characters, such as "1000000.00000", so the
    // general formatter takes it.
    if (!std::isfinite(value) || std::fabs(value) >= 1.0e6)
        return false;
    char digits[32];
    const auto result = std::to_chars(digits, digits + sizeof digits, std::fabs(value), std::chars_format::fixed, 5);
    // The sign counts toward the width whenever signbit is set. For example, -123.45678 gives 9
    // digits plus the sign, which is 10 characters, so two blanks pad it.
    const int length = static_cast<int>(result.ptr - digits) + (std::signbit(value) ? 1 : 0);
    if (length > WIDTH)
        return false;
    out.append(static_cast<size_t>(WIDTH - length), ' ');
    if (std::signbit(value))
        out += '-';
    out.append(digits, result.ptr);
    return true;
}

// E14.7: 0.ddddddd and E+ee (a two-digit exponent).
bool append_e14_7(std::string& out, double value)
{
    if (!std::isfinite(value))
        return false;
    char text[32];
    // Six decimals give seven significant digits, d.dddddd. Moving the point left by one to write
    // 0.ddddddd raises the exponent by one: 12.5 gives "1.250000e+01" and then " 0.1250000E+02".
    const auto result = std::to_chars(text, text + sizeof text, std::fabs(value), std::chars_format::scientific, 6);
    // text: d.dddddde[+-]xx[x]
    const char* e = std::find(text, result.ptr, 'e');
    int exponent = 0;
    // from_chars does not take a leading '+', so the '+' is skipped and only a '-' is parsed.
    std::from_chars(e + (e[1] == '+' ? 2 : 1), result.ptr, exponent);
    // Zero keeps exponent 0 and is written as 0.0000000E+00, not E+01.
    exponent = value == 0.0 ? 0 : exponent + 1;
    // A three-digit exponent has no room in the two exponent positions, so the general formatter
    // writes it.
    if (std::abs(exponent) > 99)
        return false;
    char field[14];
    field[0] = std::signbit(value) ? '-' : ' ';
    field[1] = '0';
    field[2] = '.';
    field[3] = text[0];
    // These are the six digits after the point, text[2] to text[7].
    std::memcpy(field + 4, text + 2, 6);
    field[10] = 'E';
    field[11] = exponent < 0 ? '-' : '+';
    field[12] = static_cast<char>('0' + std::abs(exponent) / 10);
    field[13] = static_cast<char>('0' + std::abs(exponent) % 10);
    out.append(field, sizeof field);
    return true;
}

}  // namespace

std::string map_window_refusal(const MapDefinition& map)
{
    const std::pair<const char*, double> limits[] = {{"x min", map.x_min}, {"x max", map.x_max}, {"y min", map.y_min},
                                                     {"y max", map.y_max}, {"z min", map.z_min}, {"z max", map.z_max}};
    // Asterisks in the formatted text mark a value that overflows its field. Each limit must fit
    // both F12.5 and F8.4.
    for (const auto& [name, value] : limits) {
        const bool fits = std::isfinite(value) && format_line("(F12.5)", {value}).find('*') == std::string::npos &&
                          format_line("(F8.4)", {value}).find('*') == std::string::npos;
        if (!fits)
            return "The map limit " + std::string(name) + " = " + format_line("(G12.5)", {value}) +
                   " can not be written in the map files: their fields (F8.4 and F12.5, Angstrom) hold "
                   "limits from -99.9999 to 999.9999.";
    }
    return {};
}

void append_grid_map_record(std::string& out, const double* coordinates, int coordinate_count, double value)
{
    // The start is kept so that a record the fast helpers wrote only in part can be removed.
    const size_t start = out.size();
    bool fast = true;
    for (int i = 0; i < coordinate_count && fast; ++i)
        fast = append_f12_5(out, coordinates[i]);
    if (fast) {
        out.append(6, ' ');
        fast = append_e14_7(out, value);
    }
    if (fast)
        return;
    // The part already written is dropped, and the general formatter writes the whole record in
    // its place.
    out.resize(start);
    const std::string format = "(" + std::to_string(coordinate_count) + "F12.5,6X,E14.7)";
    std::vector<FortranValue> values(coordinates, coordinates + coordinate_count);
    values.emplace_back(value);
    out += format_line(format, values);
}

std::vector<std::string> map_post_records_2d(const MapDefinition& map, const WorkingAtomSet& atoms,
                                             const MapPostAtoms& post)
{
    const AtomLabel blank = blank_text<8>();
    // Corner records with blank labels open and close the list, so the file always holds at least
    // these two records.
    std::vector<std::string> records = {post_record_2d(map.x_min, map.y_min, blank)};
    const int last = std::min(post_limit(atoms), MAX_POST_ATOMS);
    for (int n = 1; n <= last; ++n) {
        const double u = post.plane_u[n], v = post.plane_v[n];
        // Only the distance from the plane and the x and y window decide which atoms are listed
        // here; the z limits play no part.
        if (std::abs(post.plane_w[n]) <= POST_PLANE_DISTANCE && map.x_min <= u && u <= map.x_max && map.y_min <= v &&
            v <= map.y_max)
            records.push_back(post_record_2d(u, v, atoms.atom_label[n]));
    }
    records.push_back(post_record_2d(map.x_max, map.y_max, blank));
    return records;
}

std::vector<std::string> map_post_head_3d(const MapDefinition& map, const WorkingAtomSet& atoms,
                                          const MapPostAtoms& post)
{
    std::vector<std::string> listed;
    const int last = std::min(post_limit(atoms), MAX_POST_ATOMS);
    for (int n = 1; n <= last; ++n)
        if (atoms.subset_mask[n] != 0 && inside_box(map, post.plane_u[n], post.plane_v[n], post.plane_w[n]))
            listed.push_back(
                format_line("(A6,3X,I3,2X,3F12.5)", {std::string(atoms.atom_label[n].data(), 6), atoms.atomic_number[n],
                                                     post.plane_u[n], post.plane_v[n], post.plane_w[n]}));
    // The count record comes before the atoms, so the matching records are gathered first.
    std::vector<std::string> records = {"ATOMS", format_line("(I3)", {static_cast<int>(listed.size())})};
    records.insert(records.end(), listed.begin(), listed.end());
    return records;
}

std::vector<std::string> map_post_tail_3d(const MapDefinition& map, double x_step, double y_step, double z_step,
                                          double z_end)
{
    // The z record ends at z_end rather than z_max, so after a cancel it gives the last layer that
    // was completed.
    return {"GRID Info", format_line("(3F12.5)", {map.x_min, map.x_max, x_step}),
            format_line("(3F12.5)", {map.y_min, map.y_max, y_step}),
            format_line("(3F12.5)", {map.z_min, z_end, z_step}),
            format_line("(3E10.2)", {map.map_min_value, map.map_max_value})};
}
