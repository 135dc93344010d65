#include "keldana/shell/tables/critical_point_summary_table.h"

#include "common/fortran_format.h"
#include "keldana/density/property_table.h"
#include "keldana/model/cell_geometry.h"
#include "keldana/shell/tables/table_fields.h"

void write_critical_point_summary(JobReport& report, const JobInput& input, const CriticalPointList& list, int first,
                                  int code)
{
    const StructureModel& model = input.model;
    const WorkingAtomSet& atoms = model.atoms;
    report.line(" Summary of CPs: ");
    report.line("    CP     CP       Bond or");
    report.line(std::string("  number  type    nearest atom     CP in   ") +
                "     xa      ya      za        xf      yf      zf       R");
    // Atom numbers in full: I2 holds them below 100.
    const std::string row_format = atoms.atom_count >= 100
                                       ? "(2X,I3,2X,A9,A5,I3,' - ',A5,I3,2X,A9,3F8.4,2X,3F8.4,F8.3)"
                                       : "(2X,I3,2X,A9,A5,I2,' - ',A5,I2,2X,A9,3F8.4,2X,3F8.4,F8.3)";
    for (int n = first + 1; n <= list.cp_count && n <= MAX_CRITICAL_POINTS; ++n) {
        const CriticalPoint& cp = list.points[n];
        double xf = 0, yf = 0, zf = 0;
        convert_cartesian_to_fractional(model.orthogonalisation, cp.x, cp.y, cp.z, xf, yf, zf);
        const bool has_atom = cp.atom1 >= 1 && cp.atom1 <= atoms.atom_count;
        const double r = has_atom ? point_distance(working_atom_position(atoms, cp.atom1), {cp.x, cp.y, cp.z}) : 0.0;
        report.line(format_line(row_format,
                                {n, critical_point_type_name(cp.type), atom_label_text(atoms, cp.atom1, 5), cp.atom1,
                                 atom_label_text(atoms, cp.atom2, 5), cp.atom2, property_label(code, input.selection),
                                 cp.x, cp.y, cp.z, xf, yf, zf, r}));
    }
}
