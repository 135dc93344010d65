// The fields the printed tables share: a real that falls back to E form
// where its fixed field overflows, and a working atom's label cut to a
// column's width.
#pragma once

#include "keldana/model/model_store.h"

#include <string>

// A real in w columns that always keeps a blank before it: Fw.d when the
// value's negative fits in w - 1 columns, else in E form with w - 8 decimals
// (a nucleus's cusp gives Hessian values no fixed field holds).  Below 8
// columns, Fw.d.
std::string fitted_real(double value, int width, int decimals);

// The first six characters of a working atom's label (count = characters),
// blanks for an index outside the working set.
std::string atom_label_text(const WorkingAtomSet& atoms, int atom, int count = 6);
