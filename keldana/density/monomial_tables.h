// The point monomials x^a y^b z^c of the multipole polynomials: their
// numbering, shared by the preparation that folds the populations into
// polynomials and the evaluators that sum them.
// Each file that includes it gets its own copy (unnamed namespace), which it
// is free to inline into its own loops.
#pragma once

#include "keldana/density/pseudoatom_terms.h"

namespace {

// The monomials x^a y^b z^c of degree 0..MAX_L, lowest degree first; each
// after the first is an earlier one times one coordinate.
struct MonomialTable {
    int index[MAX_L + 1][MAX_L + 1][MAX_L + 1]{};  // [a][b][c], a + b + c <= MAX_L
    int parent[MONOMIAL_COUNT]{};
    int axis[MONOMIAL_COUNT]{};
    int below_degree[MAX_L + 2]{};  // count of the monomials of lower degree
};

constexpr MonomialTable make_monomial_table()
{
    MonomialTable t;
    int k = 0;
    for (int g = 0; g <= MAX_L; ++g) {
        t.below_degree[g] = k;
        for (int a = g; a >= 0; --a)
            for (int b = g - a; b >= 0; --b) {
                const int c = g - a - b;
                t.index[a][b][c] = k;
                if (a > 0) {
                    t.parent[k] = t.index[a - 1][b][c];
                    t.axis[k] = 0;
                } else if (b > 0) {
                    t.parent[k] = t.index[a][b - 1][c];
                    t.axis[k] = 1;
                } else if (c > 0) {
                    t.parent[k] = t.index[a][b][c - 1];
                    t.axis[k] = 2;
                }
                ++k;
            }
    }
    t.below_degree[MAX_L + 1] = k;
    return t;
}

constexpr MonomialTable MONOMIALS = make_monomial_table();
static_assert(MONOMIALS.below_degree[MAX_L + 1] == MONOMIAL_COUNT);

template <int DEGREE, typename T, typename Displacement>
void point_monomials(const Displacement& d, T* m)
{
    m[0] = T{} + 1.0;
#pragma GCC unroll 40
    for (int k = 1; k < MONOMIALS.below_degree[DEGREE + 1]; ++k)
        m[k] = m[MONOMIALS.parent[k]] * d[MONOMIALS.axis[k]];
}

constexpr int monomials_of_degree(int degree)
{
    return degree < 0 ? 0 : (degree + 1) * (degree + 2) / 2;
}

// f.template operator()<L>() for L = degree (0..MAX_L; a larger degree as
// MAX_L), so that the loops over monomials unroll for their degree.
template <typename F>
[[gnu::always_inline]] inline void with_degree(int degree, F&& f)
{
    static_assert(MAX_L == 4);
    switch (degree) {
    case 0: f.template operator()<0>(); break;
    case 1: f.template operator()<1>(); break;
    case 2: f.template operator()<2>(); break;
    case 3: f.template operator()<3>(); break;
    default: f.template operator()<4>(); break;
    }
}

// Sums c[N i + k] m[i] over the monomials i of one degree for each k < K of
// the N interleaved polynomials, each in monomial order (as the polynomials
// were always summed); the sums run side by side and the loops are unrolled
// for the degree.
template <int N, int DEGREE, int K = N, typename T = double>
void monomial_sums(const double* c, const T* m, T* out)
{
    constexpr int COUNT = monomials_of_degree(DEGREE);
    T s[K] = {};
#pragma GCC unroll 16
    for (int i = 0; i < COUNT; ++i)
#pragma GCC unroll 6
        for (int k = 0; k < K; ++k)
            s[k] += c[N * i + k] * m[i];
    for (int k = 0; k < K; ++k)
        out[k] = s[k];
}

}  // namespace
