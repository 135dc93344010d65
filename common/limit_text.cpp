/*
 * Prints the value fixed with ten decimals, then drops trailing zeros, a bare point and the minus
 * of "-0".
 */
#include "common/limit_text.h"

#include <iomanip>
#include <sstream>

std::string limit_text(double value)
{
    std::ostringstream text;
    text << std::setprecision(10) << std::fixed << value;
    std::string shown = text.str();
    shown.erase(shown.find_last_not_of('0') + 1);
    if (!shown.empty() && shown.back() == '.')
        shown.pop_back();
    // For example -1e-11 prints as "-0.0000000000", is trimmed to "-0", and is returned as "0".
    return shown == "-0" ? "0" : shown;
}
