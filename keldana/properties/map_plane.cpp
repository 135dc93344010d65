/*
 * Builds the map plane's frame and places the atoms in it. calculate_map_plane first picks the
 * centre by the request's rule, then has build_plane_frame turn the frame's two direction vectors
 * into orthonormal columns u, v, w through normalise_plane_axis, moves the centre along w by the
 * shift, and only then writes the centre, axes and a one-layer z window into map and frame. The
 * atoms' plane coordinates come last, once the frame holds its new centre and axes.
 */
#include "keldana/properties/map_plane.h"

#include "keldana/density/map_areas.h"
#include "keldana/model/load_defaults.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double SHIFT_TOLERANCE = 0.0001;  // Angstrom

// |a x b| below this fraction of |a||b| (an angle under 1e-4 rad between
// the in-plane directions) defines no plane.
constexpr double NEARLY_PARALLEL = 1.0e-4;

// Matrix3 is indexed from 1 here, so k is 1..3 and the rows are read as 1, 2, 3.
Vector3 column(const Matrix3& m, int k)
{
    return {m(1, k), m(2, k), m(3, k)};
}

Vector3 map_centre_by_rule(const MapPlaneRequest& request, const WorkingAtomSet& atoms)
{
    // An atom number out of range stands for the origin.
    auto position = [&atoms](int n) {
        return n >= 1 && n <= MAX_WORKING_ATOMS ? working_atom_position(atoms, n) : Vector3{};
    };
    const Vector3 a = position(request.centre_atoms[0]);
    const Vector3 b = position(request.centre_atoms[1]);
    const Vector3 c = position(request.centre_atoms[2]);
    Vector3 centre{};
    for (int k = 0; k < 3; ++k) {
        switch (request.centre_rule) {
        case MapCentreRule::atom_position: centre[k] = a[k]; break;
        case MapCentreRule::between_two_atoms: centre[k] = (a[k] + b[k]) * 0.5; break;
        // The mean of the three atoms, taken one coordinate at a time.
        case MapCentreRule::between_three_atoms: centre[k] = (a[k] + b[k] + c[k]) * 0.3333333333333333; break;
        case MapCentreRule::arbitrary_point: centre[k] = request.centre_point[k]; break;
        }
    }
    return centre;
}

// Every atom's coordinates in the new frame.
void place_atoms(const WorkingAtomSet& atoms, const MapFrame& frame, MapPostAtoms& post)
{
    // The upper bound keeps i inside both the working atom table and the post tables; a negative
    // atom_count places no atom.
    const int last = std::clamp(atoms.atom_count, 0, std::min(MAX_WORKING_ATOMS, MAX_POST_ATOMS));
    for (int i = 1; i <= last; ++i) {
        const Vector3 p = plane_coordinates(frame, working_atom_position(atoms, i));
        post.plane_u[i] = p[0];
        post.plane_v[i] = p[1];
        post.plane_w[i] = p[2];
    }
}

}  // namespace

bool normalise_plane_axis(const Vector3& vector, Matrix3& rotation, double& length, int column)
{
    // length is set even when the call fails, while the column is written only on success.
    length = vector_length(vector);
    if (length == 0.0 || !std::isfinite(length))
        return false;
    for (int row = 1; row <= 3; ++row)
        rotation(row, column) = vector[row - 1] * (1.0 / length);
    return true;
}

bool build_plane_frame(const Vector3& a, const Vector3& b, Matrix3& rotation, int i1, int i2, int i3)
{
    const int d = i2 - i1;
    // d is 1 for (1, 2) and (2, 3) and -2 for (3, 1), the cyclic pairs; for example (1, 2, 3)
    // gives d = 1, so s = +1 and w = a x b.
    const double s = (d == 1 || d == -2) ? 1.0 : -1.0;
    Vector3 c = cross_product(a, b);
    for (double& x : c)
        x *= s;
    // Nearly parallel directions give a normal made of rounding noise.
    if (vector_length(c) < NEARLY_PARALLEL * vector_length(a) * vector_length(b))
        return false;
    double length = 0;
    // A zero a or b gives c = 0, which passes the test above because 0 < 0 is false, so it fails
    // here instead. Column i1 may already be written when the normal then fails.
    if (!normalise_plane_axis(a, rotation, length, i1) || !normalise_plane_axis(c, rotation, length, i3))
        return false;
    // v is rebuilt from the unit columns rather than from b, so it is exactly orthogonal to u and
    // w; with s = +1 it is w x u.
    Vector3 b_prime = cross_product(column(rotation, i3), column(rotation, i1));
    for (double& x : b_prime)
        x *= s;
    return normalise_plane_axis(b_prime, rotation, length, i2);
}

bool calculate_map_plane(const StructureModel& model, const MapPlaneRequest& request, MapDefinition& map,
                         MapFrame& frame, MapPostAtoms& post, JobReport& report)
{
    const WorkingAtomSet& atoms = model.atoms;
    Vector3 centre = map_centre_by_rule(request, atoms);

    Matrix3 axes;  // columns u, v, w
    // axes is local, so a failure leaves map, frame and post as they were.
    if (!build_plane_frame(frame.plane_vector_1, frame.plane_vector_2, axes, 1, 2, 3)) {
        report.message("Please, check selected atoms. They are not define plane.");
        return false;
    }
    const Vector3 u = column(axes, 1), v = column(axes, 2), w = column(axes, 3);
    const double shift = std::abs(request.shift) < SHIFT_TOLERANCE ? 0.0 : request.shift;
    // A plane taken from basis vectors is never shifted; the test is made in single precision
    // against the same 0.0001 tolerance.
    if (!map.plane_from_vectors && std::abs(static_cast<float>(shift)) > static_cast<float>(SHIFT_TOLERANCE))
        for (int k = 0; k < 3; ++k)
            centre[k] += shift * w[k];

    // A plane map has one layer, at w = 0.
    map.z_min = 0;
    map.z_max = 0;
    map.z_points = 1;
    map.centre_atom = request.centre_atoms;
    frame.map_centre = centre;
    set_frame_axes(frame, u, v, w);
    frame.plane_vector_1 = u;
    frame.plane_vector_2 = v;
    frame.plane_vector_3 = w;
    place_atoms(atoms, frame, post);
    return true;
}
