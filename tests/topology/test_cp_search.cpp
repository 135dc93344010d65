// The searches as the dialog runs them: the pair filters (hydrogen pairs,
// distances, the hydrogen-bond angle), STOP in the pair and shell searches,
// a full list, the ring and shell reports and the summary.
#include "common/job_control.h"
#include "keldana/loader/job_inputs.h"
#include "keldana/loader/report_output.h"
#include "keldana/loader/session.h"
#include "keldana/model/model_store.h"
#include "keldana/model/run_settings.h"
#include "keldana/shell/tables/job_row_printing.h"
#include "keldana/topology/cp_search.h"
#include "keldana/topology/critical_point_list.h"
#include "support/shown_jobs.h"
#include "topology_test_support.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Property code passed as the last argument of every search call in this file.
constexpr int RHO = 3;

// Eight atoms on the corners of a cube with 1.55 Angstrom edges, starting at (10,10,10), named
// C1..C8 with l changing fastest: in edge units C1 is (0,0,0), C2 (0,0,1) and C3 (0,1,0), so the
// pairs C1-C2 and C1-C3 are both edges, which the STOP test's expected message depends on.
std::string carbon_cube()
{
    std::vector<SphericalAtom> atoms;
    int k = 0;
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j)
            for (int l = 0; l < 2; ++l)
                atoms.push_back({"C" + std::to_string(++k), 10 + i * 1.55, 10 + j * 1.55, 10 + l * 1.55});
    return spherical_atoms_model("Cube of spherical carbon atoms", atoms, 20, 20, 20);
}

// Six atoms at 60-degree steps on a circle of radius 1.40 around (10,10,10) in the plane z = 10,
// with C1 on the +x side; a regular hexagon's edge equals its radius, so neighbours are 1.40 apart
// and opposite atoms 2.80.
std::string carbon_ring()
{
    std::vector<SphericalAtom> atoms;
    for (int k = 0; k < 6; ++k) {
        const double angle = k * M_PI / 3;
        atoms.push_back({"C" + std::to_string(k + 1), 10 + 1.40 * std::cos(angle), 10 + 1.40 * std::sin(angle), 10});
    }
    return spherical_atoms_model("Hexagon of spherical carbon atoms", atoms, 20, 20, 20);
}

// Donor N1-H1 along x, acceptor N2 at `angle` degrees (at H1) from the donor
// direction, 2.0 Angstrom from H1; a second hydrogen H2 0.74 from H1.
std::string hydrogen_bond(double angle_degrees)
{
    // Degrees to radians. H1->N1 points along -x and H1->N2 along (-cos a, sin a), so their dot
    // product is cos a and the angle at H1 is exactly the argument; at 180 N2 sits at (12,10,10),
    // 3.0 from N1.
    const double a = angle_degrees * M_PI / 180;
    return spherical_atoms_model("Hydrogen bond N-H...N",
                                 {{"N1", 9.0, 10.0, 10.0},
                                  {"H1", 10.0, 10.0, 10.0},
                                  {"N2", 10.0 - 2.0 * std::cos(a), 10.0 + 2.0 * std::sin(a), 10.0},
                                  {"H2", 10.0, 10.0, 10.74}},
                                 20, 20, 20);
}

// Atoms-mode request with the given filters and every other field left at its default, so no
// certain pair is set and all pairs are considered.
CriticalPointSearchRequest all_pairs(const CriticalPointSearchSettings& filters = {})
{
    CriticalPointSearchRequest request;
    request.mode = SearchMode::atoms;
    request.filters = filters;
    return request;
}

// rfind with position 0 can only match at the very start, so this counts the lines that begin with
// start, not the lines that merely contain it.
int count_starting_with(const std::vector<std::string>& lines, const std::string& start)
{
    int n = 0;
    for (const std::string& line : lines)
        n += line.rfind(start, 0) == 0 ? 1 : 0;
    return n;
}

using SearchTest = TopologyTest;

}  // namespace

TEST_F(SearchTest, PairFiltersFollowTheSettings)
{
    // At 180 degrees the N-H...N arrangement is linear, so the angle filter passes H1-N2 and only
    // the distance and hydrogen-pair filters decide which pairs run.
    ASSERT_TRUE(load_model("hbond.kdn", hydrogen_bond(180)));
    // Pairs within 0.5..2.5: N1-H1 (1.0), N1-H2, H1-N2 (2.0, linear: kept),
    // H1-H2 (hydrogens: skipped), N2-H2; N1-N2 (3.0) is too far.
    search_shown(*take_job_input(true), session().critical_points, all_pairs(), RHO);
    const std::vector<std::string> lines = pane_lines();
    EXPECT_EQ(count_starting_with(lines, " Searching between atoms H1    and H2   ..."), 0);
    EXPECT_EQ(count_starting_with(lines, " Searching between atoms N1    and N2   ..."), 0);
    // Each searched pair writes exactly one 'Searching between atoms' line, with the atom names
    // padded to a fixed width.
    EXPECT_EQ(count_starting_with(lines, " Searching between atoms N1    and H1   ..."), 1);
    EXPECT_EQ(count_starting_with(lines, " Searching between atoms H1    and N2   ..."), 1);

    // Second pass: search_hh turns on the H1-H2 pair at 0.74, and max_distance 1.5 now drops H1-N2
    // at 2.0.
    CriticalPointSearchSettings filters;
    filters.search_hh = 1;
    filters.max_distance = 1.5;
    // Counting starts after the lines already in the pane, so output from the first search cannot
    // satisfy these checks.
    const int from = text_pane_state().line_count + 1;
    search_shown(*take_job_input(true), session().critical_points, all_pairs(filters), RHO);
    const std::vector<std::string> again = pane_lines(from);
    EXPECT_EQ(count_starting_with(again, " Searching between atoms H1    and H2   ..."), 1);
    EXPECT_EQ(count_starting_with(again, " Searching between atoms H1    and N2   ..."), 0);
}

TEST_F(SearchTest, HydrogenBondAngleIsTheDonorHydrogenAcceptorAngle)
{
    // Each case pairs the angle built into the model with whether the default filters let H1-N2 be
    // searched; 95 passing and 80 failing place the default threshold between those two values.
    struct Case {
        double angle;  // degrees at H1 between H1->N1 and H1->N2
        bool searched;
    };
    for (const Case c : {Case{180, true}, Case{120, true}, Case{95, true}, Case{80, false}}) {
        SCOPED_TRACE(c.angle);
        // Emptying the list before each model keeps points from the previous geometry from being
        // matched or kept.
        session().critical_points.cp_count = 0;
        ASSERT_TRUE(load_model("hbond.kdn", hydrogen_bond(c.angle)));
        const WorkingAtomSet& atoms = session().model.atoms;
        // H1 and N2 share z = 10, so the distance in x and y alone is the full H1-N2 distance, 2.0
        // in every case.
        const double d = std::hypot(atoms.cart_x[3] - atoms.cart_x[2], atoms.cart_y[3] - atoms.cart_y[2]);
        // Atoms 2 and 3 are H1 and N2 in model order; the result is in radians, and matching the
        // built angle to 1e-3 degrees shows it is measured at the hydrogen between donor and
        // acceptor.
        const double angle =
            compute_hbond_angle_at_hydrogen(session().model, CriticalPointSearchSettings{}, 2, 3, d, RHO) * 180 / M_PI;
        EXPECT_NEAR(angle, c.angle, 1e-3);
        const int from = text_pane_state().line_count + 1;
        search_shown(*take_job_input(true), session().critical_points, all_pairs(), RHO);
        EXPECT_EQ(count_starting_with(pane_lines(from), " Searching between atoms H1    and N2   ..."),
                  c.searched ? 1 : 0);
    }
}

TEST_F(SearchTest, HydrogenWithoutDonorFailsTheAngleFilter)
{
    // H1 more than 1.2 from every heavy atom: its long pairs have angle 0.
    ASSERT_TRUE(load_model(
        "lone.kdn", spherical_atoms_model("Lone hydrogen", {{"N1", 8.5, 10, 10}, {"H1", 10, 10, 10}}, 20, 20, 20)));
    // With atom 2 as the hydrogen and a pair distance of 1.5, the function returns exactly 0,
    // which the default angle filter rejects.
    EXPECT_EQ(compute_hbond_angle_at_hydrogen(session().model, CriticalPointSearchSettings{}, 1, 2, 1.5, RHO), 0.0);
    // N1-H1 is the model's only pair, so with the default filters no pair line is written at all.
    search_shown(*take_job_input(true), session().critical_points, all_pairs(), RHO);
    EXPECT_EQ(count_starting_with(pane_lines(), " Searching between atoms"), 0);
    CriticalPointSearchSettings unfiltered;
    // An angle filter of 0 switches the check off; the single pair then runs, and since the first
    // search printed nothing, the whole-pane count is exactly 1.
    unfiltered.hbond_angle_filter = 0;
    search_shown(*take_job_input(true), session().critical_points, all_pairs(unfiltered), RHO);
    EXPECT_EQ(count_starting_with(pane_lines(), " Searching between atoms"), 1);
}

TEST_F(SearchTest, CertainPairOfOneAtomSearchesNothing)
{
    ASSERT_TRUE(load_model("cube.kdn", carbon_cube()));
    CriticalPointSearchRequest request = all_pairs();
    request.certain_pair = true;
    // A certain pair that names atom 3 twice returns with nothing found and prints no pair line,
    // so an atom is not searched against itself.
    request.atom1 = request.atom2 = 3;
    const SearchResult result = search_shown(*take_job_input(true), session().critical_points, request, RHO);
    EXPECT_EQ(result.found, 0);
    EXPECT_EQ(count_starting_with(pane_lines(), " Searching between atoms"), 0);
}

TEST_F(SearchTest, StopEndsThePairSearchKeepingWhatWasFound)
{
    ASSERT_TRUE(load_model("cube.kdn", carbon_cube()));
    job_control().stop_requested = true;  // an old STOP does not touch the next search
    int line_at_stop = 0;
    // The pump hook runs while the search works. It raises STOP once, at the moment the second
    // point enters the list, and records how many pane lines existed then; the line_at_stop == 0
    // test keeps it from firing twice.
    ui_->on_pump = [&line_at_stop] {
        if (line_at_stop == 0 && session().critical_points.cp_count == 2) {
            job_control().stop_requested = true;
            line_at_stop = text_pane_state().line_count;
        }
    };
    // The same checks run with one and with four threads, and STOP must leave the same two points
    // and the same report either way.
    for (const int threads : {1, 4}) {
        SCOPED_TRACE(threads);
        // The list and the hook's marker are both reset so each pass starts empty and can fire the
        // hook again.
        session().critical_points.cp_count = 0;
        line_at_stop = 0;
        CriticalPointSearchRequest request = all_pairs();
        request.execution = {threads, 0};  // the windows run after every pair
        const SearchResult result = search_shown(*take_job_input(true), session().critical_points, request, RHO);
        EXPECT_TRUE(result.stopped);
        // found counts only the points this call added; with the list emptied beforehand it equals
        // cp_count.
        EXPECT_EQ(result.found, 2);
        EXPECT_EQ(session().critical_points.cp_count, 2);
        ASSERT_GT(line_at_stop, 0);
        // Nothing was reported after STOP: no further pair, no further Newton
        // step; the search says where it stopped, then sums up.
        const std::vector<std::string> after = pane_lines(line_at_stop + 1);
        EXPECT_EQ(count_starting_with(after, " Searching between atoms"), 0);
        EXPECT_EQ(count_starting_with(after, "     1  "), 0);
        ASSERT_EQ(after.size(), 6u);  // the stop line and the summary of the two points
        // The two points come from the pairs C1-C2 and C1-C3, the cube's first two edges; the stop
        // line names the last pair that ran, with each atom's name and number.
        EXPECT_EQ(after[0], " Search stopped by the user after pair C1      1 - C3      3");
        EXPECT_EQ(after[1], " Summary of CPs:");
    }
}

TEST_F(SearchTest, StopEndsTheShellSearchAfterTheCurrentGridPoint)
{
    ASSERT_TRUE(load_model("ring.kdn", carbon_ring()));
    int pumps = 0;
    int found_at_stop = -1;
    int line_at_stop = 0;
    // Counts pump calls and raises STOP on the 40th, recording the list size and the pane length
    // at that moment so the checks below can show that nothing was added afterwards.
    ui_->on_pump = [&] {
        if (++pumps == 40) {
            job_control().stop_requested = true;
            found_at_stop = session().critical_points.cp_count;
            line_at_stop = text_pane_state().line_count;
        }
    };
    CriticalPointSearchRequest request;
    request.mode = SearchMode::shell;
    // Shell around atom 1 with radii from 0.4 to 1.0 and show_inside off, run on four threads.
    request.shell = {1, 7, 9, 3, 0.4, 1.0, 1.0e6, false};
    request.execution = {4, 0};
    const SearchResult result = search_shown(*take_job_input(true), session().critical_points, request, RHO);
    EXPECT_TRUE(result.stopped);
    // The stop line goes to the listing and gives the radius of the grid point being finished when
    // STOP arrived.
    EXPECT_EQ(count_starting_with(listing_lines(), " Search stopped by the user after grid point r ="), 1);
    // Nothing was computed after STOP: no further Newton step or grid point.
    const std::vector<std::string> after = pane_lines(line_at_stop + 1);
    EXPECT_EQ(count_starting_with(after, "Starting Newton-Raphson search"), 0);
    EXPECT_EQ(count_starting_with(after, "     1  "), 0);
    EXPECT_EQ(session().critical_points.cp_count, found_at_stop);
    EXPECT_FALSE(job_control().stop_requested);  // the search's end resets the request
}

TEST_F(SearchTest, AFullListIsReportedAndNeverOverrun)
{
    ASSERT_TRUE(load_model("cube.kdn", carbon_cube()));
    // The filler points sit at -50 on every axis, far from the cube, so the point the search finds
    // cannot be merged with one already listed.
    CriticalPoint filler;
    filler.x = filler.y = filler.z = -50;
    // append_critical_point returns nonzero while it stores a point, and identical fillers are
    // appended without merging; filling to one short of MAX_CRITICAL_POINTS leaves room for
    // exactly one new point.
    while (session().critical_points.cp_count < MAX_CRITICAL_POINTS - 1)
        ASSERT_NE(append_critical_point(session().critical_points, filler), 0);
    const SearchResult result = search_shown(*take_job_input(true), session().critical_points, all_pairs(), RHO);
    // Only the first point found fits: the search reports list_full, counts one point, and the
    // list stops at MAX_CRITICAL_POINTS entries.
    EXPECT_TRUE(result.list_full);
    EXPECT_EQ(result.found, 1);
    EXPECT_EQ(session().critical_points.cp_count, MAX_CRITICAL_POINTS);
    // A full list raises a single error message, not one per remaining pair; on failure the log of
    // all messages is shown.
    ASSERT_EQ(ui_->answers.messages.size(), 1u) << ui_->answers.message_log();
    EXPECT_EQ(ui_->answers.messages[0].caption, "Error!");
    EXPECT_NE(ui_->answers.messages[0].text.find("full"), std::string::npos);
    // Once the list is full, append_critical_point refuses the point and returns 0.
    EXPECT_EQ(append_critical_point(session().critical_points, filler), 0);

    CriticalPointSearchRequest shell;
    shell.mode = SearchMode::shell;
    // A shell with one radius, 0.7, run on the already full list must also report list_full
    // without growing the list.
    shell.shell = {1, 5, 5, 1, 0.7, 0.7, 1.0e6, false};
    EXPECT_TRUE(search_shown(*take_job_input(true), session().critical_points, shell, RHO).list_full);
    EXPECT_EQ(session().critical_points.cp_count, MAX_CRITICAL_POINTS);
}

TEST_F(SearchTest, RingSearchReportsItsDistancesAndTable)
{
    ASSERT_TRUE(load_model("ring.kdn", carbon_ring()));
    CriticalPointSearchRequest request;
    request.mode = SearchMode::ring;
    request.ring.ring_atom_count = 6;
    // ring_atoms is filled from slot 1, matching the 1-based atom numbers.
    for (int k = 1; k <= 6; ++k)
        request.ring.ring_atoms[k] = k;
    const SearchResult result = search_shown(*take_job_input(true), session().critical_points, request, RHO);
    // The hexagon's ring point is at its centre (10,10), and it carries no second atom.
    ASSERT_EQ(result.found, 1);
    const CriticalPoint& cp = session().critical_points.points[1];
    EXPECT_EQ(cp.type, 3);
    EXPECT_NEAR(cp.x, 10, 1e-6);
    EXPECT_NEAR(cp.y, 10, 1e-6);
    EXPECT_EQ(cp.atom2, 0);
    const std::vector<std::string> listing = listing_lines();
    // Ring distances of a regular hexagon of radius 1.40: 1.400, 2.425, 2.800.
    EXPECT_TRUE(contains_line(listing, " Distance C1   -C2    :      1.400"));
    EXPECT_TRUE(contains_line(listing, " Distance C1   -C3    :      2.425"));
    EXPECT_TRUE(contains_line(listing, " Distance C1   -C4    :      2.800"));
    EXPECT_TRUE(contains_line(listing, "  Ring/Cage Critical Point search"));
    EXPECT_TRUE(contains_line(listing, "              Hessian Eigenvalues          f           Del2f      ellipt"));
    // Every atom is 1.40 from the centre, so the last ring atom's distance to the point equals the
    // radius.
    EXPECT_TRUE(contains_line(listing, " Distance from C6   -CP :      1.400"));
    // (3F12.4,2X,F8.3,2X,F11.2,6X,F6.3): a ring point has ellipticity 0.
    bool row = false;
    // The widths 36+2+8+2+11+6 put the F6.3 ellipticity at offset 65 of a 71-character row;
    // Distance lines are excluded in case one has the same length.
    for (const std::string& line : listing)
        if (line.size() == 71 && line.substr(65) == " 0.000" && line.find("Distance") == std::string::npos)
            row = true;
    EXPECT_TRUE(row);
    EXPECT_TRUE(contains_line(listing, " Summary of CPs:"));
}

TEST_F(SearchTest, RingWithoutAtomsStartsAtTheOrigin)
{
    ASSERT_TRUE(load_model("ring.kdn", carbon_ring()));
    CriticalPointSearchRequest request;
    request.mode = SearchMode::ring;
    // With no ring atoms given, the Newton run's row for step 0 shows the start (0,0,0) rather
    // than the hexagon's centre at (10,10,10).
    search_shown(*take_job_input(true), session().critical_points, request, RHO);
    EXPECT_EQ(count_starting_with(pane_lines(), "     0     0.0000  0.0000  0.0000"), 1);
}

TEST_F(SearchTest, SearchWithoutNewPointsWritesNoSummary)
{
    ASSERT_TRUE(load_model("ring.kdn", carbon_ring()));
    CriticalPointSearchRequest request;
    request.mode = SearchMode::point;
    // Started at the hexagon's centre, the point search settles on the ring point and adds it as
    // the only entry.
    request.point = {10.0, 10.0, 10.0};
    search_shown(*take_job_input(true), session().critical_points, request, RHO);
    ASSERT_EQ(session().critical_points.cp_count, 1);
    const size_t before = listing_lines().size();
    // The same search again matches the point already listed: found is 0, and none of the listing
    // lines written after 'before' is a summary header.
    const SearchResult again = search_shown(*take_job_input(true), session().critical_points, request, RHO);
    EXPECT_EQ(again.found, 0);
    const std::vector<std::string> listing = listing_lines();
    EXPECT_EQ(
        count_starting_with(std::vector<std::string>(listing.begin() + before, listing.end()), " Summary of CPs:"), 0);
}

TEST_F(SearchTest, ShellSearchKeepsOnlyPointsInsideWhenAsked)
{
    ASSERT_TRUE(load_model("ring.kdn", carbon_ring()));
    CriticalPointSearchRequest request;
    request.mode = SearchMode::shell;
    // Shell around atom 1 with radii from 0.5 to 0.9 and show_inside set; the C1-C2 midpoint is
    // 1.40 / 2 = 0.70 from C1, inside that interval.
    request.shell = {1, 5, 5, 2, 0.5, 0.9, 20.0, true};
    const SearchResult result = search_shown(*take_job_input(true), session().critical_points, request, RHO);
    // The bond points towards C2 and C6 are 0.700 from C1; nothing else is
    // within 0.5..0.9.
    EXPECT_EQ(result.found, 2);
    for (int k = 1; k <= session().critical_points.cp_count; ++k) {
        const CriticalPoint& cp = session().critical_points.points[k];
        EXPECT_EQ(cp.type, 2);
        EXPECT_EQ(cp.atom1, 1);
        // Each kept point is a bond point that records C1 as atom1, its 0.70 distance from C1, and
        // a direction.
        EXPECT_NEAR(cp.distance, 0.7, 1e-4);
        EXPECT_TRUE(cp.has_direction);
    }
    const std::vector<std::string> listing = listing_lines();
    EXPECT_TRUE(contains_line(listing, " Atom        x      y      z            f         Del2f       d"));
    EXPECT_TRUE(contains_line(listing, " ---------------------------------------------------------------------"));
    EXPECT_TRUE(contains_line(listing, " Analysis of CP geometry (degrees, Angstroms):"));
    // The analysis lines, recomputed here from the listed positions: the
    // angle at C1 between its nearest neighbour C2 and each point, and the
    // angle between the two points.
    const WorkingAtomSet& atoms = session().model.atoms;
    const Vector3 c1{atoms.cart_x[1], atoms.cart_y[1], atoms.cart_z[1]};
    const Vector3 c2{atoms.cart_x[2], atoms.cart_y[2], atoms.cart_z[2]};
    // Unit vector from C1 to the given point.
    auto direction = [&c1](const Vector3& p) {
        const double d = std::hypot(p[0] - c1[0], p[1] - c1[1], p[2] - c1[2]);
        return Vector3{(p[0] - c1[0]) / d, (p[1] - c1[1]) / d, (p[2] - c1[2]) / d};
    };
    // Angle in degrees between two unit vectors, from the arccosine of their dot product.
    auto degrees = [](const Vector3& u, const Vector3& v) {
        return std::acos(u[0] * v[0] + u[1] * v[1] + u[2] * v[2]) * 180 / M_PI;
    };
    std::vector<Vector3> points;
    // For each point the listing must hold the angle at C1 between C2 and the point, plus the
    // point's distance from C2: 0 degrees and 0.700 for the C1-C2 bond point, and 120 degrees and
    // about 1.852 for the C1-C6 one, in whichever order they were listed.
    for (int k = 1; k <= 2; ++k) {
        const CriticalPoint& cp = session().critical_points.points[k];
        points.push_back({cp.x, cp.y, cp.z});
        char line[120];
        std::snprintf(
            line, sizeof line, " Angle between C1    -C2     and C1    -CP%2d: %7.2f  distance C2    -CP%2d: %7.3f", k,
            degrees(direction(c2), direction(points.back())), k, std::hypot(cp.x - c2[0], cp.y - c2[1], cp.z - c2[2]));
        EXPECT_TRUE(contains_line(listing, line)) << line;
    }
    // The pair line gives the angle at C1 between the two points, 120 degrees, and their distance,
    // 2 x 0.70 x sin 60 = 1.212.
    char pair_line[120];
    std::snprintf(pair_line, sizeof pair_line,
                  " Angle between C1    -CP 1 and C1    -CP 2: %7.2f  distance CP 1-CP 2: %7.3f",
                  degrees(direction(points[0]), direction(points[1])),
                  std::hypot(points[0][0] - points[1][0], points[0][1] - points[1][1], points[0][2] - points[1][2]));
    EXPECT_TRUE(contains_line(listing, pair_line)) << pair_line;

    // Without the flag the points beyond the interval are kept too.
    session().critical_points.cp_count = 0;
    request.shell.show_inside = false;
    EXPECT_GT(search_shown(*take_job_input(true), session().critical_points, request, RHO).found, 2);
}

TEST_F(SearchTest, ShellWithoutAGridSearchesNothing)
{
    ASSERT_TRUE(load_model("ring.kdn", carbon_ring()));
    CriticalPointSearchRequest request;
    request.mode = SearchMode::shell;
    request.shell = {1, 1, 9, 3, 0.5, 0.9, 1.0e6, false};  // nTheta 1: no polar step
    EXPECT_EQ(search_shown(*take_job_input(true), session().critical_points, request, RHO).found, 0);
    request.shell = {99, 7, 9, 3, 0.5, 0.9, 1.0e6, false};  // no such atom
    EXPECT_EQ(search_shown(*take_job_input(true), session().critical_points, request, RHO).found, 0);
    request.shell = {1, 5, 5, 2, 0.9, 0.5, 20.0, false};  // rMax below rMin: radii run downwards
    EXPECT_GT(search_shown(*take_job_input(true), session().critical_points, request, RHO).found, 0);
    // None of the three shells raises a message; the empty ones just return found 0.
    EXPECT_TRUE(ui_->answers.messages.empty()) << ui_->answers.message_log();
}

// A search needs no window: run silently it writes nothing and hands back
// its rows in its result and, its rows printed by the tables as they come,
// in order the very lines the window's run writes to the listing and the
// pane, and asks for the viewer's redraw.
TEST_F(SearchTest, ASilentSearchReturnsWhatTheWindowShows)
{
    ASSERT_TRUE(load_model("ring.kdn", carbon_ring()));
    CriticalPointSearchRequest request;
    request.mode = SearchMode::ring;
    for (int k = 1; k <= 6; ++k)
        request.ring.ring_atoms[static_cast<std::size_t>(k)] = k;
    request.ring.ring_atom_count = 6;

    // Sizes before the silent run, which must leave both the listing and the pane untouched.
    const size_t listing_before = listing_lines().size();
    const int pane_before = text_pane_state().line_count;
    JobReport report;
    RowPrintingProgress printing;
    // The silent run writes into report and printing instead of the window; its row in
    // rows.ring_points carries the same lambda values as the stored point.
    const SearchResult silent =
        run_critical_point_search(*take_job_input(true), session().critical_points, request, RHO, report, printing);
    EXPECT_EQ(silent.found, 1);
    ASSERT_EQ(silent.rows.ring_points.size(), 1u);
    EXPECT_EQ(silent.rows.ring_points[0].values.lambda, session().critical_points.points[1].lambda);
    EXPECT_EQ(listing_lines().size(), listing_before);
    EXPECT_EQ(text_pane_state().line_count, pane_before);
    // The silent run asks for the viewer's redraw through the report and carries no message.
    EXPECT_TRUE(report.redraw_viewer);
    EXPECT_FALSE(report.has_message());

    // Emptying the list lets the shown run find the ring point as new; otherwise it would be
    // matched, found would be 0, and no summary would be written.
    session().critical_points.cp_count = 0;
    const SearchResult shown = search_shown(*take_job_input(true), session().critical_points, request, RHO);
    EXPECT_EQ(shown.found, 1);
    const std::vector<std::string> listing = listing_lines();
    const std::vector<std::string> written(listing.begin() + static_cast<std::ptrdiff_t>(listing_before),
                                           listing.end());
    std::vector<std::string> listed;  // the report's lines for the listing, in order
    std::vector<std::string> paned;
    // Entries are split by target, with listing_and_pane entries counting for both; each text is
    // trimmed on the right before the comparison.
    for (const ReportEntry& entry : report.entries) {
        if (entry.target == ReportTarget::listing || entry.target == ReportTarget::listing_and_pane)
            listed.push_back(right_trimmed(entry.text));
        if (entry.target == ReportTarget::pane || entry.target == ReportTarget::listing_and_pane)
            paned.push_back(right_trimmed(entry.text));
    }
    // The silent run's report must equal, line for line and in order, what the shown run wrote to
    // the listing and to the pane after their earlier lengths.
    EXPECT_EQ(listed, written);
    EXPECT_EQ(paned, pane_lines(pane_before + 1));
    EXPECT_TRUE(std::find(listed.begin(), listed.end(), " Summary of CPs:") != listed.end());
}
