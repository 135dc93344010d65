// Checks on the numbers of a model as read, made before anything is derived
// from them: every index is checked before it takes part in arithmetic, and a
// number no structure can have (a misprint, a hostile file) is refused rather
// than carried into the density.
#pragma once

#include "common/read_refusal.h"
#include "keldana/model/model_store.h"

#include <array>
#include <string>
#include <vector>

// Coordinates and cell lengths beyond this many Angstrom are no structure.
inline constexpr double MAX_MODEL_LENGTH = 1.0e6;
// Bounds of the pseudoatom numbers: populations (electrons), radial
// exponents (1/bohr or 1/Angstrom), expansion factors and powers of r.
inline constexpr double MAX_POPULATION = 1000.0;
inline constexpr double MAX_RADIAL_EXPONENT = 1000.0;
inline constexpr double MAX_KAPPA = 100.0;
inline constexpr int MAX_RADIAL_POWER = 12;

// Why a kappa or a population read is refused ("1000.5 is outside 0 to
// 100"), empty when it is sound: readers check them as they read, naming
// the line that holds the value.
std::string kappa_range_fault(double kappa);
std::string population_range_fault(double population);

// Where a reader found what the loader can only check later, once the
// model is derived: the file and, per atom, the line of its local frame
// (0: not known), which is the line of the atom's entry; and the warnings
// of a read that went on, in the order the user is to see them.
struct ModelSourceLines {
    std::string file;
    std::array<int, MAX_INDEPENDENT_ATOMS + 1> frame_line{};
    std::vector<ReadRefusal> warnings;
    // "\nFile <file>, line <n>." for atom i's frame; empty when not known.
    std::string frame_place(int i) const
    {
        if (i < 1 || i > MAX_INDEPENDENT_ATOMS || frame_line[static_cast<std::size_t>(i)] <= 0 || file.empty())
            return {};
        return "\nFile " + file + ", line " + std::to_string(frame_line[static_cast<std::size_t>(i)]) + ".";
    }
};

// Why a cell is refused ("The cell length 0 is not between 0 and 1E+06
// Angstrom."), and why a radial exponent zeta is ("0 is not between 0 and
// 1000"); empty when sound.  Readers check them where they read them, so
// the message names the file and the line.
std::string cell_fault(const UnitCell& cell);
std::string zeta_range_fault(double zeta);

// Site divisors and multipliers of refinement files scale the populations:
// a magnitude outside these bounds is a misprint.
inline constexpr double MIN_SITE_FACTOR = 1.0e-3;
inline constexpr double MAX_SITE_FACTOR = 1.0e3;
bool sane_site_factor(double value);

// The first frame atom carries the frame's hand in its sign: -points..points
// without 0.  The other two: 1..points.
bool frame_atom_1_in_range(int f, int points);
bool frame_atom_in_range(int f, int points);

// The numbers of a model just read (before its elements are known): the
// cell, the fractional coordinates of the atoms and dummy atoms, l_max, the
// frame atoms of every atom (an atom without multipoles may give 0 for
// none), radial powers and exponents, kappas, occupancies and populations.
// Empty when all are sound, else what is wrong, naming the atom; `atom`,
// when given, gets the atom at fault (0: none, or a dummy atom).
std::string check_read_model(const StructureModel& model, int* atom = nullptr);

// Once the atomic numbers are known: 0 <= core electrons <= Z for every atom,
// and finite Cartesian positions of atoms and dummy atoms within
// MAX_MODEL_LENGTH.  Empty when sound; `atom` as above.
std::string check_derived_model(const StructureModel& model, int* atom = nullptr);
