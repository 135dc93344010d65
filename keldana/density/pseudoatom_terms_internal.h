// What the files of the pseudoatom terms share and no caller outside them
// needs: integer powers, the requests for spherical density tables that the
// table store resolves, and the atoms' term radii.
#pragma once

#include "keldana/density/pseudoatom_terms.h"

#include <array>
#include <cstdlib>
#include <map>
#include <vector>

inline constexpr int MAX_BANK_POWER = 10;  // (2n)! of the orbital normalisation is in the factorial table

// base^exponent by products; T is a double or a vector of them (the same
// operations in every lane).
template <typename T>
T integer_power(T base, int exponent)
{
    T result = T{} + 1.0;
    for (int k = 0; k < std::abs(exponent); ++k)
        result *= base;
    return exponent < 0 ? 1.0 / result : result;
}

// g = F^T g', and with the Hessian H = F^T H' F, for a term evaluated at
// d' = F d.
inline void turn_back_to_global(const Matrix3& f, bool with_hessian, PointDerivatives& term)
{
    const Vector3 g = term.gradient;
    for (int i = 0; i < 3; ++i)
        term.gradient[i] = f(1, i + 1) * g[0] + f(2, i + 1) * g[1] + f(3, i + 1) * g[2];
    if (!with_hessian)
        return;
    const std::array<double, 6>& h = term.hessian;
    const double local[3][3] = {{h[0], h[3], h[4]}, {h[3], h[1], h[5]}, {h[4], h[5], h[2]}};
    double half[3][3];  // H' F
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            half[i][j] = local[i][0] * f(1, j + 1) + local[i][1] * f(2, j + 1) + local[i][2] * f(3, j + 1);
    auto element = [&](int i, int j) {
        return f(1, i + 1) * half[0][j] + f(2, i + 1) * half[1][j] + f(3, i + 1) * half[2][j];
    };
    term.hessian = {element(0, 0), element(1, 1), element(2, 2), element(0, 1), element(0, 2), element(1, 2)};
}

// accumulate_pseudoatom_at for DerivativeOrder::laplacian_hessian
// (pseudoatom_laplacian_terms.cpp).
bool accumulate_laplacian_derivatives(const PreparedDensityModel& prepared, const PreparedPseudoatom& atom,
                                      const Vector3& d, double r, const TermSelection& selection,
                                      PointDerivatives& sum);

// What accumulate_pseudoatom_at has worked out at a point before its terms:
// 1/r, r^k, the first order's exponential, the spherical sets' g and g'.
struct RadialTerms {
    double inverse_r = 0;
    const std::array<double, MAX_SLATER_POWER + 1>* powers = nullptr;
    double exponential = 0;
    bool spherical = false;
    double g = 0, g1 = 0;
    bool multipoles = false;
};

// accumulate_pseudoatom_at for DerivativeOrder::gradient from there: the
// value and gradient held in one vector of registers (pseudoatom_lanes.cpp),
// with the same bits.
void add_value_gradient(const PreparedDensityModel& prepared, const PreparedPseudoatom& atom, const Vector3& d,
                        double r, const RadialTerms& radial, PointDerivatives& sum);

// A table an atom needs: its sum, range and key.
struct TableRequest {
    std::vector<double> key;
    SphericalPairSum sum;
    double range = 0;
};

// Each pair set of the atom over the distances where it is summed (the core
// to core_radius, the others to radius), and the core plus the weighted
// valence together within core_radius, where most points need both, as
// requests; atoms whose pairs and range are the same share one.  Until
// resolve_spherical_tables, atom.spherical_table holds request numbers.
void request_spherical_tables(const PreparedDensityModel& prepared, PreparedPseudoatom& atom,
                              std::map<std::vector<double>, int>& known, std::vector<TableRequest>& requests);

// Reads the requested tables from the store and makes the missing ones on
// the worker pool, then points the atoms at them.
void resolve_spherical_tables(const std::vector<TableRequest>& requests, PreparedDensityModel& prepared);

// The distance beyond which every term's bound (of the core alone with
// core_only) stays below `floor`, at most r_cut.  Every radial function
// r^p exp(-a r) falls beyond p / a, so the bound does too and a bisection
// finds where it crosses the floor.
double density_radius(const PreparedDensityModel& prepared, const PreparedPseudoatom& atom, double r_cut,
                      bool core_only, double floor);

// The atom's radius (TERM_DENSITY_FLOOR), core radius (CORE_DENSITY_FLOOR)
// and taper: from where the terms fall below TERM_TAPER_FLOOR, at least
// MIN_TERM_TAPER_WIDTH before the radius; none where rCut cuts the terms
// before they fall below TERM_TAPER_FLOOR.
void set_term_radii(const PreparedDensityModel& prepared, PreparedPseudoatom& atom, double r_cut);
