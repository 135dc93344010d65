/*
 * Reads and writes the binary file of interatomic surfaces. Its parts come in a fixed order, and
 * the reader accepts them only in that order: an 11-byte header of the three letters and the
 * grid's theta and phi counts; one block per atom with its start radius and stored radii; an
 * optional record of every crossing along each stored ray; and a closing record with the block
 * count and the three settings the surfaces were made with. Blocks and crossing entries store the
 * whole first meridian and the inner points of the others; the poles and the closing meridian come
 * from row 0. copy_kept_surface_blocks carries into a new stream the blocks and crossings of atoms
 * that a job does not compute again. read_interatomic_surface_stream checks the whole file and
 * refuses it with a message naming the block where reading stopped; only after every check does it
 * fill the InteratomicSurfaceTable.
 */
#include "keldana/topology/surface_file.h"

#include "common/file_units.h"
#include "keldana/model/setting_limits.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string_view>
#include <vector>

namespace {

constexpr char MAGIC[3] = {'I', 'A', 'S'};
// 11 bytes: the three letters, then two int32 counts, n_theta then n_phi.
constexpr std::size_t HEADER_BYTES = 3 + 4 + 4;
// The closing record: its letters, the count of blocks, three reals.
constexpr char END_TAG[4] = {'M', 'A', 'D', 'E'};
// 32 bytes: four letters, an int32 block count and three 8-byte reals, in the order cluster
// radius, surface tolerance, step factor.
constexpr std::size_t END_BYTES = 4 + 4 + 3 * 8;
// A block opens with 36 bytes of atom number, label and position. A reader that takes the closing
// letters for an atom number has only 28 bytes left, so it runs out before the position ends.
static_assert(END_BYTES < 4 + 8 + 3 * 8, "a reader that knows only atom blocks must keep nothing of the record");
// The record of every crossing: its letters, then its entries.
constexpr char RAYS_TAG[4] = {'R', 'A', 'Y', 'S'};
// More crossings than a ray of 1000 Angstrom probed every 0.1 Angstrom
// could give is no ray of a surface.
constexpr std::int32_t MAX_RAY_CROSSINGS = 20000;

// Prints six significant digits with %g: 0.05 prints as 0.05, and 1234567 as 1.23457e+06.
std::string number_text(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

// Both bounds are inclusive; a NaN fails both comparisons and is refused.
bool is_plausible_radius(double r)
{
    return r >= MIN_SURFACE_FILE_RADIUS && r <= MAX_SURFACE_FILE_RADIUS;
}

// Settings a surface job takes: what the dialog's boxes accept.
bool are_surface_settings(const SurfaceMadeWith& made_with)
{
    return within_setting_limits(Setting::pseudoatom_cutoff, made_with.cluster_radius) &&
           within_setting_limits(Setting::surface_tolerance, made_with.surface_tolerance) &&
           within_setting_limits(Setting::step_factor, made_with.step_factor);
}

// Text for messages, in the closing record's order.
std::string settings_text(const SurfaceMadeWith& made_with)
{
    return "a cluster radius of " + number_text(made_with.cluster_radius) + " Ang., an IAS radius tolerance of " +
           number_text(made_with.surface_tolerance) + " Ang. and an increment factor of " +
           number_text(made_with.step_factor);
}

// The count and settings after the record's letters.
bool decode_end(const std::vector<unsigned char>& bytes, std::int32_t& surfaces, SurfaceMadeWith& made_with)
{
    RecordDecoder decoder(bytes);
    return decoder.int32(surfaces) && decoder.real64(made_with.cluster_radius) &&
           decoder.real64(made_with.surface_tolerance) && decoder.real64(made_with.step_factor);
}

// Reads up to n bytes: fewer only where the stream ends.
std::vector<unsigned char> take_bytes(std::istream& input, std::size_t n)
{
    std::vector<unsigned char> bytes(n);
    input.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(n));
    // Shrunk to the count actually read, so callers detect a truncated file by the size.
    bytes.resize(static_cast<std::size_t>(input.gcount()));
    return bytes;
}

void put_bytes(std::ostream& output, const std::vector<unsigned char>& bytes)
{
    output.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Needs exactly four bytes, so a short read at the end of the stream never matches a tag.
bool is_tag(const std::vector<unsigned char>& bytes, const char (&tag)[4])
{
    return bytes.size() == 4 && std::memcmp(bytes.data(), tag, 4) == 0;
}

// The place in a block's radii of ray (i, j), 0 < j < n_phi, i from 1.
std::size_t stored_index(int n_theta, int i, int j)
{
    return j == 0 ? static_cast<std::size_t>(i)
                  : static_cast<std::size_t>(n_theta + 1) + static_cast<std::size_t>(j - 1) * (n_theta - 1) + (i - 1);
}

// f(i, j) for each ray a block stores, in the block's order.
template <typename F>
void for_stored_rays(int n_theta, int n_phi, F f)
{
    for (int j = 0; j < n_phi; ++j)
        for (int i = j == 0 ? 0 : 1; i <= (j == 0 ? n_theta : n_theta - 1); ++i)
            f(i, j);
}

// Every grid point's crossings, by i + (n_theta + 1) j, from those of the
// stored rays: the poles and row n_phi are row 0's, as for the radii.
std::vector<std::vector<double>> whole_grid_crossings(int n_theta, int n_phi,
                                                      const std::vector<std::vector<double>>& stored)
{
    std::vector<std::vector<double>> whole(static_cast<std::size_t>(n_theta + 1) * (n_phi + 1));
    for (int j = 0; j <= n_phi; ++j)
        for (int i = 0; i <= n_theta; ++i) {
            // The poles (i = 0 or n_theta) and the closing meridian j = n_phi are read from row
            // 0's stored rays. With n_theta = 4, point (4, 2) takes stored place 4.
            const int row = (j == n_phi || i == 0 || i == n_theta) ? 0 : j;
            whole[static_cast<std::size_t>(j) * (n_theta + 1) + i] = stored[stored_index(n_theta, i, row)];
        }
    return whole;
}

// One entry of the record of every crossing as it was read.
struct CrossingEntry {
    std::int32_t atom = 0;
    double start_radius = 0;
    std::vector<std::vector<double>> rays;  // the stored rays' crossings, in the block's order
};

// The outcomes of read_crossing_entry; each one other than read becomes a refusal message in
// read_crossing_record.
enum class EntryRead { read, cut_short, bad_count, bad_radius, implausible_radius, not_rising };

// Reads one entry; where it fails, `ray` is the place of the ray in the
// block's order (-1: before the rays) and `bad` the value at fault.
EntryRead read_crossing_entry(std::istream& input, int n_theta, int n_phi, CrossingEntry& entry, long& ray, double& bad)
{
    ray = -1;
    const std::vector<unsigned char> head = take_bytes(input, 4 + 8);
    RecordDecoder decoder(head);
    if (!decoder.int32(entry.atom) || !decoder.real64(entry.start_radius))
        return EntryRead::cut_short;
    bad = entry.start_radius;
    if (!(entry.start_radius > 0) || !std::isfinite(entry.start_radius))
        return EntryRead::bad_radius;
    if (!is_plausible_radius(entry.start_radius))
        return EntryRead::implausible_radius;
    // The same ray count a block stores, so entries and blocks of one grid line up ray for ray.
    const auto rays = static_cast<std::size_t>(n_theta + 1 + (n_phi - 1) * (n_theta - 1));
    entry.rays.assign(rays, {});
    for (std::size_t k = 0; k < rays; ++k) {
        ray = static_cast<long>(k);
        std::int32_t count = 0;
        const std::vector<unsigned char> number = take_bytes(input, 4);
        if (!RecordDecoder(number).int32(count))
            return EntryRead::cut_short;
        bad = count;
        if (count < 1 || count > MAX_RAY_CROSSINGS)
            return EntryRead::bad_count;
        // The count is checked first, so one ray asks for at most 20000 * 8 = 160000 bytes.
        const std::vector<unsigned char> values = take_bytes(input, static_cast<std::size_t>(count) * 8);
        RecordDecoder radii(values);
        std::vector<double>& crossings = entry.rays[k];
        crossings.resize(static_cast<std::size_t>(count));
        for (double& r : crossings) {
            if (!radii.real64(r))
                return EntryRead::cut_short;
            bad = r;
            if (!(r > 0) || !std::isfinite(r))
                return EntryRead::bad_radius;
            if (!is_plausible_radius(r))
                return EntryRead::implausible_radius;
            // Each crossing after the first must be strictly greater than its predecessor in the
            // same ray; equal values count as not rising.
            if (&r != crossings.data() && !(r > *(&r - 1)))
                return EntryRead::not_rising;
        }
    }
    return EntryRead::read;
}

// A result that carries only the refusal: file name, block number (0 for the header) and text.
SurfaceFileRead refuse(const std::string& file_name, int block, const std::string& text)
{
    SurfaceFileRead result;
    result.refusal = {file_name, block, text};
    return result;
}

struct FileBlock {
    int atom = 0;
    SurfaceGrid grid;
    // From the record of every crossing, if it has an entry for the block.
    std::vector<std::vector<double>> crossings;  // the whole grid's, by i + (n_theta + 1) j
    // The entry's start radius, which replaces the block's own when the table is filled.
    double integral_start = 0;
};

// What read_block found at the current position: a block, the end of the stream, one of the two
// record tags, or a fault.
enum class BlockRead { read, end_of_file, closing, crossings, cut_short, bad_atom, bad_radius, implausible_radius };

// A radius's fault, if any: not a positive number, or no plausible length.
BlockRead check_radius(double r, double& bad)
{
    bad = r;
    if (!(r > 0) || !std::isfinite(r))
        return BlockRead::bad_radius;
    return is_plausible_radius(r) ? BlockRead::read : BlockRead::implausible_radius;
}

// Peeks for the end first, so a file without a closing record ends cleanly between blocks. Takes
// four bytes and tests them for the two tags before reading them as an atom number in
// 1..MAX_SURFACE_ATOMS. Then reads the rest of the block in one take and skips the label and
// position. Only the stored grid places are filled; `bad` holds the radius at fault.
BlockRead read_block(std::istream& input, int n_theta, int n_phi, FileBlock& block, double& bad)
{
    if (input.peek() == std::char_traits<char>::eof())
        return BlockRead::end_of_file;
    const std::vector<unsigned char> number = take_bytes(input, 4);
    if (is_tag(number, END_TAG))
        return BlockRead::closing;
    if (is_tag(number, RAYS_TAG))
        return BlockRead::crossings;
    std::int32_t atom = 0;
    // Zero until the atom number is read, so the caller can tell fewer than four trailing bytes
    // from a block cut inside.
    block.atom = 0;
    if (!RecordDecoder(number).int32(atom))
        return BlockRead::cut_short;
    block.atom = atom;
    if (block.atom < 1 || block.atom > MAX_SURFACE_ATOMS)
        return BlockRead::bad_atom;
    SurfaceGrid& grid = block.grid;
    grid.n_theta = n_theta;
    grid.n_phi = n_phi;
    grid.radii.assign(static_cast<size_t>(n_theta + 1) * (n_phi + 1), 0.0);
    // Label and position (unused), start radius, then the stored radii: the
    // whole first meridian, the inner points of the others.
    const auto stored = static_cast<std::size_t>(n_theta + 1 + (n_phi - 1) * (n_theta - 1));
    const std::vector<unsigned char> rest = take_bytes(input, 8 + 3 * 8 + 8 + stored * 8);
    RecordDecoder decoder(rest);
    if (!decoder.skip(8 + 3 * 8) || !decoder.real64(grid.start_radius))
        return BlockRead::cut_short;
    if (const BlockRead fault = check_radius(grid.start_radius, bad); fault != BlockRead::read)
        return fault;
    for (int j = 0; j < n_phi; ++j) {
        const int first = j == 0 ? 0 : 1;
        const int last = j == 0 ? n_theta : n_theta - 1;
        for (int i = first; i <= last; ++i) {
            if (!decoder.real64(grid.at(i, j)))
                return BlockRead::cut_short;
            if (const BlockRead fault = check_radius(grid.at(i, j), bad); fault != BlockRead::read)
                return fault;
        }
    }
    return BlockRead::read;
}

// The place of the k-th ray of a block's order on the grid.
std::string ray_place(int n_theta, long k)
{
    int i = static_cast<int>(k), j = 0;
    if (k > n_theta) {
        const long inner = k - (n_theta + 1);
        j = 1 + static_cast<int>(inner / (n_theta - 1));
        i = 1 + static_cast<int>(inner % (n_theta - 1));
    }
    return "theta point " + std::to_string(i) + ", phi point " + std::to_string(j);
}

// The record of every crossing, after its letters: each entry goes with
// the first block of its atom after the last entry's, and must begin
// along every ray at the block's radius.  Refused with the record's place
// (`index`, as a block's) and the entry's.
SurfaceFileRead read_crossing_record(std::istream& input, const std::string& file_name, int index,
                                     std::vector<FileBlock>& blocks, int& with_crossings)
{
    const std::string where = " (block " + std::to_string(index) + ")";
    const std::string record = " in its record of every crossing" + where;
    const auto damaged = [&](const std::string& text) {
        return refuse(file_name, index,
                      "The surface file " + file_name + " " + text + record + ": it is damaged and is not read.");
    };
    std::int32_t entries = 0;
    if (!RecordDecoder(take_bytes(input, 4)).int32(entries))
        return refuse(file_name, index,
                      "The surface file " + file_name + " ends" + record + ": it is cut short and is not read.");
    // The entry count must lie between 1 and the number of blocks read so far; passing this also
    // guarantees that blocks.front() below exists.
    if (entries < 1 || entries > static_cast<std::int32_t>(blocks.size()))
        return damaged("counts " + std::to_string(entries) + " entries for its " + std::to_string(blocks.size()) +
                       " surfaces");
    const int n_theta = blocks.front().grid.n_theta;
    const int n_phi = blocks.front().grid.n_phi;
    // `next` only moves forward, so entries must follow the blocks' order, and each block takes at
    // most one entry.
    std::size_t next = 0;
    for (std::int32_t e = 1; e <= entries; ++e) {
        CrossingEntry entry;
        long ray = -1;
        double bad = 0;
        const EntryRead read = read_crossing_entry(input, n_theta, n_phi, entry, ray, bad);
        const std::string atom = std::to_string(entry.atom);
        const std::string place = ray < 0 ? "" : " along its ray at " + ray_place(n_theta, ray);
        switch (read) {
        case EntryRead::cut_short:
            return refuse(file_name, index,
                          "The surface file " + file_name + " ends" + record + ", in entry " + std::to_string(e) +
                              (entry.atom != 0 ? " (atom " + atom + place + ")" : "") +
                              ": it is cut short and is not read.");
        case EntryRead::bad_count: return damaged("gives atom " + atom + " " + number_text(bad) + " crossings" + place);
        case EntryRead::bad_radius:
            return damaged("gives atom " + atom + " a radius that is not a positive number" + place);
        case EntryRead::implausible_radius:
            return damaged("gives atom " + atom + " a radius of " + number_text(bad) +
                           " Angstrom, which is no plausible length" + place);
        case EntryRead::not_rising: return damaged("gives atom " + atom + " crossings that do not rise" + place);
        case EntryRead::read: break;
        }
        while (next < blocks.size() && blocks[next].atom != entry.atom)
            ++next;
        if (next == blocks.size())
            return damaged("gives crossings of atom " + atom + ", whose surface is not among those before them");
        FileBlock& block = blocks[next++];
        for (std::size_t k = 0; k < entry.rays.size(); ++k) {
            // Maps ray k back to (i, j), as ray_place does.
            const int i = k <= static_cast<std::size_t>(n_theta)
                              ? static_cast<int>(k)
                              : 1 + static_cast<int>((k - n_theta - 1) % (n_theta - 1));
            const int j =
                k <= static_cast<std::size_t>(n_theta) ? 0 : 1 + static_cast<int>((k - n_theta - 1) / (n_theta - 1));
            // The first crossing must equal the block's stored radius exactly, the same rule that
            // SurfaceCrossingRecord::add applies when it is given the first grid.
            if (entry.rays[k].front() != block.grid.at(i, j))
                return damaged("gives atom " + atom + " a first crossing of " + number_text(entry.rays[k].front()) +
                               " Angstrom where its surface has " + number_text(block.grid.at(i, j)) +
                               " Angstrom, along its ray at " + ray_place(n_theta, static_cast<long>(k)));
        }
        block.crossings = whole_grid_crossings(n_theta, n_phi, entry.rays);
        block.integral_start = entry.start_radius;
        ++with_crossings;
    }
    // An empty result is success; the caller stops only on a refusal.
    return {};
}

}  // namespace

// Must come first; the reader checks the letters, then both counts with is_valid_surface_grid.
void write_surface_file_header(std::ostream& output, int n_theta, int n_phi)
{
    std::vector<unsigned char> bytes;
    append_text(bytes, std::string_view(MAGIC, 3));
    append_int32(bytes, n_theta);
    append_int32(bytes, n_phi);
    put_bytes(output, bytes);
}

// Written last: the reader refuses any byte after it, checks the count against the blocks it read,
// and checks the settings against the dialog's limits.
void write_surface_file_end(std::ostream& output, int surfaces, const SurfaceMadeWith& made_with)
{
    std::vector<unsigned char> bytes;
    append_text(bytes, std::string_view(END_TAG, 4));
    append_int32(bytes, surfaces);
    append_real64(bytes, made_with.cluster_radius);
    append_real64(bytes, made_with.surface_tolerance);
    append_real64(bytes, made_with.step_factor);
    put_bytes(output, bytes);
}

// Checks the whole entry before writing a byte, so a refused entry leaves bytes_ and entries_
// unchanged. `crossings` holds one list per whole-grid point, indexed by i + (n_theta + 1) j, but
// only the stored rays are written. Each must be nonempty, at most MAX_RAY_CROSSINGS long,
// plausible and strictly rising. When `first` is given, each ray's first crossing must equal that
// grid's radius. These match the reader's checks on each ray.
bool SurfaceCrossingRecord::add(int atom, double start_radius, int n_theta, int n_phi,
                                const std::vector<std::vector<double>>& crossings, const SurfaceGrid* first)
{
    if (!is_valid_surface_grid(n_theta, n_phi) ||
        crossings.size() != static_cast<std::size_t>(n_theta + 1) * (n_phi + 1) || !is_plausible_radius(start_radius))
        return false;
    bool readable = true;
    for_stored_rays(n_theta, n_phi, [&](int i, int j) {
        const std::vector<double>& ray = crossings[static_cast<std::size_t>(j) * (n_theta + 1) + i];
        readable = readable && !ray.empty() && ray.size() <= static_cast<std::size_t>(MAX_RAY_CROSSINGS) &&
                   (first == nullptr ||
                    (first->n_theta == n_theta && first->n_phi == n_phi && ray.front() == first->at(i, j)));
        for (std::size_t k = 0; readable && k < ray.size(); ++k)
            readable = is_plausible_radius(ray[k]) && (k == 0 || ray[k] > ray[k - 1]);
    });
    if (!readable)
        return false;
    append_int32(bytes_, atom);
    append_real64(bytes_, start_radius);
    for_stored_rays(n_theta, n_phi, [&](int i, int j) {
        const std::vector<double>& ray = crossings[static_cast<std::size_t>(j) * (n_theta + 1) + i];
        append_int32(bytes_, static_cast<std::int32_t>(ray.size()));
        for (double r : ray)
            append_real64(bytes_, r);
    });
    ++entries_;
    return true;
}

// With no entries nothing is written, so a file without crossings has no record; the reader
// refuses a record that counts zero entries.
void SurfaceCrossingRecord::write(std::ostream& output) const
{
    if (entries_ == 0)
        return;
    std::vector<unsigned char> head;
    append_text(head, std::string_view(RAYS_TAG, 4));
    append_int32(head, entries_);
    put_bytes(output, head);
    put_bytes(output, bytes_);
}

// Layout: int32 atom, 8 label bytes, three position reals, the start radius, then the stored radii
// row by row. That is 4 + 8 + 24 + 8 + 8 * stored bytes, the size that read_block and
// copy_kept_surface_blocks expect.
void write_surface_block(std::ostream& output, int atom, const AtomLabel& label, const Vector3& position,
                         const SurfaceGrid& grid)
{
    std::vector<unsigned char> bytes;
    append_int32(bytes, atom);
    append_text(bytes, std::string_view(label.data(), 8));
    for (double x : position)
        append_real64(bytes, x);
    append_real64(bytes, grid.start_radius);
    for (int j = 0; j < grid.n_phi; ++j) {
        const int first = j == 0 ? 0 : 1;
        const int last = j == 0 ? grid.n_theta : grid.n_theta - 1;
        for (int i = first; i <= last; ++i)
            append_real64(bytes, grid.at(i, j));
    }
    put_bytes(output, bytes);
}

// Copies to `output`, byte for byte, the blocks of the file at `path` whose atoms are not in
// `replaced`, counts them in `kept`, and adds their crossing entries to `crossings`. Returns false
// with `problem` set in four cases: the file is not a surface file, it does not read to its end, a
// kept block is on another grid, or kept surfaces carry recorded settings that differ from
// `made_with`.
bool copy_kept_surface_blocks(const std::string& path, int n_theta, int n_phi, const SurfaceMadeWith& made_with,
                              const std::vector<int>& replaced, std::ostream& output, int& kept,
                              SurfaceCrossingRecord& crossings, std::string& problem)
{
    kept = 0;
    std::ifstream input;
    std::string refusal;
    if (!open_input_file(path, input, refusal, std::ios::in | std::ios::binary, NO_SIZE_BOUND)) {
        problem = refusal;
        return refusal.empty();  // no file yet: nothing to keep
    }
    const std::vector<unsigned char> head = take_bytes(input, HEADER_BYTES);
    RecordDecoder decoder(head);
    std::string magic;
    std::int32_t theta = 0, phi = 0;
    if (!decoder.text(magic, 3) || magic != std::string_view(MAGIC, 3) || !decoder.int32(theta) ||
        !decoder.int32(phi)) {
        problem = "the surfaces file " + path + " is no surface file";
        return false;
    }
    if (!is_valid_surface_grid(theta, phi)) {
        problem = "the surfaces file " + path + " is no surface file";
        return false;
    }
    // Blocks of another grid cannot go into this file: only when this job
    // computes every one of them anew is nothing lost.
    const bool same_grid = theta == n_theta && phi == n_phi;
    const auto stored = static_cast<std::size_t>(theta + 1 + (phi - 1) * (theta - 1));
    // Example: theta 4 and phi 3 store 11 radii, so a block is 4 + 8 + 24 + 8 + 88 = 132 bytes.
    const std::size_t block_size = 4 + 8 + 3 * 8 + 8 + stored * 8;
    std::vector<int> kept_atoms;
    int blocks = 0;
    SurfaceMadeWith old_settings;  // unknown without the closing record
    const std::string damaged = "the surfaces file " + path + " does not read to its end";
    // A file without a closing record simply ends here, and its settings stay unknown.
    while (input.peek() != std::char_traits<char>::eof()) {
        const std::vector<unsigned char> tag = take_bytes(input, 4);
        if (is_tag(tag, END_TAG)) {
            std::int32_t count = 0;
            // The count must equal every block read, replaced ones included.
            if (!decode_end(take_bytes(input, END_BYTES - 4), count, old_settings) || count != blocks) {
                problem = damaged;
                return false;
            }
            break;
        }
        if (is_tag(tag, RAYS_TAG)) {
            // The kept surfaces' crossings go on with them.
            std::int32_t entries = 0;
            // The record follows all blocks, so it cannot hold more entries than the blocks
            // already seen.
            if (!RecordDecoder(take_bytes(input, 4)).int32(entries) || entries < 1 || entries > blocks) {
                problem = damaged;
                return false;
            }
            for (std::int32_t e = 0; e < entries; ++e) {
                CrossingEntry entry;
                long ray = 0;
                double bad = 0;
                if (read_crossing_entry(input, theta, phi, entry, ray, bad) != EntryRead::read) {
                    problem = damaged;
                    return false;
                }
                // Only the crossings of kept atoms are carried over; those of replaced atoms are
                // dropped.
                if (std::find(kept_atoms.begin(), kept_atoms.end(), entry.atom) != kept_atoms.end())
                    crossings.add(entry.atom, entry.start_radius, theta, phi,
                                  whole_grid_crossings(theta, phi, entry.rays));
            }
            continue;
        }
        // Not a tag: these four bytes are the atom number, kept with the rest so the block is
        // copied unchanged.
        std::vector<unsigned char> block = tag;
        const std::vector<unsigned char> rest = take_bytes(input, block_size - 4);
        block.insert(block.end(), rest.begin(), rest.end());
        std::int32_t atom = 0;
        if (block.size() != block_size || !RecordDecoder(block).int32(atom)) {
            problem = "the surfaces file " + path + " ends inside a block";
            return false;
        }
        ++blocks;
        // Replaced blocks count toward the closing record's check but are not copied.
        if (std::find(replaced.begin(), replaced.end(), atom) != replaced.end())
            continue;
        if (!same_grid) {
            problem = "the surfaces file " + path + " holds the surface of atom " + std::to_string(atom) +
                      " on a grid of " + std::to_string(theta) + " x " + std::to_string(phi) +
                      " directions, which a file of " + std::to_string(n_theta) + " x " + std::to_string(n_phi) +
                      " can not keep: please, give this job's surfaces another file";
            return false;
        }
        put_bytes(output, block);
        kept_atoms.push_back(atom);
        ++kept;
    }
    // The closing record speaks for every surface of the file: those kept
    // must have been made as this job's are.
    if (!kept_atoms.empty() && !(old_settings == made_with)) {
        std::string atoms;
        for (int atom : kept_atoms)
            atoms += (atoms.empty() ? "" : ", ") + std::to_string(atom);
        problem = "the surfaces file " + path + " holds the surface" +
                  (kept_atoms.size() == 1 ? " of atom " : "s of atoms ") + atoms +
                  (old_settings.known() ? " made with " + settings_text(old_settings)
                                        : ", whose settings it does not record (a file written before it did)") +
                  ", which can not stay in a file of this job's surfaces, made with " + settings_text(made_with) +
                  ": please, give this job's surfaces another file, or make them all again";
        return false;
    }
    return true;
}

// Checks the header, then reads blocks until the end of the stream or the closing record, taking
// the crossing record where it stands, and checks the closing record. Any fault returns a refusal
// naming the block. The table is touched only after the whole file has passed.
SurfaceFileRead read_interatomic_surface_stream(std::istream& input, const std::string& file_name,
                                                InteratomicSurfaceTable& table)
{
    const std::vector<unsigned char> magic = take_bytes(input, 3);
    // An empty read counts as begun, as does a short read whose bytes match the start of the
    // letters. For example, a 2-byte file of the first two letters is cut short at 2 of 11 bytes,
    // while any other first bytes mean no surface file.
    const bool magic_begun = magic.empty() || std::memcmp(magic.data(), MAGIC, magic.size()) == 0;
    if (magic.size() != 3 || !magic_begun) {
        // Fewer bytes than the letters, and those the letters' start: the
        // file was cut there (an empty file included).
        if (magic_begun)
            return refuse(file_name, 0,
                          "The surface file " + file_name + " ends inside its header (" + std::to_string(magic.size()) +
                              " of its " + std::to_string(HEADER_BYTES) + " bytes): it is cut short and is not read.");
        return refuse(file_name, 0, "This is not IAS file.\n" + file_name);
    }
    const std::vector<unsigned char> header = take_bytes(input, 8);
    RecordDecoder decoder(header);
    std::int32_t n_theta = 0, n_phi = 0;
    // The message counts the 3 letters plus whatever part of the 8 count bytes was read.
    if (!decoder.int32(n_theta) || !decoder.int32(n_phi))
        return refuse(file_name, 0,
                      "The surface file " + file_name + " ends inside its header (" +
                          std::to_string(3 + header.size()) + " of its " + std::to_string(HEADER_BYTES) +
                          " bytes): it is cut short and is not read.");
    if (!is_valid_surface_grid(n_theta, n_phi))
        return refuse(file_name, 0,
                      "The surface file " + file_name + " has a grid of " + std::to_string(n_theta) + " x " +
                          std::to_string(n_phi) + " directions; a surface grid has " +
                          std::to_string(MIN_SURFACE_THETA) + " to " + std::to_string(MAX_SURFACE_THETA) +
                          " theta and " + std::to_string(MIN_SURFACE_PHI) + " to " + std::to_string(MAX_SURFACE_PHI) +
                          " phi intervals.");

    std::vector<FileBlock> blocks;
    SurfaceMadeWith made_with;
    int with_crossings = 0;
    for (;;) {
        FileBlock block;
        double bad = 0;
        // `index` below is the number the next block would have; it places every refusal.
        BlockRead read = read_block(input, n_theta, n_phi, block, bad);
        if (read == BlockRead::end_of_file)
            break;
        const std::string number = std::to_string(block.atom);
        const int index = static_cast<int>(blocks.size()) + 1;
        const std::string where = " (block " + std::to_string(index) + ")";
        // The crossing record must be followed directly by the closing record, which is then
        // handled as if read_block had found it.
        if (read == BlockRead::crossings) {
            if (SurfaceFileRead refused = read_crossing_record(input, file_name, index, blocks, with_crossings);
                !refused)
                return refused;
            // The closing record follows it.
            const std::vector<unsigned char> tag = take_bytes(input, 4);
            if (tag.empty())
                return refuse(file_name, index,
                              "The surface file " + file_name + " ends after its record of every crossing" + where +
                                  ", before its closing record: it is cut short and is not read.");
            // One to three bytes that begin the closing letters mean the file was cut inside them;
            // any other bytes mean that something else follows.
            if (tag.size() < 4 && std::memcmp(tag.data(), END_TAG, tag.size()) == 0)
                return refuse(file_name, index,
                              "The surface file " + file_name + " ends in its closing record" + where +
                                  ": it is cut short and is not read.");
            if (!is_tag(tag, END_TAG))
                return refuse(file_name, index,
                              "The surface file " + file_name + " goes on after its record of every crossing" + where +
                                  " without its closing record: it is damaged and is not read.");
            read = BlockRead::closing;
        }
        switch (read) {
        case BlockRead::closing: {
            const std::vector<unsigned char> rest = take_bytes(input, END_BYTES - 4);
            std::int32_t count = 0;
            const std::string record = " in its closing record" + where;
            // The settings go straight into made_with; on any later refusal they are dropped with
            // the rest of the result.
            if (!decode_end(rest, count, made_with))
                return refuse(
                    file_name, index,
                    "The surface file " + file_name + " ends" + record + ": it is cut short and is not read.");
            if (input.peek() != std::char_traits<char>::eof())
                return refuse(file_name, index,
                              "The surface file " + file_name + " goes on after its closing record" + where +
                                  ": it is damaged and is not read.");
            if (count != static_cast<std::int32_t>(blocks.size()))
                return refuse(file_name, index,
                              "The surface file " + file_name + " counts " + std::to_string(count) + " surfaces" +
                                  record + " but holds " + std::to_string(blocks.size()) +
                                  ": it is damaged and is not read.");
            if (!are_surface_settings(made_with))
                return refuse(file_name, index,
                              "The surface file " + file_name + " gives " + settings_text(made_with) + record +
                                  ", settings no surface is made with: it is damaged and is not read.");
            break;
        }
        // The file is written whole or not at all: a cut one is damaged.
        case BlockRead::cut_short:
            if (block.atom == 0)  // not even the first four bytes after the last block
                return refuse(file_name, index,
                              "The surface file " + file_name + " ends inside what follows its last surface" + where +
                                  ": it is cut short and is not read.");
            return refuse(file_name, index,
                          "The surface file " + file_name + " ends inside the block of atom " + number + where +
                              ": it is cut short and is not read.");
        case BlockRead::bad_atom:
            return refuse(file_name, index,
                          "The surface file " + file_name + " holds atom number " + number + " outside 1.." +
                              std::to_string(MAX_SURFACE_ATOMS) + where + ".");
        case BlockRead::bad_radius:
            return refuse(file_name, index,
                          "The surface file " + file_name + " holds a radius of atom " + number +
                              " that is not a positive number" + where + ".");
        case BlockRead::implausible_radius:
            return refuse(file_name, index,
                          "The surface file " + file_name + " holds a radius of atom " + number + " of " +
                              number_text(bad) + " Angstrom, which is no plausible length (a radius is " +
                              number_text(MIN_SURFACE_FILE_RADIUS) + " to " + number_text(MAX_SURFACE_FILE_RADIUS) +
                              " Angstrom)" + where + ": it is damaged and is not read.");
        default: break;
        }
        if (read == BlockRead::closing)
            break;
        blocks.push_back(std::move(block));
    }

    // A file with only a header, or with a closing record that counts zero, holds no surface and
    // is refused.
    if (blocks.empty())
        return refuse(file_name, 1,
                      "The surface file " + file_name +
                          " ends where its first surface would begin (block 1): it holds none, is cut short and is"
                          " not read.");
    // Reached only after every check, so a refused file leaves the table as it was.
    table.ias_present.fill(0);
    table.ias_start_radius.fill(NO_SURFACE_RADIUS);
    table.ias_atom_list.fill(0);
    table.ias_theta_count = n_theta;
    table.ias_phi_count = n_phi;
    int k = 0;
    for (FileBlock& block : blocks) {
        // A block without an entry keeps its own start radius and grid.
        if (block.crossings.empty()) {
            store_surface_grid(table, block.atom, block.grid);
        } else {
            // Stored as the surface job stored it: the sphere its integrals
            // start from, the last crossing along each ray and every one.
            SurfaceGrid reach = block.grid;
            // The reach grid holds the last, and thus largest, crossing along each ray, since
            // crossings rise.
            for (std::size_t at = 0; at < reach.radii.size(); ++at)
                reach.radii[at] = block.crossings[at].back();
            block.grid.start_radius = block.integral_start;
            reach.start_radius = block.integral_start;
            store_surface_grid(table, block.atom, block.grid, &reach, &block.crossings);
        }
        // The atom list counts from 1 and stops at MAX_SURFACE_ATOMS, so ias_atoms_read may be
        // less than the surfaces counted in the result.
        if (k < MAX_SURFACE_ATOMS)
            table.ias_atom_list[++k] = block.atom;
    }
    table.ias_atoms_read = k;
    SurfaceFileRead result;
    result.surfaces = static_cast<int>(blocks.size());
    result.with_crossings = with_crossings;
    result.made_with = made_with;
    return result;
}

// A refusal from open_input_file is passed on; an empty one gets the generic cannot-open text.
SurfaceFileRead read_interatomic_surface_path(const std::string& path, InteratomicSurfaceTable& table)
{
    std::ifstream input;
    std::string refusal;
    if (!open_input_file(path, input, refusal))
        return refuse(path, 0, refusal.empty() ? "Can not open file " + path : refusal);
    return read_interatomic_surface_stream(input, path, table);
}

// made_with is known only when a closing record was read; otherwise the note warns that a file cut
// between two surfaces cannot be detected.
std::string surface_file_read_note(const std::string& file_name, const SurfaceFileRead& read)
{
    const std::string gave = "The surface file " + file_name + " gave " + std::to_string(read.surfaces) +
                             (read.surfaces == 1 ? " surface" : " surfaces");
    // The closing record counts the blocks: a file that has it is whole.
    if (read.made_with.known())
        return gave + ", made with " + settings_text(read.made_with) + ".";
    return gave + "; it carries no count of them, so a file cut between two surfaces can not be told.";
}
