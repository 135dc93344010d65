// A value with its estimated standard deviation in the crystallographer's
// notation value(e.s.d.): the e.s.d. in units of the value's last printed
// decimal, 0.271(13) for 0.2714 with an e.s.d. of 0.0126.
#pragma once

#include <string>

// The value as Fw.d in `width` columns with `decimals` decimals, then the
// e.s.d. in that last decimal's units as '(',Ik,')' with k = `esd_width`:
// the report columns of a value and its e.s.d.  An e.s.d. of more than k
// digits in those units gives its leading k digits instead, the value being
// rounded to the same, coarser decimal in the same columns (-3.98 with an
// e.s.d. of 2.22 in F11.2 and I2 is "-4.0(22)"); an e.s.d. of more than k
// digits in units is written whole.  Nothing prints as asterisks: a value
// too wide for its field takes the columns it needs.
std::string format_value_with_esd(double value, double esd, int width, int decimals, int esd_width);
