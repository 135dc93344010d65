#include "common/fitted_real.h"

#include "common/fortran_format.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

std::string fitted_real(double value, int width, int decimals, int spare)
{
    const std::string own_form = "(F" + std::to_string(width) + "." + std::to_string(decimals) + ")";
    int columns = width;        // of the text, with one blank before an E form
    bool signed_digits = true;  // an E form's digits as a negative value's
    if (spare > 0) {
        // The blanks before the field keep it apart: Fw.d as Fortran prints
        // it wherever that fits.
        const std::string own = format_line(own_form, {value});
        if (own.find('*') == std::string::npos)
            return std::string(static_cast<std::size_t>(spare), ' ') + own;
        columns += spare;
        signed_digits = value < 0;
    } else {
        if (width < 8)
            return format_line(own_form, {value});
        // Fixed only where the value's negative fits with a blank before it:
        // fields never run together, and a value and its negative (d2RHO and
        // -d2RHO) take the same form.
        const std::string narrower =
            format_line("(F" + std::to_string(width - 1) + "." + std::to_string(decimals) + ")", {-std::abs(value)});
        if (narrower.find('*') == std::string::npos)
            return format_line(own_form, {value});
        // Where the signed form would show one digit, a value that is not
        // negative takes the sign's column for a second.
        signed_digits = value < 0 || width > 8;
    }
    // A blank, then -d.dddE+xx: 8 columns besides the decimals, 7 with no
    // sign.
    const int sign_columns = signed_digits || value < 0 ? 8 : 7;
    const int e_decimals = std::max(columns - sign_columns, 1);
    const int e_width = std::max(columns, e_decimals + (value < 0 ? 8 : 7));
    return format_line("(1PE" + std::to_string(e_width) + "." + std::to_string(e_decimals) + ")", {value});
}
