// value(e.s.d.) in the report columns Fw.d,'(',Ik,')': the layout gfortran
// gives while the e.s.d. has k digits in units of the last decimal, and
// beyond that the e.s.d.'s leading k digits with the value rounded to the
// same place, in the same columns; never asterisks.
#include "common/esd_notation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

struct Case {
    double value, esd;
    int width, decimals, esd_width;
    const char* text;
};

TEST(EsdNotation, PrintsEveryEsdReadably)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        // Within the field: exactly (F10.3,'(',I3,')') and (F11.2,'(',I2,')').
        {0.2714, 0.0126, 10, 3, 3, "     0.271( 13)"},
        {-15.2975, 0.0349, 11, 2, 2, "     -15.30( 3)"},
        {0.5, 0.0, 8, 3, 2, "   0.500( 0)"},
        {0.5, 0.0994, 8, 3, 2, "   0.500(99)"},
        // Too wide: fewer decimals, the same columns.
        {-3.98, 2.22, 11, 2, 2, "       -4.0(22)"},
        {0.5, 0.0995, 8, 3, 2, "    0.50(10)"},
        {3.503, 1.13, 10, 3, 3, "      3.50(113)"},
        {-7.26, 10.4, 9, 1, 2, "       -7(10)"},
        // More digits than the field in units: the e.s.d. whole.
        {12.34, 523.0, 9, 1, 2, "       12(523)"},
        // A value too wide for its field takes the columns it needs.
        {123456.789, 0.012, 8, 3, 2, "123456.789(12)"},
        {1.0, nan, 8, 3, 2, "   1.000(NaN)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(format_value_with_esd(c.value, c.esd, c.width, c.decimals, c.esd_width), c.text)
            << c.value << " " << c.esd;
}

}  // namespace
