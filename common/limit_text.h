// A limit of a number box as people write it in a message: 0.0001, not
// 1e-04, and 100, not 100.000000.
#pragma once

#include <string>

std::string limit_text(double value);
