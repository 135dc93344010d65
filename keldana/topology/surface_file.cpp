#include "keldana/topology/surface_file.h"

#include "common/file_units.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string_view>
#include <vector>

namespace {

constexpr char MAGIC[3] = {'I', 'A', 'S'};

// Reads up to n bytes: fewer only where the stream ends.
std::vector<unsigned char> take_bytes(std::istream& input, std::size_t n)
{
    std::vector<unsigned char> bytes(n);
    input.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(n));
    bytes.resize(static_cast<std::size_t>(input.gcount()));
    return bytes;
}

void put_bytes(std::ostream& output, const std::vector<unsigned char>& bytes)
{
    output.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

SurfaceFileRead refuse(const std::string& file_name, int block, const std::string& text)
{
    SurfaceFileRead result;
    result.refusal = {file_name, block, text};
    return result;
}

struct FileBlock {
    int atom = 0;
    SurfaceGrid grid;
};

enum class BlockRead { read, end_of_file, cut_short, bad_atom, bad_radius };

BlockRead read_block(std::istream& input, int n_theta, int n_phi, FileBlock& block)
{
    if (input.peek() == std::char_traits<char>::eof())
        return BlockRead::end_of_file;
    const std::vector<unsigned char> number = take_bytes(input, 4);
    std::int32_t atom = 0;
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
    if (!(grid.start_radius > 0) || !std::isfinite(grid.start_radius))
        return BlockRead::bad_radius;
    for (int j = 0; j < n_phi; ++j) {
        const int first = j == 0 ? 0 : 1;
        const int last = j == 0 ? n_theta : n_theta - 1;
        for (int i = first; i <= last; ++i) {
            if (!decoder.real64(grid.at(i, j)))
                return BlockRead::cut_short;
            if (!(grid.at(i, j) > 0) || !std::isfinite(grid.at(i, j)))
                return BlockRead::bad_radius;
        }
    }
    return BlockRead::read;
}

}  // namespace

void write_surface_file_header(std::ostream& output, int n_theta, int n_phi)
{
    std::vector<unsigned char> bytes;
    append_text(bytes, std::string_view(MAGIC, 3));
    append_int32(bytes, n_theta);
    append_int32(bytes, n_phi);
    put_bytes(output, bytes);
}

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

bool copy_kept_surface_blocks(const std::string& path, int n_theta, int n_phi, const std::vector<int>& replaced,
                              std::ostream& output, std::string& problem)
{
    std::ifstream input;
    std::string refusal;
    if (!open_input_file(path, input, refusal, std::ios::in | std::ios::binary, NO_SIZE_BOUND)) {
        problem = refusal;
        return refusal.empty();  // no file yet: nothing to keep
    }
    const std::vector<unsigned char> head = take_bytes(input, 11);
    RecordDecoder decoder(head);
    std::string magic;
    std::int32_t theta = 0, phi = 0;
    if (!decoder.text(magic, 3) || magic != std::string_view(MAGIC, 3) || !decoder.int32(theta) || !decoder.int32(phi)) {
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
    const std::size_t block_size = 4 + 8 + 3 * 8 + 8 + stored * 8;
    while (input.peek() != std::char_traits<char>::eof()) {
        const std::vector<unsigned char> block = take_bytes(input, block_size);
        std::int32_t atom = 0;
        if (block.size() != block_size || !RecordDecoder(block).int32(atom)) {
            problem = "the surfaces file " + path + " ends inside a block";
            return false;
        }
        if (std::find(replaced.begin(), replaced.end(), atom) != replaced.end())
            continue;
        if (!same_grid) {
            problem = "the surfaces file " + path + " holds the surface of atom " + std::to_string(atom)
                      + " on a grid of " + std::to_string(theta) + " x " + std::to_string(phi)
                      + " directions, which a file of " + std::to_string(n_theta) + " x " + std::to_string(n_phi)
                      + " can not keep: please, give this job's surfaces another file";
            return false;
        }
        put_bytes(output, block);
    }
    return true;
}

SurfaceFileRead read_interatomic_surface_stream(std::istream& input, const std::string& file_name,
                                                InteratomicSurfaceTable& table)
{
    const std::vector<unsigned char> magic = take_bytes(input, 3);
    if (magic.size() != 3 || std::memcmp(magic.data(), MAGIC, 3) != 0)
        return refuse(file_name, 0, "This is not IAS file.\n" + file_name);
    const std::vector<unsigned char> header = take_bytes(input, 8);
    RecordDecoder decoder(header);
    std::int32_t n_theta = 0, n_phi = 0;
    if (!decoder.int32(n_theta) || !decoder.int32(n_phi))
        return refuse(file_name, 0, "The surface file " + file_name + " ends inside its header.");
    if (!is_valid_surface_grid(n_theta, n_phi))
        return refuse(file_name, 0,
                      "The surface file " + file_name + " has a grid of " + std::to_string(n_theta) + " x "
                          + std::to_string(n_phi) + " directions; a surface grid has "
                          + std::to_string(MIN_SURFACE_THETA) + " to " + std::to_string(MAX_SURFACE_THETA)
                          + " theta and " + std::to_string(MIN_SURFACE_PHI) + " to "
                          + std::to_string(MAX_SURFACE_PHI) + " phi intervals.");

    std::vector<FileBlock> blocks;
    for (;;) {
        FileBlock block;
        const BlockRead read = read_block(input, n_theta, n_phi, block);
        if (read == BlockRead::end_of_file)
            break;
        const std::string number = std::to_string(block.atom);
        const int index = static_cast<int>(blocks.size()) + 1;
        const std::string where = " (block " + std::to_string(index) + ")";
        switch (read) {
        case BlockRead::cut_short:
            // The file is written whole or not at all: a cut one is damaged.
            return refuse(file_name, index,
                          "The surface file " + file_name + " ends inside the block of atom " + number + where
                              + ": it is cut short and is not read.");
        case BlockRead::bad_atom:
            return refuse(file_name, index,
                          "The surface file " + file_name + " holds atom number " + number + " outside 1.."
                              + std::to_string(MAX_SURFACE_ATOMS) + where + ".");
        case BlockRead::bad_radius:
            return refuse(file_name, index,
                          "The surface file " + file_name + " holds a radius of atom " + number
                              + " that is not a positive number" + where + ".");
        default:
            break;
        }
        blocks.push_back(std::move(block));
    }

    if (blocks.empty())
        return refuse(file_name, 1,
                      "The surface file " + file_name + " holds no surfaces: it is cut short and is not read.");
    table.ias_present.fill(0);
    table.ias_start_radius.fill(NO_SURFACE_RADIUS);
    table.ias_atom_list.fill(0);
    table.ias_theta_count = n_theta;
    table.ias_phi_count = n_phi;
    int k = 0;
    for (const FileBlock& block : blocks) {
        store_surface_grid(table, block.atom, block.grid);
        if (k < MAX_SURFACE_ATOMS)
            table.ias_atom_list[++k] = block.atom;
    }
    table.ias_atoms_read = k;
    SurfaceFileRead result;
    result.surfaces = static_cast<int>(blocks.size());
    return result;
}

SurfaceFileRead read_interatomic_surface_path(const std::string& path, InteratomicSurfaceTable& table)
{
    std::ifstream input;
    std::string refusal;
    if (!open_input_file(path, input, refusal))
        return refuse(path, 0, refusal.empty() ? "Can not open file " + path : refusal);
    return read_interatomic_surface_stream(input, path, table);
}

std::string surface_file_read_note(const std::string& file_name, int surfaces)
{
    return "The surface file " + file_name + " gave " + std::to_string(surfaces)
           + (surfaces == 1 ? " surface" : " surfaces")
           + "; it carries no count of them, so a file cut between two surfaces can not be told.";
}
