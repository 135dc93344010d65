#include "keldana/shell/tables/table_fields.h"

#include "common/fortran_format.h"

#include <algorithm>

std::string fitted_real(double value, int width, int decimals)
{
    const std::string fixed = format_line("(F" + std::to_string(width) + "." + std::to_string(decimals) + ")",
                                          {value});
    if (fixed.find('*') == std::string::npos || width < 8)
        return fixed;
    return format_line("(1PE" + std::to_string(width) + "." + std::to_string(width - 7) + ")", {value});
}

std::string atom_label_text(const WorkingAtomSet& atoms, int atom, int count)
{
    if (atom < 1 || atom > atoms.atom_count || atom > MAX_WORKING_ATOMS)
        return std::string(static_cast<size_t>(count), ' ');
    return std::string(atoms.atom_label[atom].data(), static_cast<size_t>(std::min(count, 8)));
}
