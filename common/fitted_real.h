// A real in a fixed field of a printed table that falls back to E form where
// its fixed form overflows: values near a nucleus (a cusp's Hessian, NPOT)
// reach magnitudes no fixed field holds.
#pragma once

#include <string>

// A real in w columns that always keeps a blank before it: Fw.d when the
// value's negative fits in w - 1 columns, else in E form with w - 8 decimals
// (a nucleus's cusp gives Hessian values no fixed field holds), or w - 7
// for a value that is not negative where w - 8 would leave one digit.
// Below 8 columns, Fw.d.
//
// `spare`, when not 0, is the count of blank columns the table's format
// puts before the field: Fw.d then prints as Fortran prints it wherever it
// fits, after those blanks, and a value that does not fit prints in E form
// in the field and the blanks but one, with as many decimals as they hold
// (one at least: the text is then wider than its columns, for a field that
// is last on its line).
std::string fitted_real(double value, int width, int decimals, int spare = 0);
