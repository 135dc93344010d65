// Critical points of models whose topology is known without our code: a
// homonuclear diatomic (bond point at the midpoint, zero ellipticity, a
// straight bond path of the interatomic length), a ring and a cage of
// spherical atoms and a simple cubic crystal, whose points satisfy the
// Poincare-Hopf relation n - b + r - c = 1 (molecule) or 0 (unit cell).
#include "keldana/loader/job_inputs.h"
#include "keldana/loader/session.h"
#include "keldana/model/covariance_matrix.h"
#include "keldana/model/model_store.h"
#include "keldana/model/run_settings.h"
#include "keldana/topology/bond_path.h"
#include "keldana/topology/cp_search.h"
#include "keldana/topology/critical_point_list.h"
#include "support/shown_jobs.h"
#include "topology_test_support.h"

#include <array>
#include <cmath>
#include <vector>

namespace {

// Property code passed as the last argument of every search call; the e.s.d. test below also runs
// one search with 2, the valence density.
constexpr int RHO = 3;
constexpr double N2_DISTANCE = 1.0976;  // Angstrom
// Each leg of the Ne2 bond path is 4.6 / 2 = 2.3 Angstrom, beyond 2 Angstrom.
constexpr double NE2_DISTANCE = 4.6;    // longer than two 2-Angstrom paths

// Two atoms named element1 and element2, placed on the x axis symmetrically about x = 10, so the
// bond midpoint is (10,10,10) and each atom is d / 2 from it.
std::string diatomic(const std::string& element, double d)
{
    return spherical_atoms_model("Homonuclear diatomic, spherical atoms",
                                 {{element + "1", 10.0 - d / 2, 10.0, 10.0}, {element + "2", 10.0 + d / 2, 10.0, 10.0}},
                                 20.0, 20.0, 20.0);
}

// A regular hexagon of carbon atoms (radius 1.40) in the xy plane.
std::string carbon_ring()
{
    std::vector<SphericalAtom> atoms;
    for (int k = 0; k < 6; ++k) {
        const double angle = k * M_PI / 3;
        atoms.push_back({"C" + std::to_string(k + 1), 10 + 1.40 * std::cos(angle), 10 + 1.40 * std::sin(angle), 10});
    }
    return spherical_atoms_model("Hexagon of spherical carbon atoms", atoms, 20, 20, 20);
}

// A cube of carbon atoms with 1.55 Angstrom edges.
constexpr double CUBE_EDGE = 1.55;
// Atoms are numbered 1 + 4i + 2j + l from their corner indices, with C1 at (10,10,10) and C8 at
// the opposite corner; the face lists in the cage test depend on this numbering.
std::string carbon_cube()
{
    std::vector<SphericalAtom> atoms;
    int k = 0;
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j)
            for (int l = 0; l < 2; ++l)
                atoms.push_back(
                    {"C" + std::to_string(++k), 10 + i * CUBE_EDGE, 10 + j * CUBE_EDGE, 10 + l * CUBE_EDGE});
    return spherical_atoms_model("Cube of spherical carbon atoms", atoms, 20, 20, 20);
}

// Tally of point types: 1 to 4 count as nuclear, bond, ring and cage points, and any other type as
// degenerate.
struct TypeCounts {
    int n = 0, b = 0, r = 0, c = 0, degenerate = 0;
    // n - b + r - c, with degenerate points left out of the sum.
    int poincare_hopf() const { return n - b + r - c; }
};

TypeCounts count_types(const std::vector<const CriticalPoint*>& points)
{
    TypeCounts counts;
    for (const CriticalPoint* p : points) {
        switch (p->type) {
        case 1: ++counts.n; break;
        case 2: ++counts.b; break;
        case 3: ++counts.r; break;
        case 4: ++counts.c; break;
        default: ++counts.degenerate; break;
        }
    }
    return counts;
}

// Pointers to slots 1 to cp_count of the 1-based point list.
std::vector<const CriticalPoint*> listed_points()
{
    std::vector<const CriticalPoint*> points;
    for (int k = 1; k <= session().critical_points.cp_count; ++k)
        points.push_back(&session().critical_points.points[k]);
    return points;
}

// Cartesian position of atom a, counted from 1.
Vector3 atom_position(int a)
{
    const WorkingAtomSet& atoms = session().model.atoms;
    return {atoms.cart_x[a], atoms.cart_y[a], atoms.cart_z[a]};
}

class CriticalPointTest : public TopologyTest {
protected:
    SearchResult search_all_pairs()
    {
        CriticalPointSearchRequest request;
        request.mode = SearchMode::atoms;
        return search_shown(*take_job_input(true), session().critical_points, request, RHO);
    }
    // Searches only the pair i, j, through certain_pair.
    SearchResult search_pair(int i, int j)
    {
        CriticalPointSearchRequest request;
        request.mode = SearchMode::atoms;
        request.certain_pair = true;
        request.atom1 = i;
        request.atom2 = j;
        return search_shown(*take_job_input(true), session().critical_points, request, RHO);
    }
    // Ring or cage search over the given atoms, copied into ring_atoms from slot 1.
    SearchResult search_ring(const std::vector<int>& atoms)
    {
        CriticalPointSearchRequest request;
        request.mode = SearchMode::ring;
        request.ring.ring_atom_count = static_cast<int>(atoms.size());
        for (size_t k = 0; k < atoms.size(); ++k)
            request.ring.ring_atoms[k + 1] = atoms[k];
        return search_shown(*take_job_input(true), session().critical_points, request, RHO);
    }
    // Newton search started from a Cartesian point.
    SearchResult search_from(const Vector3& point)
    {
        CriticalPointSearchRequest request;
        request.mode = SearchMode::point;
        request.point = point;
        return search_shown(*take_job_input(true), session().critical_points, request, RHO);
    }
    // Every nucleus as a start point: the maxima.
    void search_nuclei()
    {
        for (int a = 1; a <= session().model.atoms.atom_count; ++a)
            search_from(atom_position(a));
    }
};

}  // namespace

TEST_F(CriticalPointTest, HomonuclearDiatomicHasItsBondPointAtTheMidpointWithZeroEllipticity)
{
    ASSERT_TRUE(load_model("n2.kdn", diatomic("N", N2_DISTANCE))) << ui_->answers.message_log();
    // With spherical atoms the single pair N1-N2 gives exactly one bond point.
    const SearchResult result = search_all_pairs();
    EXPECT_EQ(result.found, 1);
    ASSERT_EQ(session().critical_points.cp_count, 1);
    const CriticalPoint& cp = session().critical_points.points[1];
    EXPECT_EQ(cp.type, 2);
    EXPECT_NEAR(cp.x, 10.0, 1e-6);
    EXPECT_NEAR(cp.y, 10.0, 1e-6);
    EXPECT_NEAR(cp.z, 10.0, 1e-6);
    EXPECT_EQ(cp.atom1, 1);
    EXPECT_EQ(cp.atom2, 2);
    // distance is measured from atom1: 1.0976 / 2 = 0.5488.
    EXPECT_NEAR(cp.distance, N2_DISTANCE / 2, 1e-6);
    // Cylindrical symmetry: the two curvatures across the bond are equal.
    EXPECT_LT(cp.lambda[0], 0);
    // lambda[0] / lambda[1] - 1 is the ellipticity, zero here to 1e-6.
    EXPECT_NEAR(cp.lambda[0] / cp.lambda[1] - 1, 0.0, 1e-6);
    EXPECT_GT(cp.lambda[2], 0);
    EXPECT_NEAR(std::fabs(cp.eigenvectors(1, 3)), 1.0, 1e-6);  // the positive curvature runs along the bond

    // The bond table: (1X,A6,I3,' - ',A6,I3,2X,F10.3,2X,F11.2,3F8.3) and
    // (40X,3F12.3,2X,F6.3) with Rij = 1.098, d1 = d2 = 0.549, ellipticity 0.
    const std::vector<std::string> listing = listing_lines();
    bool row_found = false;
    // Each N1-N2 row is read together with the next line. The names fill 22 characters, and F10.3
    // and F11.2 end at offset 47, where the three F8.3 fields print 1.098, 0.549 and 0.549; on the
    // second line, 40 + 36 + 2 columns put the F6.3 ellipticity at offset 76.
    for (size_t k = 0; k + 1 < listing.size(); ++k) {
        const std::string& row = listing[k];
        if (row.rfind(" N1      1 - N2      2  ", 0) != 0)
            continue;
        row_found = true;
        EXPECT_EQ(row.size(), 71u);
        EXPECT_EQ(row.substr(47), "   1.098   0.549   0.549");
        EXPECT_EQ(listing[k + 1].size(), 84u);
        EXPECT_EQ(listing[k + 1].substr(76), "   0.000");
    }
    EXPECT_TRUE(row_found);
    EXPECT_TRUE(contains_line(listing, " Summary of CPs:"));
}

TEST_F(CriticalPointTest, DiatomicBondPathRunsToBothNucleiWithTheInteratomicLength)
{
    ASSERT_TRUE(load_model("n2.kdn", diatomic("N", N2_DISTANCE)));
    search_all_pairs();
    ASSERT_EQ(session().critical_points.cp_count, 1);
    // Traces bond point 1 to its nuclei, with leg 0 reaching atom1 and leg 1 reaching atom2.
    const BondPathResult path = bond_path_shown(*take_job_input(), session().critical_points, 1);
    ASSERT_TRUE(path.traced);
    EXPECT_EQ(path.legs[0].nucleus, 1);
    EXPECT_EQ(path.legs[1].nucleus, 2);
    for (const BondPathLeg& leg : path.legs) {
        EXPECT_TRUE(leg.complete);
        const Vector3 nucleus = atom_position(leg.nucleus);
        // A complete leg ends within one step length ds of its nucleus.
        EXPECT_LT(std::hypot(leg.end[0] - nucleus[0], leg.end[1] - nucleus[1], leg.end[2] - nucleus[2]),
                  session().settings.calculation.ds);
    }
    // The two straight legs of 0.5488 add up to the interatomic distance, to 1e-9.
    EXPECT_NEAR(path.legs[0].length + path.legs[1].length, N2_DISTANCE, 1e-9);
    const std::vector<std::string> listing = listing_lines();
    EXPECT_TRUE(contains_line(listing, " Bond path from CP -> nucleus N1    :    0.549 Angstroms"));
    EXPECT_TRUE(contains_line(listing, " Bond path from CP -> nucleus N2    :    0.549 Angstroms"));
    // The bond point lies on the N1-N2 line, so its distance from that line is zero.
    EXPECT_TRUE(contains_line(listing, "    Distance from N1   -N2    to CP :    0.000 Angstroms"));
}

TEST_F(CriticalPointTest, BondPathsLongerThanTwoAngstromReachTheNucleus)
{
    ASSERT_TRUE(load_model("ne2.kdn", diatomic("Ne", NE2_DISTANCE)));
    // Only the one pair is searched, and at 4.6 Angstrom the point found must still be a bond
    // point.
    const SearchResult result = search_pair(1, 2);
    ASSERT_EQ(result.found, 1);
    ASSERT_EQ(session().critical_points.points[1].type, 2);
    const BondPathResult path = bond_path_shown(*take_job_input(), session().critical_points, 1);
    ASSERT_TRUE(path.traced);
    for (const BondPathLeg& leg : path.legs) {
        EXPECT_TRUE(leg.complete);
        EXPECT_GT(leg.steps, 200);  // beyond the 2-Angstrom limit of ds = 0.01
    }
    // The two legs of 2.3 each add up to 4.6.
    EXPECT_NEAR(path.legs[0].length + path.legs[1].length, NE2_DISTANCE, 1e-9);
}

TEST_F(CriticalPointTest, AnIncompletePathIsFlaggedAndNotPadded)
{
    ASSERT_TRUE(load_model("n2.kdn", diatomic("N", N2_DISTANCE)));
    search_all_pairs();
    ASSERT_EQ(session().critical_points.cp_count, 1);
    // Pretend the point belongs to atom 2 and a far atom it can not reach:
    // the leg towards the far atom runs to atom 1 instead and never arrives.
    session().critical_points.points[1].atom1 = 2;
    session().critical_points.points[1].atom2 = 1;
    session().model.atoms.cart_x[1] = 2.0;  // the leg's target moved out of reach
    const BondPathResult path = bond_path_shown(*take_job_input(), session().critical_points, 1);
    ASSERT_TRUE(path.traced);
    const BondPathLeg& stray = path.legs[1];
    // The leg towards the moved atom does not arrive and is marked incomplete.
    EXPECT_FALSE(stray.complete);
    // Its length is 0.001 plus one ds per step taken, so it is not extended to the atom it missed.
    EXPECT_NEAR(stray.length, 0.001 + stray.steps * session().settings.calculation.ds, 1e-9);
    bool flagged = false;
    // The word INCOMPLETE anywhere in the listing marks the leg.
    for (const std::string& line : listing_lines())
        flagged = flagged || line.find("INCOMPLETE") != std::string::npos;
    EXPECT_TRUE(flagged);
}

TEST_F(CriticalPointTest, RingOfAtomsSatisfiesPoincareHopf)
{
    ASSERT_TRUE(load_model("ring.kdn", carbon_ring()));
    // Bond points come from the pairs, maxima from the nuclei and the ring point from the six ring
    // atoms: 6 - 6 + 1 - 0 = 1.
    search_all_pairs();
    search_nuclei();
    search_ring({1, 2, 3, 4, 5, 6});
    const TypeCounts counts = count_types(listed_points());
    EXPECT_EQ(counts.n, 6);
    EXPECT_EQ(counts.b, 6);
    EXPECT_EQ(counts.r, 1);
    EXPECT_EQ(counts.c, 0);
    EXPECT_EQ(counts.degenerate, 0);
    EXPECT_EQ(counts.poincare_hopf(), 1);
}

TEST_F(CriticalPointTest, CageOfAtomsSatisfiesPoincareHopf)
{
    ASSERT_TRUE(load_model("cube.kdn", carbon_cube()));
    search_all_pairs();
    search_nuclei();
    // Faces (atoms numbered by i, j, l in binary) and the whole cage.
    const std::vector<std::vector<int>> faces = {{1, 2, 4, 3}, {5, 6, 8, 7}, {1, 2, 6, 5},
                                                 {3, 4, 8, 7}, {1, 3, 7, 5}, {2, 4, 8, 6}};
    for (const auto& face : faces)
        search_ring(face);
    // All eight atoms together give the cage search, so the cage point is the last one listed.
    search_ring({1, 2, 3, 4, 5, 6, 7, 8});
    // 8 nuclei, 12 edge bonds, 6 face rings and 1 cage: 8 - 12 + 6 - 1 = 1.
    const TypeCounts counts = count_types(listed_points());
    EXPECT_EQ(counts.n, 8);
    EXPECT_EQ(counts.b, 12);
    EXPECT_EQ(counts.r, 6);
    EXPECT_EQ(counts.c, 1);
    EXPECT_EQ(counts.poincare_hopf(), 1);
    // The cage point is at the centre.
    const CriticalPoint& cage = session().critical_points.points[session().critical_points.cp_count];
    EXPECT_EQ(cage.type, 4);
    // The centre lies at x = 10 + 1.55 / 2 = 10.775.
    EXPECT_NEAR(cage.x, 10 + CUBE_EDGE / 2, 1e-6);
}

TEST_F(CriticalPointTest, UnitCellOfASimpleCubicCrystalSatisfiesPoincareHopf)
{
    // One carbon atom in a 2-Angstrom cubic cell with its 26 nearest
    // lattice images as the cluster, and terms reaching 1.9 Angstrom: the
    // cluster then holds the reach of every point of the central cell.
    constexpr double a = 2.0;
    // The translation cluster is written before the model is loaded; with it the model holds C1
    // and its 26 images, 27 atoms in all.
    write_translation_cluster(1, 1);
    ASSERT_TRUE(load_model("cubic.kdn", spherical_atoms_model("Simple cubic carbon", {{"C1", 0, 0, 0}}, a, a, a)))
        << ui_->answers.message_log();
    ASSERT_EQ(session().model.atoms.atom_count, 27);
    // Terms are cut at 1.9 Angstrom, below the 2.0 lattice spacing.
    session().settings.calculation.rCut = 1.9;
    // Returns the number of the atom whose rounded fractional coordinates are (i,j,k), or 0 if
    // there is none.
    auto image = [](int i, int j, int k) {
        const WorkingAtomSet& atoms = session().model.atoms;
        for (int n = 1; n <= atoms.atom_count; ++n)
            if (std::lround(atoms.frac_x[n]) == i && std::lround(atoms.frac_y[n]) == j &&
                std::lround(atoms.frac_z[n]) == k)
                return n;
        return 0;
    };
    // Bond points from the pairs, the maximum at the origin nucleus, the three cell faces that
    // meet at the origin, and the cage of the whole cell.
    search_all_pairs();
    search_from({0, 0, 0});
    search_ring({image(0, 0, 0), image(1, 0, 0), image(1, 1, 0), image(0, 1, 0)});
    search_ring({image(0, 0, 0), image(1, 0, 0), image(1, 0, 1), image(0, 0, 1)});
    search_ring({image(0, 0, 0), image(0, 1, 0), image(0, 1, 1), image(0, 0, 1)});
    search_ring({image(0, 0, 0), image(1, 0, 0), image(1, 1, 0), image(0, 1, 0), image(0, 0, 1), image(1, 0, 1),
                 image(1, 1, 1), image(0, 1, 1)});

    // The points of one unit cell: fractional coordinates taken modulo 1,
    // points that coincide then counted once.
    std::vector<const CriticalPoint*> cell_points;
    std::vector<Vector3> cell_positions;
    for (const CriticalPoint* p : listed_points()) {
        Vector3 f{p->x / a, p->y / a, p->z / a};
        // floor(v + 0.01) sends values just under 1 to just under 0: 0.995 becomes -0.005 while
        // 0.5 stays 0.5, so a point seen on opposite cell faces maps to one position.
        for (double& v : f)
            v -= std::floor(v + 0.01);  // into [-0.01, 0.99)
        bool known = false;
        for (const Vector3& q : cell_positions)
            known = known || std::hypot(f[0] - q[0], f[1] - q[1], f[2] - q[2]) < 0.02;
        if (!known) {
            cell_positions.push_back(f);
            cell_points.push_back(p);
        }
    }
    // One point of each type per cell: 1 - 3 + 3 - 1 = 0.
    const TypeCounts counts = count_types(cell_points);
    EXPECT_EQ(counts.n, 1);
    EXPECT_EQ(counts.b, 3);
    EXPECT_EQ(counts.r, 3);
    EXPECT_EQ(counts.c, 1);
    EXPECT_EQ(counts.poincare_hopf(), 0);
}

TEST_F(CriticalPointTest, APointFoundAgainIsMergedNotListedTwice)
{
    ASSERT_TRUE(load_model("n2.kdn", diatomic("N", N2_DISTANCE)));
    search_all_pairs();
    // Started 0.01 from the bond point, the search converges to it again; it is reported as number
    // 1 of the list and not added.
    const SearchResult again = search_from({10.01, 10.0, 10.0});
    EXPECT_EQ(again.found, 0);
    EXPECT_EQ(session().critical_points.cp_count, 1);
    EXPECT_TRUE(contains_line(pane_lines(), " CP located: the same as CP number   1 of the list"));
}

TEST_F(CriticalPointTest, PointSearchRecordsTheNearestAtomAndItsDistance)
{
    ASSERT_TRUE(load_model("n2.kdn", diatomic("N", N2_DISTANCE)));
    // A slot left from an earlier list must not leak into the new entry.
    CriticalPoint stale;
    // A point with atom1, atom2 and distance set is stored in slot 1 and then hidden by resetting
    // cp_count, so the next point is written into that same slot.
    stale.atom1 = 1;
    stale.atom2 = 2;
    stale.distance = 99;
    append_critical_point(session().critical_points, stale);
    session().critical_points.cp_count = 0;
    // From the second nucleus the search settles on its maximum.
    search_from(atom_position(2));
    ASSERT_EQ(session().critical_points.cp_count, 1);
    const CriticalPoint& cp = session().critical_points.points[1];
    EXPECT_EQ(cp.type, 1);
    EXPECT_EQ(cp.atom1, 2);
    // For a maximum, atom2 must be cleared to 0 and the distance recomputed from atom 2 instead of
    // keeping the stale 99.
    EXPECT_EQ(cp.atom2, 0);
    EXPECT_LT(cp.distance, 0.01);
}

TEST_F(CriticalPointTest, EsdColumnsOnlyForTheDensityAndItsLaplacian)
{
    ASSERT_TRUE(load_model("n2.kdn", diatomic("N", N2_DISTANCE)));
    // The covariance is saved before the searches and restored after them, with esd_available set
    // and cov_order 0 in between.
    CovarianceMatrix saved = session().covariance;
    session().covariance.esd_available = 1;
    session().covariance.cov_order = 0;
    search_all_pairs();
    // Emptying the list lets the second search find the bond point as new.
    session().critical_points.cp_count = 0;
    CriticalPointSearchRequest request;
    request.mode = SearchMode::atoms;
    search_shown(*take_job_input(true), session().critical_points, request,
                 2);  // the valence density: no e.s.d.s are computed for it
    session().covariance = saved;
    const std::vector<std::string> listing = listing_lines();
    // Each search writes one N1-N2 row: the row with e.s.d.s contains '(' from its value(e.s.d.)
    // pairs, and the valence density row does not.
    int with_esd = 0, without_esd = 0;
    for (const std::string& line : listing) {
        if (line.rfind(" N1      1 - N2      2  ", 0) != 0)
            continue;
        if (line.find('(') != std::string::npos)
            ++with_esd;
        else
            ++without_esd;
    }
    EXPECT_EQ(with_esd, 1);
    EXPECT_EQ(without_esd, 1);
    // Each run has its own heading, and the one with e.s.d. columns is the wider.
    EXPECT_TRUE(contains_line(listing, "          Bond                  f           Del2f        Rij    d1      d2"));
    EXPECT_TRUE(contains_line(listing, "          Bond                f          Del2f     Rij     d1      d2"));
}
