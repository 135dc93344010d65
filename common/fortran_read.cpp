// Formatted (fixed-column) and list-directed input.
#include "common/fortran_format.h"

#include "common/format_walk.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <sstream>

namespace {

// Blanks and tabs both separate list-directed values; the fixed-column numeric readers test only
// for ' '.
bool is_blank(char c)
{
    return c == ' ' || c == '\t';
}
bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

// G editing on input and the repeat type check both group int32 and int64 together as integers.
bool is_integer_target(const FortranTarget& t)
{
    return t.kind == FortranTarget::Kind::int32 || t.kind == FortranTarget::Kind::int64;
}
bool is_text_target(const FortranTarget& t)
{
    return t.kind == FortranTarget::Kind::string || t.kind == FortranTarget::Kind::chars;
}

// Accumulates decimal digits with the target's range as the limit; false on
// overflow.
bool add_digit(unsigned long long& value, char digit, unsigned long long limit)
{
    // The test runs before the multiply, so nothing wraps. With an int limit of 2147483647 and
    // value 214748364, digit 7 passes ((limit-7)/10 = 214748364) and gives 2147483647, while digit
    // 8 fails ((limit-8)/10 = 214748363). Callers pass limits far above 9, so limit - d stays
    // positive.
    const unsigned long long d = static_cast<unsigned long long>(digit - '0');
    if (value > (limit - d) / 10)
        return false;
    value = value * 10 + d;
    return true;
}

unsigned long long magnitude_limit(const FortranTarget& t, bool negative)
{
    // A negative value may be one larger in magnitude, so -2147483648 fits an int32 target and the
    // most negative long long fits an int64 one.
    const unsigned long long max = t.kind == FortranTarget::Kind::int64
                                       ? static_cast<unsigned long long>(std::numeric_limits<long long>::max())
                                       : static_cast<unsigned long long>(std::numeric_limits<int>::max());
    return negative ? max + 1 : max;
}

void store_integer(const FortranTarget& t, bool negative, unsigned long long magnitude)
{
    // Subtracting from 0ULL and converting gives the negative value, including the most negative
    // one, without negating a signed number.
    const long long value = negative ? static_cast<long long>(0ULL - magnitude) : static_cast<long long>(magnitude);
    if (t.kind == FortranTarget::Kind::int64)
        *static_cast<long long*>(t.address) = value;
    else
        *static_cast<int*>(t.address) = static_cast<int>(value);
}

void store_real(const FortranTarget& t, double value)
{
    *static_cast<double*>(t.address) = value;
}

// Text into a target: a std::string takes it whole; a fixed-length buffer
// takes its first characters, blank-padded.
void store_text(const FortranTarget& t, std::string_view text)
{
    if (t.kind == FortranTarget::Kind::string) {
        *static_cast<std::string*>(t.address) = std::string(text);
        return;
    }
    char* buffer = static_cast<char*>(t.address);
    // Longer text is cut and shorter text is blank-padded: "ABCDEFGH" into a 4-character buffer
    // gives "ABCD", and "AB" gives "AB  ".
    const std::size_t n = std::min(text.size(), t.length);
    if (n)
        std::memcpy(buffer, text.data(), n);
    std::fill(buffer + n, buffer + t.length, ' ');
}

// The value of sign, digits (with '.') and a decimal exponent, correctly
// rounded and independent of the C locale.
double decimal_to_double(bool negative, const std::string& mantissa, long long exponent)
{
    // Builds a text such as "0.5e-3" for from_chars. An empty mantissa or a lone point becomes
    // "0", a trailing point is dropped ("12." to "12"), and a leading one gets a zero (".5" to
    // "0.5").
    std::string text = mantissa.empty() || mantissa == "." ? "0" : mantissa;
    if (text.back() == '.')
        text.pop_back();
    if (text.front() == '.')
        text.insert(0, 1, '0');
    // Any exponent beyond ±100000 already overflows or underflows a double whatever the mantissa,
    // so clamping changes no result and keeps the text short.
    exponent = std::clamp(exponent, -100000LL, 100000LL);
    text += 'e' + std::to_string(exponent);
    double value = 0.0;
    // The scientific format requires an exponent, and one is always appended. On out_of_range,
    // from_chars leaves value untouched, so the branch below sets it.
    auto result = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::scientific);
    if (result.ec == std::errc::result_out_of_range) {
        // Too large gives infinity; too small, zero.
        const bool all_zero = text.find_first_of("123456789") > text.find('e');
        value = (exponent > 0 && !all_zero) ? std::numeric_limits<double>::infinity() : 0.0;
    }
    return negative ? -value : value;
}

// ---- Formatted input of numeric fields (gfortran rules, blanks null) ----

bool read_integer_field(std::string_view field, const FortranTarget& t, std::string& error)
{
    // Leading blanks are skipped. A field that is empty or all blank stores 0.
    std::size_t p = 0;
    while (p < field.size() && field[p] == ' ')
        ++p;
    if (p == field.size()) {
        store_integer(t, false, 0);
        return true;
    }
    bool negative = false;
    if (field[p] == '-' || field[p] == '+') {
        negative = field[p] == '-';
        // A lone sign is an error for I, while read_real_field reads a lone sign as 0.
        if (++p == field.size()) {  // a sign needs something after it
            error = "Bad value during integer read";
            return false;
        }
    }
    unsigned long long value = 0;
    const unsigned long long limit = magnitude_limit(t, negative);
    for (; p < field.size(); ++p) {
        const char c = field[p];
        // Blanks are null inside the field: " 1 2" reads as 12.
        if (c == ' ')
            continue;
        if (!is_digit(c)) {
            error = "Bad value during integer read";
            return false;
        }
        if (!add_digit(value, c, limit)) {
            error = "Value overflowed during integer read";
            return false;
        }
    }
    store_integer(t, negative, value);
    return true;
}

// decimals is d of the descriptor and scale is k of the last kP. Both apply only when the field
// lacks a point or an exponent, as traced below.
bool read_real_field(std::string_view field, int decimals, int scale, double& value, std::string& error)
{
    std::size_t p = 0;
    auto skip_blanks = [&] {
        while (p < field.size() && field[p] == ' ')
            ++p;
    };
    skip_blanks();
    value = 0.0;
    if (p == field.size())
        return true;
    bool negative = false;
    if (field[p] == '-' || field[p] == '+') {
        negative = field[p] == '-';
        ++p;
    }
    skip_blanks();
    if (p == field.size())
        return true;  // a lone sign reads as 0
    std::string mantissa;
    bool seen_point = false;
    bool seen_exponent = false;
    long long exponent = 0;
    for (; p < field.size(); ++p) {
        const char c = field[p];
        if (c == ' ')
            continue;
        if (c == '.') {
            if (seen_point) {
                error = "Bad value during floating point read";
                return false;
            }
            seen_point = true;
            mantissa += c;
        } else if (is_digit(c)) {
            mantissa += c;
        } else if (c == 'E' || c == 'e' || c == 'D' || c == 'd' || c == 'Q' || c == 'q' || c == '+' || c == '-') {
            seen_exponent = true;
            break;
        } else {
            error = "Bad value during floating point read";
            return false;
        }
    }
    if (seen_exponent) {
        // The letter is stepped over, but a bare sign stays for the sign test that follows.
        if (field[p] != '+' && field[p] != '-')
            ++p;
        skip_blanks();
        int sign = 1;
        if (p < field.size() && (field[p] == '+' || field[p] == '-')) {
            sign = field[p] == '-' ? -1 : 1;
            ++p;
        }
        // "1.5E" and "1.5E+" have no exponent digits and are refused.
        if (p == field.size()) {  // nothing after the exponent letter or sign
            error = "Bad value during floating point read";
            return false;
        }
        for (; p < field.size(); ++p) {
            const char c = field[p];
            if (c == ' ')
                continue;
            if (!is_digit(c)) {
                error = "Bad value during floating point read";
                return false;
            }
            // Growth stops near a million so the long long cannot overflow. Such values are
            // refused by the range test below anyway.
            if (exponent < 1000000)
                exponent = exponent * 10 + (c - '0');
        }
        exponent *= sign;
    } else {
        // With no exponent, kP divides by 10^k: "12.5" under 1P reads as 1.25.
        exponent = -scale;
    }
    // Without a point, d places are implied even with an exponent. "1234" with F6.2 gives 1234e-2
    // = 12.34, and "123E2" with d = 2 gives 123e0 = 123.
    if (!seen_point)
        exponent -= decimals;
    if (exponent >= 10000 || exponent <= -10000) {
        error = "Bad value during floating point read";
        return false;
    }
    value = decimal_to_double(negative, mantissa, exponent);
    return true;
}

// ---- Format control for input ----

using Flow = FormatFlow;

// Holds one formatted read: the current record and column, the targets with count and the index
// next compared against it, and the kP scale. read_records hands this object to walk_format, and
// edit, literal, slash and start_record act on it.
struct InputRun {
    const std::function<int(std::string&)>* next_record = nullptr;
    std::string record;
    std::size_t column = 0;
    const FortranTarget* targets = nullptr;
    std::size_t count = 0;
    std::size_t next = 0;
    int scale = 0;
    std::string error;
    long long steps = 0;

    Flow fail(const std::string& message)
    {
        error = message;
        return Flow::fail;
    }

    Flow new_record()
    {
        // read_record passes nullptr, which becomes an empty std::function, so the test on
        // *next_record marks a single-record read.
        if (!next_record || !*next_record) {
            // A single record: a '/' after the last value asks for nothing more.
            if (next == count)
                return Flow::stop;
            return fail("The format needs more than one record");
        }
        const int status = (*next_record)(record);
        // The callback returns a negative status at end of file and a positive one for an error.
        if (status < 0)
            return fail("End of file");
        if (status > 0)
            return fail("Error reading the next record");
        // The carriage return of a "\r\n" line end is dropped so it is not read as data in the
        // last field.
        if (!record.empty() && record.back() == '\r')
            record.pop_back();
        column = 0;
        return Flow::go_on;
    }

    // The field of w columns at the current position, cut at the record's
    // end; numeric fields as gfortran's internal reads see them, also cut
    // where the record's trailing blanks begin.
    std::string_view take_field(int width, bool numeric)
    {
        // An all-blank record gives npos + 1 = 0, so the record is empty and every numeric field
        // in it reads as 0.
        std::string_view rec(record);
        if (numeric)
            rec = rec.substr(0, rec.find_last_not_of(' ') + 1);
        std::string_view field =
            column < rec.size() ? rec.substr(column, static_cast<std::size_t>(width)) : std::string_view();
        // The column moves on by the full width even when the field was cut short, so later Tn/X
        // positions stay correct.
        column += static_cast<std::size_t>(width);
        return field;
    }

    // A field that reaches the end of a last line without its line end (or
    // lies beyond it) may have been cut.
    bool reaches_cut(std::size_t width) const
    {
        // A field overlapping the mark is refused. With record "1.\x1f", column 0 and width 3, 0 +
        // 3 > 2, so the read fails instead of taking "1." as a whole value.
        const std::size_t cut = record.find(CUT_LINE_MARK);
        return cut != std::string::npos && column + width > cut;
    }

    Flow edit(const FormatItem& item, const FortranTarget& t)
    {
        const std::string item_text = " for item " + std::to_string(next) + " in formatted transfer";
        FormatCode code = item.code;
        if (code == FormatCode::general) {
            code = is_integer_target(t) ? FormatCode::integer
                   : is_text_target(t)  ? FormatCode::text
                                        : FormatCode::fixed;
        }
        if (code == FormatCode::logical)
            return fail("L editing is not supported for input");
        if (code != FormatCode::text && item.width == 0)
            return fail("Positive width required for input");
        // An explicit w is used. A without w spans a char buffer's length, or the whole record
        // size for a std::string; the string case is handled separately below.
        const std::size_t width = item.width >= 0                        ? static_cast<std::size_t>(item.width)
                                  : t.kind == FortranTarget::Kind::chars ? t.length
                                                                         : record.size();
        // The width is at least 1, so even a zero-width A is refused once the column reaches the
        // mark.
        if (reaches_cut(std::max<std::size_t>(width, 1)))
            return fail(CUT_LINE_REASON);
        std::string message;
        switch (code) {
        case FormatCode::integer:
            if (!is_integer_target(t))
                return fail("Expected INTEGER target" + item_text);
            if (!read_integer_field(take_field(item.width, true), t, message))
                return fail(message + item_text);
            return Flow::go_on;
        case FormatCode::fixed:
        case FormatCode::exponent:
        case FormatCode::exponent_d: {
            if (t.kind != FortranTarget::Kind::real)
                return fail("Expected REAL target" + item_text);
            double value = 0.0;
            // Digits are -1 when d is absent, so such a field implies no decimals.
            if (!read_real_field(take_field(item.width, true), std::max(item.digits, 0), scale, value, message))
                return fail(message + item_text);
            store_real(t, value);
            return Flow::go_on;
        }
        case FormatCode::text: {
            if (!is_text_target(t))
                return fail("Expected CHARACTER target" + item_text);
            // A without a width into a std::string takes the rest of the record. max keeps a
            // column already past the end where it is.
            if (item.width < 0 && t.kind == FortranTarget::Kind::string) {
                store_text(t, column < record.size() ? std::string_view(record).substr(column) : std::string_view());
                column = std::max(column, record.size());
                return Flow::go_on;
            }
            std::string field(take_field(static_cast<int>(width), false));
            // A short or missing field is blank-padded to the full w columns.
            field.resize(width, ' ');  // blank padding of a short record
            // With w wider than the buffer, the rightmost characters are kept: A8 reading
            // "ABCDEFGH" into 4 characters stores "EFGH". A narrower w is padded by store_text.
            if (t.kind == FortranTarget::Kind::chars && width > t.length)
                field.erase(0, width - t.length);
            store_text(t, field);
            return Flow::go_on;
        }
        // Positioning and other codes that take no value read nothing here.
        default: return Flow::go_on;
        }
    }

    // On input, a literal only moves the column past its own length.
    void literal(const FormatItem& item) { column += item.text.size(); }
    Flow slash(const FormatItem& item)
    {
        steps += item.repeat;
        // Each repeat of '/' takes one more record, so "2/" reads two, and the first failure is
        // returned as it stands.
        for (int r = 0; r < item.repeat; ++r)
            if (const Flow f = new_record(); f != Flow::go_on)
                return f;
        return Flow::go_on;
    }
    Flow edit(const FormatItem& item, std::size_t index) { return edit(item, targets[index]); }
    Flow start_record() { return new_record(); }
};

// ---- List-directed values ----

bool parse_list_integer(std::string_view token, const FortranTarget& t, std::size_t item, std::string& error)
{
    // List-directed integers are an optional sign and digits only: "1.0", "1e3" and a lone "-" are
    // refused.
    std::size_t p = 0;
    bool negative = false;
    if (p < token.size() && (token[p] == '+' || token[p] == '-'))
        negative = token[p++] == '-';
    if (p == token.size()) {
        error = "Bad integer for item " + std::to_string(item) + " in list input";
        return false;
    }
    unsigned long long value = 0;
    const unsigned long long limit = magnitude_limit(t, negative);
    for (; p < token.size(); ++p) {
        if (!is_digit(token[p])) {
            error = "Bad integer for item " + std::to_string(item) + " in list input";
            return false;
        }
        if (!add_digit(value, token[p], limit)) {
            error = "Integer overflow while reading item " + std::to_string(item);
            return false;
        }
    }
    store_integer(t, negative, value);
    return true;
}

// Needs at least one mantissa digit, so "." and "-" are refused. A second point stops the mantissa
// and then fails the exponent test.
bool parse_list_real(std::string_view token, const FortranTarget& t, std::size_t item, std::string& error)
{
    const std::string bad = "Bad real number in item " + std::to_string(item) + " of list input";
    std::size_t p = 0;
    bool negative = false;
    if (p < token.size() && (token[p] == '+' || token[p] == '-'))
        negative = token[p++] == '-';
    std::string mantissa;
    bool seen_point = false;
    int digits = 0;
    for (; p < token.size(); ++p) {
        const char c = token[p];
        if (is_digit(c)) {
            ++digits;
            mantissa += c;
        } else if (c == '.' && !seen_point) {
            seen_point = true;
            mantissa += c;
        } else {
            break;
        }
    }
    if (digits == 0) {
        error = bad;
        return false;
    }
    long long exponent = 0;
    // The exponent letter is optional when a sign follows: "2.5-3" is 2.5e-3, while "1e" or "1e+"
    // with no digits is refused.
    if (p < token.size()) {
        const char c = token[p];
        if (c == 'E' || c == 'e' || c == 'D' || c == 'd' || c == 'Q' || c == 'q')
            ++p;
        else if (c != '+' && c != '-') {
            error = bad;
            return false;
        }
        int sign = 1;
        if (p < token.size() && (token[p] == '+' || token[p] == '-'))
            sign = token[p++] == '-' ? -1 : 1;
        if (p == token.size()) {
            error = bad;
            return false;
        }
        for (; p < token.size(); ++p) {
            if (!is_digit(token[p])) {
                error = bad;
                return false;
            }
            if (exponent < 1000000)
                exponent = exponent * 10 + (token[p] - '0');
        }
        exponent *= sign;
    }
    // No descriptor applies here, so "5" reads as 5.0 with no implied decimals.
    store_real(t, decimal_to_double(negative, mantissa, exponent));
    return true;
}

}  // namespace

// ---- Formatted reads ----

bool read_records(const std::function<int(std::string&)>& next_record, std::string_view first_record,
                  std::string_view format, const FortranTarget* targets, std::size_t count, std::string* error)
{
    ParsedFormat parsed;
    // A bad format's message goes straight into *error through parse_format.
    if (!parse_format(format, parsed, error))
        return false;
    InputRun run;
    run.next_record = &next_record;
    run.record = std::string(first_record);
    if (!run.record.empty() && run.record.back() == '\r')
        run.record.pop_back();
    run.targets = targets;
    run.count = count;
    Flow flow = Flow::go_on;
    if (parsed.list_directed) {
        flow = run.fail("A list-directed read needs ListReader");
    } else if (count > 0 && !format_has_data(parsed.items)) {
        flow = run.fail("Insufficient data descriptors in format");
    } else {
        flow = walk_format(run, parsed);
    }
    if (flow == Flow::fail) {
        if (error)
            *error = run.error;
        return false;
    }
    return true;
}

bool read_record(std::string_view record, std::string_view format, const std::vector<FortranTarget>& targets,
                 std::string* error)
{
    // The nullptr becomes an empty std::function, which new_record treats as a single-record read.
    return read_records(nullptr, record, format, targets.data(), targets.size(), error);
}

bool read_record(std::string_view record, std::string_view format, std::initializer_list<FortranTarget> targets,
                 std::string* error)
{
    return read_records(nullptr, record, format, targets.begin(), targets.size(), error);
}

// ---- List-directed reads ----

ListReader::ListReader(std::istream& input)
    : next_line_([&input](std::string& line) {
          if (std::getline(input, line))
              return 0;
          // A failed getline counts as end of file unless the stream went bad, which gives error
          // code 1.
          return input.bad() ? 1 : -1;
      })
{}

ListReader::ListReader(std::function<int(std::string&)> next_line) : next_line_(std::move(next_line)) {}

int ListReader::fetch_line()
{
    int status = 0;
    // A line taken ahead by at_end is used first, so checking for the end never loses a line.
    if (have_peeked_) {
        have_peeked_ = false;
        status = peeked_status_;
        line_ = std::move(peeked_line_);
    } else {
        status = next_line_ ? next_line_(line_) : -1;
    }
    // Counts the lines the current read took; read resets it to 0, and value_lines_ records it for
    // each target.
    if (status == 0)
        ++lines_taken_;
    // After a failed fetch, the line is empty, so the scanner sees nothing left on it.
    if (status != 0)
        line_.clear();
    if (!line_.empty() && line_.back() == '\r')
        line_.pop_back();
    position_ = 0;
    return status;
}

bool ListReader::at_end()
{
    // at_end reads one line ahead and keeps it with its status for the next fetch_line.
    if (!have_peeked_) {
        peeked_status_ = next_line_ ? next_line_(peeked_line_) : -1;
        have_peeked_ = true;
    }
    return peeked_status_ != 0;
}

bool ListReader::read(std::initializer_list<FortranTarget> targets)
{
    return read(targets.begin(), targets.size());
}

bool ListReader::read(const FortranTarget* targets, std::size_t count)
{
    // Each read resets its status, so error(), status() and end_of_file() describe only the last
    // read.
    error_.clear();
    end_of_file_ = false;
    status_ = 0;
    lines_taken_ = 0;
    // A 0 left here means the read never reached that target.
    value_lines_.assign(count, 0);
    auto fail_status = [&](int status) {
        status_ = status;
        end_of_file_ = status < 0;
        error_ = status < 0 ? "End of file" : "Error reading a line (code " + std::to_string(status) + ")";
        return false;
    };
    auto fail_value = [&](const std::string& message) {
        status_ = 1;
        error_ = message;
        return false;
    };

    // Every read starts on a fresh line, so values left on the previous one are dropped. With no
    // targets the loop never runs, and exactly this one line is skipped.
    if (int s = fetch_line(); s != 0)
        return fail_status(s);

    // A comma now stands for an empty value: at the start of the first line
    // of the read, and after another comma.
    bool comma_opens_null = true;
    // Once anything but blank lines has been met, a new line no longer makes its opening comma a
    // null value: "1,\n,2" gives 1, then a null, then 2.
    bool seen_anything = false;
    long long repeat_left = 0;
    bool repeat_null = false;
    bool repeat_quoted = false;
    // The class codes are 1 for integer, 2 for real and 3 for text; 0 means the current value has
    // not yet been given to a target.
    int repeat_type = 0;  // type class of the first item a repeated value went to
    std::string value;
    std::size_t t = 0;
    auto type_class = [](const FortranTarget& target) {
        return is_integer_target(target) ? 1 : is_text_target(target) ? 3 : 2;
    };
    while (t < count) {
        // A value read below is handed out here to one target per pass, including a plain value,
        // which has a repeat of 1. Surplus repeats past the last target are dropped when the loop
        // ends.
        if (repeat_left > 0) {
            --repeat_left;
            value_lines_[t] = lines_taken_;
            if (!repeat_null) {
                const FortranTarget& target = targets[t];
                // As gfortran: one repeated value feeds items of one type.
                if (repeat_type == 0)
                    repeat_type = type_class(target);
                else if (repeat_type != type_class(target))
                    return fail_value("Repeated value of another type for item " + std::to_string(t + 1) +
                                      " of list input");
                std::string message;
                // Text targets take the token as it stands, bare or quoted. Quoted text is refused
                // for numbers.
                if (is_text_target(target)) {
                    store_text(target, value);
                } else if (repeat_quoted) {
                    return fail_value("Quoted text for numeric item " + std::to_string(t + 1) + " in list input");
                } else if (is_integer_target(target) ? !parse_list_integer(value, target, t + 1, message)
                                                     : !parse_list_real(value, target, t + 1, message)) {
                    return fail_value(message);
                }
            }
            ++t;
            continue;
        }
        while (position_ < line_.size() && is_blank(line_[position_]))
            ++position_;
        if (position_ >= line_.size()) {
            if (int s = fetch_line(); s != 0)
                return fail_status(s);
            // When the read's first line was blank, a comma opening the next line is a plain
            // separator, not a null value.
            if (!seen_anything)
                comma_opens_null = false;
            continue;
        }
        const char c = line_[position_];
        seen_anything = true;
        // ",5" leaves target 1 unchanged and puts 5 in target 2. "1,,3" leaves target 2 unchanged.
        if (c == ',') {
            ++position_;
            if (comma_opens_null)
                value_lines_[t++] = lines_taken_;
            comma_opens_null = true;
            continue;
        }
        if (c == '/') {
            // '/' ends the read: the rest of the line is dropped and the remaining targets keep
            // their values.
            position_ = line_.size();
            return true;
        }
        comma_opens_null = false;

        // Optional repeat count r*.
        long long repeat = 1;
        bool has_repeat = false;
        std::size_t p = position_;
        while (p < line_.size() && is_digit(line_[p]))
            ++p;
        // Digits count as a repeat only when '*' follows at once, so "12" is a value and "12*3" is
        // twelve 3s.
        if (p > position_ && p < line_.size() && line_[p] == '*') {
            unsigned long long r = 0;
            for (std::size_t i = position_; i < p; ++i)
                if (!add_digit(r, line_[i], 1000000000ULL))
                    return fail_value("Repeat count too large in list input");
            if (r == 0)
                return fail_value("Zero repeat count in item " + std::to_string(t + 1) + " of list input");
            repeat = static_cast<long long>(r);
            has_repeat = true;
            position_ = p + 1;
        }

        repeat_null = false;
        repeat_quoted = false;
        value.clear();
        // A line that ends right after '*' reads as a blank, so "2*" at the end of a line leaves
        // two targets unchanged.
        const char first = position_ < line_.size() ? line_[position_] : ' ';
        if (has_repeat && (is_blank(first) || first == ',' || first == '/')) {
            repeat_null = true;
        } else if (first == '\'' || first == '"') {
            repeat_quoted = true;
            ++position_;
            for (;;) {
                // A quoted text may go on over lines; the line end itself adds no character to the
                // value.
                if (position_ >= line_.size()) {  // the text goes on in the next line
                    if (int s = fetch_line(); s != 0)
                        return fail_status(s);
                    continue;
                }
                const char ch = line_[position_++];
                if (ch == CUT_LINE_MARK)
                    return fail_value(CUT_LINE_REASON);
                if (ch == first) {
                    // A doubled quote gives one quote: 'it''s' reads as it's.
                    if (position_ < line_.size() && line_[position_] == first) {
                        value += first;
                        ++position_;
                    } else {
                        break;
                    }
                } else {
                    value += ch;
                }
            }
            // A closing quote must be followed by a blank, comma, '/' or the line's end.
            if (position_ < line_.size() && !is_blank(line_[position_]) && line_[position_] != ',' &&
                line_[position_] != '/')
                return fail_value("Missing separator after text in item " + std::to_string(t + 1) + " of list input");
        } else {
            const std::size_t start = position_;
            // A bare token ends at a blank, comma or '/', so an unquoted "a/b" gives "a", and the
            // '/' then ends the read.
            while (position_ < line_.size() && !is_blank(line_[position_]) && line_[position_] != ',' &&
                   line_[position_] != '/')
                ++position_;
            value = line_.substr(start, position_ - start);
        }
        // A bare token holding the cut mark is refused instead of reading a value that may be
        // short.
        if (holds_cut_line_mark(value))
            return fail_value(CUT_LINE_REASON);
        // The value is handed out at the top of the next passes. repeat_type is reset so the type
        // rule applies to each value on its own.
        repeat_left = repeat;
        repeat_type = 0;
    }
    return true;
}

bool read_list(std::string_view text, std::initializer_list<FortranTarget> targets, std::string* error)
{
    // The text is copied into a stream, and getline splits it at each '\n' into the lines the
    // reader takes.
    std::istringstream input{std::string(text)};
    ListReader reader(input);
    const bool ok = reader.read(targets);
    if (!ok && error)
        *error = reader.error();
    return ok;
}
