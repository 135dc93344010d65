#include "keldana/shell/tables/table_fields.h"

#include "common/fortran_format.h"

#include <algorithm>
#include <cmath>

std::string fitted_real(double value, int width, int decimals)
{
    const std::string fixed_form = "(F" + std::to_string(width) + "." + std::to_string(decimals) + ")";
    if (width < 8)
        return format_line(fixed_form, {value});
    // Fixed only where the value's negative fits with a blank before it:
    // fields never run together, and a value and its negative (d2RHO and
    // -d2RHO) take the same form.
    const std::string narrower =
        format_line("(F" + std::to_string(width - 1) + "." + std::to_string(decimals) + ")", {-std::abs(value)});
    if (narrower.find('*') == std::string::npos)
        return format_line(fixed_form, {value});
    return format_line("(1PE" + std::to_string(width) + "." + std::to_string(width - 8) + ")", {value});
}

std::string atom_label_text(const WorkingAtomSet& atoms, int atom, int count)
{
    if (atom < 1 || atom > atoms.atom_count || atom > MAX_WORKING_ATOMS)
        return std::string(static_cast<size_t>(count), ' ');
    return std::string(atoms.atom_label[atom].data(), static_cast<size_t>(std::min(count, 8)));
}
