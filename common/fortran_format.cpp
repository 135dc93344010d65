// Parsing of format texts and formatted / list-directed output.
#include "common/fortran_format.h"

#include "common/format_walk.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unordered_map>

namespace {

// ---- Parsing ----

// The format with blanks outside literals dropped and letters upper-cased.
std::string normalise_format(std::string_view format)
{
    // Literal text keeps its case and its blanks, so (i5, 'a b') becomes (I5,'a b'); a doubled
    // quote closes and at once reopens the literal, which keeps both quote characters in the
    // output.
    std::string out;
    char quote = 0;
    for (char c : format) {
        if (quote) {
            out += c;
            if (c == quote)
                quote = 0;  // a doubled quote reopens at the next char
        } else if (c == '\'' || c == '"') {
            quote = c;
            out += c;
        } else if (c != ' ' && c != '\t') {
            out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
    }
    return out;
}

// A recursive-descent parser over the normalised text: pos moves forward through it, and each
// method returns false on failure so that its callers give up in turn. Positions in messages count
// in this normalised text, which has no blanks.
struct FormatParser {
    std::string text;
    std::size_t pos = 0;
    std::string error;

    bool fail(const std::string& message)
    {
        // Only the first failure is kept, so the callers unwinding after it cannot replace the
        // real cause with a vaguer one.
        if (error.empty())
            error = message + " in format \"" + text + "\" at position " + std::to_string(pos + 1);
        return false;
    }
    bool at_digit() const { return pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos])); }
    bool peek(char c) const { return pos < text.size() && text[pos] == c; }

    // An unsigned number; false (no fault) when none is there.
    bool number(int& value)
    {
        // No digit at pos is no error here: the count before a descriptor is optional, and
        // required_number turns a missing one into an error where it is needed.
        if (!at_digit())
            return false;
        long long v = 0;
        while (at_digit()) {
            v = v * 10 + (text[pos++] - '0');
            // The limit is checked at each digit, so v never gets near overflowing a long long and
            // always fits an int; "1000001" fails at its last digit.
            if (v > 1000000)
                return fail("number too large");
        }
        value = static_cast<int>(v);
        return true;
    }

    bool required_number(int& value, const char* what)
    {
        if (!number(value))
            return fail(std::string("missing ") + what);
        return true;
    }

    bool literal(FormatItem& item)
    {
        // The caller has seen a quote at pos. Inside the literal, a doubled quote stands for one
        // quote character, so 'it''s' gives the text it's.
        const char quote = text[pos++];
        item.code = FormatCode::literal;
        for (;;) {
            if (pos >= text.size())
                return fail("unterminated literal");
            char c = text[pos++];
            if (c == quote) {
                if (peek(quote)) {
                    item.text += quote;
                    ++pos;
                } else {
                    return true;
                }
            } else {
                item.text += c;
            }
        }
    }

    // w.d with d required (F, E, D) or optional (G), then Ee where allowed.
    bool real_descriptor(FormatItem& item, bool digits_required, bool exponent_allowed)
    {
        // F, E and D reach here with digits_required, so a missing ".d" fails. G may omit it, and
        // item.digits then keeps the value FormatItem starts with. The Ee part is read only when
        // item.digits is not negative.
        if (!required_number(item.width, "field width"))
            return false;
        if (peek('.')) {
            ++pos;
            if (!required_number(item.digits, "number of decimals"))
                return false;
        } else if (digits_required) {
            return fail("period required");
        }
        if (exponent_allowed && item.digits >= 0 && peek('E')) {
            ++pos;
            if (!required_number(item.exponent, "exponent width"))
                return false;
            if (item.exponent == 0)
                return fail("zero exponent width");
        }
        return true;
    }

    bool item_list(std::vector<FormatItem>& items, bool nested)
    {
        // Commas are not needed between items, only refused where an item must come next:
        // "1PE12.4" is a scale item followed by an E item. "()" is accepted as an empty group,
        // while "(I5,)" and ",," fail.
        bool need_item = true;  // after '(' or ','
        for (;;) {
            if (pos >= text.size()) {
                // At top level the end of the text ends the list; parse_format itself checks for a
                // trailing comma there.
                if (nested)
                    return fail("missing ')'");
                return true;
            }
            char c = text[pos];
            if (c == ')') {
                if (!nested)
                    return fail("unbalanced ')'");
                if (need_item && !items.empty())
                    return fail("item expected");
                ++pos;
                return true;
            }
            if (c == ',') {
                if (need_item)
                    return fail("item expected");
                ++pos;
                need_item = true;
                continue;
            }
            FormatItem item;
            if (!one_item(item))
                return false;
            items.push_back(std::move(item));
            need_item = false;
        }
    }

    bool one_item(FormatItem& item)
    {
        // Literals, the colon and a bare slash are looked at before any number, since they take no
        // count.
        char c = text[pos];
        if (c == '\'' || c == '"')
            return literal(item);
        if (c == ':') {
            ++pos;
            item.code = FormatCode::colon;
            return true;
        }
        if (c == '/') {
            ++pos;
            item.code = FormatCode::slash;
            return true;
        }
        bool negative = false;
        if (c == '-' || c == '+') {
            negative = c == '-';
            ++pos;
            if (!at_digit())
                return fail("number expected after sign");
        }
        // A count of -1 means that no number was written. A "number too large" failure is recorded
        // in error even though the false returned here is not acted on, and parse_format checks
        // error for that reason.
        int count = -1;
        number(count);
        // A signed number must be a scale factor: "-2P" gives scale -2. An unsigned number before
        // P, as in "1P", is one as well.
        if (negative || (count >= 0 && peek('P'))) {
            if (!peek('P'))
                return fail("P expected after signed number");
            ++pos;
            item.code = FormatCode::scale;
            item.width = negative ? -count : count;
            return true;
        }
        if (pos >= text.size())
            return fail("edit descriptor expected");
        // Zero is refused only as a repeat count, after the P case above, so "0P" still sets a
        // zero scale.
        if (count == 0)
            return fail("zero repeat count");
        c = text[pos];
        if (c == 'X') {
            ++pos;
            item.code = FormatCode::skip;
            // X with no count skips one column; its count is taken as the width and not as a
            // repeat.
            item.width = count < 0 ? 1 : count;
            return true;
        }
        if (c == 'H')
            return fail("Hollerith descriptors are not supported");
        // With no count given, repeat keeps the default FormatItem gives it. "3/" gives a slash
        // item that ends three records.
        if (count >= 0)
            item.repeat = count;
        if (c == '(') {
            ++pos;
            item.code = FormatCode::group;
            return item_list(item.items, true);
        }
        if (c == '/') {
            ++pos;
            item.code = FormatCode::slash;
            return true;
        }
        // A count before a literal, a colon, a ')' or a ',' has nothing to repeat, so it is
        // refused.
        if (c == '\'' || c == '"' || c == ':' || c == ')' || c == ',')
            return fail("repeat count before a descriptor that takes none");
        // The descriptor letter is consumed here. The default case steps back so that the error
        // position points at the unknown letter.
        ++pos;
        switch (c) {
        case 'I':
            item.code = FormatCode::integer;
            // I0 is allowed: a zero width makes right_justify return the digits unpadded.
            if (!required_number(item.width, "field width"))
                return false;
            if (peek('.')) {
                ++pos;
                if (!required_number(item.digits, "minimum digits"))
                    return false;
            }
            return true;
        // F0.d is allowed and prints the shortest text, with no leading zero (see format_fixed).
        case 'F': item.code = FormatCode::fixed; return real_descriptor(item, true, false);
        case 'E':
            if (peek('S') || peek('N'))
                return fail("ES and EN descriptors are not supported");
            item.code = FormatCode::exponent;
            if (!real_descriptor(item, true, true))
                return false;
            if (item.width == 0)
                return fail("positive width required");
            return true;
        case 'D':
            item.code = FormatCode::exponent_d;
            if (!real_descriptor(item, true, false))
                return false;
            if (item.width == 0)
                return fail("positive width required");
            return true;
        case 'G':
            item.code = FormatCode::general;
            if (!real_descriptor(item, false, true))
                return false;
            if (item.width == 0)
                return fail("positive width required");
            return true;
        case 'A':
            item.code = FormatCode::text;
            if (number(item.width) && item.width == 0)
                return fail("positive width required");
            return true;
        case 'L':
            item.code = FormatCode::logical;
            if (!required_number(item.width, "field width"))
                return false;
            if (item.width == 0)
                return fail("positive width required");
            return true;
        case 'T':
            // T, TL and TR take no repeat count. T0 is refused because T counts columns from 1,
            // but TL0 and TR0 are accepted as moves of zero.
            if (count >= 0)
                return fail("repeat count before T");
            item.code = FormatCode::tab;
            if (peek('L')) {
                item.code = FormatCode::tab_left;
                ++pos;
            } else if (peek('R')) {
                item.code = FormatCode::tab_right;
                ++pos;
            }
            if (!required_number(item.width, "tab position"))
                return false;
            if (item.code == FormatCode::tab && item.width == 0)
                return fail("tab position must be positive");
            item.repeat = 1;
            return true;
        default: --pos; return fail(std::string("unknown edit descriptor '") + c + "'");
        }
    }
};

// ---- Numbers to text ----

std::string asterisks(int width)
{
    // A negative width gives an empty string, not a failure.
    return std::string(static_cast<std::size_t>(std::max(width, 0)), '*');
}

// A width of zero or less means the text as it stands. Text that does not fit is replaced wholly
// by asterisks, as "12345" in 4 columns gives "****".
std::string right_justify(const std::string& s, int width)
{
    if (width <= 0)
        return s;
    if (static_cast<int>(s.size()) > width)
        return asterisks(width);
    return std::string(static_cast<std::size_t>(width) - s.size(), ' ') + s;
}

std::string format_integer(long long value, int width, int min_digits)
{
    // The magnitude is negated in unsigned arithmetic, so the most negative long long is handled
    // without signed overflow.
    unsigned long long magnitude =
        value < 0 ? 0ULL - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
    std::string digits = std::to_string(magnitude);
    // Iw.0 of zero prints no digit at all, only blanks. Callers pass -1 for min_digits when no
    // minimum was given. As an example, -7 in I5.3 gives "007", then "-007", then " -007".
    if (min_digits == 0 && magnitude == 0)
        digits.clear();
    if (min_digits > static_cast<int>(digits.size()))
        digits.insert(0, static_cast<std::size_t>(min_digits) - digits.size(), '0');
    if (value < 0)
        digits.insert(0, 1, '-');
    return right_justify(digits, width);
}

// Infinity and NaN as gfortran writes them in a field of w.
std::string format_special(double value, int width)
{
    std::string s;
    if (std::isnan(value)) {
        s = "NaN";
    } else {
        const bool negative = std::signbit(value);
        // A width of 0 is treated as 9 columns. Infinity is spelled out when 8 columns remain
        // besides the sign, written "Inf" in 3 to 7, and given as asterisks below 3. For example,
        // -inf in 8 columns leaves a room of 7 and gives "    -Inf".
        int room = width == 0 ? 9 : width;
        if (negative)
            --room;
        if (room < 3)
            return asterisks(width == 0 ? 3 : width);
        s = room >= 8 ? "Infinity" : "Inf";
        if (negative)
            s.insert(0, 1, '-');
    }
    if (width == 0)
        return s;
    return right_justify(s, width);
}

// |value| in decimal with `precision` digits after the point, correctly
// rounded (half to even on the binary value) and independent of the locale.
std::string to_decimal(double value, std::chars_format format, int precision)
{
    // The 400 extra characters hold the integer digits of the largest double (309 of them) in
    // fixed form, on top of the requested decimals.
    std::string buffer(static_cast<std::size_t>(precision) + 400, '\0');
    auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), std::fabs(value), format, precision);
    buffer.resize(static_cast<std::size_t>(result.ptr - buffer.data()));
    return buffer;
}

// The decimal digits of |value| rounded to `significant` digits and the
// exponent e such that |value| ~ 0.d1d2... x 10^e.
void decimal_digits(double value, int significant, std::string& digits, int& exponent)
{
    // Scientific form with significant-1 decimals gives d.ddde±xx. Since to_chars rounds before
    // writing the exponent, a carry moves the exponent too: 9.96 at 2 digits gives "1.0e+01", so
    // digits "10" and exponent 2. Likewise 1234.6 at 4 digits gives "1235" and exponent 4.
    const std::string text = to_decimal(value, std::chars_format::scientific, significant - 1);
    digits.clear();
    const char* p = text.c_str();
    for (; *p && *p != 'e'; ++p)
        if (*p != '.')
            digits += *p;
    exponent = (*p == 'e') ? std::atoi(p + 1) + 1 : 1;
    if (value == 0.0)
        exponent = 0;
}

// Fw.d with scale factor k (the value times 10^k).
std::string format_fixed(double value, int width, int decimals, int scale, std::string* error)
{
    if (!std::isfinite(value))
        return format_special(value, width);
    // The sign comes from signbit, so -0.0 prints with a minus sign, as does any negative value
    // that rounds to zero.
    const bool negative = std::signbit(value);
    std::string s;
    if (scale == 0) {
        // The cases follow. With k = 1, 12.345 at 2 decimals is rounded to 3 decimals, "12.345",
        // which gives the digits "12345", then int_part "123" and the text "123.45". With k = -2,
        // 3 at 3 decimals gives "3.0", then "30", padded to "0030", which gives "0.030".
        s = to_decimal(value, std::chars_format::fixed, decimals);
    } else {
        // The digits of |x| rounded to d+k decimals are those of x*10^k
        // rounded to d decimals: move the point instead of multiplying.
        if (decimals + scale < 0) {
            if (error)
                *error = "scale factor too small for F descriptor";
            return asterisks(width);
        }
        std::string digits = to_decimal(value, std::chars_format::fixed, decimals + scale);
        digits.erase(std::remove(digits.begin(), digits.end(), '.'), digits.end());
        const std::size_t d = static_cast<std::size_t>(decimals);
        // The zero padding makes sure d fraction digits plus one integer digit exist when a
        // negative scale has left fewer digits.
        if (digits.size() < d + 1)
            digits.insert(0, d + 1 - digits.size(), '0');
        std::string int_part = digits.substr(0, digits.size() - d);
        const std::size_t first = int_part.find_first_not_of('0');
        int_part = first == std::string::npos ? "0" : int_part.substr(first);
        s = int_part;
        if (decimals > 0)
            s += "." + digits.substr(digits.size() - d);
    }
    // Fw.0 still ends in a point, so 12 in F5.0 gives "  12.".
    if (decimals == 0)
        s += '.';
    if (width == 0 && s.size() > 1 && s[0] == '0' && s[1] == '.')
        s.erase(0, 1);  // F0.d: as gfortran, no leading zero
    if (negative)
        s.insert(0, 1, '-');
    if (width == 0)
        return s;
    // Dropping the zero before the point lets -0.50 fit F4.2 as "-.50" rather than turning into
    // asterisks.
    if (static_cast<int>(s.size()) > width) {
        // The zero before the point is the one character that may go.
        std::size_t zero = negative ? 1 : 0;
        if (s.size() > zero + 1 && s[zero] == '0' && s[zero + 1] == '.')
            s.erase(zero, 1);
    }
    return right_justify(s, width);
}

// Ew.d, Ew.dEe and Dw.d with scale factor k.
std::string format_exponent(double value, int width, int decimals, int exponent_width, int scale, char letter,
                            std::string* error)
{
    if (!std::isfinite(value))
        return format_special(value, width);
    // The scale factor must satisfy -d < k ≤ d+1, and E editing with d = 0 needs a positive k.
    // Outside that range the field is asterisks and an error is reported.
    if (scale <= -decimals || scale > decimals + 1 || (decimals == 0 && scale == 0)) {
        if (error)
            *error = "scale factor out of range for E descriptor";
        return asterisks(width);
    }
    const bool negative = std::signbit(value);
    // A k above 0 shows k digits before the point and d-k after it, d+1 digits in all. A k of 0 or
    // below shows |k| zeros and then d+k digits after "0.". So E12.4 of 1234.6 gives "0.1235E+04",
    // right-justified to "  0.1235E+04".
    const int significant = scale > 0 ? decimals + 1 : decimals + scale;
    std::string digits;
    int e10 = 0;
    decimal_digits(value, significant, digits, e10);
    const int shown_exponent = value == 0.0 ? 0 : e10 - scale;

    std::string mantissa;
    if (scale <= 0) {
        mantissa = "0." + std::string(static_cast<std::size_t>(-scale), '0') + digits;
    } else {
        mantissa =
            digits.substr(0, static_cast<std::size_t>(scale)) + "." + digits.substr(static_cast<std::size_t>(scale));
    }

    const int magnitude = std::abs(shown_exponent);
    const char sign = shown_exponent < 0 ? '-' : '+';
    std::string exp_text;
    // With no Ee, exponents up to 99 take the form E+dd. From 100 to 999 the letter is dropped to
    // keep the same four columns, as in "+100". Larger exponents cannot be shown, so the field is
    // asterisks.
    if (exponent_width < 0) {
        if (magnitude <= 99) {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "%c%c%02d", letter, sign, magnitude);
            exp_text = buffer;
        } else if (magnitude <= 999) {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "%c%03d", sign, magnitude);
            exp_text = buffer;
        } else {
            return asterisks(width);
        }
    } else {
        std::string e = std::to_string(magnitude);
        if (static_cast<int>(e.size()) > exponent_width)
            return asterisks(width);
        exp_text =
            std::string(1, letter) + sign + std::string(static_cast<std::size_t>(exponent_width) - e.size(), '0') + e;
    }

    std::string s = (negative ? "-" : "") + mantissa + exp_text;
    // -0.1235E+04 is 11 characters, so in E10.4 it loses its zero and becomes "-.1235E+04".
    if (static_cast<int>(s.size()) > width && scale <= 0)
        s.erase(negative ? 1 : 0, 1);  // drop the leading zero
    return right_justify(s, width);
}

// Gw.d[Ee] for reals: F editing when the rounded value has 0..d digits
// before the point, otherwise E editing with the scale factor.
std::string format_general(double value, int width, int decimals, int exponent_width, int scale, std::string* error)
{
    if (!std::isfinite(value))
        return format_special(value, width);
    if (decimals < 0)
        decimals = 0;
    // The F form is followed by as many blanks as the exponent part of the E form would take: 4
    // columns, or e+2 with an Ee.
    const int trailing = exponent_width < 0 ? 4 : exponent_width + 2;
    int k = 1;
    // Rounding to d significant digits first makes a carry count: 999.6 in G12.3 rounds to
    // 1.00e+03, so k is 4 and the E form is used.
    if (value != 0.0 && decimals > 0) {
        std::string digits;
        decimal_digits(value, decimals, digits, k);
    }
    if (value == 0.0 || (k >= 0 && k <= decimals && decimals > 0)) {
        // In the F form the scale factor is not applied. G12.4 of 12.3456 has k = 2, so it prints
        // as F8.2 and then 4 blanks: "   12.35    ". Zero uses d-1 decimals and gives "   0.000
        // ".
        const int fixed_decimals = value == 0.0 ? std::max(decimals - 1, 0) : decimals - k;
        std::string f = format_fixed(value, width - trailing, fixed_decimals, 0, error);
        return f + std::string(static_cast<std::size_t>(trailing), ' ');
    }
    return format_exponent(value, width, decimals, exponent_width, scale, 'E', error);
}

std::string format_text(const std::string& text, int width)
{
    // A negative width (A with no w) passes the whole text. A longer text keeps only its first
    // width characters, and a shorter one is right-justified: A5 of "ab" gives "   ab".
    if (width < 0)
        return text;
    if (static_cast<int>(text.size()) >= width)
        return text.substr(0, static_cast<std::size_t>(width));
    return std::string(static_cast<std::size_t>(width) - text.size(), ' ') + text;
}

// The list-directed form of a real: 17 significant digits, F editing in 20
// columns plus 5 blanks when 0..17 digits stand before the point, otherwise
// 1PE25.16E3 (gfortran's layout for double precision).
std::string list_directed_real(double value)
{
    if (!std::isfinite(value))
        return format_special(value, 25);
    // Zero keeps k = 1 and prints in F20.16. 0.5 has k = 0 and prints in F20.17. 1e20 has k = 21
    // and goes to the E form, "1.0000000000000000E+020".
    int k = 1;
    if (value != 0.0) {
        std::string digits;
        decimal_digits(value, 17, digits, k);
    }
    if (k >= 0 && k <= 17)
        return format_fixed(value, 20, 17 - k, 0, nullptr) + "     ";
    return format_exponent(value, 25, 16, 3, 1, 'E', nullptr);
}

std::string list_directed_item(const FortranValue& v)
{
    switch (v.kind) {
    // Integers take 11 columns, or 20 when they are 8 bytes wide, enough for any value with its
    // sign. Logicals and texts are not padded.
    case FortranValue::Kind::integer: return format_integer(v.integer, v.integer_bytes >= 8 ? 20 : 11, -1);
    case FortranValue::Kind::real: return list_directed_real(v.real);
    case FortranValue::Kind::logical: return v.logical ? "T" : "F";
    case FortranValue::Kind::text: return v.text;
    }
    return {};
}

const char* kind_name(FortranValue::Kind kind)
{
    switch (kind) {
    case FortranValue::Kind::integer: return "INTEGER";
    case FortranValue::Kind::real: return "REAL";
    case FortranValue::Kind::logical: return "LOGICAL";
    case FortranValue::Kind::text: return "CHARACTER";
    }
    return "?";
}

// ---- Format control for output ----

using Flow = FormatFlow;

constexpr std::size_t MAX_RECORDS = 1000000;

// The Run that walk_format_items drives for output. record is the line being built, and column can
// lie past its end after X or T, or inside it after TL.
struct OutputRun {
    const FortranValue* values = nullptr;
    std::size_t count = 0;
    std::size_t next = 0;
    std::vector<std::string>* records = nullptr;
    std::string record;
    std::size_t column = 0;  // where the next character goes
    int scale = 0;
    std::string error;
    long long steps = 0;

    void put(const std::string& s)
    {
        // Positioning past the end adds blanks only when something is written after it, so a
        // trailing 5X leaves the record as it was.
        if (record.size() < column)
            record.resize(column, ' ');
        // Writing overwrites from column and extends the record where needed: "ABCDE" with column
        // 1 and "xy" written gives "AxyDE".
        record.replace(column, std::min(s.size(), record.size() - column), s);
        column += s.size();
    }
    void end_record()
    {
        records->push_back(record);
        record.clear();
        column = 0;
    }
    Flow fail(const std::string& message)
    {
        error = message;
        return Flow::fail;
    }

    Flow edit(const FormatItem& item, const FortranValue& v)
    {
        using K = FortranValue::Kind;
        // The walk has already incremented next before calling edit, so this names the item by its
        // 1-based number.
        const std::string item_text = " for item " + std::to_string(next) + " in formatted transfer, got ";
        std::string message;
        std::string field;
        switch (item.code) {
        case FormatCode::integer:
            if (v.kind != K::integer)
                return fail("Expected INTEGER" + item_text + kind_name(v.kind));
            field = format_integer(v.integer, item.width, item.digits);
            break;
        case FormatCode::fixed:
        case FormatCode::exponent:
        case FormatCode::exponent_d: {
            // F, E and D also take an integer, converted to a double. G takes a value of any kind.
            // L takes an integer and looks only at its lowest bit.
            if (v.kind != K::real && v.kind != K::integer)
                return fail("Expected REAL" + item_text + kind_name(v.kind));
            const double x = v.kind == K::real ? v.real : static_cast<double>(v.integer);
            if (item.code == FormatCode::fixed)
                field = format_fixed(x, item.width, item.digits, scale, &message);
            else
                field = format_exponent(x, item.width, item.digits, item.exponent, scale,
                                        item.code == FormatCode::exponent_d ? 'D' : 'E', &message);
            break;
        }
        case FormatCode::general:
            if (v.kind == K::integer)
                field = format_integer(v.integer, item.width, -1);
            else if (v.kind == K::real)
                field = format_general(v.real, item.width, item.digits, item.exponent, scale, &message);
            else if (v.kind == K::logical)
                field = right_justify(v.logical ? "T" : "F", item.width);
            else
                field = format_text(v.text, item.width);
            break;
        case FormatCode::text:
            if (v.kind != K::text)
                return fail("Expected CHARACTER" + item_text + kind_name(v.kind));
            field = format_text(v.text, item.width);
            break;
        case FormatCode::logical: {
            if (v.kind != K::logical && v.kind != K::integer)
                return fail("Expected LOGICAL" + item_text + kind_name(v.kind));
            const bool truth = v.kind == K::logical ? v.logical : (v.integer & 1) != 0;
            field = right_justify(truth ? "T" : "F", item.width);
            break;
        }
        default: break;
        }
        // The formatters report a bad scale factor through message; the field is put into the
        // record only when there was none.
        if (!message.empty())
            return fail(message);
        put(field);
        return Flow::go_on;
    }

    void literal(const FormatItem& item) { put(item.text); }
    Flow slash(const FormatItem& item)
    {
        // The limit is checked before the repeat's records are ended, so a large repeat count
        // fails without ending any of them.
        if (records->size() + static_cast<std::size_t>(item.repeat) > MAX_RECORDS)
            return fail("Format too large to process");
        for (int r = 0; r < item.repeat; ++r)
            end_record();
        return Flow::go_on;
    }
    Flow edit(const FormatItem& item, std::size_t index) { return edit(item, values[index]); }
    Flow start_record()
    {
        // On reversion the current record ends, and the items then start again at column 0.
        end_record();
        return Flow::go_on;
    }
};

bool list_directed_output(const FortranValue* values, std::size_t count, std::vector<std::string>& records)
{
    std::string line;
    // Each item gets one blank before it, except a text that directly follows a text, which joins
    // it. So 5, "ab", "cd" gives the 11-column integer with a blank before it, then " ab", then
    // "cd", all on the one record.
    for (std::size_t i = 0; i < count; ++i) {
        const bool text = values[i].kind == FortranValue::Kind::text;
        const bool after_text = i > 0 && values[i - 1].kind == FortranValue::Kind::text;
        if (i == 0 || !(text && after_text))
            line += ' ';
        line += list_directed_item(values[i]);
    }
    records.push_back(line);
    return true;
}

}  // namespace

// These are the seven codes that consume one value each; all other items only position, write
// literals or control the walk.
bool is_data_descriptor(FormatCode code)
{
    switch (code) {
    case FormatCode::integer:
    case FormatCode::fixed:
    case FormatCode::exponent:
    case FormatCode::exponent_d:
    case FormatCode::general:
    case FormatCode::text:
    case FormatCode::logical: return true;
    default: return false;
    }
}

bool format_has_data(const std::vector<FormatItem>& items, std::size_t from)
{
    // from applies only at the top level. A group is searched from its first item.
    for (std::size_t i = from; i < items.size(); ++i) {
        if (is_data_descriptor(items[i].code))
            return true;
        if (items[i].code == FormatCode::group && format_has_data(items[i].items))
            return true;
    }
    return false;
}

bool parse_format(std::string_view format, ParsedFormat& parsed, std::string* error)
{
    // parsed is reset first, so that a failed parse never leaves items from an earlier call.
    parsed = ParsedFormat{};
    FormatParser parser;
    parser.text = normalise_format(format);
    if (parser.text == "*") {
        parsed.list_directed = true;
        return true;
    }
    // Outer parentheses are optional: drop them when they enclose the whole text.
    std::string body = parser.text;
    // The leading '(' is dropped with its partner only when that partner is the last character.
    // "(I5)" becomes "I5", while "(I5),(I3)" stays as it is and parses as two groups. Parentheses
    // inside quotes are not counted.
    if (!body.empty() && body.front() == '(') {
        int depth = 0;
        char quote = 0;
        std::size_t close = std::string::npos;
        for (std::size_t i = 0; i < body.size(); ++i) {
            char c = body[i];
            if (quote) {
                if (c == quote)
                    quote = 0;
            } else if (c == '\'' || c == '"') {
                quote = c;
            } else if (c == '(') {
                ++depth;
            } else if (c == ')' && --depth == 0) {
                close = i;
                break;
            }
        }
        if (close == body.size() - 1)
            body = body.substr(1, body.size() - 2);
    }
    parser.text = body;
    // error is checked as well, because a count that is too large records a failure without making
    // item_list return false.
    if (!parser.item_list(parsed.items, false) || !parser.error.empty()) {
        if (error)
            *error = parser.error;
        parsed.items.clear();
        return false;
    }
    // item_list accepts the end of the text right after a comma at top level, so a trailing comma
    // is refused here.
    if (!parsed.items.empty() && parser.text.back() == ',') {
        if (error)
            *error = "item expected after ',' in format \"" + parser.text + "\"";
        parsed.items.clear();
        return false;
    }
    // Reversion goes to the last top-level group. With no group, reversion_index keeps the value
    // ParsedFormat{} gives it.
    for (std::size_t i = parsed.items.size(); i-- > 0;) {
        if (parsed.items[i].code == FormatCode::group) {
            parsed.reversion_index = i;
            break;
        }
    }
    return true;
}

namespace {

// A format as parsed, or why it could not be.
struct KnownFormat {
    bool valid = false;
    ParsedFormat parsed;
    std::string error;
};

// The formats a thread has used: a program writes its listing from a few
// dozen, each line of them many times.
const KnownFormat& known_format(std::string_view format)
{
    // The cache is keyed by the text as given, so "(i5)" and "(I5)" are two entries. Formats that
    // fail are kept too, with their error. When LIMIT is reached the whole map is emptied, which
    // makes any reference returned earlier dangle. try_format_records uses its reference before
    // calling here again.
    constexpr std::size_t LIMIT = 1024;
    thread_local std::unordered_map<std::string, KnownFormat> known;
    const auto found = known.find(std::string(format));
    if (found != known.end())
        return found->second;
    if (known.size() >= LIMIT)
        known.clear();
    KnownFormat entry;
    entry.valid = parse_format(format, entry.parsed, &entry.error);
    return known.emplace(std::string(format), std::move(entry)).first->second;
}

}  // namespace

bool try_format_records(std::string_view format, const FortranValue* values, std::size_t count,
                        std::vector<std::string>& records, std::string* error)
{
    // On an invalid format records stays empty. On any other failure it holds the records made so
    // far.
    records.clear();
    const KnownFormat& known = known_format(format);
    if (!known.valid) {
        if (error)
            *error = known.error;
        return false;
    }
    const ParsedFormat& parsed = known.parsed;
    if (parsed.list_directed)
        return list_directed_output(values, count, records);

    OutputRun run;
    run.values = values;
    run.count = count;
    run.records = &records;
    // Values given to a format without data descriptors would never be written. One empty record
    // is returned with the failure.
    if (count > 0 && !format_has_data(parsed.items)) {
        if (error)
            *error = "Insufficient data descriptors in format";
        records.push_back("");
        return false;
    }
    // With no values the walk stops at the first data item, so "('x=',I5)" still writes "x=". The
    // last record is pushed even after a failure, so partial output is kept.
    const Flow flow = walk_format(run, parsed);
    records.push_back(run.record);
    if (flow == Flow::fail) {
        if (error)
            *error = run.error;
        return false;
    }
    return true;
}

std::vector<std::string> format_records(std::string_view format, const std::vector<FortranValue>& values)
{
    // The error text is dropped here. A bad format gives no records, and a value of the wrong kind
    // gives the records up to it.
    std::vector<std::string> records;
    try_format_records(format, values.data(), values.size(), records, nullptr);
    return records;
}

std::vector<std::string> format_records(std::string_view format, std::initializer_list<FortranValue> values)
{
    std::vector<std::string> records;
    try_format_records(format, values.begin(), values.size(), records, nullptr);
    return records;
}

namespace {
std::string join_records(const std::vector<std::string>& records)
{
    // Records are joined by '\n' with none after the last. No records gives an empty string.
    std::string out;
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (i)
            out += '\n';
        out += records[i];
    }
    return out;
}
}  // namespace

std::string format_line(std::string_view format, std::initializer_list<FortranValue> values)
{
    // fitted_real relies on this text: a field that overflows appears in it as asterisks.
    return join_records(format_records(format, values));
}

std::string format_line(std::string_view format, const std::vector<FortranValue>& values)
{
    return join_records(format_records(format, values));
}
