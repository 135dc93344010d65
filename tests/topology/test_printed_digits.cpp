// Every printed digit of a critical point true: the eigenvalues and Del2f
// listed by the searches of the densities, the Laplacian and the energy
// densities on the shipped examples in their crystals equal this test's own
// finite differences of a plain sum over the crystal's images (each image
// its atom's global-frame terms turned by the operator), at a step shown
// converged by Richardson's extrapolation; the Del2f of the Laplacian's
// shell rows, near 1e7 at the inner shells, equals this test's own
// Laplacian in long double differenced twice more; and the benzoquinone LOL
// point at the inversion centre is the crystal's (3,+1).
#include "keldana/density/eigen_solver.h"
#include "keldana/density/energy_densities.h"
#include "keldana/density/monomial_tables.h"
#include "keldana/density/property_evaluation.h"
#include "keldana/density/property_selection.h"
#include "keldana/density/property_table.h"
#include "keldana/loader/job_inputs.h"
#include "keldana/loader/session.h"
#include "keldana/model/cell_geometry.h"
#include "keldana/model/run_settings.h"
#include "keldana/topology/cp_search.h"
#include "keldana/topology/critical_point_list.h"
#include "keldana/topology/critical_point_report.h"
#include "support/shown_jobs.h"
#include "topology_test_support.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const fs::path EXAMPLES = fs::path(KD_SOURCE_DIR) / "examples";

// The densities, the gradient, the Hessian and the Laplacian of the crystal
// at p, and the nuclear potential: the plain sum of every image's terms
// (codes 1..14 and 16 of the global-frame term, gradients and Hessians
// turned back by the image's operator).
struct DensityTerms {
    double core = 0, valence = 0, rho = 0, dd = 0, laplacian = 0, nuclear = 0;
    Vector3 gradient{};
    Matrix3 hessian;
};

// Which of the terms a sum takes: the densities and the Laplacian one by
// one, the gradient, the Hessian, Z / r; the energy densities read rho, the
// gradient and the Laplacian.
enum TermsNeeded : unsigned {
    CORE = 1,
    VALENCE = 2,
    RHO = 4,
    DD = 8,
    GRADIENT = 16,
    LAPLACIAN = 32,
    HESSIAN = 64,
    NUCLEAR = 128,
    ALL = 255,
    ENERGY = RHO | GRADIENT | LAPLACIAN,
};

// The plain sum of the terms of `sites` within r_cut of p.
DensityTerms sum_of_sites(const std::vector<CrystalSum::Site>& sites, double r_cut, const Vector3& p,
                          unsigned need = ALL)
{
    static constexpr int PAIRS[6][2] = {{1, 1}, {2, 2}, {3, 3}, {1, 2}, {1, 3}, {2, 3}};
    DensityTerms sum;
    const std::shared_ptr<const JobInput> input = take_job_input();
    for (const CrystalSum::Site& site : sites) {
        const Vector3 d = vector_difference(p, site.position);
        if (vector_length(d) > r_cut)
            continue;
        const Vector3 e = site.offset_of(p);
        double r = 0;
        const auto term = [&](int code) {
            return evaluate_pseudoatom_term_global_frame(*input, site.atom, e[0], e[1], e[2], code, r);
        };
        sum.core += (need & CORE) != 0 ? term(1) : 0.0;
        sum.valence += (need & VALENCE) != 0 ? term(2) : 0.0;
        sum.rho += (need & RHO) != 0 ? term(3) : 0.0;
        sum.dd += (need & DD) != 0 ? term(4) : 0.0;
        sum.laplacian += (need & LAPLACIAN) != 0 ? term(8) : 0.0;
        sum.nuclear += (need & NUCLEAR) != 0 ? term(16) : 0.0;
        Vector3 g{};
        Matrix3 h;
        for (int k = 0; k < 3 && (need & GRADIENT) != 0; ++k)
            g[k] = term(5 + k);
        for (int k = 0; k < 6 && (need & HESSIAN) != 0; ++k)
            h(PAIRS[k][0], PAIRS[k][1]) = h(PAIRS[k][1], PAIRS[k][0]) = term(9 + k);
        // R g and R H R^T.
        for (int i = 1; i <= 3; ++i)
            for (int j = 1; j <= 3; ++j) {
                sum.gradient[i - 1] += site.rotation(i, j) * g[j - 1];
                for (int k = 1; k <= 3; ++k)
                    for (int l = 1; l <= 3; ++l)
                        sum.hessian(i, j) += site.rotation(i, k) * h(k, l) * site.rotation(j, l);
            }
    }
    return sum;
}

// A plain sum of terms: the crystal's images (the point taken to the cell
// at the origin), or the cluster's working atoms as they stand.
struct PlainSum {
    std::vector<CrystalSum::Site> sites;
    double r_cut = 0;
    const CrystalSum* crystal = nullptr;  // null: the cluster

    DensityTerms terms(const Vector3& point, unsigned need = ALL) const
    {
        if (crystal == nullptr)
            return sum_of_sites(sites, r_cut, point, need);
        Vector3 f{}, p{};
        const OrthogonalisationMatrix& m = crystal->orthogonalisation;
        convert_cartesian_to_fractional(m, point[0], point[1], point[2], f[0], f[1], f[2]);
        convert_fractional_to_cartesian(m, f[0] - std::floor(f[0]), f[1] - std::floor(f[1]), f[2] - std::floor(f[2]),
                                        p[0], p[1], p[2]);
        return sum_of_sites(crystal->sites, crystal->r_cut, p, need);
    }

    // The property `code` at p from those sums, by the family of its row.
    double property(const Vector3& p, int code) const
    {
        static constexpr int PAIRS[6][2] = {{1, 1}, {2, 2}, {3, 3}, {1, 2}, {1, 3}, {2, 3}};
        const PropertyFacts& facts = property_facts(code);
        static constexpr unsigned DENSITIES[] = {0, CORE, VALENCE, RHO, DD};
        unsigned need = ENERGY;
        switch (facts.family) {
        case PropertyFamily::density: need = DENSITIES[code]; break;
        case PropertyFamily::density_gradient:
        case PropertyFamily::gradient_norm: need = GRADIENT; break;
        case PropertyFamily::laplacian: need = LAPLACIAN; break;
        case PropertyFamily::density_hessian: need = HESSIAN; break;
        case PropertyFamily::nuclear_potential: need = NUCLEAR; break;
        default: break;
        }
        const DensityTerms t = terms(p, need);
        switch (facts.family) {
        case PropertyFamily::density: return code == 1 ? t.core : code == 2 ? t.valence : code == 3 ? t.rho : t.dd;
        case PropertyFamily::density_gradient: return t.gradient[static_cast<std::size_t>(facts.component)];
        case PropertyFamily::laplacian: return session().selection.laplacian_sign * t.laplacian;
        case PropertyFamily::density_hessian: return t.hessian(PAIRS[facts.component][0], PAIRS[facts.component][1]);
        case PropertyFamily::gradient_norm: return vector_length(t.gradient);
        case PropertyFamily::nuclear_potential: return t.nuclear;
        case PropertyFamily::energy_density:
            return evaluate_energy_density_from_density(code, t.rho * DENSITY_TO_AU,
                                                        vector_length(t.gradient) * GRADIENT_TO_AU,
                                                        t.laplacian * LAPLACIAN_TO_AU, 0.0, session().selection);
        default: ADD_FAILURE() << "code " << code << ": no plain sum of terms"; return 0.0;
        }
    }
};

PlainSum crystal_plain_sum(const CrystalSum& crystal)
{
    return {{}, 0.0, &crystal};
}

PlainSum cluster_plain_sum()
{
    PlainSum sum;
    const WorkingAtomSet& atoms = session().model.atoms;
    sum.r_cut = session().settings.calculation.rCut;
    for (int i = 1; i <= atoms.atom_count; ++i)
        if (atoms.subset_mask[i] != 0)
            sum.sites.push_back(
                {i, {atoms.cart_x[i], atoms.cart_y[i], atoms.cart_z[i]}, Matrix3{{1, 0, 0, 0, 1, 0, 0, 0, 1}}});
    return sum;
}

// The Hessian of f at p by central differences of step h (second order).
Matrix3 central_hessian(const std::function<double(const Vector3&)>& f, const Vector3& p, double h)
{
    const auto at = [&](int i, double a, int j, double b) {
        Vector3 q = p;
        q[i - 1] += a;
        q[j - 1] += b;
        return f(q);
    };
    const double centre = f(p);
    Matrix3 m;
    for (int i = 1; i <= 3; ++i) {
        m(i, i) = (at(i, h, i, 0) - 2 * centre + at(i, -h, i, 0)) / (h * h);
        for (int j = i + 1; j <= 3; ++j) {
            m(i, j) = (at(i, h, j, h) - at(i, h, j, -h) - at(i, -h, j, h) + at(i, -h, j, -h)) / (4 * h * h);
            m(j, i) = m(i, j);
        }
    }
    return m;
}

// The Hessian by Richardson's extrapolation of steps h and h/2, and how far
// it moves from h to h/2: the step is converged when that is far below the
// digits compared.
struct ReferenceHessian {
    Matrix3 hessian;
    double change = 0;  // largest element change between the two extrapolations
};

ReferenceHessian reference_hessian(const std::function<double(const Vector3&)>& f, const Vector3& p, double h)
{
    const Matrix3 a = central_hessian(f, p, h), b = central_hessian(f, p, h / 2), c = central_hessian(f, p, h / 4);
    ReferenceHessian result;
    for (int k = 0; k < 9; ++k) {
        const double coarse = (4 * b.v[k] - a.v[k]) / 3, fine = (4 * c.v[k] - b.v[k]) / 3;
        result.hessian.v[k] = fine;
        result.change = std::max(result.change, std::abs(fine - coarse));
    }
    return result;
}

// The type of f's critical point near p, from the reference Hessian.
int type_at(const std::function<double(const Vector3&)>& f, const Vector3& p)
{
    Matrix3 h = reference_hessian(f, p, 0.004).hessian;
    std::array<double, 3> lambda{};
    solve_symmetric_eigenproblem(h, lambda);
    return classify_critical_point(lambda);
}

// Every " Not listed: " line names a point the crystal (f, its property)
// lacks: from there the crystal's Newton step, of the test's differences,
// leaves 0.004 A or ends on a point of another type.  The count of lines.
int expect_refused_points_not_the_crystals(const std::vector<std::string>& lines,
                                           const std::function<double(const Vector3&)>& f)
{
    int refused = 0;
    for (const std::string& line : lines) {
        if (line.rfind(" Not listed: ", 0) != 0)
            continue;
        ++refused;
        int type = 0;
        for (int t = 1; t <= 4; ++t)
            if (line.compare(13, 6, critical_point_type_name(t).substr(0, 6)) == 0)
                type = t;
        Vector3 p{};
        EXPECT_EQ(std::sscanf(line.c_str() + line.find(" at ") + 4, "%lf %lf %lf", &p[0], &p[1], &p[2]), 3) << line;
        const double h = 1e-3;
        Vector3 g{};
        for (int i = 0; i < 3; ++i) {
            Vector3 plus = p, minus = p;
            plus[i] += h;
            minus[i] -= h;
            g[i] = (f(plus) - f(minus)) / (2 * h);
        }
        Matrix3 inverse = reference_hessian(f, p, 0.004).hessian;
        if (!invert_3x3_matrix_keep_copy(inverse))
            continue;  // degenerate in the crystal: not a rank-3 point of it
        Vector3 step{};
        for (int i = 1; i <= 3; ++i)
            for (int j = 1; j <= 3; ++j)
                step[i - 1] += inverse(i, j) * g[j - 1];
        EXPECT_TRUE(vector_length(step) > 0.004 || type_at(f, vector_difference(p, step)) != type) << line;
    }
    return refused;
}

class PrintedDigitsTest : public TopologyTest {
protected:
    bool load_crystal(const char* folder, const char* file)
    {
        return load_model_file(EXAMPLES / folder / file, EXAMPLES / folder / "gspace.cls");
    }

    // The model `file` in the cell of `cell`, or (a free atom: no such
    // file) with the load's question of the cell answered no.
    bool load_model_file(const fs::path& file, const fs::path& cell)
    {
        fs::remove(directory_ / "gspace.cls");
        if (fs::exists(cell))
            fs::copy_file(cell, directory_ / "gspace.cls", fs::copy_options::overwrite_existing);
        std::ifstream in(file);
        session().critical_points.cp_count = 0;
        return load_model(file.filename().string(),
                          {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()});
    }
};

}  // namespace

class PrintedDigitsTableTest : public PrintedDigitsTest {
protected:
    struct PropertyCase {
        int code;
        int sign;  // of the Laplacian
    };

    void expect_points_true(const std::vector<PropertyCase>& properties)
    {
        const struct {
            const char* folder;
            const char* file;
        } examples[] = {{"cyanogen", "cyanogen.kdn"}, {"benzoquinone", "benzoquinone.kdn"}};
        int total = 0;
        for (const auto& example : examples)
            for (const auto& property : properties) {
                SCOPED_TRACE(std::string(example.file) + " code " + std::to_string(property.code) + " sign " +
                             std::to_string(property.sign));
                ASSERT_TRUE(load_crystal(example.folder, example.file)) << ui_->answers.message_log();
                ASSERT_EQ(session().settings.calculation.numerical_derivatives, 1);  // the default after a load
                session().selection.laplacian_sign = property.sign;
                search_shown(*take_job_input(true), session().critical_points, CriticalPointSearchRequest{},
                             property.code);
                const CrystalSum crystal = crystal_sum();
                const PlainSum in_crystal = crystal_plain_sum(crystal), in_cluster = cluster_plain_sum();
                const auto f = [&](const Vector3& p) { return in_cluster.property(p, property.code); };
                const auto g = [&](const Vector3& p) { return in_crystal.property(p, property.code); };
                const CriticalPointList& list = session().critical_points;
                int compared = 0;
                for (int k = 1; k <= list.cp_count; ++k) {
                    const CriticalPoint& cp = list.points[k];
                    const Vector3 p{cp.x, cp.y, cp.z};
                    if (cp.type == 1)
                        continue;  // a nucleus: a cusp, no derivatives to compare
                    ReferenceHessian reference = reference_hessian(f, p, 0.004);
                    if (reference.change > 5e-6)  // a steep Laplacian near a core: a shorter step
                        reference = reference_hessian(f, p, 0.002);
                    ASSERT_LT(reference.change, 5e-6)
                        << "point " << k << " type " << cp.type << " at " << p[0] << " " << p[1] << " " << p[2];
                    Matrix3 h = reference.hessian;
                    std::array<double, 3> lambda{};
                    solve_symmetric_eigenproblem(h, lambda);
                    for (int e = 0; e < 3; ++e)
                        EXPECT_NEAR(cp.lambda[e], lambda[e], 2e-5) << "point " << k << " eigenvalue " << e;
                    EXPECT_NEAR(cp.lambda[0] + cp.lambda[1] + cp.lambda[2], lambda[0] + lambda[1] + lambda[2], 5e-5)
                        << "point " << k;
                    // The crystal's curvatures there have the listed type.
                    EXPECT_EQ(type_at(g, p), cp.type) << "point " << k;
                    ++compared;
                }
                expect_refused_points_not_the_crystals(listing_lines(), g);
                total += compared;
                session().selection.laplacian_sign = 1;
            }
        EXPECT_GT(total, 50);
    }
};

// A table over the properties and both examples in their crystals, at the
// defaults after a load (numerical derivatives): each listed point that is
// no nucleus has the eigenvalues (and so the Del2f) of the finite
// differences of the plain sum over the cluster's atoms, converged to
// 5e-6, within 2e-5: its rows print them right to their last digit (the
// ring table's fourth decimal, the bond table's third, Del2f's second),
// and the crystal's own sum has the listed type there; no point refused is
// one the crystal has.  The densities and the Laplacian of both signs, then
// the energy densities.
TEST_F(PrintedDigitsTableTest, DensityAndLaplacianPointsAreTheCrystalsFiniteDifferences)
{
    expect_points_true({{3, 1}, {4, 1}, {8, 1}, {8, -1}});
}

TEST_F(PrintedDigitsTableTest, EnergyDensityPointsAreTheCrystalsFiniteDifferences)
{
    expect_points_true({{30, 1}, {41, 1}, {31, 1}, {33, 1}});
}

// The inversion centre of benzoquinone is a (3,+1) point of LOL in the
// crystal (its curvatures, of the test's own differences: -0.0658, 1.4497,
// 1.4961); the search from there lists it as such, with those eigenvalues.
TEST_F(PrintedDigitsTest, BenzoquinoneLolCentreIsTheCrystalsSaddle)
{
    constexpr int LOL = 41;
    ASSERT_TRUE(load_crystal("benzoquinone", "benzoquinone.kdn")) << ui_->answers.message_log();
    const CrystalSum crystal = crystal_sum();
    const PlainSum in_crystal = crystal_plain_sum(crystal);
    const auto f = [&](const Vector3& p) { return in_crystal.property(p, LOL); };
    const ReferenceHessian reference = reference_hessian(f, {0, 0, 0}, 0.004);
    ASSERT_LT(reference.change, 2e-6);
    Matrix3 h = reference.hessian;
    std::array<double, 3> lambda{};
    solve_symmetric_eigenproblem(h, lambda);
    EXPECT_NEAR(lambda[0], -0.0658, 5e-5);
    EXPECT_NEAR(lambda[1], 1.4497, 5e-5);
    EXPECT_NEAR(lambda[2], 1.4961, 5e-5);
    // The sign of the least curvature from values alone: LOL rises both
    // ways along its axis from a minimum in the other two.
    Matrix3 axes = reference.hessian;
    solve_symmetric_eigenproblem(axes, lambda);
    const Vector3 along{axes(1, 1), axes(2, 1), axes(3, 1)};
    const double centre = f({0, 0, 0});
    for (double s : {-0.05, 0.05})
        EXPECT_LT(f({s * along[0], s * along[1], s * along[2]}), centre);

    CriticalPointSearchRequest request;
    request.mode = SearchMode::point;
    request.point = {0, 0, 0};
    const SearchResult result = search_shown(*take_job_input(true), session().critical_points, request, LOL);
    EXPECT_EQ(result.refused, 0);
    ASSERT_EQ(result.found, 1);
    const CriticalPoint& cp = session().critical_points.points[1];
    EXPECT_EQ(cp.type, 3);
    EXPECT_LT(vector_length({cp.x, cp.y, cp.z}), 1e-4);
    for (int e = 0; e < 3; ++e)
        EXPECT_NEAR(cp.lambda[e], lambda[e], 5e-5);
    EXPECT_NEAR(cp.lambda[0] + cp.lambda[1] + cp.lambda[2], 2.880, 5e-4);
}

// KINET on urea in its 250-atom cluster (tests/fixtures): every point
// listed has its type in the crystal (the test's own differences of the
// crystal's plain sum), and no point refused is one the crystal has: at a
// refused point the crystal's Newton step either leaves 0.005 A or ends on
// a point of another type.
TEST_F(PrintedDigitsTest, UreaKineticPointsAreDecidedByTheCrystal)
{
    constexpr int KINET = 31;
    session().critical_points.cp_count = 0;
    const fs::path fixtures = fs::path(KD_TEST_DATA_DIR) / "fixtures";
    fs::copy_file(fixtures / "urea_gspace.cls", directory_ / "gspace.cls", fs::copy_options::overwrite_existing);
    std::ifstream in(fixtures / "urea_promolecule.kdn");
    ASSERT_TRUE(load_model("urea.kdn", {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()}))
        << ui_->answers.message_log();
    ASSERT_EQ(session().model.atoms.atom_count, 250);
    const SearchResult result =
        search_shown(*take_job_input(true), session().critical_points, CriticalPointSearchRequest{}, KINET);
    const CrystalSum crystal = crystal_sum();
    const PlainSum in_crystal = crystal_plain_sum(crystal);
    const auto f = [&](const Vector3& p) { return in_crystal.property(p, KINET); };
    const CriticalPointList& list = session().critical_points;
    int compared = 0;
    for (int k = 1; k <= list.cp_count; ++k) {
        const CriticalPoint& cp = list.points[k];
        if (cp.type == 1)
            continue;
        EXPECT_EQ(type_at(f, {cp.x, cp.y, cp.z}), cp.type) << "point " << k;
        ++compared;
    }
    EXPECT_GT(compared, 50);
    const int refused = expect_refused_points_not_the_crystals(listing_lines(), f);
    EXPECT_EQ(refused, result.refused);
    RecordProperty("listed", result.found);
    RecordProperty("refused", result.refused);
}

// This test's own Laplacian of the density (e/A^5) in long double (x87, 64
// bits of mantissa): a plain sum over the given atoms of the prepared model
// with every population in the global axes, each term taken from its
// Slater functions and polynomial coefficients as they stand, not from the
// evaluator.  A term S(r) Q(d), Q homogeneous of degree l, has the
// Laplacian Q (S'' + 2 S'/r) + 2 S'/r (d . grad Q) + S lap Q, with
// d . grad Q = l Q; for S = c r^n exp(-a r), S' = S (n/r - a) and
// S'' = S ((n/r - a)^2 - n/r^2).  The core is summed everywhere and no
// taper is applied: both differ from the evaluator's terms by below 1e-9
// e/A^3 far out, whose Laplacian's curvature is far below the printed digits.
class LongDoubleLaplacian {
public:
    using Point = std::array<long double, 3>;

    LongDoubleLaplacian(const PreparedDensityModel& model, std::vector<int> atoms)
        : model_(model), atoms_(std::move(atoms))
    {
        // Each monomial's exponents, by the evaluator's numbering of them.
        for (int a = 0; a <= MAX_L; ++a)
            for (int b = 0; a + b <= MAX_L; ++b)
                for (int c = 0; a + b + c <= MAX_L; ++c)
                    exponents_[static_cast<std::size_t>(MONOMIALS.index[a][b][c])] = {a, b, c};
    }

    long double operator()(const Point& p) const
    {
        long double sum = 0;
        for (const int i : atoms_) {
            const PreparedPseudoatom& atom = model_.atoms[static_cast<std::size_t>(i)];
            const Point d = {p[0] - atom.position[0], p[1] - atom.position[1], p[2] - atom.position[2]};
            const long double r = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
            long double term = 0;
            const long double weights[2] = {1.0L, atom.valence_weight};
            for (int set = PAIR_SET_CORE; set <= PAIR_SET_VALENCE; ++set)
                for (int k = atom.pair_begin[set]; k < atom.pair_begin[set + 1]; ++k) {
                    const PreparedOrbitalPair& pair = model_.pairs[static_cast<std::size_t>(k)];
                    const PreparedSlaterFunction& f = model_.functions[static_cast<std::size_t>(pair.first)];
                    const PreparedSlaterFunction& g = model_.functions[static_cast<std::size_t>(pair.second)];
                    const Radial s = slater(weights[set] * pair.coefficient * f.normalisation * g.normalisation,
                                            f.power + g.power, static_cast<long double>(f.exponent) + g.exponent, r);
                    term += s.second + 2 * s.first / r;
                }
            for (int k = 0; k < atom.order_count; ++k) {
                const PreparedOrder& order = atom.orders[static_cast<std::size_t>(k)];
                const Radial s = slater(order.normalisation, order.power, order.exponent, r);
                long double q = 0, lap_q = 0;
                for (int m = order.polynomial_begin[0]; m < order.polynomial_begin[1]; ++m) {
                    const PreparedMonomial& monomial = model_.monomials[static_cast<std::size_t>(m)];
                    const std::array<int, 3>& e = exponents_[static_cast<std::size_t>(monomial.index)];
                    q += monomial.coefficient * power(d, e, -1);
                    for (int axis = 0; axis < 3; ++axis)
                        lap_q += monomial.coefficient * e[axis] * (e[axis] - 1) * power(d, e, axis);
                }
                term += q * (s.second + 2 * s.first / r) + 2 * s.first / r * order.l * q + s.value * lap_q;
            }
            sum += atom.occupancy * term;
        }
        return sum;
    }

private:
    struct Radial {
        long double value, first, second;
    };
    static Radial slater(long double c, int n, long double a, long double r)
    {
        const long double value = c * std::pow(r, static_cast<long double>(n)) * std::exp(-a * r);
        const long double u = n / r - a;
        return {value, value * u, value * (u * u - n / (r * r))};
    }
    // d^e, with the exponent of `lowered` (0..2) two less (its second
    // derivative's monomial), or as it is for -1.
    static long double power(const Point& d, std::array<int, 3> e, int lowered)
    {
        if (lowered >= 0) {
            if (e[static_cast<std::size_t>(lowered)] < 2)
                return 0;
            e[static_cast<std::size_t>(lowered)] -= 2;
        }
        long double v = 1;
        for (int axis = 0; axis < 3; ++axis)
            for (int k = 0; k < e[static_cast<std::size_t>(axis)]; ++k)
                v *= d[static_cast<std::size_t>(axis)];
        return v;
    }

    const PreparedDensityModel& model_;
    std::vector<int> atoms_;
    std::array<std::array<int, 3>, MONOMIAL_COUNT> exponents_{};
};

// The Laplacian of f at p (Del2f of a Laplacian: its bi-Laplacian) by
// central differences in long double of steps h, h/2, h/4, h/8 taken to the
// eighth order by Richardson's extrapolation, and how far the sixth-order
// value of the finest steps lies from it: the step is converged when that
// is far below the digits compared.
struct ReferenceTrace {
    long double trace = 0;
    long double change = 0;
};

ReferenceTrace reference_trace(const LongDoubleLaplacian& f, const Vector3& p, long double h)
{
    const LongDoubleLaplacian::Point centre_point = {p[0], p[1], p[2]};
    const long double centre = f(centre_point);
    long double table[4][4] = {};  // [step][order of extrapolation]
    for (int level = 0; level < 4; ++level) {
        const long double s = h / (1 << level);
        long double sum = 0;
        for (std::size_t axis = 0; axis < 3; ++axis) {
            LongDoubleLaplacian::Point plus = centre_point, minus = centre_point;
            plus[axis] += s;
            minus[axis] -= s;
            sum += (f(plus) - 2 * centre + f(minus)) / (s * s);
        }
        table[level][0] = sum;
        for (int k = 1; k <= level; ++k) {
            const long double factor = std::pow(4.0L, k);
            table[level][k] = (factor * table[level][k - 1] - table[level - 1][k - 1]) / (factor - 1);
        }
    }
    return {table[3][3], std::abs(table[3][3] - table[3][2])};
}

// Half a unit of the last digit of a printed number: of its last decimal
// (F12.3), or of the last digit of its mantissa (1PE12.5, where the fixed
// form does not fit).
double half_unit_of_last_digit(const std::string& field)
{
    const std::size_t point = field.find('.'), e = field.find('E');
    const int decimals = static_cast<int>((e == std::string::npos ? field.size() : e) - point - 1);
    const int exponent = e == std::string::npos ? 0 : std::stoi(field.substr(e + 1));
    return 0.5 * std::pow(10.0, exponent - decimals);
}

// The shell search of the Laplacian of both signs around each heavy atom of
// both examples, from the inner shells through the valence shells to the
// bonds (0.08 to 0.72 A out), at the defaults (and for cyanogen in the
// analytic mode, which prints the same rows), and the Del2f each prints to three decimals is
// this test's own Laplacian of the density in long double, differenced
// twice more, within half a unit of that digit, also at the inner shells
// where it is near 1e7.
TEST_F(PrintedDigitsTest, ShellLaplacianRowsPrintTheFiniteDifferences)
{
    constexpr int LAPLACIAN = 8;
    const struct {
        const char* folder;
        const char* file;
        int heavy_atoms;  // the first atoms of the file
        bool both_modes;  // searched in the analytic mode as well
    } examples[] = {{"cyanogen", "cyanogen.kdn", 2, true}, {"benzoquinone", "benzoquinone.kdn", 4, false}};
    int compared = 0;
    double largest = 0;  // of the Del2f compared
    for (const auto& example : examples)
        for (const int sign : {-1, 1}) {
            SCOPED_TRACE(std::string(example.file) + " sign " + std::to_string(sign));
            ASSERT_TRUE(load_crystal(example.folder, example.file)) << ui_->answers.message_log();
            ASSERT_EQ(session().settings.calculation.numerical_derivatives, 1);
            session().selection.laplacian_sign = sign;
            const std::shared_ptr<const JobInput> input = take_job_input();
            const PreparedDensityModel& model = input->global_frame->prepared;
            for (int a = 1; a <= example.heavy_atoms; ++a) {
                std::vector<std::string> rows[2];
                for (const int numerical : {1, 0}) {
                    if (numerical == 0 && !example.both_modes)
                        continue;
                    session().settings.calculation.numerical_derivatives = numerical;
                    session().critical_points.cp_count = 0;
                    const std::size_t from = listing_lines().size();
                    CriticalPointSearchRequest request;
                    request.mode = SearchMode::shell;
                    request.shell = {a, 7, 7, 5, 0.08, 0.72, 1.0e8, false};
                    search_shown(*take_job_input(true), session().critical_points, request, LAPLACIAN);
                    const std::vector<std::string> lines = listing_lines();
                    // The rows, without the line that names the mode.
                    for (std::size_t l = from; l < lines.size(); ++l)
                        if (lines[l].find("derivatives will be used") == std::string::npos)
                            rows[numerical].push_back(lines[l]);
                }
                session().settings.calculation.numerical_derivatives = 1;
                if (example.both_modes)
                    EXPECT_EQ(rows[0], rows[1]) << "atom " << a;
                const CriticalPointList& list = session().critical_points;
                for (int k = 1; k <= list.cp_count; ++k) {
                    const CriticalPoint& cp = list.points[k];
                    if (cp.type == 1)
                        continue;
                    // The point's row: (1X,A6,2X,3F7.3,2X,A12,2X,A12,1X,F6.3), Del2f in columns 47-58.
                    char xyz[32];
                    std::snprintf(xyz, sizeof xyz, "%7.3f%7.3f%7.3f", cp.x, cp.y, cp.z);
                    double printed = 0, half_unit = 0;
                    bool row = false;
                    for (const std::string& line : rows[1])
                        if (!row && line.size() == 65 && line.compare(9, 21, xyz) == 0) {
                            row = std::sscanf(line.c_str() + 46, "%lf", &printed) == 1;
                            half_unit = half_unit_of_last_digit(line.substr(46, 12));
                        }
                    ASSERT_TRUE(row) << "atom " << a << " point " << k << " at" << xyz;
                    // The atoms within 9 A (their terms reach 7 A), the same
                    // for every point of the differences.
                    const Vector3 p{cp.x, cp.y, cp.z};
                    std::vector<int> near;
                    for (std::size_t i = 1; i < model.atoms.size(); ++i)
                        if (model.atoms[i].active && vector_length(vector_difference(p, model.atoms[i].position)) < 9.0)
                            near.push_back(static_cast<int>(i));
                    const LongDoubleLaplacian laplacian(model, near);
                    const double own = static_cast<double>(laplacian({p[0], p[1], p[2]}));
                    // Its own sum is the evaluator's but for the far terms it
                    // leaves untapered (1e-9 e/A^3, their Laplacian 1e-7).
                    ASSERT_NEAR(own, evaluate_property_at_point(*take_job_input(), p[0], p[1], p[2], LAPLACIAN) * sign,
                                1e-10 * std::abs(own) + 1e-6);
                    const ReferenceTrace reference = reference_trace(laplacian, p, 1e-3L);
                    ASSERT_LT(reference.change, 5e-5L) << "atom " << a << " point " << k << " at" << xyz;
                    EXPECT_NEAR(printed, sign * static_cast<double>(reference.trace), half_unit)
                        << "atom " << a << " point " << k << " at" << xyz;
                    largest = std::max(largest, std::abs(printed));
                    ++compared;
                }
            }
            session().selection.laplacian_sign = 1;
        }
    EXPECT_GT(compared, 100);
    EXPECT_GT(largest, 5e6);  // the inner shells are among the rows
    RecordProperty("compared", compared);
}

// The Point page: a search from a given point, for every property, from
// starts 0.24 A from each atom of cyanogen's molecule and between them in
// its crystal; every field of every row printed (the three eigenvalues, f,
// Del2f and the ellipticity) is this test's own evaluation to half a unit
// of its last digit: the Hessian of the property's values by central
// differences at steps h, h/2, h/4 taken to the sixth order by Richardson's
// extrapolation (h 0.004 A, or 0.02 of the distance to the nearest nucleus
// where that is shorter), its change from the fourth order added to the
// half unit.
TEST_F(PrintedDigitsTest, PointPageRowsPrintTheTestsOwnDifferences)
{
    const std::string heading = "              Hessian Eigenvalues          f           Del2f      ellipt";
    ASSERT_TRUE(load_crystal("cyanogen", "cyanogen.kdn")) << ui_->answers.message_log();
    ASSERT_TRUE(build_spherical_potential_tables()) << ui_->answers.message_log();
    const WorkingAtomSet& atoms = session().model.atoms;
    std::vector<Vector3> starts;
    for (int a = 1; a <= 4; ++a) {
        const Vector3 n = working_atom_position(atoms, a);
        starts.push_back({n[0] + 0.24 * 0.6, n[1] + 0.24 * 0.64, n[2] + 0.24 * 0.48});
    }
    starts.push_back({0, 0, 0});  // the centre of the molecule
    int compared = 0;
    for (int code = 1; code <= MAX_PROPERTY_CODE; ++code) {
        // Not the e.s.d.s (no covariance matrix here), nor |GradRHO|, the
        // norm of a gradient, whose zeros are cones with no curvature.
        const PropertyFamily family = property_facts(code).family;
        if (!is_selectable_property(code) || family == PropertyFamily::density_esd ||
            family == PropertyFamily::gradient_norm)
            continue;
        session().selection.property_code = code;
        const std::shared_ptr<const JobInput> input = take_job_input(true);
        const auto f = [&](const Vector3& p) { return evaluate_property_at_point(*input, p[0], p[1], p[2], code); };
        for (const Vector3& start : starts) {
            SCOPED_TRACE("code " + std::to_string(code) + " from " + std::to_string(start[0]) + " " +
                         std::to_string(start[1]) + " " + std::to_string(start[2]));
            session().critical_points.cp_count = 0;
            const std::size_t from = listing_lines().size();
            CriticalPointSearchRequest request;
            request.mode = SearchMode::point;
            request.point = start;
            search_shown(*input, session().critical_points, request, code);
            const std::vector<std::string> lines = listing_lines();
            std::string row;
            for (std::size_t l = from; l + 1 < lines.size(); ++l)
                if (lines[l] == heading)
                    row = lines[l + 1];
            const CriticalPointList& list = session().critical_points;
            if (list.cp_count == 0)
                continue;
            ASSERT_FALSE(row.empty());
            const CriticalPoint& cp = list.points[1];
            if (cp.type == 1)
                continue;  // a nucleus: a cusp, no derivatives to compare
            const Vector3 p{cp.x, cp.y, cp.z};
            double nearest = 1e9;
            for (int a = 1; a <= atoms.atom_count; ++a)
                nearest = std::min(nearest, point_distance(p, working_atom_position(atoms, a)));
            // Second differences at h, h/2, h/4, then Richardson's table.
            const double h = std::min(0.004, 0.02 * nearest);
            Matrix3 table[3][3];
            for (int level = 0; level < 3; ++level) {
                table[level][0] = central_hessian(f, p, h / (1 << level));
                for (int k = 1; k <= level; ++k)
                    for (int e = 0; e < 9; ++e) {
                        const double factor = std::pow(4.0, k);
                        table[level][k].v[e] =
                            (factor * table[level][k - 1].v[e] - table[level - 1][k - 1].v[e]) / (factor - 1);
                    }
            }
            Matrix3 hessian = table[2][2];
            double change = 0;
            for (int e = 0; e < 9; ++e)
                change = std::max(change, std::abs(table[2][2].v[e] - table[2][1].v[e]));
            std::array<double, 3> lambda{};
            solve_symmetric_eigenproblem(hessian, lambda);
            // (3A12,A10,2X,A11,A12): the eigenvalues, f, Del2f, the ellipticity.
            const struct {
                std::size_t column, width;
                double expected, error;
            } fields[] = {
                {0, 12, lambda[0], change},
                {12, 12, lambda[1], change},
                {24, 12, lambda[2], change},
                {36, 10, f(p), 0.0},
                {48, 11, lambda[0] + lambda[1] + lambda[2], 3 * change},
                {59, 12, ellipticity_of(cp.type, lambda), 2 * change / std::max(std::abs(lambda[1]), 1e-300)},
            };
            ASSERT_GE(row.size(), 71u) << row;
            for (const auto& field : fields) {
                const std::string text = row.substr(field.column, field.width);
                const double printed = std::stod(text);
                EXPECT_LE(std::abs(printed - field.expected),
                          half_unit_of_last_digit(text) + field.error + 1e-12 * std::abs(field.expected))
                    << "column " << field.column << " of\n"
                    << row << "\n expected " << field.expected;
            }
            ++compared;
        }
    }
    session().selection.property_code = 3;
    writable_esp_tables(session()).esp_tables_ready = 0;
    RecordProperty("compared", compared);
    EXPECT_GT(compared, 30);
}

// Point and shell searches of every selectable code (but the e.s.d.s: no
// covariance matrix here) in the crystals of the examples and about the
// free hydrogen atom, from starts 2.5 A, 0.03 A
// and 0.7 A from the first atom and half way to its neighbours, and in a
// shell about it: a listed point that is no nucleus of a density has
// curvatures that print (not all zero), and the crystal's own sum of the
// atoms' terms, differenced by this test, has the listed type there (the
// nuclear potential: the cluster's sum of Z / r, as the program's; the
// electrostatic potential and its field's energy: the lattice sum of the
// program's spherical potentials, differenced here); no point of a property
// that reads the kinetic energy density G lies where the test's own G (of
// the crystal's plain sum) is on its 1e-9 floor within 0.006 A; and no
// point of the norm of a gradient lies at a zero of that gradient, where the
// norm is a cone: the search names the field's own point there.
class OwnScaleSearchTest : public PrintedDigitsTest {
protected:
    // The codes searched, cases of their own that run side by side: the
    // potentials' lattice sums (EPOT and ESFED, long), the energy densities,
    // the densities and their derivatives.
    enum class Codes { potentials, energy_densities, densities, all_but_potentials };

    static bool chosen(Codes codes, const PropertyFacts& facts)
    {
        switch (codes) {
        case Codes::potentials: return facts.lattice_sum;
        case Codes::energy_densities: return facts.family == PropertyFamily::energy_density;
        case Codes::densities: return !facts.lattice_sum && facts.family != PropertyFamily::energy_density;
        case Codes::all_but_potentials: return !facts.lattice_sum;
        }
        return false;
    }

    // The count of cones named.
    int expect_searches_true(const fs::path& file, const fs::path& cell, Codes which, int least)
    {
        int compared = 0, cones = 0, codes = 0;
        for (int code = 1; code <= MAX_PROPERTY_CODE; ++code) {
            const PropertyFacts& facts = property_facts(code);
            if (!is_selectable_property(code) || facts.family == PropertyFamily::density_esd || !chosen(which, facts))
                continue;
            ++codes;
            SCOPED_TRACE(file.filename().string() + " code " + std::to_string(code));
            if (!load_model_file(file, cell)) {
                ADD_FAILURE() << ui_->answers.message_log();
                return cones;
            }
            session().selection.property_code = code;
            if (facts.family == PropertyFamily::electrostatic && !build_spherical_potential_tables()) {
                ADD_FAILURE() << ui_->answers.message_log();
                return cones;
            }
            const std::shared_ptr<const JobInput> input = take_job_input(true);
            const WorkingAtomSet& atoms = session().model.atoms;
            const Vector3 a = working_atom_position(atoms, 1);
            std::vector<Vector3> starts = {
                {a[0] + 2.5, a[1], a[2]}, {a[0] + 0.03, a[1] + 0.01, a[2]}, {a[0] + 0.42, a[1] + 0.448, a[2] + 0.336}};
            for (int n = 2; n <= std::min(3, atoms.atom_count); ++n) {
                const Vector3 b = working_atom_position(atoms, n);
                starts.push_back({(a[0] + b[0]) / 2, (a[1] + b[1]) / 2, (a[2] + b[2]) / 2});
            }
            CriticalPointSearchRequest request;
            request.mode = SearchMode::point;
            for (const Vector3& start : starts) {
                request.point = start;
                search_shown(*input, session().critical_points, request, code);
            }
            request.mode = SearchMode::shell;
            // The potentials' lattice sums are long: a coarser shell.
            request.shell = which == Codes::potentials ? ShellSearchParameters{1, 3, 3, 2, 0.2, 1.5, 20.0, false}
                                                       : ShellSearchParameters{1, 5, 5, 3, 0.2, 1.5, 20.0, false};
            search_shown(*input, session().critical_points, request, code);

            const CrystalSum crystal = crystal_sum();
            const PlainSum in_crystal = crystal_plain_sum(crystal);
            PlainSum in_cluster = cluster_plain_sum();
            in_cluster.r_cut = 1e9;  // Z / r has no cut-off; the density terms end at theirs
            const auto f = [&](const Vector3& p) {
                if (facts.family == PropertyFamily::electrostatic)
                    return evaluate_property_at_point(*input, p[0], p[1], p[2], code);
                if (facts.family == PropertyFamily::nuclear_potential)
                    return in_cluster.property(p, code);
                return in_crystal.property(p, code);
            };
            const CriticalPointList& list = session().critical_points;
            for (int k = 1; k <= list.cp_count; ++k) {
                const CriticalPoint& cp = list.points[k];
                const Vector3 p{cp.x, cp.y, cp.z};
                if (cp.type == 1 && facts.nuclear_maxima)
                    continue;  // a nucleus of the densities: a cusp
                EXPECT_GE(std::max({std::abs(cp.lambda[0]), std::abs(cp.lambda[1]), std::abs(cp.lambda[2])}), 5e-5)
                    << "point " << k << ": its curvatures print as zeros";
                if (facts.kink == PropertyKink::cone)
                    EXPECT_GT(crystal.newton_shift(p), 0.01) << "point " << k << " is a zero of grad rho: a cone";
                else
                    EXPECT_EQ(type_at(f, p), cp.type) << "point " << k << " at " << p[0] << " " << p[1] << " " << p[2];
                if (facts.needs_kinetic)
                    for (const double d : {0.0, 0.006, -0.006})
                        for (int axis = 0; axis < 3; ++axis) {
                            Vector3 q = p;
                            q[axis] += d;
                            const auto t = in_crystal.terms(q, ENERGY);
                            const double rho = t.rho * DENSITY_TO_AU, g = vector_length(t.gradient) * GRADIENT_TO_AU;
                            const PropertySelection& s = session().selection;
                            const double kinetic = 2.871234000188 * std::pow(rho, 5.0 / 3.0) + s.elambda * g * g / rho +
                                                   s.coeff * t.laplacian * LAPLACIAN_TO_AU;
                            EXPECT_GT(kinetic, MIN_ENERGY_DENSITY) << "point " << k << " on the floor of G";
                        }
                ++compared;
            }
            if (facts.kink == PropertyKink::cone) {
                for (const std::string& line : listing_lines()) {
                    const std::size_t at = line.find(" point of RHO at");
                    if (line.find("|GradRHO| is a cone here") == std::string::npos || at == std::string::npos)
                        continue;
                    Vector3 q{};
                    EXPECT_EQ(std::sscanf(line.c_str() + at + 16, "%lf %lf %lf", &q[0], &q[1], &q[2]), 3) << line;
                    EXPECT_LT(crystal.newton_shift(q), 1e-3) << line;  // RHO's own point, to its printed digits
                    ++cones;
                }
            }
        }
        session().selection.property_code = 3;
        writable_esp_tables(session()).esp_tables_ready = 0;
        RecordProperty("codes", codes);
        RecordProperty("compared", compared);
        RecordProperty("cones", cones);
        std::printf("%s: %d codes, %d points compared, %d cones named\n", file.filename().c_str(), codes, compared,
                    cones);
        EXPECT_GE(compared, least);
        return cones;
    }
};

TEST_F(OwnScaleSearchTest, CyanogenPointsAreTheCrystals)
{
    const fs::path folder = EXAMPLES / "cyanogen";
    const int cones =
        expect_searches_true(folder / "cyanogen.kdn", folder / "gspace.cls", Codes::all_but_potentials, 90);
    EXPECT_GT(cones, 0);  // |GradRHO| from the C-N midpoint: RHO's bond point named
}

TEST_F(OwnScaleSearchTest, CyanogenPotentialPointsAreThePotentials)
{
    const fs::path folder = EXAMPLES / "cyanogen";
    expect_searches_true(folder / "cyanogen.kdn", folder / "gspace.cls", Codes::potentials, 3);
}

TEST_F(OwnScaleSearchTest, BenzoquinoneDensityPointsAreTheCrystals)
{
    const fs::path folder = EXAMPLES / "benzoquinone";
    expect_searches_true(folder / "benzoquinone.kdn", folder / "gspace.cls", Codes::densities, 100);
}

TEST_F(OwnScaleSearchTest, BenzoquinoneEnergyDensityPointsAreTheCrystals)
{
    const fs::path folder = EXAMPLES / "benzoquinone";
    expect_searches_true(folder / "benzoquinone.kdn", folder / "gspace.cls", Codes::energy_densities, 100);
}

TEST_F(OwnScaleSearchTest, BenzoquinonePotentialPointsAreThePotentials)
{
    const fs::path folder = EXAMPLES / "benzoquinone";
    expect_searches_true(folder / "benzoquinone.kdn", folder / "gspace.cls", Codes::potentials, 3);
}

TEST_F(OwnScaleSearchTest, FreeHydrogenPointsAreTheAtoms)
{
    const fs::path folder = EXAMPLES / "free_atoms";
    expect_searches_true(folder / "hydrogen.kdn", folder / "gspace.cls", Codes::all_but_potentials, 5);
    expect_searches_true(folder / "hydrogen.kdn", folder / "gspace.cls", Codes::potentials, 0);
}
