/*
 * Reads a table of Slater orbital exponents, one line per element symbol, and derives a
 * pseudoatom's single-zeta radial functions (n and zeta for each l from 0 to MAX_L) from its
 * orbital occupation codes. The lines are read once with read_slater_table_lines.
 * find_slater_table_entry then picks an element's exponents by its four-character symbol, and one
 * of two derivation forms turns the codes and exponents into radial functions. Orbital column
 * indices of codes, names and exponents start at 1.
 */
#include "keldana/model/slater_table.h"

#include "common/file_units.h"

#include "keldana/model/text_fields.h"
#include "keldana/model/xd_files_text.h"

#include <algorithm>
#include <cstdlib>

namespace {

// Lines are cut to this width when read and padded to it on lookup, so the fields after the symbol
// always sit at fixed columns.
constexpr std::size_t SLATER_LINE_WIDTH = 127;

// Digit of an orbital name ("3D" -> 3); -1 when the name starts otherwise.
int principal_number(const FixedText<2>& name)
{
    return name[0] >= '0' && name[0] <= '9' ? name[0] - '0' : -1;
}

void fill_all(SlaterRadialFunctions& radial, int n, double zeta)
{
    radial.n.fill(n);
    radial.zeta.fill(zeta);
}

// Orbital columns a (and b, 0 for none) of a closed-shell type with `total`
// electrons; false for a total not in the table.
bool choose_closed_shell_columns(int total, int z, const SlaterExponents& v, int& a, int& b)
{
    // Where a case tests z, an atomic number past the closed-shell total moves to later columns;
    // for example, total 10 with z = 12 gives a = 3, and b = 6 when v[6] > 0, else b = 0.
    switch (total) {
    case 2:
        a = 1, b = 0;
        if (z > 2) {
            a = 2;
            b = v[5] > 0 ? 5 : 0;
        }
        return true;
    case 10:
        a = 2, b = 5;
        if (z > 10) {
            a = 3;
            b = v[6] > 0 ? 6 : 0;
        }
        return true;
    case 18:
        a = 3, b = 6;
        if (z > 18)
            a = 4, b = 0;
        if (z > 20)
            a = 8, b = 0;
        return true;
    case 28:
        a = 8, b = 0;
        if (v[7] > 0)
            a = 4, b = 7;
        return true;
    case 36:
        a = 4, b = 7;
        if (z > 36)
            a = 11, b = 0;
        if (z > 38)
            a = 9, b = 0;
        return true;
    case 46:
        a = 9, b = 0;
        if (v[12] > 0)
            a = 11, b = 12;
        return true;
    case 54: a = 11, b = 12; return true;
    default: return false;
    }
}

}  // namespace

// Reads records until end of file. Any other status except OK fails the whole read, after `lines`
// was cleared and partly refilled.
bool read_slater_table_lines(std::istream& input, std::vector<std::string>& lines)
{
    lines.clear();
    std::string line;
    for (int status; (status = read_record_line(input, line)) != IO_END_OF_FILE;) {
        if (status != IO_OK)
            return false;
        // A trailing carriage return from CRLF line ends is dropped before the width cut, so it
        // never counts as a column.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line.substr(0, SLATER_LINE_WIDTH));
    }
    return true;
}

// Puts a symbol in table spelling: at most four characters, blank-padded, with the first character
// upper case and the rest lower case.
FixedText<4> slater_table_symbol(std::span<const char> symbol)
{
    FixedText<4> text = blank_text<4>();
    std::copy_n(symbol.begin(), std::min<std::size_t>(symbol.size(), 4), text.begin());
    convert_to_lower_case(text);
    convert_to_upper_case(std::span<char>(text).first(1));
    return text;
}

SlaterEntryStatus find_slater_table_entry(const std::vector<std::string>& lines, std::span<const char> symbol,
                                          SlaterExponents& exponents)
{
    // The key must already be in table spelling, since it is compared with columns 1 to 4 as
    // given; a key shorter than four characters matches no line.
    const std::string key(symbol.data(), std::min<std::size_t>(symbol.size(), 4));
    for (std::string line : lines) {
        // Lines starting with '!', a blank or a tab are never entries.
        if (line.empty() || line[0] == '!' || line[0] == ' ' || line[0] == '\t')
            continue;
        // Padding keeps substr(5) in range for a short line.
        line.resize(SLATER_LINE_WIDTH, ' ');
        if (line.compare(0, 4, key) != 0)
            continue;
        std::vector<FortranTarget> targets;
        // Exponents 1 to SLATER_ORBITAL_COUNT are read in order from column 6 on. The first line
        // with the symbol decides between found and unreadable; later lines with the same symbol
        // are never looked at.
        for (int k = 1; k <= SLATER_ORBITAL_COUNT; ++k)
            targets.emplace_back(&exponents[static_cast<std::size_t>(k)]);
        std::string error;
        return read_text_list(std::string_view(line).substr(5), targets.data(), targets.size(), error)
                   ? SlaterEntryStatus::found
                   : SlaterEntryStatus::unreadable;
    }
    return SlaterEntryStatus::missing;
}

void derive_slater_radial_functions_form_1(const SlaterOrbitalCodes& codes, const SlaterExponents& v,
                                           SlaterRadialFunctions& radial)
{
    // The outermost occupied s shell: 4s, 3s, 2s or 1s.
    int k = 0;
    // Scans columns 4 down to 1 and stops at the first nonzero code, so k is the highest occupied
    // of them.
    for (int column = 4; column >= 1 && k == 0; --column)
        if (codes[static_cast<std::size_t>(column)] != 0)
            k = column;
    // With no code set in columns 1 to 4, every l gets n = 4 and zeta twice exponent 8.
    if (k == 0) {
        fill_all(radial, 4, 2.0 * v[8]);
        return;
    }
    // With only column 1 set, n equals l (0, 1, 2, ...) and zeta is twice exponent 1.
    if (k == 1) {
        for (int l = 0; l <= MAX_L; ++l)
            radial.n[static_cast<std::size_t>(l)] = l;
        radial.zeta.fill(2.0 * v[1]);
        return;
    }
    // Its p partner (2s-2p, 3s-3p, 4s-4p) shares the exponent when occupied.
    const std::size_t s = static_cast<std::size_t>(k);
    // Example: k = 2 with column 5 set gives zeta = v[2] + v[5], and with column 5 empty gives
    // 2*v[2]. n is 4 for k = 3 or 4, otherwise max(2, l), so l = 0..4 gives 2, 2, 2, 3, 4.
    radial.zeta.fill(codes[s + 3] != 0 ? v[s] + v[s + 3] : 2.0 * v[s]);
    for (int l = 0; l <= MAX_L; ++l)
        radial.n[static_cast<std::size_t>(l)] = k > 2 ? 4 : std::max(2, l);
}

bool derive_slater_radial_functions_form_2(const SlaterOrbitalCodes& codes, const SlaterOrbitalNames& names,
                                           const SlaterExponents& v, int atomic_number, SlaterRadialFunctions& radial,
                                           std::string& reason)
{
    // total sums the absolute values of all codes; valence sums only the negative codes, which are
    // the columns this form weights.
    int total = 0, valence = 0, valence_columns = 0, n_sum = 0;
    for (int k = 1; k <= SLATER_ORBITAL_COUNT; ++k) {
        const int code = codes[static_cast<std::size_t>(k)];
        total += std::abs(code);
        if (code < 0)
            valence += -code;
    }
    double zeta = 0.0;
    int n_valence = 0;
    for (int k = 1; k <= SLATER_ORBITAL_COUNT; ++k) {
        const int code = codes[static_cast<std::size_t>(k)];
        if (code >= 0)
            continue;
        const int n = principal_number(names[static_cast<std::size_t>(k)]);
        if (n < 0) {
            reason = "orbital column " + std::to_string(k) + " of the SCAT table has no principal quantum number";
            return false;
        }
        // zeta becomes the electron-weighted mean of the negative-code exponents. Example: codes
        // -2 (v = 1.5) and -6 (v = 1.2) give (2*1.5 + 6*1.2)/8 = 1.275, which is doubled below to
        // 2.55.
        zeta += -code * v[static_cast<std::size_t>(k)] / valence;
        n_sum += n - 1;
        ++valence_columns;
    }
    if (valence_columns >= 1) {
        zeta *= 2.0;
        // Integer division: columns named 2S and 2P give n_sum = 2 and 2*2/2 = 2, while three
        // columns with n 3, 3 and 4 give n_sum = 7 and 2*7/3 = 4.
        n_valence = 2 * n_sum / valence_columns;
    } else {
        int a = 0, b = 0;
        // With no negative code, the electron total and the atomic number choose columns a and b;
        // an unknown total refuses with the reason.
        if (!choose_closed_shell_columns(total, atomic_number, v, a, b)) {
            reason = "a closed-shell type with " + std::to_string(total) +
                     " electrons (2, 10, 18, 28, 36, 46 or 54 are known)";
            return false;
        }
        const int n = principal_number(names[static_cast<std::size_t>(a)]);
        if (n < 0) {
            reason = "orbital column " + std::to_string(a) + " of the SCAT table has no principal quantum number";
            return false;
        }
        // Example: column a named 3S gives n_valence = 4.
        n_valence = 2 * n - 2;
        const std::size_t ua = static_cast<std::size_t>(a), ub = static_cast<std::size_t>(b);
        // With b = 0 only column a is used. If either code is zero, the two exponents are added;
        // otherwise zeta is twice their code-weighted mean.
        if (b == 0)
            zeta = 2.0 * v[ua];
        else if (codes[ua] * codes[ub] == 0)
            zeta = v[ua] + v[ub];
        else
            zeta = 2.0 * (codes[ua] * v[ua] + codes[ub] * v[ub]) / (codes[ua] + codes[ub]);
    }
    for (int l = 0; l <= MAX_L; ++l) {
        radial.zeta[static_cast<std::size_t>(l)] = zeta;
        // n is never below l, so once l exceeds n_valence each l gets n = l.
        radial.n[static_cast<std::size_t>(l)] = std::max(l, n_valence);
    }
    return true;
}
