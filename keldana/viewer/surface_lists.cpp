/*
 * Compiles the session's interatomic surfaces into OpenGL display lists, one list per surface
 * atom. surface_atoms chooses which atoms get a list and in what order.
 * build_surface_display_lists first deletes the old lists and checks the table's grid counts. For
 * each atom it then fills a SurfaceGeometry and records that atom's spheres and/or triangles in
 * its type's colour. SurfaceGeometry turns a grid index (i, j) into a unit direction and into a
 * point at the table's radius from the atom centre. Deleting lists needs their context current;
 * forgetting them only clears the ids.
 */
#include "keldana/viewer/surface_lists.h"

#include "keldana/loader/session.h"
#include "keldana/loader/surface_stores.h"

#include <GL/gl.h>
#include <GL/glu.h>

#include <algorithm>
#include <cmath>

namespace {

constexpr double PI = 3.14159265358979323846;
constexpr double SURFACE_POINT_RADIUS = 0.015;

// A polar grid around one atom. Row i runs from the +z pole (0) to the -z pole (n_theta), and
// column j goes once round in n_phi steps. The table is not owned and must outlive the geometry.
struct SurfaceGeometry {
    int atom = 0;
    int n_theta = 0, n_phi = 0;
    double cx = 0, cy = 0, cz = 0;
    const InteratomicSurfaceTable* table = nullptr;

    void direction(int i, int j, double d[3]) const
    {
        // For example, n_theta = 4 and i = 2 give theta = pi/2, the equator. j = n_phi gives phi =
        // 2*pi, the same direction as j = 0.
        const double theta = i * PI / n_theta;
        const double phi = j * 2.0 * PI / n_phi;
        d[0] = std::sin(theta) * std::cos(phi);
        d[1] = std::sin(theta) * std::sin(phi);
        d[2] = std::cos(theta);
    }

    void point(int i, int j, double p[3]) const
    {
        double d[3];
        direction(i, j, d);
        const double r = table->radius(i, j, atom);
        p[0] = cx + r * d[0];
        p[1] = cy + r * d[1];
        p[2] = cz + r * d[2];
    }

    void vertex(int i, int j) const
    {
        double d[3], p[3];
        direction(i, j, d);
        point(i, j, p);
        // The normal is the radial direction (already unit length), so lighting shades the surface
        // as if it were a sphere round the atom. The normal must come before the vertex, because
        // glVertex takes the current normal.
        glNormal3dv(d);
        glVertex3dv(p);
    }
};

// The pole rows draw only column 0, so each pole gets one sphere instead of n_phi spheres on the
// same spot. That gives 2 + (n_theta - 1) * n_phi spheres; n_theta = 4 and n_phi = 8 give 26.
void draw_surface_points(GLUquadric* quadric, const SurfaceGeometry& g)
{
    auto sphere_at = [&](int i, int j) {
        double p[3];
        g.point(i, j, p);
        glPushMatrix();
        glTranslated(p[0], p[1], p[2]);
        gluSphere(quadric, SURFACE_POINT_RADIUS, 6, 6);
        glPopMatrix();
    };
    sphere_at(0, 0);  // one point at each pole
    for (int i = 1; i < g.n_theta; ++i)
        for (int j = 0; j < g.n_phi; ++j)
            sphere_at(i, j);
    sphere_at(g.n_theta, 0);
}

// Each pole gets a fan of n_phi triangles, and each band between inner rows gets two triangles per
// column. With n_theta = 2, last is 1, the band loop is empty and only the two fans are drawn.
void draw_surface_triangles(const SurfaceGeometry& g)
{
    const int last = g.n_theta - 1;
    glBegin(GL_TRIANGLES);
    for (int j = 0; j < g.n_phi; ++j) {
        g.vertex(0, 0);
        g.vertex(1, j);
        g.vertex(1, j + 1);
    }
    for (int i = 1; i < last; ++i)
        for (int j = 0; j < g.n_phi; ++j) {
            g.vertex(i, j);
            g.vertex(i + 1, j);
            g.vertex(i + 1, j + 1);
            g.vertex(i, j);
            g.vertex(i + 1, j + 1);
            g.vertex(i, j + 1);
        }
    for (int j = 0; j < g.n_phi; ++j) {
        g.vertex(last, j);
        g.vertex(g.n_theta, 0);
        g.vertex(last, j + 1);
    }
    glEnd();
}

}  // namespace

// n keeps atoms within both the model and the table arrays. The first pass walks the 1-based atom
// list up to its first zero. The second pass adds any remaining present atoms in ascending order.
// The find check makes each atom appear at most once, so at most n atoms come back.
std::vector<int> surface_atoms(const InteratomicSurfaceTable& table, int atom_count)
{
    const int n = std::min(atom_count, MAX_SURFACE_ATOMS);
    auto drawable = [&](int a) { return a >= 1 && a <= n && table.ias_present[a] != 0; };
    std::vector<int> atoms;
    for (int k = 1; k <= MAX_SURFACE_ATOMS && table.ias_atom_list[k] != 0; ++k) {
        const int a = table.ias_atom_list[k];
        if (drawable(a) && std::find(atoms.begin(), atoms.end(), a) == atoms.end())
            atoms.push_back(a);
    }
    for (int a = 1; a <= n; ++a)
        if (drawable(a) && std::find(atoms.begin(), atoms.end(), a) == atoms.end())
            atoms.push_back(a);
    return atoms;
}

void delete_surface_display_lists(SurfaceDisplayLists& lists)
{
    for (int k = 1; k <= lists.surface_list_count; ++k)
        glDeleteLists(lists.surface_list[k], 1);
    forget_surface_display_lists(lists);
}

// Makes no GL call, so it is usable after the context has been destroyed.
void forget_surface_display_lists(SurfaceDisplayLists& lists)
{
    lists.surface_list_count = 0;
    lists.surface_list.fill(0);
}

void build_surface_display_lists(const ViewerSceneState& state, SurfaceDisplayLists& lists)
{
    // Old lists go first, so an early return below leaves no lists rather than stale ones.
    delete_surface_display_lists(lists);
    const InteratomicSurfaceTable& table = session().surfaces;
    const StructureModel& model = session().model;
    // At least two theta rows are needed for a row between the poles, and at least one phi column.
    if (table.ias_theta_count < 2 || table.ias_theta_count > MAX_SURFACE_THETA || table.ias_phi_count < 1 ||
        table.ias_phi_count > MAX_SURFACE_PHI)
        return;
    GLUquadric* quadric = gluNewQuadric();
    if (!quadric)
        return;
    gluQuadricNormals(quadric, GLU_SMOOTH);
    for (int atom : surface_atoms(table, model.atoms.atom_count)) {
        // glGenLists gives 0 when no list can be made; the atoms compiled so far keep their lists.
        const GLuint id = glGenLists(1);
        if (id == 0)
            break;
        // Ids fill slots 1..count. surface_atoms returns at most MAX_SURFACE_ATOMS distinct atoms,
        // so the array cannot overflow.
        lists.surface_list[++lists.surface_list_count] = id;
        SurfaceGeometry geometry;
        geometry.atom = atom;
        geometry.n_theta = table.ias_theta_count;
        geometry.n_phi = table.ias_phi_count;
        geometry.cx = model.atoms.cart_x[atom];
        geometry.cy = model.atoms.cart_y[atom];
        geometry.cz = model.atoms.cart_z[atom];
        geometry.table = &table;
        const int type = model.atoms.atom_type_index[atom];
        float red = 0, green = 0, blue = 0;
        // A type outside 1..MAX_ATOM_TYPES draws the surface black.
        if (type >= 1 && type <= MAX_ATOM_TYPES)
            convert_colour_to_rgb(static_cast<unsigned>(model.atom_types.type_colour[type]), red, green, blue);
        // The list records the GL calls that gluSphere makes, so deleting the quadric at the end
        // leaves the lists intact.
        glNewList(id, GL_COMPILE);
        glColor3f(red, green, blue);
        // Both styles may share one list; with neither set, the list holds only the colour.
        if (state.ias_as_points)
            draw_surface_points(quadric, geometry);
        if (state.ias_as_surface)
            draw_surface_triangles(geometry);
        glEndList();
    }
    gluDeleteQuadric(quadric);
}
