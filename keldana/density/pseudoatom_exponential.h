// exp(x) of multipole_exponential, for a point alone and for points side by
// side in vector lanes (T a double or a vector of them, U the unsigned
// integers of its width): every lane takes the same operations, which no
// library exponential promises between its scalar and vector forms.
// x = k ln2 / 128 + r with |r| <= ln2 / 256; exp(x) = 2^(k / 128) exp(r),
// 2^(j / 128) from a table and exp(r) - 1 from its Taylor series to r^5
// (the next term is below 1e-18).
// Each file that includes it gets its own copy (unnamed namespace), which it
// is free to inline into its own loops.
#pragma once

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

constexpr int EXP_TABLE_BITS = 7;
constexpr std::uint64_t EXP_TABLE_SIZE = 1 << EXP_TABLE_BITS;
constexpr double EXP_LOWEST = -708.0, EXP_HIGHEST = 709.0;

const std::array<double, EXP_TABLE_SIZE> EXP_TABLE = [] {
    std::array<double, EXP_TABLE_SIZE> table{};
    for (std::uint64_t j = 0; j < EXP_TABLE_SIZE; ++j)
        table[j] = static_cast<double>(std::exp2(static_cast<long double>(j) / EXP_TABLE_SIZE));
    return table;
}();

// 2^(j / 128) for each lane's j.
template <typename T, typename U>
[[gnu::always_inline]] inline T exponential_table_at(const U& j)
{
    if constexpr (sizeof(T) == sizeof(double)) {
        return EXP_TABLE[j];
    } else {
        static_assert(sizeof(T) == 4 * sizeof(double));
        return T{EXP_TABLE[j[0]], EXP_TABLE[j[1]], EXP_TABLE[j[2]], EXP_TABLE[j[3]]};
    }
}

template <typename T, typename U>
[[gnu::always_inline]] inline T exponential_core(const T& x)
{
    constexpr double INVERSE_STEP = 0x1.71547652b82fep+7;       // 128 / ln 2
    constexpr double STEP_HIGH = 0x1.62e42fef80000p-8;          // ln 2 / 128 in 34 bits: k STEP_HIGH is exact
    constexpr double STEP_LOW = 0x1.1cf79abc9e3b4p-43;          // the rest of ln 2 / 128
    constexpr double SHIFT = 0x1.8p52;                          // adding it rounds to an integer
    constexpr std::uint64_t K_OFFSET = std::uint64_t{1} << 24;  // keeps k + K_OFFSET positive
    const T shifted = x * INVERSE_STEP + SHIFT;
    const T kd = shifted - SHIFT;
    const T r = (x - kd * STEP_HIGH) - kd * STEP_LOW;
    // The integer k sits in the low bits of `shifted`.
    U k_offset;
    std::memcpy(&k_offset, &shifted, sizeof k_offset);
    k_offset = k_offset - (std::bit_cast<std::uint64_t>(SHIFT) - K_OFFSET);
    const U j = k_offset & (EXP_TABLE_SIZE - 1);
    const U power = ((k_offset >> EXP_TABLE_BITS) - (K_OFFSET >> EXP_TABLE_BITS)) << 52;  // 2^floor(k / 128)
    const T tabulated = exponential_table_at<T>(j);
    U scale_bits;
    std::memcpy(&scale_bits, &tabulated, sizeof scale_bits);
    scale_bits = scale_bits + power;
    T scale;
    std::memcpy(&scale, &scale_bits, sizeof scale);
    const T r2 = r * r;
    const T expm1 =
        r + r2 * (0.5 + r * 0x1.5555555555555p-3) + r2 * r2 * (0x1.5555555555555p-5 + r * 0x1.1111111111111p-7);
    return scale + scale * expm1;
}

}  // namespace
