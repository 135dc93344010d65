// Critical points a crystallographer can trust: a point found in the
// cluster is listed exactly when the crystal has a point of the same type
// within CRYSTAL_POINT_DISTANCE (urea with a cluster cut close round one
// molecule and with one of 250 atoms, checked on the crystal summed over
// all its images by this test itself); the program's crystal is that sum;
// the surface search and the shell search keep the same rule; a point found
// from two pairs keeps its first labels, and a nucleus's Hessian prints in
// full.
#include "common/fitted_real.h"
#include "common/fortran_format.h"
#include "keldana/density/crystal_density.h"
#include "keldana/density/eigen_solver.h"
#include "keldana/density/property_evaluation.h"
#include "keldana/density/property_evaluator.h"
#include "keldana/density/property_table.h"
#include "keldana/loader/cluster_commands.h"
#include "keldana/loader/job_inputs.h"
#include "keldana/loader/model_revision.h"
#include "keldana/loader/report_output.h"
#include "keldana/loader/session.h"
#include "keldana/loader/surface_stores.h"
#include "keldana/model/cell_geometry.h"
#include "keldana/model/model_store.h"
#include "keldana/model/run_settings.h"
#include "keldana/model/symmetry_cluster.h"
#include "keldana/shell/tables/critical_point_summary_table.h"
#include "keldana/shell/tables/critical_point_table.h"
#include "keldana/shell/tables/shell_search_table.h"
#include "keldana/topology/cp_search.h"
#include "keldana/topology/critical_point_list.h"
#include "keldana/topology/crystal_check.h"
#include "keldana/topology/interatomic_surface.h"
#include "support/shown_jobs.h"
#include "topology_test_support.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int RHO = 3;
const std::string REFUSED_TEXT = " Not listed: ";

std::string file_text(const fs::path& path)
{
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

Vector3 atom_position(int a)
{
    const WorkingAtomSet& atoms = session().model.atoms;
    return {atoms.cart_x[a], atoms.cart_y[a], atoms.cart_z[a]};
}

// A refused point: its type and position as its line gives them.
struct RefusedPoint {
    int type = 0;
    Vector3 position{};
};

std::optional<RefusedPoint> refused_point_of(const std::string& line)
{
    if (line.rfind(REFUSED_TEXT, 0) != 0)
        return std::nullopt;
    RefusedPoint point;
    for (int type = 1; type <= 4; ++type)
        if (line.compare(REFUSED_TEXT.size(), 6, critical_point_type_name(type).substr(0, 6)) == 0)
            point.type = type;
    const std::size_t at = line.find(" at ");
    if (at == std::string::npos || std::sscanf(line.c_str() + at + 4, "%lf %lf %lf", &point.position[0],
                                               &point.position[1], &point.position[2]) != 3)
        return std::nullopt;
    return point;
}

// The crystal's critical point near p by Newton steps on the test's own
// image sum (steps cut to 0.05 A): its position and type, none when the
// steps do not settle within 0.3 A.
struct SummedPoint {
    bool found = false;
    Vector3 position{};
    int type = 0;
};

SummedPoint crystal_point_near(const CrystalSum& crystal, const Vector3& start)
{
    SummedPoint result;
    Vector3 p = start;
    for (int step = 0; step < 60; ++step) {
        Vector3 g{};
        Matrix3 h;
        crystal.derivatives(p, g, h);
        if (vector_length(g) < 1e-9) {
            std::array<double, 3> lambda{};
            solve_symmetric_eigenproblem(h, lambda);
            result = {point_distance(p, start) < 0.3, p, classify_critical_point(lambda)};
            return result;
        }
        Matrix3 inverse = h;
        if (!invert_3x3_matrix_keep_copy(inverse))
            return result;
        Vector3 s{};
        for (int i = 1; i <= 3; ++i)
            for (int j = 1; j <= 3; ++j)
                s[i - 1] += inverse(i, j) * g[j - 1];
        const double length = vector_length(s);
        const double factor = length > 0.05 ? 0.05 / length : 1.0;
        for (int k = 0; k < 3; ++k)
            p[k] -= factor * s[k];
    }
    return result;
}

class CrystalCheckTest : public TopologyTest {
protected:
    // Urea with the images within `radius` of the middle of its C=O bond.
    void load_urea_cluster(double radius)
    {
        session().critical_points.cp_count = 0;
        ASSERT_TRUE(load_model("urea.kdn", file_text(fs::path(KD_TEST_DATA_DIR) / "fixtures" / "urea_promolecule.kdn")))
            << ui_->answers.message_log();
        StructureModel& model = session().model;
        const Vector3 c = atom_position(1);
        const Vector3 o = atom_position(2);
        const Vector3 centre{(c[0] + o[0]) / 2, (c[1] + o[1]) / 2, (c[2] + o[2]) / 2};
        generate_cluster_images(model, radius, centre, {}, model.space_group.lattice_type, CLUSTER_AROUND_POINT);
        ASSERT_TRUE(build_symmetry_cluster(CLUSTER_FROM_CURRENT_LIST_SILENT, model));
        // Terms reach 4 Angstrom: a point of the rim then misses atoms
        // close to it, while the inner points miss only faint tails.
        session().settings.calculation.rCut = 4.0;
    }

    void load_urea_250()
    {
        session().critical_points.cp_count = 0;
        fs::copy_file(fs::path(KD_TEST_DATA_DIR) / "fixtures" / "urea_gspace.cls", directory_ / "gspace.cls",
                      fs::copy_options::overwrite_existing);
        ASSERT_TRUE(load_model("urea.kdn", file_text(fs::path(KD_TEST_DATA_DIR) / "fixtures" / "urea_promolecule.kdn")))
            << ui_->answers.message_log();
        ASSERT_EQ(session().model.atoms.atom_count, 250);
    }

    // The refused points of the listing from line `from` on.
    std::vector<RefusedPoint> refused_points(std::size_t from = 0) const
    {
        std::vector<RefusedPoint> points;
        const std::vector<std::string> lines = listing_lines();
        for (std::size_t k = from; k < lines.size(); ++k)
            if (const std::optional<RefusedPoint> point = refused_point_of(lines[k]))
                points.push_back(*point);
        return points;
    }

    // Every point the search located is listed exactly when the crystal,
    // summed here, has a point of the same type within
    // CRYSTAL_POINT_DISTANCE.
    void expect_listed_exactly_the_crystals_points(const SearchResult& result)
    {
        const CrystalSum crystal = crystal_sum();
        const auto is_crystals = [&](const Vector3& p, int type) {
            const SummedPoint q = crystal_point_near(crystal, p);
            return q.found && q.type == type && point_distance(q.position, p) <= CRYSTAL_POINT_DISTANCE;
        };
        const CriticalPointList& list = session().critical_points;
        for (int k = 1; k <= list.cp_count; ++k) {
            const CriticalPoint& cp = list.points[k];
            if (cp.type != 1) {
                EXPECT_TRUE(is_crystals({cp.x, cp.y, cp.z}, cp.type)) << "listed " << k;
            }
        }
        const std::vector<RefusedPoint> refused = refused_points();
        EXPECT_EQ(static_cast<int>(refused.size()), result.refused);
        for (const RefusedPoint& r : refused)
            EXPECT_FALSE(is_crystals(r.position, r.type))
                << "refused " << r.position[0] << " " << r.position[1] << " " << r.position[2];
        EXPECT_TRUE(contains_line(
            listing_lines(),
            format_line("(' Points not listed, not critical points of the crystal:',I5)", {result.refused})));
        RecordProperty("listed", result.found);
        RecordProperty("refused", result.refused);
    }

    // The rows and the refused points of the last table of bond critical
    // points the surface search wrote to the listing.
    struct SurfaceTable {
        std::vector<Vector3> rows, refused;
        bool counted = false;  // the count of the refused points follows the table
    };
    SurfaceTable surface_table() const
    {
        const std::vector<std::string> lines = listing_lines();
        std::size_t k = lines.size();
        while (k > 0 && lines[k - 1].rfind("Bond Critical Points of the atom", 0) != 0)
            --k;
        SurfaceTable table;
        // The header and the rule, the rows, then the header again.
        for (k += 2; k < lines.size() && lines[k].rfind("num ", 0) != 0; ++k) {
            Vector3 p{};
            if (const std::optional<RefusedPoint> r = refused_point_of(lines[k])) {
                table.refused.push_back(r->position);
            } else if (lines[k].size() > 48) {
                EXPECT_EQ(std::sscanf(lines[k].c_str() + lines[k].size() - 48, "%lf %lf %lf", &p[0], &p[1], &p[2]), 3)
                    << lines[k];
                table.rows.push_back(p);
            }
        }
        for (; k < lines.size() && lines[k].rfind("BETA sphera radius", 0) != 0; ++k)
            table.counted = table.counted ||
                            lines[k] == format_line("(' Points not listed, not critical points of the crystal:',I5)",
                                                    {static_cast<int>(table.refused.size())});
        return table;
    }
};

}  // namespace

// The decision table of the rule on two urea clusters: one cut close round
// a molecule (terms reaching 4 A, so the rim misses atoms close to its
// points), and the 250-atom cluster of tests/fixtures/urea_gspace.cls with
// the default rCut.  Each point the atom-pair search located is listed
// exactly when the crystal has it; the molecule at the centre keeps its
// seven bond points (C=O, two C-N, four N-H); each refused point is
// reported once.
TEST_F(CrystalCheckTest, PointsAreListedExactlyWhenTheCrystalHasThem)
{
    for (const bool close : {true, false}) {
        SCOPED_TRACE(close ? "close cluster" : "250 atoms");
        if (close)
            load_urea_cluster(7.0);
        else
            load_urea_250();
        ASSERT_GT(session().model.atoms.atom_count, 100);
        const std::size_t from = listing_lines().size();
        const SearchResult result =
            search_shown(*take_job_input(true), session().critical_points, CriticalPointSearchRequest{}, RHO);
        const std::vector<RefusedPoint> refused = refused_points(from);
        EXPECT_GT(result.refused, 0);
        for (std::size_t i = 0; i < refused.size(); ++i)
            for (std::size_t j = 0; j < i; ++j)
                EXPECT_GE(point_distance(refused[i].position, refused[j].position), SAME_CRITICAL_POINT_DISTANCE);
        const Vector3 c = atom_position(1);
        const Vector3 o = atom_position(2);
        const Vector3 middle{(c[0] + o[0]) / 2, (c[1] + o[1]) / 2, (c[2] + o[2]) / 2};
        int central_bonds = 0;
        for (int k = 1; k <= session().critical_points.cp_count; ++k) {
            const CriticalPoint& cp = session().critical_points.points[k];
            if (cp.type == 2 && point_distance({cp.x, cp.y, cp.z}, middle) < 2.5 &&
                point_distance(atom_position(cp.atom1), atom_position(cp.atom2)) < 1.5)
                ++central_bonds;
        }
        EXPECT_EQ(central_bonds, 7);
        EXPECT_GT(result.found, close ? 7 : 100);  // the hydrogen bonds too
        expect_listed_exactly_the_crystals_points(result);
        fs::remove(directory_ / "gspace.cls");
        close_report_output();
        ASSERT_TRUE(open_report_output());
    }
}

// The program's crystal is the image sum of the test (each image its
// atom's terms turned by the operator, every lattice translation): the
// gradient and Hessian agree at points near every atom of benzoquinone
// (multipoles to hexadecapoles, a screw axis and a glide) and of urea, in
// both population frames, and far outside the cell.
TEST_F(CrystalCheckTest, CrystalDensityIsTheSumOverEveryImage)
{
    const struct {
        fs::path model, cluster;
    } models[] = {
        {fs::path(KD_SOURCE_DIR) / "examples" / "benzoquinone" / "benzoquinone.kdn",
         fs::path(KD_SOURCE_DIR) / "examples" / "benzoquinone" / "gspace.cls"},
        {fs::path(KD_TEST_DATA_DIR) / "fixtures" / "urea_promolecule.kdn",
         fs::path(KD_TEST_DATA_DIR) / "fixtures" / "urea_gspace.cls"},
    };
    for (const auto& [model_path, cluster_path] : models) {
        SCOPED_TRACE(model_path.filename().string());
        if (!fs::exists(model_path))
            GTEST_SKIP() << "example missing: " << model_path;
        fs::copy_file(cluster_path, directory_ / "gspace.cls", fs::copy_options::overwrite_existing);
        ASSERT_TRUE(load_model(model_path.filename().string(), file_text(model_path))) << ui_->answers.message_log();
        const CrystalSum sum = crystal_sum();
        for (const int global : {1, 0}) {
            session().settings.calculation.global_frame = global;
            const std::shared_ptr<const JobInput> input = take_job_input(true);
            const std::shared_ptr<const CrystalDensity> crystal = crystal_for_property(*input, RHO);
            ASSERT_TRUE(crystal);
            const WorkingAtomSet& atoms = session().model.atoms;
            for (int a = 1; a <= atoms.atom_count; a += 7) {
                for (const Vector3& shift : {Vector3{0.31, -0.22, 0.13}, Vector3{20.1, -17.3, 11.7}}) {
                    const Vector3 p{atoms.cart_x[a] + shift[0], atoms.cart_y[a] + shift[1], atoms.cart_z[a] + shift[2]};
                    double value = 0;
                    Vector3 g{}, expected_g{};
                    Matrix3 h, expected_h;
                    PropertyEvaluator(*input, RHO).in_crystal_near(*crystal, p).derivatives(p, value, g, h);
                    sum.derivatives(p, expected_g, expected_h);
                    const double scale = 1e-7 * (1.0 + vector_length(expected_g));
                    for (int i = 1; i <= 3; ++i) {
                        EXPECT_NEAR(g[i - 1], expected_g[i - 1], scale) << a;
                        for (int j = 1; j <= 3; ++j)
                            EXPECT_NEAR(h(i, j), expected_h(i, j), 1e-7 * (1.0 + std::abs(expected_h(i, j)))) << a;
                    }
                }
            }
        }
        session().settings.calculation.global_frame = 1;
    }
}

// The crystal of one search serves the next one of the same model and
// settings; an edit or another rCut makes it again; the potentials have no
// crystal check.
TEST_F(CrystalCheckTest, CrystalFollowsTheModelBetweenSearches)
{
    load_urea_cluster(7.0);
    const std::shared_ptr<const CrystalDensity> first = crystal_for_property(*take_job_input(true), RHO);
    ASSERT_TRUE(first);
    EXPECT_GT(first->prepared.atoms.size(), 100u);
    EXPECT_EQ(crystal_for_property(*take_job_input(true), RHO), first);
    EXPECT_EQ(crystal_for_property(*take_job_input(true), 8), first);   // the Laplacian: the same images
    EXPECT_EQ(crystal_for_property(*take_job_input(true), 30), first);  // ELF
    for (const int potential : {16, 22, 23})
        EXPECT_FALSE(crystal_for_property(*take_job_input(true), potential)) << potential;
    session().model.atoms.subset_mask[5] = 0;  // as the Subset dialog's OK
    note_model_change();
    EXPECT_NE(crystal_for_property(*take_job_input(true), RHO), first);
    session().settings.calculation.rCut = 3.0;
    const std::shared_ptr<const CrystalDensity> shorter = crystal_for_property(*take_job_input(true), RHO);
    EXPECT_LT(shorter->prepared.largest_radius, first->prepared.largest_radius);
}

// The surface search locates the bond points around its atom itself.  On
// the close cluster it lists those of the central carbon, as the
// critical-point search does, and of a hydrogen at the rim none that search
// refuses, reporting each point it refuses once on its own line.  The refused
// points still bound the surface: its list and its beta radius keep them.
TEST_F(CrystalCheckTest, SurfaceSearchListsOnlyPointsTheCriticalPointSearchKeeps)
{
    load_urea_cluster(7.0);
    const SearchResult search =
        search_shown(*take_job_input(true), session().critical_points, CriticalPointSearchRequest{}, RHO);
    ASSERT_GT(search.refused, 0);
    std::vector<Vector3> refused_by_search;
    for (const RefusedPoint& r : refused_points())
        refused_by_search.push_back(r.position);
    std::vector<Vector3> listed_by_search;
    for (int k = 1; k <= session().critical_points.cp_count; ++k)
        listed_by_search.push_back({session().critical_points.points[k].x, session().critical_points.points[k].y,
                                    session().critical_points.points[k].z});
    // The printed positions have four decimals.
    const auto among = [](const Vector3& p, const std::vector<Vector3>& points) {
        return std::any_of(points.begin(), points.end(), [&](const Vector3& q) { return point_distance(p, q) < 1e-3; });
    };

    // The hydrogen farthest from the molecule at the centre whose nitrogen
    // is in the cluster.
    const WorkingAtomSet& atoms = session().model.atoms;
    const Vector3 centre = atom_position(1);
    int rim = 0;
    for (int a = 1; a <= atoms.atom_count; ++a) {
        if (atoms.atomic_number[a] != 1)
            continue;
        bool bonded = false;
        for (int b = 1; b <= atoms.atom_count; ++b)
            bonded =
                bonded || (atoms.atomic_number[b] == 7 && point_distance(atom_position(a), atom_position(b)) < 1.2);
        if (bonded &&
            (rim == 0 || point_distance(atom_position(a), centre) > point_distance(atom_position(rim), centre)))
            rim = a;
    }
    ASSERT_NE(rim, 0);

    for (const int atom : {1, rim}) {
        SCOPED_TRACE(atom);
        const SurfaceRun run =
            surface_shown(*take_job_input(), atom, 4, 6, 0.015, 0.0005, session().surface_critical_points);
        const SurfaceTable table = surface_table();
        for (const Vector3& p : table.rows) {
            EXPECT_TRUE(among(p, listed_by_search));
            EXPECT_FALSE(among(p, refused_by_search));
        }
        for (const Vector3& p : table.refused)
            EXPECT_TRUE(among(p, refused_by_search));
        for (std::size_t i = 0; i < table.refused.size(); ++i)
            for (std::size_t j = 0; j < i; ++j)
                EXPECT_GE(point_distance(table.refused[i], table.refused[j]), SAME_CRITICAL_POINT_DISTANCE);
        EXPECT_EQ(table.counted, !table.refused.empty());

        const CriticalPointList& points = session().surface_critical_points;
        EXPECT_EQ(points.cp_count, static_cast<int>(table.rows.size() + table.refused.size()));
        double nearest = NO_SURFACE_RADIUS;
        for (int k = 1; k <= points.cp_count; ++k)
            nearest = std::min(nearest, points.points[k].distance);
        EXPECT_EQ(run.beta_radius, nearest);
        if (atom == 1) {
            EXPECT_EQ(table.rows.size(), 3u);  // C=O and the two C-N
            EXPECT_TRUE(table.refused.empty());
        }
    }
}

// The summary of a cluster of 100 atoms or more prints atom numbers in full.
TEST_F(CrystalCheckTest, SummaryPrintsAtomNumbersFrom100InFull)
{
    load_urea_cluster(6.0);
    ASSERT_GE(session().model.atoms.atom_count, 110);
    CriticalPoint cp;
    cp.type = 2;
    cp.atom1 = 2;
    cp.atom2 = 110;
    ASSERT_EQ(append_critical_point(session().critical_points, cp), 1);
    JobReport report;
    write_critical_point_summary(report,
                                 summarise_critical_points(*take_job_input(), session().critical_points, 0, RHO));
    bool summarised = false;
    const std::string row =
        format_line("(2X,I3,2X,A9,A5,I3,' - ',A5,I3,2X,A9)",
                    {1, critical_point_type_name(2), "O1   ", 2, atom_label_text(session().model.atoms, 110, 5), 110,
                     property_label(RHO, PropertySelection{})});
    for (const std::string& line : report.texts(ReportTarget::listing_and_pane))
        summarised = summarised || line.rfind(row, 0) == 0;
    EXPECT_TRUE(summarised) << row;
}

// The shell search about a hydrogen atom at the rim of the cluster keeps
// the same rule: each point it refuses is reported once and counted, and
// every point it lists is the crystal's.
TEST_F(CrystalCheckTest, ShellSearchRefusesPointsTheCrystalLacksOnce)
{
    load_urea_cluster(6.0);
    CriticalPointSearchRequest request;
    request.mode = SearchMode::shell;
    const Vector3 centre = atom_position(1);
    int rim = 0;
    for (int a = 1; a <= session().model.atoms.atom_count; ++a)
        if (session().model.atoms.atomic_number[a] == 1 &&
            (rim == 0 || point_distance(atom_position(a), centre) > point_distance(atom_position(rim), centre)))
            rim = a;
    request.shell = {rim, 5, 5, 2, 0.3, 1.5, 20.0, false};
    const SearchResult result = search_shown(*take_job_input(true), session().critical_points, request, RHO);
    EXPECT_GT(result.refused, 0);
    expect_listed_exactly_the_crystals_points(result);
}

// Four carbon atoms on a square: the centre is found from the pair 1-3 and
// again from the pair 2-4.  The entry keeps the labels it was first found
// with, and the line naming it follows the row of the second pair.
TEST_F(CrystalCheckTest, PointFoundFromTwoPairsKeepsItsFirstLabels)
{
    constexpr double side = 1.5;
    ASSERT_TRUE(load_model("square.kdn", spherical_atoms_model("Square of spherical carbon atoms",
                                                               {{"C1", 10, 10, 10},
                                                                {"C2", 10 + side, 10, 10},
                                                                {"C3", 10 + side, 10 + side, 10},
                                                                {"C4", 10, 10 + side, 10}},
                                                               20, 20, 20)));
    const SearchResult result =
        search_shown(*take_job_input(true), session().critical_points, CriticalPointSearchRequest{}, RHO);
    EXPECT_EQ(result.refused, 0);
    const CriticalPointList& list = session().critical_points;
    int centre = 0;
    for (int k = 1; k <= list.cp_count; ++k)
        if (std::hypot(list.points[k].x - 10 - side / 2, list.points[k].y - 10 - side / 2) < 1e-6)
            centre = k;
    ASSERT_NE(centre, 0);
    EXPECT_EQ(list.points[centre].atom1, 1);
    EXPECT_EQ(list.points[centre].atom2, 3);
    EXPECT_NEAR(list.points[centre].distance, side / std::sqrt(2.0), 1e-6);

    const std::vector<std::string> listing = listing_lines();
    const std::string same = format_line("(' CP located: the same as CP number',I4,' of the list')", {centre});
    std::size_t row = listing.size(), line = listing.size();
    for (std::size_t k = 0; k < listing.size(); ++k) {
        if (listing[k].rfind(" C2      2 - C4      4", 0) == 0)
            row = k;
        if (listing[k] == same)
            line = k;
    }
    ASSERT_LT(row, listing.size());
    ASSERT_LT(line, listing.size());
    EXPECT_EQ(line, row + 2);  // after the row and its eigenvalues
    const std::string summary_row =
        format_line("(2X,I3,2X,A9,A5,I2,' - ',A5,I2)",
                    {centre, critical_point_type_name(list.points[centre].type), "C1   ", 1, "C3   ", 3});
    bool summarised = false;
    for (const std::string& text : listing)
        summarised = summarised || text.rfind(summary_row, 0) == 0;
    EXPECT_TRUE(summarised) << summary_row;
}

// Values too wide for their columns: fixed form while the value's negative
// fits with a blank before it, E form beyond, never asterisks; a field never
// touches the one before it, and a value and its negative print alike.
TEST(FittedRealTest, FixedWhileItFitsWithABlankElseExponent)
{
    const struct {
        double value;
        int width, decimals;
        const char* text;
    } cases[] = {
        {-12.5, 12, 3, "     -12.500"},
        {-7.25, 11, 2, "      -7.25"},
        {999999.999, 12, 3, "  999999.999"},
        {-999999.999, 12, 3, " -999999.999"},
        // Positive it would fill the field: the E form, as its negative.
        {9999999.999, 12, 3, "  1.0000E+07"},
        {48294840.864, 12, 3, "  4.8295E+07"},
        {-48322760.876, 12, 3, " -4.8323E+07"},
        {48322760.876, 12, 3, "  4.8323E+07"},
        {-123456789.0, 12, 3, " -1.2346E+08"},
        {2.5e12, 12, 4, "  2.5000E+12"},
        {-656.324432, 11, 2, "    -656.32"},
        // Eight columns: two digits, the sign's column given to the second.
        {1234567.0, 8, 3, " 1.2E+06"},
    };
    for (const auto& c : cases) {
        const std::string text = fitted_real(c.value, c.width, c.decimals);
        EXPECT_EQ(text, c.text) << c.value;
        EXPECT_EQ(text.size(), static_cast<size_t>(c.width));
        EXPECT_EQ(text.front(), ' ') << c.value;
        // The negative takes the same form, with a blank before it.
        const std::string negative = fitted_real(-c.value, c.width, c.decimals);
        EXPECT_EQ(negative.find('E') == std::string::npos, text.find('E') == std::string::npos) << c.value;
        EXPECT_EQ(negative.front(), ' ') << c.value;
    }
}

// A field with blanks before it in its table's format (the ring table's f,
// 2X,F8.3; the ellipticities, 2X,F6.3, 6X,F6.3 and 1X,F5.2): where the
// value fits Fw.d it prints as gfortran prints nX,Fw.d; where it does not,
// in E form with one blank and as many digits as the field and its blanks
// hold, gfortran's 1PEw.d of those columns (7020.910 printed `7.E+03` and
// an ellipticity of 100 `******` before).  The expected texts are gfortran's
// output of the formats named.
TEST(FittedRealTest, AFieldWithBlanksBeforeItPrintsAsGfortranOrInEFormWithEveryDigitItHolds)
{
    const struct {
        double value;
        int width, decimals, spare;
        const char* text;
    } cases[] = {
        {7020.910, 8, 3, 2, "  7020.910"},   // (2X,F8.3)
        {200.0, 8, 3, 2, "   200.000"},      // (2X,F8.3)
        {-7020.910, 8, 3, 2, " -7.02E+03"},  // (1X,1PE9.2)
        {70209.1, 8, 3, 2, " 7.021E+04"},    // (1X,1PE9.3)
        {0.25, 6, 3, 2, "   0.250"},         // (2X,F6.3)
        {123.456, 6, 3, 2, " 1.2E+02"},      // (1X,1PE7.1)
        {123.456, 6, 3, 6, " 1.23456E+02"},  // (1X,1PE11.5)
        {123.456, 5, 2, 1, " 1.2E+02"},      // (1X,1PE7.1): two columns past 1X,F5.2, last on its line
        {7020.910, 8, 3, 0, " 7.0E+03"},     // (1PE8.1): no blanks before it
    };
    for (const auto& c : cases) {
        const std::string text = fitted_real(c.value, c.width, c.decimals, c.spare);
        EXPECT_EQ(text, c.text) << c.value << " " << c.width << " " << c.spare;
        EXPECT_EQ(text.find('*'), std::string::npos) << c.value;
        EXPECT_EQ(text.front(), ' ') << c.value;
        // Two significant digits at least, and the number read back is the
        // value to half a unit of its last digit.
        const std::size_t e = text.find('E');
        if (e != std::string::npos)
            EXPECT_GE(e - text.find('.'), 2u) << text;
        const double back = std::stod(text);
        const std::size_t point = text.find('.');
        const int decimals = static_cast<int>((e == std::string::npos ? text.size() : e) - point - 1);
        const int exponent = e == std::string::npos ? 0 : std::stoi(text.substr(e + 1));
        EXPECT_LE(std::abs(back - c.value), 0.5 * std::pow(10.0, exponent - decimals) * (1 + 1e-12)) << text;
    }
}

// The ring table's row of a point with f 7020.910 (NPOT near a nucleus) and
// an ellipticity of 150: each field in its own columns, f as gfortran's
// F8.3 prints it and the ellipticity in E form, where the row printed
// `7.E+03` and `******`; a row whose values fit prints as before.
TEST(FittedRealTest, RingRowsPrintLargeValuesInTheirColumns)
{
    const auto ring_row = [](double f, double ellipticity) {
        CriticalPointRow row;
        row.lambda = {-1.2345, 0.5, 2.25};
        row.f = f;
        row.del2f = 1.5155;
        row.ellipticity = ellipticity;
        JobReport report;
        write_ring_table(report, row);
        return report.texts(ReportTarget::listing_and_pane).at(0);
    };
    EXPECT_EQ(ring_row(0.312, 0.25),
              format_line("(3F12.4,2X,F8.3,2X,F11.2,6X,F6.3)", {-1.2345, 0.5, 2.25, 0.312, 1.5155, 0.25}));
    EXPECT_EQ(ring_row(7020.910, 150.0), "     -1.2345      0.5000      2.2500  7020.910         1.52 1.50000E+02");
}

// A shell-search point beside an oxygen nucleus, of the Laplacian and of
// its negative: its rows read back as their numbers field by field (no two
// run together), and the two properties print f and Del2f in one form.
TEST(FittedRealTest, ShellRowsReadBackFieldByFieldForAPropertyAndItsNegative)
{
    const double lambda[] = {25435.188482, 48294840.8641, -1.5};
    std::vector<std::string> rows[2];
    for (int sign : {1, -1}) {
        ShellPointRow point;
        point.atom_label = "O(1)  ";
        point.position = {0.125, -1.5, 2.25};
        point.f = sign * -48322760.876;
        point.del2f = sign * -48322760.876;
        point.distance = 0.302;
        point.lambda = {sign * lambda[0], sign * lambda[1], sign * lambda[2]};
        JobReport report;
        write_shell_point_table(report, point);
        const std::vector<std::string> listing = report.texts(ReportTarget::listing);
        ASSERT_EQ(listing.size(), 2u);
        rows[sign > 0 ? 0 : 1] = listing;
        // The row: label, x, y, z, f, Del2f, d; below it the three eigenvalues.
        std::istringstream row(listing[0]), eigen(listing[1]);
        std::string label;
        double x = 0, y = 0, z = 0, f = 0, del2f = 0, d = 0, l[3] = {};
        row >> label >> x >> y >> z >> f >> del2f >> d;
        eigen >> l[0] >> l[1] >> l[2];
        ASSERT_FALSE(row.fail()) << listing[0];
        ASSERT_FALSE(eigen.fail()) << listing[1];
        EXPECT_NEAR(f, point.f, 1e-4 * std::abs(point.f)) << listing[0];
        EXPECT_NEAR(del2f, point.del2f, 1e-4 * std::abs(point.del2f)) << listing[0];
        EXPECT_DOUBLE_EQ(d, 0.302);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(l[k], point.lambda[k], 1e-4 * std::abs(point.lambda[k])) << listing[1];
    }
    // The same columns for a value and its negative.
    for (int line = 0; line < 2; ++line) {
        ASSERT_EQ(rows[0][line].size(), rows[1][line].size());
        for (std::size_t c = 0; c < rows[0][line].size(); ++c)
            EXPECT_EQ(rows[0][line][c] == ' ' || rows[0][line][c] == '-',
                      rows[1][line][c] == ' ' || rows[1][line][c] == '-')
                << "column " << c << "\n"
                << rows[0][line] << "\n"
                << rows[1][line];
    }
}

// A search from a nucleus with analytic derivatives: the cusp gives huge
// Hessian values, which print in full.
TEST_F(CrystalCheckTest, NucleusHessianPrintsWithoutAsterisks)
{
    ASSERT_TRUE(
        load_model("c.kdn", spherical_atoms_model("One spherical carbon atom", {{"C1", 10, 10, 10}}, 20, 20, 20)));
    session().settings.calculation.numerical_derivatives = 0;
    CriticalPointSearchRequest request;
    request.mode = SearchMode::point;
    request.point = {10, 10, 10};
    search_shown(*take_job_input(true), session().critical_points, request, RHO);
    ASSERT_EQ(session().critical_points.cp_count, 1);
    EXPECT_EQ(session().critical_points.points[1].type, 1);
    const std::vector<std::string> listing = listing_lines();
    bool row = false;
    for (std::size_t k = 0; k + 1 < listing.size(); ++k)
        if (listing[k].find("Hessian Eigenvalues          f") != std::string::npos) {
            row = true;
            EXPECT_EQ(listing[k + 1].find('*'), std::string::npos) << listing[k + 1];
            EXPECT_NE(listing[k + 1].find("E+"), std::string::npos) << listing[k + 1];
        }
    EXPECT_TRUE(row);
}
