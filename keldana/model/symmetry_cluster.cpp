/*
 * Builds a cluster of symmetry images around a model's independent atoms. Each entry of a
 * SymmetryApplicationList names an operation (negative for the negated rotation), a lattice
 * translation and a range of atoms. plan_images checks the list and places the images, skipping
 * special positions and taken sites, and apply_plan writes them after the independent atoms.
 * build_cluster, working on a copy, then gives each image its parent's parameters and carries the
 * parent's multipole populations through the operator into global and then parent-frame axes.
 * generate_cluster_images fills the list from a sphere or a box.
 */
#include "keldana/model/symmetry_cluster.h"

#include "common/fortran_format.h"
#include "keldana/model/cell_geometry.h"
#include "keldana/model/cluster_files.h"
#include "keldana/model/text_fields.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

// Each component of x cross y must match z within this for the axes to count as right-handed.
constexpr double HANDEDNESS_TOLERANCE = 1e-5;
// A translation's fractional part must lie within this of an allowed fraction; the thirds and
// sixths are given to five places.
constexpr double TRANSLATION_FRACTION_TOLERANCE = 1e-4;
// Fractions a lattice translation plus centring may have.
constexpr std::array<double, 8> ALLOWED_TRANSLATION_FRACTIONS = {0.0,  0.5,  0.33333, 0.66667,
                                                                 0.25, 0.75, 0.16667, 0.83333};
// Beyond this a "translation" is no cluster translation but corrupt input, and
// its images would overflow the coordinates.
constexpr double MAX_TRANSLATION = 1.0e6;
// An image whose fractional position differs from its parent's by a squared sum below this is
// taken as the parent itself.
constexpr double SPECIAL_POSITION_TOLERANCE = 0.001;  // sum of squared fractional differences
// generate_cluster_images tries cell translations -3 to 3 on each axis, 343 cells.
constexpr int TRANSLATION_RANGE = 3;
// Sphere shells: the first spans 0.1 to 1.5 Angstrom or the radius, each later one 0.5 more, and
// the last is cut at the radius.
constexpr double FIRST_SHELL_START = 0.1;  // Angstrom
constexpr double FIRST_SHELL_END = 1.5;
constexpr double SHELL_WIDTH = 0.5;

// Shared by every build; cluster_services() returns it by reference so its routines can be set.
ClusterServices services;

// What a build tells as it goes, and why it stops: filled by the steps
// below, handed back in the ClusterBuild.
struct BuildNotes {
    ClusterBuild& build;
    // Null when the list came from no file; refusals then name no place.
    const ClusterListSource* source = nullptr;

    // Refuses the build; an entry of a list read from a file names its line.
    bool refuse(const std::string& text, int entry = 0)
    {
        // place() is empty for entry 0, a list without a file or an entry without a line; file and
        // line are then left out, so entry_lines is indexed only when place() found a line.
        const std::string place = source ? source->place(entry) : std::string();
        build.refusal = ReadRefusal(place.empty() ? std::string() : source->file,
                                    place.empty() ? 0 : source->entry_lines[static_cast<std::size_t>(entry - 1)],
                                    text + place, "Error!");
        return false;
    }
    void listing(std::string text) { build.report.listing(std::move(text)); }
    void listing_records(std::string_view format, std::initializer_list<FortranValue> values)
    {
        for (std::string& record : format_records(format, values))
            build.report.listing(std::move(record));
    }
};

Vector3 fractional_position(const WorkingAtomSet& atoms, int k)
{
    return {atoms.frac_x[k], atoms.frac_y[k], atoms.frac_z[k]};
}

Vector3 cartesian_of(const OrthogonalisationMatrix& m, const Vector3& f)
{
    Vector3 c{};
    convert_fractional_to_cartesian(m, f[0], f[1], f[2], c[0], c[1], c[2]);
    return c;
}

double distance(const Vector3& a, const Vector3& b)
{
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

// R(o) f + t(o) + translation, with the rotated part negated for sign -1.
Vector3 apply_operator(const SymmetryOperators& operators, int op, int sign, const Vector3& f, const Vector3& shift)
{
    // Columns 1 to 3 of an operator row are the rotation and column 4 the translation; only the
    // rotated part takes the sign. Example: sign -1 on the identity with zero translation and
    // shift (1,0,0) sends (0.1,0.2,0.3) to (0.9,-0.2,-0.3).
    const auto& s = operators.symop[op];
    Vector3 p{};
    for (int row = 1; row <= 3; ++row) {
        const double rotated = s[row][1] * f[0] + s[row][2] * f[1] + s[row][3] * f[2];
        p[row - 1] = sign * rotated + s[row][4] + shift[row - 1];
    }
    return p;
}

bool is_allowed_translation(double t)
{
    // Non-finite and huge translations are refused before trunc is taken.
    if (!std::isfinite(t) || std::fabs(t) >= MAX_TRANSLATION)
        return false;
    // Fraction of the magnitude: t = -1.5 gives 0.5 and t = 2.33333 gives 0.33333, and both are
    // accepted.
    const double f = std::fabs(t - std::trunc(t));
    double nearest = 1.0;
    for (double allowed : ALLOWED_TRANSLATION_FRACTIONS)
        nearest = std::min(nearest, std::fabs(f - allowed));
    return nearest < TRANSLATION_FRACTION_TOLERANCE;
}

// The images a list makes, worked out before anything of the model changes.
struct PlannedImage {
    int parent = 0;
    int operation = 0;
    Vector3 fractional{};
};

struct ImagePlan {
    std::vector<PlannedImage> images;
    // Images per independent atom with the atom itself counted as 1, so the cap below counts it
    // too.
    PerIndependentAtom<int> image_count{};
};

bool plan_images(const StructureModel& model, const SymmetryApplicationList& list, bool warn, ImagePlan& plan,
                 BuildNotes& notes)
{
    const WorkingAtomSet& atoms = model.atoms;
    const int nind = atoms.independent_atom_count;
    const int dummy_count = model.dummies.dummy_count;
    // Counts are checked before any loop, so the loops below stay inside the per-atom arrays.
    if (nind < 0 || nind > MAX_INDEPENDENT_ATOMS || dummy_count < 0 || nind + dummy_count > MAX_WORKING_ATOMS) {
        return notes.refuse("The atom list can not take a cluster: too many independent or dummy atoms.");
    }
    if (list.entry_count < 0 || list.entry_count > MAX_SYMMETRY_APPLICATIONS) {
        return notes.refuse("Too many entries in the cluster list: it holds at most " +
                            std::to_string(MAX_SYMMETRY_APPLICATIONS) + ".");
    }

    // Sites taken so far, Cartesian: the independent atoms, then each image.
    std::vector<Vector3> sites;
    // Each independent atom is a taken site, so an image landing on one of them is dropped as a
    // duplicate.
    for (int a = 1; a <= nind; ++a)
        sites.push_back(cartesian_of(model.orthogonalisation, fractional_position(atoms, a)));
    ImagePlan result;
    for (int a = 1; a <= nind; ++a)
        result.image_count[a] = 1;

    for (int e = 1; e <= list.entry_count; ++e) {
        const int operation = list.operation[e];
        // Operation 0 makes no images.
        if (operation == 0)
            continue;
        const int sign = operation < 0 ? -1 : 1;
        // The operation is widened to long long before abs, so even the most negative int has a
        // defined absolute value.
        if (std::abs(static_cast<long long>(operation)) > model.operators.symop_count) {
            return notes.refuse("Entry " + std::to_string(e) + " of the cluster list uses symmetry operation " +
                                    std::to_string(operation) + ", but there are only " +
                                    std::to_string(model.operators.symop_count) + " operators.",
                                e);
            return false;
        }
        const Vector3 shift = {list.translation[e][1], list.translation[e][2], list.translation[e][3]};
        for (double t : shift)
            if (!is_allowed_translation(t)) {
                // All three components must pass: (1, 0.5, -0.33333) is accepted, while 0.4 in any
                // component refuses the list.
                return notes.refuse(" Lattice translations are not correct!", e);
            }
        const int first = list.first_atom[e], last = list.last_atom[e];
        // An empty range (last below first) makes no images and is not checked; a nonempty one
        // must lie within 1..nind.
        if (last >= first && (first < 1 || last > nind)) {
            return notes.refuse("Entry " + std::to_string(e) + " of the cluster list applies to atoms " +
                                    std::to_string(first) + " to " + std::to_string(last) + ", but there are " +
                                    std::to_string(nind) + " independent atoms.",
                                e);
        }
        const int op = std::abs(operation);
        for (int a = first; a <= last; ++a) {
            const Vector3 parent = fractional_position(atoms, a);
            PlannedImage image{a, operation, apply_operator(model.operators, op, sign, parent, shift)};
            double squared = 0;
            for (int i = 0; i < 3; ++i)
                squared += (image.fractional[i] - parent[i]) * (image.fractional[i] - parent[i]);
            // The operator maps the atom onto itself within tolerance, so no image is made; the
            // warning is given only when warn is set.
            if (squared < SPECIAL_POSITION_TOLERANCE) {
                if (warn)
                    notes.build.report.message(
                        format_line("(' atom ',A8,' is in a special position')", {atoms.atom_label[a]}), "Warning");
                continue;
            }
            const Vector3 site = cartesian_of(model.orthogonalisation, image.fractional);
            // An image within DUPLICATE_DISTANCE of a taken site, in Cartesian Angstrom, is
            // skipped silently, so overlapping entries make each site only once.
            if (std::any_of(sites.begin(), sites.end(),
                            [&site](const Vector3& taken) { return distance(site, taken) < DUPLICATE_DISTANCE; }))
                continue;
            // Room is checked per image: the independent atoms, the images so far plus this one,
            // and the dummies that follow them must all fit.
            if (nind + static_cast<int>(result.images.size()) + 1 + dummy_count > MAX_WORKING_ATOMS) {
                return notes.refuse("Too many atoms in the cluster: the atom list holds at most " +
                                        std::to_string(MAX_WORKING_ATOMS) + " atoms, dummy atoms included.",
                                    e);
            }
            // The parent counts as image 1, so an atom gets at most MAX_IMAGES_PER_ATOM - 1 new
            // images, as the message says.
            if (result.image_count[a] + 1 > MAX_IMAGES_PER_ATOM) {
                return notes.refuse("Too many images of atom " + text_field_string(atoms.atom_label[a]) + ": at most " +
                                        std::to_string(MAX_IMAGES_PER_ATOM - 1) + " an atom.",
                                    e);
            }
            ++result.image_count[a];
            sites.push_back(site);
            result.images.push_back(image);
        }
    }
    // plan is written only after every entry passed, so a refusal leaves it untouched.
    plan = std::move(result);
    return true;
}

}  // namespace

// Fractional centring vectors by lattice type, with the origin first. Type 5 gives four vectors
// and type 7 three; type 1 and any unknown type give only the origin.
std::vector<Vector3> centring_vectors(int lattice_type)
{
    std::vector<Vector3> vectors = {{0.0, 0.0, 0.0}};
    switch (lattice_type) {
    case 2: vectors.push_back({0.0, 0.5, 0.5}); break;
    case 3: vectors.push_back({0.5, 0.0, 0.5}); break;
    case 4: vectors.push_back({0.5, 0.5, 0.0}); break;
    case 5:
        vectors.push_back({0.0, 0.5, 0.5});
        vectors.push_back({0.5, 0.0, 0.5});
        vectors.push_back({0.5, 0.5, 0.0});
        break;
    case 6: vectors.push_back({0.5, 0.5, 0.5}); break;
    case 7:
        vectors.push_back({0.6666667, 0.3333333, 0.3333333});
        vectors.push_back({0.3333333, 0.6666667, 0.6666667});
        break;
    default: break;
    }
    return vectors;
}

ClusterServices& cluster_services()
{
    return services;
}

// z equal to x cross y within tolerance gives 'R'; any component further off, or NaN, gives 'L'.
char get_axes_handedness(const Vector3& x, const Vector3& y, const Vector3& z)
{
    const Vector3 cross = {x[1] * y[2] - x[2] * y[1], x[2] * y[0] - x[0] * y[2], x[0] * y[1] - x[1] * y[0]};
    for (int i = 0; i < 3; ++i)
        if (!(std::fabs(cross[i] - z[i]) <= HANDEDNESS_TOLERANCE))
            return 'L';
    return 'R';
}

// Negates the (l, m) terms of the list for axis 1 (x) or 2 (y); any other axis value uses the z
// list.
void negate_populations_under_reflection(MultipolePopulations& populations, int axis)
{
    struct Term {
        int l, m;
    };
    static const std::vector<Term> odd_in_x = {{1, 1}, {2, -2}, {2, 1},  {3, -2}, {3, 1},
                                               {3, 3}, {4, -4}, {4, -2}, {4, 1},  {4, 3}};
    static const std::vector<Term> odd_in_y = {{1, -1}, {2, -2}, {2, -1}, {3, -3}, {3, -2},
                                               {3, -1}, {4, -4}, {4, -3}, {4, -2}, {4, -1}};
    static const std::vector<Term> odd_in_z = {{1, 0}, {2, -1}, {2, 1},  {3, -2}, {3, 0},
                                               {3, 2}, {4, -3}, {4, -1}, {4, 1},  {4, 3}};
    const std::vector<Term>& terms = axis == 1 ? odd_in_x : axis == 2 ? odd_in_y : odd_in_z;
    for (const Term& term : terms)
        populations(term.l, term.m) = -populations(term.l, term.m);
}

// Fills model.applications with one entry per new image instead of adding atoms; each entry
// applies operator op with a shift to one atom. Kind CLUSTER_IN_BOX keeps images whose fractional
// position lies in box (x low, x high, y low, y high, z low, z high). Any other kind keeps images
// within radius of centre, shell by shell.
void generate_cluster_images(StructureModel& model, double radius, const Vector3& centre,
                             const std::array<double, 6>& box, int lattice_type, int kind)
{
    SymmetryApplicationList& list = model.applications;
    // The list is cleared first, so an early return leaves only the entries found so far.
    list.entry_count = 0;
    const WorkingAtomSet& atoms = model.atoms;
    // Counts are clamped so the loops stay inside the arrays whatever the model holds.
    const int nind = std::clamp(atoms.independent_atom_count, 0, MAX_INDEPENDENT_ATOMS);
    const int dummy_count = std::max(0, model.dummies.dummy_count);
    const int symop_count = std::clamp(model.operators.symop_count, 0, MAX_SYMMETRY_OPERATORS);
    const std::vector<Vector3> centring = centring_vectors(lattice_type);
    const bool sphere = kind != CLUSTER_IN_BOX;

    // Candidates are kept here, not in the atom table, so the atoms and the
    // image map stay as they are until a list is applied.  The list will be
    // applied from the independent atoms, so they are the sites to avoid.
    std::vector<Vector3> sites;
    for (int a = 1; a <= nind; ++a)
        sites.push_back(cartesian_of(model.orthogonalisation, fractional_position(atoms, a)));
    PerIndependentAtom<int> images_made{};

    // A sphere no larger than the first shell's start gives an empty list.
    if (sphere && radius <= FIRST_SHELL_START)
        return;
    double r0 = FIRST_SHELL_START;
    double r1 = std::min(FIRST_SHELL_END, radius);
    for (;;) {
        // The loop order sets the entry order within a shell: translations from +3 down, then the
        // centring vector, the operator and the atom.
        for (int t1 = TRANSLATION_RANGE; t1 >= -TRANSLATION_RANGE; --t1)
            for (int t2 = TRANSLATION_RANGE; t2 >= -TRANSLATION_RANGE; --t2)
                for (int t3 = TRANSLATION_RANGE; t3 >= -TRANSLATION_RANGE; --t3)
                    for (const Vector3& g : centring)
                        for (int op = 1; op <= symop_count; ++op)
                            for (int a = 1; a <= nind; ++a) {
                                // Stops outright once one more entry would overflow the atom table
                                // with the dummies added; the entries so far stay.
                                if (nind + list.entry_count + 1 + dummy_count > MAX_WORKING_ATOMS)
                                    return;
                                // This cap counts an atom's images across all shells; other atoms
                                // go on.
                                if (images_made[a] >= MAX_GENERATED_IMAGES_PER_ATOM)
                                    continue;
                                // The centring vector is added to the cell translation; for
                                // example, t = (1,0,-1) with (0.5,0.5,0) gives shift (1.5,0.5,-1).
                                const Vector3 shift = {t1 + g[0], t2 + g[1], t3 + g[2]};
                                const Vector3 p =
                                    apply_operator(model.operators, op, 1, fractional_position(atoms, a), shift);
                                if (!sphere && !(box[0] <= p[0] && p[0] <= box[1] && box[2] <= p[1] && p[1] <= box[3] &&
                                                 box[4] <= p[2] && p[2] <= box[5]))
                                    continue;
                                const Vector3 site = cartesian_of(model.orthogonalisation, p);
                                if (sphere) {
                                    const double d = distance(site, centre);
                                    // Shells are half-open, (r0, r1], so a site on a boundary is
                                    // taken once. Radius 2.2 gives (0.1,1.5], (1.5,2.0] and
                                    // (2.0,2.2].
                                    if (!(r0 < d && d <= r1))
                                        continue;
                                }
                                if (std::any_of(sites.begin(), sites.end(), [&site](const Vector3& taken) {
                                        return distance(site, taken) < DUPLICATE_DISTANCE;
                                    }))
                                    continue;
                                sites.push_back(site);
                                ++images_made[a];
                                const int e = ++list.entry_count;
                                list.operation[e] = op;
                                // Translation index 0 is unused; 1 to 3 hold the shift where
                                // plan_images reads it.
                                list.translation[e] = {0.0, shift[0], shift[1], shift[2]};
                                list.first_atom[e] = a;
                                list.last_atom[e] = a;
                            }
        // A box is searched in one pass; a sphere repeats the whole search for each next shell.
        if (!sphere)
            return;
        r0 = r1;
        r1 = r1 + SHELL_WIDTH;
        if (radius <= r0)
            return;
        if (radius <= r1)
            r1 = radius;
    }
}

// Runs plan_images' checks without warnings and without touching the model, returning any refusal
// in the ClusterBuild.
ClusterBuild check_symmetry_application_list(const StructureModel& model, const SymmetryApplicationList& list)
{
    ClusterBuild build;
    BuildNotes notes{build};
    ImagePlan plan;
    plan_images(model, list, false, plan, notes);
    return build;
}

namespace {

// Writes a plan made for this model. Image slots follow the independent atoms in plan order, and
// each independent atom's image map is reset to the atom itself before its images are appended.
void apply_plan(StructureModel& model, const ImagePlan& plan)
{
    WorkingAtomSet& atoms = model.atoms;
    SymmetryImageMap& map = model.images;
    const int nind = atoms.independent_atom_count;
    for (int a = 1; a <= nind; ++a) {
        map.image_count[a] = 1;
        map.image_list[a][1] = a;
    }
    int n = nind;
    for (const PlannedImage& image : plan.images) {
        const int k = ++n;
        const int a = image.parent;
        map.image_list[a][++map.image_count[a]] = k;
        atoms.frac_x[k] = image.fractional[0];
        atoms.frac_y[k] = image.fractional[1];
        atoms.frac_z[k] = image.fractional[2];
        // Label: the parent's first six characters and the operation (I2).
        AtomLabel label = blank_text<8>();
        std::copy_n(atoms.atom_label[a].begin(), 6, label.begin());
        const std::string number = format_line("(I2)", {image.operation});
        std::copy_n(number.begin(), std::min<std::size_t>(2, number.size()), label.begin() + 6);
        atoms.atom_label[k] = label;
        atoms.atomic_number[k] = atoms.atomic_number[a];
        map.parent_atom[k] = a;
        map.generating_operator[k] = image.operation;
    }
    // atom_count covers the independent atoms and the images; build_cluster_in places the dummies
    // after it.
    atoms.atom_count = n;
}

}  // namespace

// Applies the list with warnings on and no copy; a refusal still leaves the model unchanged,
// because apply_plan runs only on a complete plan.
ClusterBuild apply_symmetry_application_list(StructureModel& model)
{
    ClusterBuild build;
    BuildNotes notes{build};
    ImagePlan plan;
    if (plan_images(model, model.applications, true, plan, notes))
        apply_plan(model, plan);
    return build;
}

namespace {

// Rotation part of an operator, negated for a negative operation, in fractional axes.
Matrix3 operator_rotation(const SymmetryOperators& operators, int operation)
{
    const int op = std::abs(operation);
    const double sign = operation < 0 ? -1.0 : 1.0;
    Matrix3 r;
    for (int row = 1; row <= 3; ++row)
        for (int column = 1; column <= 3; ++column)
            r(row, column) = sign * operators.symop[op][row][column];
    return r;
}

Vector3 multiply(const Matrix3& m, const Vector3& v)
{
    Vector3 r{};
    for (int row = 1; row <= 3; ++row)
        r[row - 1] = m(row, 1) * v[0] + m(row, 2) * v[1] + m(row, 3) * v[2];
    return r;
}

// Both service routines must be set before any frame is built; if either is missing the build is
// refused.
bool build_local_axes(const StructureModel& model, int atom, Vector3& ex, Vector3& ey, Vector3& ez, BuildNotes& notes)
{
    if (!services.build_atom_local_axes || !services.rotate_populations) {
        return notes.refuse("The local coordinate systems of the atoms can not be built in this program.");
    }
    if (!services.build_atom_local_axes(model, atom, ex, ey, ez)) {
        return notes.refuse("The local coordinate system of atom " + text_field_string(model.atoms.atom_label[atom]) +
                            " can not be built.");
    }
    return true;
}

bool rotate_populations(const StructureModel& model, int parent, MultipolePopulations& populations, const Vector3& ex,
                        const Vector3& ey, const Vector3& ez, int l_max, BuildNotes& notes)
{
    if (services.rotate_populations(populations, ex, ey, ez, l_max))
        return true;
    return notes.refuse("The populations of the images of atom " + text_field_string(model.atoms.atom_label[parent]) +
                        " can not be rotated.");
}

// Dummy references of the independent atoms follow the dummies to their
// slots after the N atoms.
void rebase_frame_atoms(StructureModel& model, bool listing, BuildNotes& notes)
{
    // Frame references past nind pointed at dummies stored right after the independent atoms;
    // after the images those dummies start at n+1. Example: nind 5, n 12 and a loaded reference 7
    // give 14. The loaded values are the base, so repeating the step gives the same result, and
    // the sign of frame_atom_1 is kept.
    const int nind = model.atoms.independent_atom_count;
    const int n = model.atoms.atom_count;
    LocalAxisDefinitions& axes = model.local_axes;
    for (int i = 1; i <= nind; ++i) {
        const int loaded_1 = axes.loaded_frame_atom_1[i];
        if (std::abs(loaded_1) > nind) {
            const int sign = axes.frame_atom_1[i] < 0 ? -1 : 1;
            axes.frame_atom_1[i] = sign * (std::abs(loaded_1) - nind + n);
        }
        if (axes.loaded_frame_atom_2[i] > nind)
            axes.frame_atom_2[i] = axes.loaded_frame_atom_2[i] - nind + n;
        if (axes.loaded_frame_atom_3[i] > nind)
            axes.frame_atom_3[i] = axes.loaded_frame_atom_3[i] - nind + n;
        if (listing)
            notes.listing(
                format_line("*", {"New axes=", axes.frame_atom_1[i], axes.frame_atom_2[i], axes.frame_atom_3[i]}));
    }
}

// Image k takes over its parent's pseudoatom: type, radial functions,
// populations as given in the parent's frame and the parent's frame itself.
void copy_parent_parameters(StructureModel& model, int k, int p)
{
    PseudoatomParameters& q = model.pseudoatoms;
    LocalAxisDefinitions& axes = model.local_axes;
    // An image's site weight starts at 1; set_unit_cell_weights may change it later.
    model.atoms.atom_type_index[k] = model.atoms.atom_type_index[p];
    model.atoms.site_weight[k] = 1.0;
    q.l_max[k] = q.l_max[p];
    q.valence_population[k] = q.valence_population[p];
    q.core_electron_count[k] = q.core_electron_count[p];
    q.occupancy[k] = q.occupancy[p];
    q.kappa[k] = q.kappa[p];
    q.kappa_prime[k] = q.kappa_prime[p];
    q.radial_n[k] = q.radial_n[p];
    q.radial_zeta[k] = q.radial_zeta[p];
    // The image takes its parent's frame with frame_atom_1 made positive;
    // build_image_local_populations reads the sign from the parent.
    axes.frame_atom_1[k] = std::abs(axes.frame_atom_1[p]);
    axes.frame_atom_2[k] = axes.frame_atom_2[p];
    axes.frame_atom_3[k] = axes.frame_atom_3[p];
    axes.frame_axis_1[k] = axes.frame_axis_1[p];
    axes.frame_axis_2[k] = axes.frame_axis_2[p];
    axes.frame_axis_letter_1[k] = axes.frame_axis_letter_1[p];
    axes.frame_axis_letter_2[k] = axes.frame_axis_letter_2[p];
    // Populations are cleared and then copied only up to the parent's l_max, clamped to 0..MAX_L,
    // so higher terms stay zero.
    const int l_max = std::clamp(q.l_max[p], 0, MAX_L);
    q.multipole_population[k] = MultipolePopulations{};
    for (int l = 0; l <= l_max; ++l)
        for (int m = -l; m <= l; ++m)
            q.multipole_population[k](l, m) = q.multipole_population[p](l, m);
}

// The image's density is its parent's carried by the operator: the parent's
// frame turned by the same (possibly improper) rotation in Cartesian axes
// carries the parent's local populations.  A left-handed result is made
// right-handed by inverting it, which flips the populations of odd l.
bool build_image_global_populations(StructureModel& model, int k, char& letter, BuildNotes& notes)
{
    const int p = model.images.parent_atom[k];
    // With l_max 0 the rotation is skipped: the populations are copied unchanged and the letter
    // stays blank.
    const int l_max = std::clamp(model.pseudoatoms.l_max[k], 0, MAX_L);
    MultipolePopulations t;
    for (int l = 0; l <= l_max; ++l)
        for (int m = -l; m <= l; ++m)
            t(l, m) = model.pseudoatoms.multipole_population[p](l, m);
    letter = ' ';
    if (l_max > 0) {
        Matrix3 rc;
        // rc is the operator's rotation in Cartesian axes, which turns the parent's frame vectors
        // into the image's.
        if (!transform_matrix_by_cell(model.orthogonalisation,
                                      operator_rotation(model.operators, model.images.generating_operator[k]), rc)) {
            return notes.refuse("The unit cell can not carry the symmetry operators.");
        }
        Vector3 x, y, z;
        if (!build_local_axes(model, p, x, y, z, notes))
            return false;
        Vector3 xi = multiply(rc, x), yi = multiply(rc, y), zi = multiply(rc, z);
        letter = get_axes_handedness(xi, yi, zi);
        // A turned frame that is left-handed has all three axes negated to make it right-handed,
        // and the populations of odd l change sign with it.
        if (letter == 'L') {
            for (Vector3* axis : {&xi, &yi, &zi})
                for (double& c : *axis)
                    c = -c;
            for (int l = 1; l <= l_max; l += 2)
                for (int m = -l; m <= l; ++m)
                    t(l, m) = -t(l, m);
        }
        // The rotated populations are stored below as the image's global populations; a failed
        // rotation refuses the build.
        if (!rotate_populations(model, p, t, xi, yi, zi, l_max, notes))
            return false;
    }
    model.global_populations.population[k] = t;
    return true;
}

// The image's global populations expressed in its parent's frame, which is
// the frame the evaluator uses for the image: rotate by the inverse of the
// parent's right-handed frame, then mirror as the parent's frame is mirrored.
bool build_image_local_populations(StructureModel& model, int k, BuildNotes& notes)
{
    const int p = model.images.parent_atom[k];
    const int l_max = std::clamp(model.pseudoatoms.l_max[k], 0, MAX_L);
    if (l_max == 0)
        return true;
    LocalAxisDefinitions& axes = model.local_axes;
    // frame_atom_1 is made positive only while the frame is built and then restored, so the
    // parent's right-handed frame is used and its sign still chooses the reflection below.
    const int signed_atom = axes.frame_atom_1[p];
    axes.frame_atom_1[p] = std::abs(signed_atom);
    Vector3 x, y, z;
    const bool built = build_local_axes(model, p, x, y, z, notes);
    axes.frame_atom_1[p] = signed_atom;
    if (!built)
        return false;

    Matrix3 frame, inverse;
    // The rows of frame are the parent's axes; the rows of its inverse become the axes passed to
    // rotate_populations.
    for (int j = 1; j <= 3; ++j) {
        frame(1, j) = x[j - 1];
        frame(2, j) = y[j - 1];
        frame(3, j) = z[j - 1];
    }
    if (!invert_3x3_matrix(frame, inverse)) {
        return notes.refuse("The local coordinate system of atom " + text_field_string(model.atoms.atom_label[p]) +
                            " can not be built.");
    }
    const Vector3 ex = {inverse(1, 1), inverse(1, 2), inverse(1, 3)};
    const Vector3 ey = {inverse(2, 1), inverse(2, 2), inverse(2, 3)};
    const Vector3 ez = {inverse(3, 1), inverse(3, 2), inverse(3, 3)};
    MultipolePopulations t = model.global_populations.population[k];
    if (!rotate_populations(model, p, t, ex, ey, ez, l_max, notes))
        return false;
    if (signed_atom < 0) {
        // The two axis codes add to 5 for x, 4 for y and anything else for z as the reflection
        // axis.
        const int code = std::abs(axes.frame_axis_1[p]) + axes.frame_axis_2[p];
        negate_populations_under_reflection(t, code == 5 ? 1 : code == 4 ? 2 : 3);
    }
    // Terms above l_max are zeroed, so nothing beyond the parent's order remains.
    for (int l = l_max + 1; l <= MAX_L; ++l)
        for (int m = -l; m <= l; ++m)
            t(l, m) = 0.0;
    model.pseudoatoms.multipole_population[k] = t;
    return true;
}

// In the unit cell an atom on a face, edge or corner is shared with the
// neighbouring cells; atoms outside the cell take no part.
void set_unit_cell_weights(WorkingAtomSet& atoms)
{
    // Atoms outside 0..1 on any axis get mask 0 and keep weight 1. Inside, the weight halves for
    // each coordinate exactly 0 or 1: a face atom gets 1/2, an edge atom 1/4 and a corner atom
    // 1/8.
    for (int k = 1; k <= atoms.atom_count; ++k) {
        atoms.site_weight[k] = 1.0;
        const Vector3 f = fractional_position(atoms, k);
        if (std::any_of(f.begin(), f.end(), [](double c) { return c < 0.0 || c > 1.0; })) {
            atoms.subset_mask[k] = 0;
            continue;
        }
        const auto on_boundary = std::count_if(f.begin(), f.end(), [](double c) { return c == 0.0 || c == 1.0; });
        atoms.site_weight[k] = 1.0 / static_cast<double>(1 << on_boundary);
    }
}

bool build_cluster_in(StructureModel& model, const ClusterBuildOptions& options, BuildNotes& notes)
{
    // With apply the images are rebuilt from the list; otherwise the existing images are kept.
    if (options.apply) {
        ImagePlan plan;
        if (!plan_images(model, model.applications, options.warn, plan, notes))
            return false;
        apply_plan(model, plan);
    } else {
        // The images stay; a model that never had a cluster still needs each
        // atom's own entry in the image map.
        for (int a = 1; a <= model.atoms.independent_atom_count; ++a)
            if (model.images.image_count[a] < 1) {
                model.images.image_count[a] = 1;
                model.images.image_list[a][1] = a;
            }
    }

    WorkingAtomSet& atoms = model.atoms;
    // Every atom starts in the subset; set_unit_cell_weights may take some out.
    std::fill(atoms.subset_mask.begin(), atoms.subset_mask.end(), 1);
    const int nind = atoms.independent_atom_count;
    const int n = atoms.atom_count;
    const DummyAtoms& dummies = model.dummies;
    // The dummies' Cartesian positions go after the last image, in slots n+1 on.
    for (int d = 1; d <= dummies.dummy_count; ++d)
        convert_fractional_to_cartesian(model.orthogonalisation, dummies.dummy_x[d], dummies.dummy_y[d],
                                        dummies.dummy_z[d], atoms.cart_x[n + d], atoms.cart_y[n + d],
                                        atoms.cart_z[n + d]);

    const bool listing = options.listing;
    // Must run after the images are placed, since the new dummy slots depend on n.
    rebase_frame_atoms(model, listing, notes);
    const std::string& cluster_file = options.source.file;
    if (listing && !cluster_file.empty()) {
        notes.listing("");
        notes.listing(" The cluster file " + cluster_file + " gave " +
                      entry_count_text(model.applications.entry_count) + ": " + std::to_string(n - nind) +
                      (n - nind == 1 ? " symmetry-generated atom." : " symmetry-generated atoms."));
        // A file without its count (an older one, or one made by hand)
        // could have been cut between two lines: the pane says how much it
        // gave, as nothing else can tell.
        if (!options.counted)
            notes.build.report.pane(uncounted_cluster_file_note(cluster_file, model.applications.entry_count));
    }
    if (listing) {
        notes.listing("");
        notes.listing("       ========= SYMMETRY-GENERATED ATOM LIST =========");
        notes.listing_records("(/,16X,'Fractional co-ordinates     Cartesian coordinates',/)", {});
        notes.listing_records("(4X,' Symop  Z       xf      yf      zf','         x      y      z ')", {});
    }
    // Images get their positions and their parent's parameters before the population passes, which
    // read the image's l_max.
    for (int k = nind + 1; k <= n; ++k) {
        convert_fractional_to_cartesian(model.orthogonalisation, atoms.frac_x[k], atoms.frac_y[k], atoms.frac_z[k],
                                        atoms.cart_x[k], atoms.cart_y[k], atoms.cart_z[k]);
        copy_parent_parameters(model, k, model.images.parent_atom[k]);
        if (listing)
            notes.listing_records("(1X,A8,I4,2X,3F8.4,3X,3F8.4)",
                                  {atoms.atom_label[k], atoms.atomic_number[k], atoms.frac_x[k], atoms.frac_y[k],
                                   atoms.frac_z[k], atoms.cart_x[k], atoms.cart_y[k], atoms.cart_z[k]});
    }
    if (listing) {
        notes.listing(format_line("*", {""}));
        notes.listing(format_line("*", {"Left-handed coordinate system will be converted to Right-handed"}));
        notes.listing(format_line("*", {""}));
        notes.listing(format_line("*", {"Num   Atom  Symm   Right/Left-handed"}));
    }
    // The first pass carries each image's populations to global axes and lists its handedness; any
    // refusal stops the build, and build_cluster then discards the copy.
    for (int k = nind + 1; k <= n; ++k) {
        char letter = ' ';
        if (!build_image_global_populations(model, k, letter, notes))
            return false;
        if (listing)
            notes.listing_records("(I3,4X,A,10X,A)", {k, atoms.atom_label[k], std::string(1, letter)});
    }
    for (int k = nind + 1; k <= n; ++k)
        if (!build_image_local_populations(model, k, notes))
            return false;
    if (listing)
        notes.listing("");
    // In unit-cell mode 1, atoms are weighted by how neighbouring cells share them.
    if (model.translations.unit_cell_mode == 1)
        set_unit_cell_weights(atoms);
    return true;
}

}  // namespace

ClusterBuild build_cluster(StructureModel& model, const ClusterBuildOptions& options)
{
    ClusterBuild build;
    BuildNotes notes{build, &options.source};
    // Built on a copy, so a refusal leaves the model as it was.
    auto work = std::make_unique<StructureModel>(model);
    // Only a build that finished is copied back; a refusal leaves the caller's model as it was.
    if (build_cluster_in(*work, options, notes))
        model = *work;
    return build;
}

// Text appended to a refusal: a line break, then "File name, line N." for the entry's line; empty
// when there is no file, the entry is out of range or its line is not positive.
std::string ClusterListSource::place(int entry) const
{
    if (file.empty() || entry < 1 || entry > static_cast<int>(entry_lines.size()) || entry_lines[entry - 1] <= 0)
        return {};
    return "\nFile " + file + ", line " + std::to_string(entry_lines[entry - 1]) + ".";
}
