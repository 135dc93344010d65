#include "common/esd_notation.h"

#include "common/fortran_format.h"

#include <cmath>

namespace {

// Fw.d, or the shortest F0.d when the value is too wide for w; with no
// decimals the point is dropped (12, not 12.).
std::string fixed_value(double value, int width, int decimals)
{
    const std::string d = std::to_string(decimals);
    std::string text = format_line("(F" + std::to_string(width) + "." + d + ")", {value});
    if (text.find('*') != std::string::npos)
        text = format_line("(F0." + d + ")", {value});
    if (decimals == 0 && !text.empty() && text.back() == '.') {
        text.pop_back();
        if (static_cast<int>(text.size()) < width)
            text.insert(0, " ");
    }
    return text;
}

}  // namespace

std::string format_value_with_esd(double value, double esd, int width, int decimals, int esd_width)
{
    const double sigma = std::abs(esd);
    if (!std::isfinite(sigma))
        return fixed_value(value, width, decimals) + (std::isnan(sigma) ? "(NaN)" : "(Inf)");
    const double limit = std::pow(10.0, esd_width);  // the first count with too many digits
    for (int d = decimals; d >= 0; --d) {
        const double count = std::round(std::pow(10.0, d) * sigma);  // halves away from zero, as nint
        if (count < limit)
            return fixed_value(value, width, d) +
                   format_line("('(',I" + std::to_string(esd_width) + ",')')", {static_cast<long long>(count)});
    }
    // In units, however many digits that takes.
    std::string count = format_line("(F0.0)", {sigma});
    if (!count.empty() && count.back() == '.')
        count.pop_back();
    return fixed_value(value, width, 0) + "(" + count + ")";
}
