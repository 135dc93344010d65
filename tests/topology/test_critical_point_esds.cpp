// The e.s.d. columns of the critical-point report.  Every value is printed
// with its e.s.d. as value(e.s.d.), the e.s.d. in units of the value's last
// decimal: read back, the two give the values and the e.s.d.s the program
// computed at the point, to the printed places, whatever their size; an
// e.s.d. too wide for its digits takes fewer decimals in the same columns
// and never prints as asterisks.
#include "keldana/density/property_esd.h"
#include "keldana/density/property_evaluation.h"
#include "keldana/loader/job_inputs.h"
#include "keldana/loader/session.h"
#include "keldana/model/covariance_matrix.h"
#include "keldana/topology/cp_search.h"
#include "keldana/topology/critical_point_list.h"
#include "support/shown_jobs.h"
#include "topology_test_support.h"

#include <cmath>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int RHO = 3;
constexpr double N2_DISTANCE = 1.0976;  // Angstrom

struct Printed {
    double value = 0, esd = 0, place = 0;  // place: the last printed decimal
    int esd_digits = 0;
};

// Every "value(e.s.d.)" of a report row, in order.
std::vector<Printed> printed_esds(const std::string& row)
{
    std::vector<Printed> found;
    static const std::regex pair(R"((-?\d+(?:\.(\d*))?)\(\s*(\d+)\))");
    for (auto it = std::sregex_iterator(row.begin(), row.end(), pair); it != std::sregex_iterator(); ++it) {
        const std::smatch& m = *it;
        Printed p;
        p.place = std::pow(10.0, -static_cast<double>(m[2].length()));
        p.value = std::stod(m[1].str());
        p.esd = std::stod(m[3].str()) * p.place;
        p.esd_digits = static_cast<int>(m[3].length());
        found.push_back(p);
    }
    return found;
}

class CriticalPointEsdTest : public TopologyTest {
protected:
    // Two nitrogen atoms whose valence populations have the variances v
    // (correlated 0.3): the e.s.d.s at the bond grow with sqrt(v).
    void load_with_valence_variance(double v)
    {
        ASSERT_TRUE(load_model("n2.kdn", spherical_atoms_model("N2, spherical atoms",
                                                               {{"N1", 10.0 - N2_DISTANCE / 2, 10.0, 10.0},
                                                                {"N2", 10.0 + N2_DISTANCE / 2, 10.0, 10.0}},
                                                               20.0, 20.0, 20.0)));
        CovarianceMatrix& matrix = session().covariance;
        matrix = CovarianceMatrix{};
        matrix.cov_order = 2;
        matrix.cov_scale = 1.0;
        matrix.cov_atom[1] = 1;
        matrix.cov_atom[2] = 2;
        matrix.cov_kind[1] = matrix.cov_kind[2] = 12;
        matrix.cov_at(1, 1) = matrix.cov_at(2, 2) = v;
        matrix.cov_at(1, 2) = 0.3 * v;
        matrix.esd_available = 1;
    }

    void TearDown() override
    {
        session().covariance = CovarianceMatrix{};
        TopologyTest::TearDown();
    }

    // The bond row and the point row of the bond point, from the listing.
    std::array<std::string, 2> report_bond_point()
    {
        CriticalPointSearchRequest pair;
        pair.mode = SearchMode::atoms;
        search_shown(*take_job_input(true), session().critical_points, pair, RHO);
        CriticalPointSearchRequest point;
        point.mode = SearchMode::point;
        point.point = {10.02, 10.01, 9.99};
        search_shown(*take_job_input(true), session().critical_points, point, RHO);
        std::array<std::string, 2> rows;
        const std::vector<std::string> listing = listing_lines();
        for (std::size_t k = 0; k < listing.size(); ++k) {
            if (listing[k].rfind(" N1      1 - N2      2  ", 0) == 0)
                rows[0] = listing[k];
            if (listing[k].rfind("RING/CAGE", 0) == 0 && k + 1 < listing.size())
                rows[1] = listing[k + 1];
        }
        return rows;
    }

    // The printed pairs against the program's values at the point.
    void expect_printed_as_computed(const std::string& row, std::size_t first_pair)
    {
        SCOPED_TRACE(row);
        EXPECT_EQ(row.find('*'), std::string::npos);
        const std::vector<Printed> pairs = printed_esds(row);
        ASSERT_EQ(pairs.size(), first_pair + 2);
        const CriticalPoint& cp = session().critical_points.points[1];
        const double rho = evaluate_property_at_point(*take_job_input(), cp.x, cp.y, cp.z, 3);
        const double laplacian = evaluate_property_at_point(*take_job_input(), cp.x, cp.y, cp.z, 8);
        const double sigma_rho = evaluate_property_esd(*take_job_input(), cp.x, cp.y, cp.z, 17);
        const double sigma_laplacian = evaluate_property_esd(*take_job_input(), cp.x, cp.y, cp.z, 18);
        const std::array<double, 2> values = {rho, laplacian}, sigmas = {sigma_rho, sigma_laplacian};
        for (std::size_t k = 0; k < 2; ++k) {
            const Printed& p = pairs[first_pair + k];
            // Rounded to the printed place; the Hessian's Laplacian is numerical.
            EXPECT_NEAR(p.value, values[k], 0.5 * p.place + 1e-3) << k;
            EXPECT_NEAR(p.esd, sigmas[k], 0.5 * p.place + 1e-12) << k;
        }
    }
};

TEST_F(CriticalPointEsdTest, ValuesAndEsdsReadBackAsComputedWhateverTheirSize)
{
    // Small e.s.d.s keep the report's places: 0.001 for rho in the bond table,
    // 0.01 for the Laplacian.
    load_with_valence_variance(1e-4);
    const std::array<std::string, 2> small = report_bond_point();
    ASSERT_FALSE(small[0].empty());
    ASSERT_FALSE(small[1].empty());
    expect_printed_as_computed(small[0], 0);
    expect_printed_as_computed(small[1], 0);
    EXPECT_NEAR(printed_esds(small[0])[0].place, 1e-3, 1e-12);
    EXPECT_NEAR(printed_esds(small[0])[1].place, 1e-2, 1e-12);

    // Large ones (sigma(Laplacian) above 1 e/A^5, sigma(rho) above 0.1) take
    // their leading digits, in the same columns.
    load_with_valence_variance(4.0);
    const std::array<std::string, 2> large = report_bond_point();
    ASSERT_FALSE(large[0].empty());
    ASSERT_FALSE(large[1].empty());
    expect_printed_as_computed(large[0], 0);
    expect_printed_as_computed(large[1], 0);
    const CriticalPoint& cp = session().critical_points.points[1];
    ASSERT_GT(evaluate_property_esd(*take_job_input(), cp.x, cp.y, cp.z, 18), 1.0);
    ASSERT_GT(evaluate_property_esd(*take_job_input(), cp.x, cp.y, cp.z, 17), 0.1);
    for (std::size_t k = 0; k < 2; ++k) {
        EXPECT_EQ(large[k].size(), small[k].size()) << k;
        const std::vector<Printed> pairs = printed_esds(large[k]);
        for (std::size_t j = 0; j < pairs.size(); ++j)
            EXPECT_LE(pairs[j].esd_digits, k == 0 && j == 0 ? 3 : 2) << k << " " << j;
    }
}

TEST_F(CriticalPointEsdTest, BondTableWithEsdsKeepsEveryColumn)
{
    load_with_valence_variance(1e-4);
    const std::array<std::string, 2> rows = report_bond_point();
    const std::string heading = "          Bond                  f           Del2f        Rij    d1      d2";
    EXPECT_TRUE(contains_line(listing_lines(), heading));
    EXPECT_TRUE(contains_line(pane_lines(), heading));
    // Rij, d1 and d2 after the two value(e.s.d.) columns.
    std::istringstream tail(rows[0].substr(rows[0].rfind(')') + 1));
    double rij = 0, d1 = 0, d2 = 0;
    ASSERT_TRUE(tail >> rij >> d1 >> d2) << rows[0];
    EXPECT_NEAR(rij, N2_DISTANCE, 1e-3);
    EXPECT_NEAR(d1, N2_DISTANCE / 2, 1e-3);
    EXPECT_NEAR(d2, N2_DISTANCE / 2, 1e-3);
}

}  // namespace
