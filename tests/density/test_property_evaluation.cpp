// The density of the pseudoatom model at a point, checked against closed
// forms (the hydrogen atom), integrals (electron counts), finite differences
// of the density itself, the frame it is evaluated in and the symmetry of
// the model.
#include "keldana/density/electrostatic_potential.h"
#include "keldana/density/property_evaluation.h"
#include "keldana/loader/job_inputs.h"
#include "keldana/loader/model_commands.h"
#include "keldana/loader/model_revision.h"

#include "keldana/density/property_selection.h"
#include "keldana/density/spherical_potential_tables.h"
#include "keldana/loader/session.h"
#include "keldana/model/load_defaults.h"
#include "keldana/model/radial_tables.h"
#include "keldana/model/wavefunction_bank.h"
#include "test_property_models.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace density_test;

namespace {

const double PI = std::acos(-1.0);

// Evaluates one property code at p through the live job input, so it sees the current session
// state.
double property(const std::array<double, 3>& p, int code)
{
    return evaluate_property_at_point(live_input(), p[0], p[1], p[2], code);
}

// p is taken by value, so the caller's point is left unchanged.
std::array<double, 3> shifted(std::array<double, 3> p, int axis, double step)
{
    p[axis] += step;
    return p;
}

// Distance in Å from p to atom `atom`, which is numbered from 1 in the model's arrays.
double r_of(const std::array<double, 3>& p, const StructureModel& model, int atom)
{
    return std::hypot(p[0] - model.atoms.cart_x[atom], p[1] - model.atoms.cart_y[atom],
                      p[2] - model.atoms.cart_z[atom]);
}

// Fourth-order central difference of code `code` along `axis`.
double difference(const std::array<double, 3>& p, int axis, int code, double h = 1e-3)
{
    // (8 (f(x+h) - f(x-h)) - (f(x+2h) - f(x-2h))) / 12h has error of order h^4, so h = 1e-3 gives
    // errors near 1e-12 times the fourth derivative.
    return (8.0 * (property(shifted(p, axis, h), code) - property(shifted(p, axis, -h), code)) -
            (property(shifted(p, axis, 2 * h), code) - property(shifted(p, axis, -2 * h), code))) /
           (12.0 * h);
}

// One free hydrogen atom: no core electrons, configuration 1s1 and valence population 1.
class HydrogenAtom : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestModel layout;
        layout.atoms = {free_atom("H1", 0, "1s1", 1.0)};
        ASSERT_TRUE(load_model(layout, ui_)) << ui_->answers.message_log();
    }
    ScopedScriptedUi ui_;
};

// rho = exp(-2r) / pi and its Laplacian rho (4 - 4 / r) in atomic units; the
// program reports e/A^3 and e/A^5.
TEST_F(HydrogenAtom, DensityAndLaplacianFollowTheClosedForms)
{
    // Three unit directions (0.36 + 0.64 = 1 for the second), so each value must depend on r
    // alone.
    const double directions[3][3] = {
        {1, 0, 0}, {0.6, 0.8, 0}, {1 / std::sqrt(3.0), -1 / std::sqrt(3.0), 1 / std::sqrt(3.0)}};
    // Radii in bohr, turned into Å with A0 below.
    for (double r_bohr : {0.05, 0.25, 0.5, 1.0, 1.5, 2.0, 3.0, 5.0}) {
        const double rho_au = std::exp(-2 * r_bohr) / PI;
        const double rho = rho_au / (A0 * A0 * A0);
        // At r = 0.5 bohr the factor is 4 - 8 = -4, and at 1 bohr the Laplacian passes through
        // zero.
        const double laplacian = rho_au * (4 - 4 / r_bohr) / std::pow(A0, 5);
        const double slope = -2 * rho_au / std::pow(A0, 4);  // d rho / dr in e/A^4
        for (const auto& u : directions) {
            const double r = r_bohr * A0;
            const std::array<double, 3> p = {r * u[0], r * u[1], r * u[2]};
            SCOPED_TRACE(r_bohr);
            // Codes 3 (total) and 2 (valence) agree because hydrogen has no core.
            EXPECT_NEAR(property(p, 3), rho, 1e-12 * rho);
            EXPECT_NEAR(property(p, 2), rho, 1e-12 * rho);
            // The 1e-12 absolute term covers r = 1 bohr, where the Laplacian is zero.
            EXPECT_NEAR(property(p, 8), laplacian, 1e-10 * std::abs(laplacian) + 1e-12);
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(property(p, 5 + k), slope * u[k], 1e-12 * std::abs(slope));
            // Code 24 is the gradient's magnitude, which here is |d rho / dr|.
            EXPECT_NEAR(property(p, 24), std::abs(slope), 1e-12 * std::abs(slope));
            EXPECT_EQ(property(p, 1), 0.0);                 // hydrogen has no core
            EXPECT_NEAR(property(p, 4), 0.0, 1e-12 * rho);  // the free atom deforms nothing
            // Code 16 is Z / r with r in Å, and Z = 1 here.
            EXPECT_NEAR(property(p, 16), 1.0 / r, 1e-12 / r);
        }
    }
}

TEST_F(HydrogenAtom, NucleusIsFiniteAndSignsApplyToTheLaplacianOnly)
{
    // The nucleus is a singular point of r, yet every listed code must stay finite there.
    for (int code : {3, 5, 8, 9, 12, 16, 24})
        EXPECT_TRUE(std::isfinite(property({0, 0, 0}, code))) << code;
    // At the origin the density equals the closed form taken 1e-9 Å from the nucleus.
    EXPECT_NEAR(property({0, 0, 0}, 3), std::exp(-2e-9 / A0) / PI / (A0 * A0 * A0), 1e-13);

    const std::array<double, 3> p = {0.3, 0.2, -0.1};
    const double laplacian = property(p, 8), rho = property(p, 3);
    // laplacian_sign flips only code 8, exactly; the density is left unchanged.
    session().selection.laplacian_sign = -1;
    EXPECT_EQ(property(p, 8), -laplacian);
    EXPECT_EQ(property(p, 3), rho);
    Vector3 g{};
    Matrix3 h;
    double value = 0;
    evaluate_property_value_gradient_hessian(live_input(), {p[0], p[1], p[2]}, value, g, h, 3);
    // The Hessian of code 3 is not signed: its trace equals the Laplacian read before the flip.
    // Hessian indices run from 1 to 3.
    EXPECT_NEAR(h(1, 1) + h(2, 2) + h(3, 3), laplacian, 1e-10 * std::abs(laplacian));
    // The sign is reset so that later tests see the default.
    session().selection.laplacian_sign = 1;
}

TEST_F(HydrogenAtom, CodesOfNoPropertyAreZero)
{
    // Codes that name no property, negative ones included, return exactly 0 rather than failing.
    for (int code : {15, 19, 20, 21, 25, 26, 27, 28, 29, 44, 50, 54, -3})
        EXPECT_EQ(property({0.4, 0.1, 0.2}, code), 0.0) << code;
}

TEST_F(HydrogenAtom, CutOffRemovesTheDensityButNotTheNuclearPotential)
{
    // With rCut = 1 Å the density is kept at 0.9 Å and removed at 1.1 Å, while the nuclear
    // potential (code 16) still gives 1 / 1.1.
    session().settings.calculation.rCut = 1.0;
    EXPECT_GT(property({0.9, 0, 0}, 3), 0.0);
    for (int code : {1, 2, 3, 4, 5, 8, 11, 14, 24})
        EXPECT_EQ(property({1.1, 0, 0}, code), 0.0) << code;
    EXPECT_NEAR(property({1.1, 0, 0}, 16), 1 / 1.1, 1e-14);
    double r = 0;
    // The term is 0 past rCut, but the distance is still written to r.
    EXPECT_EQ(evaluate_pseudoatom_term_global_frame(live_input(), 1, 1.1, 0, 0, 3, r), 0.0);
    EXPECT_DOUBLE_EQ(r, 1.1);
    // rCut is put back to 10 for the tests that follow.
    session().settings.calculation.rCut = 10.0;
}

// The spherical density integrates to Z electrons (radial quadrature on a
// logarithmic grid, Simpson's rule).
TEST(NeutralSphericalAtom, IntegratesToItsAtomicNumber)
{
    struct Case {
        const char* label;
        int z, core;
        const char* configuration;
    };
    // core is the number of core electrons; the valence population is z - core, which makes each
    // atom neutral.
    const Case cases[] = {{"H1", 1, 0, "1s1"},
                          {"C1", 6, 2, "[He]2s2 2p2"},
                          {"Ne1", 10, 2, "[He]2s2 2p6"},
                          {"Cl1", 17, 10, "[Ne]3s2 3p5"},
                          {"Fe1", 26, 18, "[Ar]3d6 4s2"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ScopedScriptedUi ui;
        TestModel layout;
        layout.atoms = {free_atom(c.label, c.core, c.configuration, c.z - c.core)};
        ASSERT_TRUE(load_model(layout, ui)) << ui->answers.message_log();
        const int steps = 20000;
        // With t = ln r, dr = r dt, so the radial integrand 4 pi r^2 rho picks up one more r. The
        // grid spans 1e-7 to 12 Å in an even 20000 steps, which Simpson's rule needs.
        const double t0 = std::log(1e-7), t1 = std::log(12.0), h = (t1 - t0) / steps;
        const double u[3] = {0.48, -0.6, 0.64};
        double sum = 0;
        for (int i = 0; i <= steps; ++i) {
            const double r = std::exp(t0 + i * h);
            // Simpson weights are 1, 4, 2, 4, ..., 2, 4, 1, and the sum is then scaled by h / 3.
            const double weight = (i == 0 || i == steps) ? 1 : (i % 2 == 1 ? 4 : 2);
            sum += weight * property({r * u[0], r * u[1], r * u[2]}, 3) * 4 * PI * r * r * r;
        }
        EXPECT_NEAR(sum * h / 3, c.z, 2e-6 * c.z);
        // The core holds the core electrons.
        double core = 0;
        for (int i = 0; i <= steps; ++i) {
            const double r = std::exp(t0 + i * h);
            const double weight = (i == 0 || i == steps) ? 1 : (i % 2 == 1 ? 4 : 2);
            core += weight * property({r * u[0], r * u[1], r * u[2]}, 1) * 4 * PI * r * r * r;
        }
        // Hydrogen's code 1 is zero, so its core count is expected to be 0.
        EXPECT_NEAR(core * h / 3, c.z > 1 ? c.core : 0, 2e-6 * c.z);
    }
}

class MultipoleModel : public ::testing::Test {
protected:
    // By default: no cluster, NON centring and the identity card alone.
    void load(std::vector<std::string> cluster = {}, std::string centring = "NON                  /P",
              std::vector<std::string> cards = {"     X         Y         Z"})
    {
        TestModel layout = multipole_model();
        layout.cluster = std::move(cluster);
        layout.centring = std::move(centring);
        layout.cards = std::move(cards);
        ASSERT_TRUE(load_model(layout, ui_)) << ui_->answers.message_log();
    }
    ScopedScriptedUi ui_;
};

TEST_F(MultipoleModel, AnalyticDerivativesAgreeWithCentralDifferences)
{
    load();
    for (const auto& p : random_points(25, 2.0, 0.15)) {
        SCOPED_TRACE(::testing::Message() << p[0] << " " << p[1] << " " << p[2]);
        // |rho| joins every tolerance so that near-zero components don't demand impossible
        // relative accuracy.
        const double rho = std::abs(property(p, 3));
        double scale = 0;
        for (int k = 0; k < 3; ++k) {
            const double numeric = difference(p, k, 3);
            scale = std::max(scale, std::abs(numeric));
            EXPECT_NEAR(property(p, 5 + k), numeric, 1e-6 * (std::abs(numeric) + rho));
        }
        // Second derivatives from differences of the analytic first ones.
        static constexpr int PAIRS[6][2] = {{0, 0}, {1, 1}, {2, 2}, {0, 1}, {0, 2}, {1, 2}};
        double trace = 0;
        for (int c = 0; c < 6; ++c) {
            const double numeric = difference(p, PAIRS[c][1], 5 + PAIRS[c][0]);
            if (c < 3)
                trace += numeric;
            EXPECT_NEAR(property(p, 9 + c), numeric, 1e-6 * (std::abs(numeric) + scale + rho)) << c;
        }
        // The Laplacian (code 8) must equal the trace of the three diagonal differences.
        EXPECT_NEAR(property(p, 8), trace, 1e-6 * (std::abs(trace) + scale + rho));

        // The one-pass value, gradient and Hessian of each density code.
        for (int code : {0, 1, 2, 3, 4}) {
            double value = 0;
            Vector3 g{};
            Matrix3 h;
            evaluate_property_value_gradient_hessian(live_input(), {p[0], p[1], p[2]}, value, g, h, code);
            EXPECT_NEAR(value, property(p, code), 1e-14 + 1e-12 * std::abs(value)) << code;
            for (int k = 0; k < 3; ++k) {
                const double numeric = difference(p, k, code);
                EXPECT_NEAR(g[k], numeric, 1e-6 * (std::abs(numeric) + rho)) << code;
                for (int j = 0; j < 3; ++j)
                    EXPECT_NEAR(h(k + 1, j + 1), h(j + 1, k + 1), 1e-12 * (std::abs(h(k + 1, j + 1)) + 1));
            }
        }
    }
}

// The Laplacian's own gradient and Hessian (one analytic pass, from the
// terms' fourth radial derivatives) are differences of the Laplacian's
// values and of that gradient, in both frames, both signs, and within the
// terms' taper, where the taper's own derivatives enter.
TEST_F(MultipoleModel, LaplacianDerivativesAreDifferencesOfTheLaplacian)
{
    // The cluster adds images, and for every prepared atom from index 1 a point is added 40% of
    // the way into its taper zone; (0.6, -0.48, 0.64) has unit length.
    load({"-1  0 0 0  1 2", "1  1 0 0  1 2"});
    std::vector<std::array<double, 3>> points = random_points(15, 2.0, 0.1);
    const std::shared_ptr<const JobInput> input = take_job_input();
    const PreparedDensityModel& prepared = input->evaluation().prepared;
    for (std::size_t atom = 1; atom < prepared.atoms.size(); ++atom) {
        const PreparedPseudoatom& a = prepared.atoms[atom];
        ASSERT_LT(a.taper_start, a.radius);
        const double r = a.taper_start + 0.4 * (a.radius - a.taper_start);
        points.push_back({a.position[0] + 0.6 * r, a.position[1] - 0.48 * r, a.position[2] + 0.64 * r});
    }
    const auto derivatives = [](const std::array<double, 3>& p, double& value, Vector3& g, Matrix3& h) {
        evaluate_property_value_gradient_hessian(live_input(), {p[0], p[1], p[2]}, value, g, h, 8);
    };
    // All four combinations of frame and sign are run on the same points.
    for (const int global : {1, 0})
        for (const int sign : {1, -1}) {
            session().settings.calculation.global_frame = global;
            session().selection.laplacian_sign = sign;
            for (const auto& p : points) {
                SCOPED_TRACE(::testing::Message()
                             << "frame " << global << " sign " << sign << " at " << p[0] << " " << p[1] << " " << p[2]);
                double value = 0;
                Vector3 g{};
                Matrix3 h;
                derivatives(p, value, g, h);
                // The density joins the scale so that a Laplacian near zero still has a usable
                // tolerance.
                const double size = std::abs(value) + std::abs(property(p, 3));
                EXPECT_NEAR(value, property(p, 8), 1e-11 * size);
                double scale = 0;
                for (int k = 0; k < 3; ++k)
                    scale = std::max(scale, std::abs(g[k]));
                constexpr double STEP = 1e-3;
                for (int k = 0; k < 3; ++k) {
                    const double numeric = difference(p, k, 8, STEP);
                    EXPECT_NEAR(g[k], numeric, 1e-6 * (std::abs(numeric) + size)) << k;
                    // Column k of the Hessian: fourth-order differences of the gradient.
                    Vector3 column{};
                    // The weights 8, -8, -1 and +1 at steps +h, -h, +2h and -2h are the same
                    // fourth-order stencil as difference(), now applied to the gradient vector.
                    for (const auto& [weight, step] : {std::pair{8.0, 1.0}, {-8.0, -1.0}, {-1.0, 2.0}, {1.0, -2.0}}) {
                        double v = 0;
                        Vector3 gs{};
                        Matrix3 hs;
                        derivatives(shifted(p, k, step * STEP), v, gs, hs);
                        for (int i = 0; i < 3; ++i)
                            column[i] += weight * gs[i] / (12.0 * STEP);
                    }
                    for (int i = 0; i < 3; ++i)
                        EXPECT_NEAR(h(i + 1, k + 1), column[i], 1e-6 * (std::abs(column[i]) + scale + size))
                            << i << " " << k;
                }
            }
        }
    // Frame and sign are put back to their defaults for the other tests.
    session().selection.laplacian_sign = 1;
    session().settings.calculation.global_frame = 1;
}

TEST_F(MultipoleModel, DensityCodesAreSumsOfTheirTerms)
{
    load();
    for (const auto& p : random_points(10, 2.0, 0.05)) {
        // The total density (3) is the core (1) plus the valence (2).
        EXPECT_NEAR(property(p, 3), property(p, 1) + property(p, 2), 1e-12 * std::abs(property(p, 3)));
        // Deformation: valence and multipoles less the free atoms' valence density.
        double free_valence = 0;
        const StructureModel& model = session().model;
        for (int i = 1; i <= model.atoms.atom_count; ++i) {
            const double d[3] = {p[0] - model.atoms.cart_x[i], p[1] - model.atoms.cart_y[i],
                                 p[2] - model.atoms.cart_z[i]};
            // Each atom's free valence density is weighted by its occupancy, just as the model
            // weights its terms.
            free_valence += model.pseudoatoms.occupancy[i] *
                            evaluate_orbital_density_term(model, session().bank, *session().radial_tables, 3,
                                                          VALENCE_SET, i, 1.0, d[0], d[1], d[2]);
        }
        EXPECT_NEAR(property(p, 4), property(p, 2) - free_valence, 1e-12 * std::abs(property(p, 3)));
    }
}

// Both frames describe one density: the local-frame populations in the
// atoms' own axes, the global-frame ones rotated into the crystal axes.
TEST_F(MultipoleModel, LocalAndGlobalFramesAgree)
{
    // Values are recorded in the global frame, and the code 24 magnitude is stored in slot 15;
    // after global_frame is set to 0, the same codes must match in the local frame.
    load({"-1  0 0 0  1 2", "1  1 0 0  1 2"});
    const auto points = random_points(20, 3.0, 0.1);
    std::vector<std::array<double, 19>> global;
    for (const auto& p : points) {
        std::array<double, 19> values{};
        for (int code = 0; code <= 14; ++code)
            values[code] = property(p, code);
        values[15] = property(p, 24);
        global.push_back(values);
    }
    session().settings.calculation.global_frame = 0;
    for (std::size_t i = 0; i < points.size(); ++i)
        for (int code = 0; code <= 15; ++code) {
            const double local = property(points[i], code == 15 ? 24 : code);
            // The tolerance is scaled by the total density, global[i][3], so that small codes are
            // compared on the density's scale.
            EXPECT_NEAR(local, global[i][code], 1e-10 * (std::abs(global[i][code]) + std::abs(global[i][3])))
                << "code " << code;
        }
    const StructureModel& model = session().model;
    // Per atom, both frame variants of the term at the offset (0.3, -0.2, 0.5) must agree and
    // report the same distance.
    for (int atom = 1; atom <= model.atoms.atom_count; ++atom)
        for (int code : {2, 3, 8, 6, 13}) {
            double r1 = 0, r2 = 0;
            const double a = evaluate_pseudoatom_term_global_frame(live_input(), atom, 0.3, -0.2, 0.5, code, r1);
            const double b = evaluate_pseudoatom_term_local_frame(live_input(), atom, 0.3, -0.2, 0.5, code, r2);
            EXPECT_NEAR(a, b, 1e-10 * (std::abs(a) + 1)) << "atom " << atom << " code " << code;
            EXPECT_EQ(r1, r2);
        }
    session().settings.calculation.global_frame = 1;
}

// With the cluster of a symmetry operation the density at R p equals that at
// p, the gradient turns with R and the Hessian as R H R^T.
struct SymmetryCase {
    const char* name;
    // Lets gtest print a case by its name alone.
    friend void PrintTo(const SymmetryCase& c, std::ostream* out) { *out << c.name; }
    const char* centring;
    std::vector<std::string> cards;
    std::vector<std::string> cluster;
    double rotation[3][3];  // Cartesian, about the origin
};

class SymmetricCluster : public ::testing::TestWithParam<SymmetryCase> {
protected:
    ScopedScriptedUi ui_;
};

TEST_P(SymmetricCluster, DensityIsInvariantUnderTheOperation)
{
    const SymmetryCase& c = GetParam();
    TestModel layout = multipole_model();
    layout.centring = c.centring;
    layout.cards = c.cards;
    layout.cluster = c.cluster;
    ASSERT_TRUE(load_model(layout, ui_)) << ui_->answers.message_log();
    // The single cluster operation must take the multipole model to the four atoms asserted here.
    ASSERT_EQ(session().model.atoms.atom_count, 4);
    for (int frame : {1, 0}) {
        session().settings.calculation.global_frame = frame;
        for (const auto& p : random_points(15, 2.0, 0.1)) {
            std::array<double, 3> q{};
            for (int i = 0; i < 3; ++i)
                q[i] = c.rotation[i][0] * p[0] + c.rotation[i][1] * p[1] + c.rotation[i][2] * p[2];
            // The cell's right angles carry the 10-digit degree factor of the
            // model (cos 90 deg = 2e-9), so b is along y to 2e-9 only.
            const double tolerance = 1e-7;
            const double rho = std::abs(property(p, 3));
            EXPECT_NEAR(property(q, 3), property(p, 3), tolerance * rho);
            EXPECT_NEAR(property(q, 8), property(p, 8), tolerance * (std::abs(property(p, 8)) + rho));
            Vector3 gp{}, gq{};
            Matrix3 hp, hq;
            double vp = 0, vq = 0;
            evaluate_property_value_gradient_hessian(live_input(), {p[0], p[1], p[2]}, vp, gp, hp, 3);
            evaluate_property_value_gradient_hessian(live_input(), {q[0], q[1], q[2]}, vq, gq, hq, 3);
            // The Hessian tolerance is scaled by its largest entry at p, floored by the density.
            double size = rho;
            for (double x : hp.v)
                size = std::max(size, std::abs(x));
            for (int i = 0; i < 3; ++i) {
                const double turned = c.rotation[i][0] * gp[0] + c.rotation[i][1] * gp[1] + c.rotation[i][2] * gp[2];
                EXPECT_NEAR(gq[i], turned, tolerance * (std::abs(turned) + rho));
                for (int j = 0; j < 3; ++j) {
                    double rhr = 0;
                    for (int a = 0; a < 3; ++a)
                        for (int b = 0; b < 3; ++b)
                            rhr += c.rotation[i][a] * hp(a + 1, b + 1) * c.rotation[j][b];
                    // The Hessian at R p must equal R H R^T.
                    EXPECT_NEAR(hq(i + 1, j + 1), rhr, tolerance * size);
                }
            }
        }
    }
    session().settings.calculation.global_frame = 1;
}

// Inversion is run with CEN centring; the twofold about b has its own -X Y -Z card; each case is
// named after its name field.
INSTANTIATE_TEST_SUITE_P(Operations, SymmetricCluster,
                         ::testing::Values(SymmetryCase{"inversion",
                                                        "CEN                  /P",
                                                        {"     X         Y         Z"},
                                                        {"-1  0 0 0  1 2"},
                                                        {{-1, 0, 0}, {0, -1, 0}, {0, 0, -1}}},
                                           SymmetryCase{"twofold_b",
                                                        "NON                  /P",
                                                        {"     X         Y         Z", "    -X         Y        -Z"},
                                                        {"2  0 0 0  1 2"},
                                                        {{-1, 0, 0}, {0, 1, 0}, {0, 0, -1}}}),
                         [](const auto& info) { return std::string(info.param.name); });

// The evaluator follows changes of the model and the settings at once: the
// editors announce them with note_model_change().
TEST_F(MultipoleModel, FollowsTheSubsetTheSettingsAndThePopulations)
{
    load();
    const std::array<double, 3> p = {0.4, 0.3, 0.9};
    const double both = property(p, 3);
    StructureModel& model = session().model;
    double r = 0;
    const double c_term =
        evaluate_pseudoatom_term_global_frame(live_input(), 1, p[0] - model.atoms.cart_x[1],
                                              p[1] - model.atoms.cart_y[1], p[2] - model.atoms.cart_z[1], 3, r);
    // Masking atom 1 takes away exactly its term, and code 16 is left with atom 2's Z / r alone;
    // note_model_change() is what makes the evaluator see the edit.
    model.atoms.subset_mask[1] = 0;
    note_model_change();
    EXPECT_NEAR(property(p, 3), both - c_term, 1e-12 * both);
    EXPECT_NEAR(property(p, 16), model.atoms.atomic_number[2] / r_of(p, model, 2), 1e-12);
    model.atoms.subset_mask[1] = 1;
    note_model_change();
    EXPECT_NEAR(property(p, 3), both, 1e-14 * both);

    // lPole 0 keeps the monopole terms only.
    const double with_multipoles = property(p, 2);
    // lPole 0 drops every term with l >= 1; zeroing those populations under lPole 4 must give the
    // same monopole-only density.
    session().settings.calculation.lPole = 0;
    note_model_change();
    const double monopoles = property(p, 2);
    EXPECT_NE(monopoles, with_multipoles);
    auto saved = model.global_populations.population;
    for (int i = 1; i <= model.atoms.atom_count; ++i)
        for (int l = 1; l <= MAX_L; ++l)
            for (int m = -l; m <= l; ++m)
                model.global_populations.population[i](l, m) = 0.0;
    session().settings.calculation.lPole = 4;
    note_model_change();
    EXPECT_NEAR(property(p, 2), monopoles, 1e-14 * std::abs(monopoles));
    // Restoring the saved populations must bring the full density back to 1e-14.
    model.global_populations.population = saved;
    note_model_change();
    EXPECT_NEAR(property(p, 2), with_multipoles, 1e-14 * std::abs(with_multipoles));
}

// Code 0 (core and spherical valence) summed straight from the bank tables
// of the current model, without the evaluator's prepared copy.
double spherical_density_from_tables(const std::array<double, 3>& p)
{
    // Mirrors code 0: it skips masked atoms and atoms farther than rCut, adds the core only when Z
    // > 1, scales the kappa-expanded valence by population / (Z - core), and weights each atom by
    // its occupancy.
    const StructureModel& model = session().model;
    const PseudoatomParameters& q = model.pseudoatoms;
    double sum = 0;
    for (int i = 1; i <= model.atoms.atom_count; ++i) {
        if (model.atoms.subset_mask[i] == 0 || r_of(p, model, i) > session().settings.calculation.rCut)
            continue;
        const double d[3] = {p[0] - model.atoms.cart_x[i], p[1] - model.atoms.cart_y[i], p[2] - model.atoms.cart_z[i]};
        const double nv = model.atoms.atomic_number[i] - q.core_electron_count[i];
        const double core = model.atoms.atomic_number[i] > 1
                                ? evaluate_orbital_density_term(model, session().bank, *session().radial_tables, 0,
                                                                CORE_SET, i, 1.0, d[0], d[1], d[2])
                                : 0.0;
        const double valence = evaluate_orbital_density_term(model, session().bank, *session().radial_tables, 0,
                                                             VALENCE_SET, i, q.kappa[i], d[0], d[1], d[2]);
        // When Z - core is not positive the valence factor is 0, which avoids a division by zero.
        sum += q.occupancy[i] * (core + (nv > 0 ? q.valence_population[i] / nv : 0.0) * valence);
    }
    return sum;
}

struct ModelChange {
    const char* name;
    std::function<void(ScopedScriptedUi&)> apply;
};

// Evaluate, change, evaluate: every kind of change is seen by the next
// evaluation, with no stale prepared model.
TEST_F(MultipoleModel, NoStaleDensityAfterAnyKindOfChange)
{
    // Most changes announce themselves with note_model_change(), but the rCut change does not, so
    // the evaluator must read rCut afresh; the bank change switches the file and forces a reload.
    const ModelChange changes[] = {
        {"subset",
         [](ScopedScriptedUi&) {
             session().model.atoms.subset_mask[1] = 0;
             note_model_change();
         }},
        {"populations and kappa",
         [](ScopedScriptedUi&) {
             session().model.pseudoatoms.valence_population[2] *= 1.5;
             session().model.pseudoatoms.kappa[1] = 1.1;
             note_model_change();
         }},
        {"rCut written by a dialog", [](ScopedScriptedUi&) { session().settings.calculation.rCut = 0.5; }},
        {"promolecule", [](ScopedScriptedUi&) { switch_to_promolecule_model(session().model); }},
        {"bank",
         [](ScopedScriptedUi&) {
             session().settings.paths.wavefun_bank_path = std::string(KD_RUNTIME_DIR) + "/wavefSCM.bnk";
             session().bank.bank_loaded = 0;
             ASSERT_TRUE(ensure_wavefunction_bank());
         }},
        {"load",
         [](ScopedScriptedUi& ui) {
             TestModel layout;
             layout.atoms = {free_atom("H1", 0, "1s1", 1.0)};
             ASSERT_TRUE(load_model(layout, ui)) << ui->answers.message_log();
         }},
    };
    const std::array<double, 3> p = {0.4, 0.3, 0.9};
    for (const ModelChange& change : changes) {
        SCOPED_TRACE(change.name);
        // The model is reloaded before each change, so every change starts from the same state.
        load();
        const double before = property(p, 0);
        ASSERT_NEAR(before, spherical_density_from_tables(p), 1e-12 * before);
        const double deformation = property(p, 4);
        change.apply(ui_);
        const double after = property(p, 0);
        // Each change must move code 0 noticeably; otherwise the staleness check below would prove
        // nothing.
        EXPECT_GT(std::abs(after - before), 1e-6 * before);
        // Terms below the density floor may be left out; nothing more.
        EXPECT_NEAR(after, spherical_density_from_tables(p), 1e-12 * before + 1e-9);
        // The promolecule model has no deformation, so code 4 must drop to zero.
        if (std::string(change.name) == "promolecule") {
            EXPECT_NEAR(property(p, 4), 0.0, 1e-12 * before) << "was " << deformation;
        }
    }
}

// Each atom's terms stop where they fall below 1e-10 e/A^3: for hydrogen
// where exp(-2r/a0) / (pi a0^3) does, whatever rCut is above that.
// EPOT reads every atom's frame and folded multipole terms from a set built
// once per model revision: after each edit it equals the sum with the frames
// built afresh.
TEST_F(MultipoleModel, PotentialFollowsEveryEditOfTheModel)
{
    load();
    // The spherical potential tables must be built before code 23 (EPOT) can be evaluated.
    ASSERT_TRUE(build_spherical_potential_tables()) << ui_->answers.message_log();
    const std::array<double, 3> p = {0.4, 0.3, 0.9};
    auto fresh = [&p] {
        return evaluate_atom_electrostatic_potential_sum(session().model, session().esp_tables, p[0], p[1], p[2]);
    };
    const std::function<void()> edits[] = {
        [] { session().model.pseudoatoms.multipole_population[1](2, 1) += 0.2; },
        [] { session().model.pseudoatoms.multipole_population[2](1, 0) -= 0.1; },
        [] { session().model.atoms.subset_mask[1] = 0; },
    };
    double before = property(p, 23);
    // EXPECT_EQ demands bit-for-bit equality with the frames built afresh, not mere closeness.
    EXPECT_EQ(before, fresh());
    for (const auto& edit : edits) {
        edit();
        note_model_change();
        const double after = property(p, 23);
        EXPECT_EQ(after, fresh());
        EXPECT_GT(std::abs(after - before), 1e-6);
        before = after;
    }
    // The tables are marked not ready so that later tests build them for their own model.
    writable_esp_tables(session()).esp_tables_ready = 0;
}

// The atom's terms stop where its density falls below the floor, tapered
// from where it falls below TERM_TAPER_FLOOR: exact up to there, 0 beyond
// the radius, and no step on the way in the value or its curvature (the
// analytic d2/dx2 is the second difference of the values across both ends).
TEST_F(HydrogenAtom, TermsTaperToZeroWhereTheDensityFallsBelowTheFloor)
{
    // Solving exp(-2r / a0) / (pi a0^3) = floor gives r = -a0 / 2 ln(floor pi a0^3).
    const auto radius_of = [](double floor) { return -A0 / 2 * std::log(floor * PI * A0 * A0 * A0); };
    const double radius = radius_of(TERM_DENSITY_FLOOR), start = radius_of(TERM_TAPER_FLOOR);
    const auto exact = [](double r) { return std::exp(-2 * r / A0) / (PI * A0 * A0 * A0); };
    EXPECT_NEAR(density_term_radius(live_input(), 1), radius, 1e-5);
    // Just inside the taper start the density still equals the closed form.
    EXPECT_NEAR(property({start - 1e-3, 0, 0}, 3), exact(start - 1e-3), 1e-12 * exact(start));
    EXPECT_LT(property({start + 0.1, 0, 0}, 3), exact(start + 0.1));
    // Near the end of the taper the value is already below 1e-6 of the floor, and past the radius
    // it is exactly 0.
    EXPECT_LT(property({radius - 1e-3, 0, 0}, 3), 1e-6 * TERM_DENSITY_FLOOR);
    EXPECT_EQ(property({radius + 1e-3, 0, 0}, 3), 0.0);
    const double h = 1e-3;
    // The closed form's second derivative is 4 / a0^2 rho, which sets the tolerance; it is checked
    // at the taper start, near its end and at its middle.
    for (double x : {start, radius - h, 0.5 * (start + radius)}) {
        const double difference =
            (property({x + h, 0, 0}, 3) - 2 * property({x, 0, 0}, 3) + property({x - h, 0, 0}, 3)) / (h * h);
        EXPECT_NEAR(property({x, 0, 0}, 9), difference, 1e-3 * 4 / (A0 * A0) * exact(x)) << "x " << x;
    }
    // An rCut above the floor radius leaves the radius unchanged, while an rCut of 3 Å below it
    // caps the radius at 3.
    session().settings.calculation.rCut = 20.0;
    EXPECT_NEAR(density_term_radius(live_input(), 1), radius, 1e-5);
    session().settings.calculation.rCut = 3.0;
    EXPECT_EQ(density_term_radius(live_input(), 1), 3.0);
    session().settings.calculation.rCut = 10.0;
}

}  // namespace
