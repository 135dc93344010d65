// The table of a located critical point: for a bond point the pair, f,
// Del2f, the distances and the Hessian eigenvalues with the ellipticity;
// for a ring, cage or any other start the eigenvalues, f, Del2f and the
// ellipticity.  With e.s.d.s of f and Del2f where a covariance matrix gives
// them.
#pragma once

#include "common/job_report.h"
#include "keldana/topology/job_rows.h"

#include <string>

// The heading of the Hessian eigenvalues over their columns, `column`
// blanks in, and the ellipticity's after them where the rows print one.
std::string eigenvalue_heading(int column, bool ellipticity);

// The column heading of the bond table, with or without the e.s.d. columns.
std::string bond_table_heading(bool esds);

// The bond table's heading as an atom-pair search writes it once in the
// listing.
void write_bond_table_heading(JobReport& report, bool esds);

// A bond point: its heading, row and eigenvalues in the pane, its row and
// eigenvalues in the listing.
void write_bond_table(JobReport& report, const BondPointPair& pair, const CriticalPointRow& row);

// A point of a ring, cage or given start: heading and row.
void write_ring_table(JobReport& report, const CriticalPointRow& row);
