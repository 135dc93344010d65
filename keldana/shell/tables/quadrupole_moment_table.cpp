/*
 * Writes the molecular quadrupole moment report. It prints the centre of inertia, then one table
 * for each of the five components, each listing every row's scaled terms and the column totals,
 * and closes with a one-line summary of the component totals. A constant table holds each
 * section's caption and headings. A helper builds each numeric line's format at run time from the
 * number of values, scaling every value by QUADRUPOLE_OUTPUT_FACTOR.
 */
#include "keldana/shell/tables/quadrupole_moment_table.h"

#include "common/fortran_format.h"

#include <string>
#include <vector>

namespace {

// Text of one component's section; the pane's and the listing's headers are kept apart because
// their spacing differs.
struct SectionText {
    const char* caption;
    const char* pane_header;
    const char* listing_header;
    // Set only for the Qyz and Q(xx-yy)/2 sections, where the pane gets a blank after the header.
    bool blank_after_pane_header;
};

// The pane's and the listing's headings differ by a blank here and there,
// as they always have.
constexpr std::array<SectionText, QUADRUPOLE_SECTION_COUNT> SECTIONS = {{
    {" Contributions to Qxy: ", " Atom       Charge      Px        Py        Qxy     Total",
     " Atom        Charge      Px        Py        Qxy     Total", false},
    {" Contributions to Qxz: ", " Atom       Charge      Px        Pz        Qxz     Total",
     " Atom       Charge      Px        Pz        Qxz     Total", false},
    {" Contributions to Qyz: ", " Atom       Charge      Py        Pz        Qyz     Total",
     " Atom       Charge      Py        Pz        Qyz     Total", true},
    {" Contributions to Q(xx-yy)/2: ", " Atom      Charge       Px        Py     Q(xx-yy)/2  Total",
     " Atom      Charge       Px        Py     Q(xx-yy)/2  Total", true},
    {" Contributions to Q(3zz-rr): ", " Atom      Charge       Px        Py        Pz      Q(3zz-rr)   Total",
     " Atom      Charge       Px        Py        Pz      Q(3zz-rr)   Total", false},
}};

// A row of scaled terms after its head: the format's leading items and the
// values they take (the label, or none after a literal).
std::string scaled_values_line(const std::string& head_format, std::vector<FortranValue> list, const double* values,
                               int count)
{
    // Values are appended after the caller's leading items, each multiplied by the output factor
    // before formatting.
    for (int k = 0; k < count; ++k)
        list.emplace_back(values[k] * QUADRUPOLE_OUTPUT_FACTOR);
    // For example, head "1X,A8," with count 3 gives "(1X,A8,3F10.4)", and head "' Totals: '," with
    // count 3 gives "(' Totals: ',3F10.4)".
    return format_line("(" + head_format + std::to_string(count) + "F10.4)", list);
}

}  // namespace

void add_quadrupole_moment_table(JobReport& report, const MolecularQuadrupoleMoment& moment)
{
    report.pane("");
    report.pane("  === MOLECULAR QUADRUPOLE MOMENT CALCULATION ===== ");
    report.listing("");
    report.listing("      ** Molecular Quadrupole Moment calculation **");

    const std::array<double, 3>& centre = moment.centre;
    const std::string centre_line = format_line("('  Centre of inertia:',3F10.5)", {centre[0], centre[1], centre[2]});
    for (const std::string& line : {std::string(), centre_line, std::string()})
        report.line(line);

    // The section index s selects the caption, the number of columns, each row's terms and the
    // column sums together.
    for (int s = 0; s < QUADRUPOLE_SECTION_COUNT; ++s) {
        const SectionText& text = SECTIONS[s];
        // Components differ in width; Q(3zz-rr) carries an extra Pz column per its header.
        const int count = quadrupole_value_count(s);
        report.pane("");
        report.pane(text.caption);
        report.listing("");
        report.listing(text.caption);
        report.listing("");
        report.pane("");
        report.pane(text.pane_header);
        if (text.blank_after_pane_header)
            report.pane("");
        report.listing(text.listing_header);
        report.listing("");
        // Every row goes to both outputs, the label in eight columns before the values.
        for (const QuadrupoleMomentRow& row : moment.rows)
            report.line(scaled_values_line("1X,A8,", {row.label}, row.terms[s].data(), count));
        const std::string totals = scaled_values_line("' Totals: ',", {}, moment.column_sum[s].data(), count);
        report.line("");
        report.line(totals);
    }

    // Uses one total for each component, so the summary has QUADRUPOLE_SECTION_COUNT columns under
    // the Qxy to Qzz head.
    const std::string summary = scaled_values_line("' Summary:',", {}, moment.total.data(), QUADRUPOLE_SECTION_COUNT);
    report.listing("");
    report.listing("");
    report.listing("               Qxy       Qxz       Qyz      Qxx-yy     Qzz");
    report.listing(summary);
    report.pane("");
    report.pane("              Qxy       Qxz       Qyz      Qxx-yy      Qzz");
    report.pane(summary);
}
