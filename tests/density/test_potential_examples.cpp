// The electrostatic potential of the example molecules, loaded through the
// program: its values, Poisson's equation against the model's own density,
// the curvatures at the centre of cyanogen, and the position-weighted
// gradient sum of the virial kinetic-energy models for the hydrogen atom;
// the Laplacian taken alone against the trace of the full Hessian.
#include "common/scripted_ui.h"
#include "keldana/density/eigen_solver.h"
#include "keldana/density/electrostatic_potential.h"
#include "keldana/density/energy_densities.h"
#include "keldana/density/numeric_derivatives.h"
#include "keldana/density/numeric_helpers.h"
#include "keldana/density/property_evaluation.h"
#include "keldana/density/property_evaluator.h"
#include "keldana/density/property_selection.h"
#include "keldana/density/pseudoatom_terms.h"
#include "keldana/density/spherical_potential_tables.h"
#include "keldana/loader/job_inputs.h"
#include "keldana/loader/model_loader.h"
#include "keldana/loader/model_revision.h"
#include "keldana/loader/session.h"
#include "keldana/model/cell_geometry.h"
#include "keldana/model/model_store.h"
#include "keldana/model/radial_tables.h"
#include "keldana/model/run_settings.h"
#include "keldana/model/wavefunction_bank.h"
#include "keldana/topology/newton_locator.h"
#include "test_property_models.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numbers>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int RHO = 3, EPOT = 23;
constexpr double PI = std::numbers::pi;

class PotentialExampleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        previous_ = fs::current_path();
        std::string pattern = (fs::temp_directory_path() / "kd_epot_XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        directory_ = pattern;
        fs::current_path(directory_);
    }

    void TearDown() override
    {
        fs::current_path(previous_);
        fs::remove_all(directory_);
    }

    // Copies examples/<folder>/<file> (and its cluster file, if any) here,
    // loads it with the default settings and builds the potential tables.
    bool load_example(const std::string& folder, const std::string& file)
    {
        const fs::path source = fs::path(KD_SOURCE_DIR) / "examples" / folder;
        if (!fs::exists(source / file))
            return false;
        fs::copy_file(source / file, directory_ / file, fs::copy_options::overwrite_existing);
        if (fs::exists(source / "gspace.cls"))
            fs::copy_file(source / "gspace.cls", directory_ / "gspace.cls", fs::copy_options::overwrite_existing);
        else
            ui_->answers.message_answers.push_back(MessageAnswer::no);
        RunSettings& settings = session().settings;
        settings.file_dialog.start_directory = KD_RUNTIME_DIR;
        settings.file_dialog.working_directory = directory_.string();
        settings.file_dialog.dialog_path = (directory_ / file).string();
        settings.file_dialog.file_title = file;
        settings.output_files.input_type = "kdn";
        settings.output_files.input_file_path = (directory_ / file).string();
        settings.paths.wavefun_bank_path.clear();
        settings.calculation = CalculationSettings{};
        apply_default_calculation_settings(settings.calculation);
        return load_structure_file() && build_spherical_potential_tables();
    }

    static Vector3 atom(int i)
    {
        const WorkingAtomSet& a = session().model.atoms;
        return {a.cart_x[i], a.cart_y[i], a.cart_z[i]};
    }

    // Points of benzoquinone between and around its atoms (not at grid
    // radii of any atom): bond points, the ring centre, lone-pair and
    // hydrogen regions and points off the molecular plane.
    static std::vector<Vector3> benzoquinone_points()
    {
        struct Place {
            int from, to;
            double fraction;
            Vector3 shift;
        };
        // Atoms 1-6: C1 C2 C3 O1 H2 H3; 7-12 their images through the centre.
        const Place places[] = {
            {1, 2, 0.5, {0, 0, 0}},         {2, 3, 0.47, {0, 0, 0}},     {3, 7, 0.5, {0.02, -0.01, 0.03}},
            {1, 4, 0.45, {0, 0, 0}},        {2, 5, 0.55, {0, 0, 0}},     {3, 6, 0.6, {0.05, 0, -0.04}},
            {4, 4, 0, {0.35, -0.45, 0.3}},  {1, 1, 0, {0.4, 0.5, -0.3}}, {5, 5, 0, {-0.2, 0.55, 0.35}},
            {1, 9, 0.5, {0.1, -0.15, 0.2}},
        };
        std::vector<Vector3> points;
        for (const Place& p : places) {
            const Vector3 a = atom(p.from), b = atom(p.to);
            Vector3 q;
            for (int k = 0; k < 3; ++k)
                q[k] = a[k] + p.fraction * (b[k] - a[k]) + p.shift[k];
            points.push_back(q);
        }
        return points;
    }

    static double distance_to_nearest_atom(const Vector3& p)
    {
        double nearest = 1e9;
        for (int i = 1; i <= session().model.atoms.atom_count; ++i) {
            const Vector3 a = atom(i);
            nearest = std::min(nearest, std::hypot(p[0] - a[0], p[1] - a[1], p[2] - a[2]));
        }
        return nearest;
    }

    ScopedScriptedUi ui_;
    fs::path previous_;
    fs::path directory_;
};

}  // namespace

TEST_F(PotentialExampleTest, ValuesOfBenzoquinone)
{
    if (!load_example("benzoquinone", "benzoquinone.kdn"))
        GTEST_SKIP() << "example missing or not loaded: " << ui_->answers.message_log();
    const std::vector<Vector3> points = benzoquinone_points();
    // EPOT (e/Angstrom, 27 cells) of the benzoquinone crystal at the points
    // above, every atom's multipole potential summed wherever it is.  Until
    // 11 December 2026 an atom farther than rCut (10 A) gave only its
    // spherical part, which left out the charge of its monopole population
    // and put the values 0.042 to 0.074 e/A above these.
    const double before[] = {1.6758751847295661, 2.1614930030491695, 1.6848489861859379, 2.9458819435400039,
                             2.0835131748548044, 1.8882450973464853, 0.8579292026969092, 1.5625426126939177,
                             0.3859929869919107, 2.690235151211597};
    ASSERT_EQ(points.size(), std::size(before));
    for (std::size_t k = 0; k < points.size(); ++k) {
        const double value =
            evaluate_property_at_point(density_test::live_input(), points[k][0], points[k][1], points[k][2], EPOT);
        EXPECT_NEAR(value, before[k], 1e-10) << "point " << k;
    }
}

// Poisson's equation: away from the nuclei the Laplacian of the potential
// is 4 pi rho (e/Angstrom^3; the electrons count negative in the potential,
// so their source has this sign), with rho the model's own density of the
// same atoms: those of the home cell alone (K = L = M = 0) and of all 27
// cells (1).  The Laplacian by eighth-order central differences at a step
// of 0.01 A (truncation and rounding both below 1e-8 of 4 pi rho here).
TEST_F(PotentialExampleTest, LaplacianOfThePotentialIsFourPiRhoOfTheSameAtoms)
{
    constexpr double STEP = 0.01;
    constexpr double WEIGHTS[] = {-205.0 / 72, 8.0 / 5, -1.0 / 5, 8.0 / 315, -1.0 / 560};
    for (const char* name : {"benzoquinone", "cyanogen"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(load_example(name, std::string(name) + ".kdn")) << ui_->answers.message_log();
        const StructureModel& model = session().model;
        for (int cells : {0, 1}) {
            SCOPED_TRACE(cells);
            session().model.translations.cluster_k = session().model.translations.cluster_l =
                session().model.translations.cluster_m = cells;
            note_model_change();  // as the dialogs that set K, L, M do
            // The atoms of the lattice sum: positions and working atoms.
            std::vector<std::pair<Vector3, int>> sites;
            for (int a = -cells; a <= cells; ++a)
                for (int b = -cells; b <= cells; ++b)
                    for (int c = -cells; c <= cells; ++c)
                        for (int i = 1; i <= model.atoms.atom_count; ++i) {
                            if (model.atoms.subset_mask[i] == 0)
                                continue;
                            Vector3 p = atom(i);
                            if (a != 0 || b != 0 || c != 0)
                                convert_fractional_to_cartesian(model.orthogonalisation, model.atoms.frac_x[i] + a,
                                                                model.atoms.frac_y[i] + b, model.atoms.frac_z[i] + c,
                                                                p[0], p[1], p[2]);
                            sites.push_back({p, i});
                        }
            auto density = [&](const Vector3& q) {
                double sum = 0, r = 0;
                for (const auto& [p, i] : sites)
                    sum += model.atoms.site_weight[i] *
                           evaluate_pseudoatom_term_global_frame(density_test::live_input(), i, q[0] - p[0],
                                                                 q[1] - p[1], q[2] - p[2], RHO, r);
                return sum;
            };
            auto potential = [](const Vector3& q) {
                return evaluate_property_at_point(density_test::live_input(), q[0], q[1], q[2], EPOT);
            };
            int checked = 0;
            for (int i = 1; i <= model.atoms.atom_count; ++i)
                for (const Vector3& offset :
                     {Vector3{0.4, 0.3, -0.2}, Vector3{-0.5, 0.6, 0.35}, Vector3{0.9, -0.2, 0.7}}) {
                    const Vector3 q = {atom(i)[0] + offset[0], atom(i)[1] + offset[1], atom(i)[2] + offset[2]};
                    double nearest = 1e9;
                    for (const auto& [p, j] : sites)
                        nearest = std::min(nearest, std::hypot(q[0] - p[0], q[1] - p[1], q[2] - p[2]));
                    if (nearest < 0.35 + 4 * STEP)
                        continue;
                    double laplacian = 3 * WEIGHTS[0] * potential(q);
                    for (int axis = 0; axis < 3; ++axis)
                        for (int k = 1; k <= 4; ++k) {
                            Vector3 plus = q, minus = q;
                            plus[axis] += k * STEP;
                            minus[axis] -= k * STEP;
                            laplacian += WEIGHTS[k] * (potential(plus) + potential(minus));
                        }
                    laplacian /= STEP * STEP;
                    const double source = 4 * PI * density(q);
                    EXPECT_NEAR(laplacian, source, 1e-6 * source) << q[0] << " " << q[1] << " " << q[2];
                    ++checked;
                }
            EXPECT_GT(checked, 3);
        }
    }
}

// Each atom's spherical potential against its density integrated by
// Gauss-Legendre quadrature, Z / r - (Q(r) / r + integral from r on of
// 4 pi s rho(s) ds), with the density the point evaluator sums: within
// 1e-10 e/A from the nucleus to far outside the tabulated grid.
TEST_F(PotentialExampleTest, SphericalPotentialsAreThoseOfTheAtomsDensities)
{
    // 10-point Gauss-Legendre on [-1, 1].
    constexpr double NODES[] = {0.1488743389816312, 0.4333953941292472, 0.6794095682990244, 0.8650633666889845,
                                0.9739065285171717};
    constexpr double WEIGHTS[] = {0.2955242247147529, 0.2692667193099963, 0.2190863625159820, 0.1494513491505806,
                                  0.0666713443086881};
    // Integral of f over [from, to] on 400 geometrically growing pieces.
    auto integrate = [&](auto f, double from, double to) {
        const int pieces = 400;
        const double ratio = std::pow(to / from, 1.0 / pieces);
        double sum = 0, left = from;
        for (int k = 0; k < pieces; ++k) {
            const double right = k + 1 == pieces ? to : left * ratio;
            const double half = 0.5 * (right - left), middle = 0.5 * (right + left);
            for (int g = 0; g < 5; ++g)
                sum += half * WEIGHTS[g] * (f(middle - half * NODES[g]) + f(middle + half * NODES[g]));
            left = right;
        }
        return sum;
    };
    for (const char* name : {"benzoquinone", "cyanogen"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(load_example(name, std::string(name) + ".kdn")) << ui_->answers.message_log();
        const StructureModel& model = session().model;
        for (int a = 1; a <= model.atoms.independent_atom_count; ++a) {
            const int z = model.atoms.atomic_number[a];
            const double nv = z - model.pseudoatoms.core_electron_count[a];
            auto rho = [&](double s) {
                double sum = z > 1 ? evaluate_orbital_density_term(model, session().bank, *session().radial_tables, 3,
                                                                   CORE_SET, a, 1.0, s, 0, 0)
                                   : 0.0;
                if (nv > 0)
                    sum += model.pseudoatoms.valence_population[a] / nv *
                           evaluate_orbital_density_term(model, session().bank, *session().radial_tables, 3,
                                                         VALENCE_SET, a, model.pseudoatoms.kappa[a], s, 0, 0);
                return sum;
            };
            for (double r : {1e-4, 0.01, 0.1, 0.35, 0.7, 1.3, 2.1, 3.4, 5.0, 5.36, 6.5, 9.0, 14.0}) {
                const double inside = integrate([&](double s) { return 4 * PI * s * s * rho(s); }, 1e-9, r);
                const double outside = integrate([&](double s) { return 4 * PI * s * rho(s); }, r, 80.0);
                const double exact = z / r - (inside / r + outside);
                EXPECT_NEAR(interpolate_spherical_potential(model, session().esp_tables, a, r), exact, 1e-10)
                    << "atom " << a << " r " << r;
            }
        }
    }
}

// Along a 0.4 A line of 401 points through cyanogen's C-C midpoint, along
// the bond, across it and askew, with the 27 cells of the defaults: the
// second differences (h^2 times the curvature, a few 1e-5 e/A here) change
// slowly; a term switched off at some distance puts a step of 1e-3 e/A
// into them.
TEST_F(PotentialExampleTest, CyanogenPotentialHasNoStepsAlongLinesThroughTheCentre)
{
    ASSERT_TRUE(load_example("cyanogen", "cyanogen.kdn")) << ui_->answers.message_log();
    const Vector3 c1 = atom(1);
    const double length = std::hypot(c1[0], c1[1], c1[2]);
    const Vector3 along = {c1[0] / length, c1[1] / length, c1[2] / length};
    Vector3 across = cross_product(along, Vector3{0, 0, 1});
    const double across_length = vector_length(across);
    for (double& x : across)
        x /= across_length;
    const Vector3 askew = {(along[0] + across[0]) / std::sqrt(2.0), (along[1] + across[1]) / std::sqrt(2.0),
                           (along[2] + across[2]) / std::sqrt(2.0)};
    for (const Vector3& direction : {along, across, askew}) {
        std::vector<double> values;
        for (int k = 0; k <= 400; ++k) {
            const double t = -0.2 + 0.001 * k;
            values.push_back(evaluate_property_at_point(density_test::live_input(), t * direction[0], t * direction[1],
                                                        t * direction[2], EPOT));
        }
        std::vector<double> second;
        for (std::size_t k = 1; k + 1 < values.size(); ++k)
            second.push_back(values[k - 1] - 2 * values[k] + values[k + 1]);
        std::vector<double> sorted = second;
        std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
        const double median = sorted[sorted.size() / 2];
        double largest = 0;
        for (double d : second)
            largest = std::max(largest, std::fabs(d - median));
        EXPECT_LT(largest, 1e-4) << direction[0] << " " << direction[1] << " " << direction[2];
    }
}

// Cyanogen is linear and centrosymmetric: at the C-C midpoint the two
// curvatures across the axis are equal (the crystal field of its neighbours
// is far below 1e-3 of them), with the derivative step of the defaults.
TEST_F(PotentialExampleTest, CyanogenCentreHasEqualCurvaturesAcrossTheAxis)
{
    if (!load_example("cyanogen", "cyanogen.kdn"))
        GTEST_SKIP() << "example missing or not loaded: " << ui_->answers.message_log();
    ASSERT_EQ(numeric_derivative_step(session().settings.calculation), 0.001);
    Vector3 position{0.03, -0.02, 0.04};
    double value = 0, gradient_norm = 0;
    Matrix3 hessian;
    int not_converged = 1;
    locate_critical_point_newton(density_test::live_input(), position, value, gradient_norm, hessian, not_converged,
                                 EPOT);
    ASSERT_EQ(not_converged, 0);
    EXPECT_LT(std::hypot(position[0], position[1], position[2]), 1e-4);

    std::array<double, 3> curvature{};
    Matrix3 vectors = hessian;
    solve_symmetric_eigenproblem(vectors, curvature);
    // Along the bond the potential rises towards both carbons.
    const Vector3 c1 = atom(1);
    const double length = std::hypot(c1[0], c1[1], c1[2]);
    const double along = (vectors(1, 3) * c1[0] + vectors(2, 3) * c1[1] + vectors(3, 3) * c1[2]) / length;
    EXPECT_GT(std::fabs(along), 0.999999);
    EXPECT_GT(curvature[2], 0.0);
    EXPECT_LT(curvature[1], 0.0);
    EXPECT_LT(std::fabs(curvature[0] - curvature[1]) / std::fabs(curvature[1]), 1e-3)
        << curvature[0] << " " << curvature[1] << " " << curvature[2];
}

// The hydrogen atom (1s, exponent 1/bohr): V = (1 + 1/r) e^-2r hartree/e,
// so r dV/dr = -(2r + 2 + 1/r) e^-2r, -5/e at r = 0.5 bohr.  The virial
// kinetic energy density G = L/4 - (ex + rho S)/2 with rho = e^-2r / pi,
// |grad rho| = 2 rho and L = (4 - 4/r) rho there, and Becke's exchange
// ex = -rho^(4/3) (Cx + 2^(-1/3) beta s^2 / (1 + 6 beta s asinh s)),
// Cx = (3/4)(3/pi)^(1/3), beta = 0.0042, s = 2^(1/3) |grad rho| / rho^(4/3).
TEST_F(PotentialExampleTest, VirialSumAndKineticEnergyOfTheHydrogenAtom)
{
    if (!load_example("free_atoms", "hydrogen.kdn"))
        GTEST_SKIP() << "example missing or not loaded: " << ui_->answers.message_log();
    const double a0 = BOHR_ANGSTROM, r = 0.5;
    const Vector3 h = atom(1);
    const Vector3 direction{0.36, -0.48, 0.8};
    const Vector3 p{h[0] + r * a0 * direction[0], h[1] + r * a0 * direction[1], h[2] + r * a0 * direction[2]};

    const double exact_sum = -5 / std::exp(1.0);
    const double sum = sum_position_dot_gradient(density_test::live_input(), p[0], p[1], p[2]) * a0;
    EXPECT_NEAR(sum, exact_sum, 2e-7);

    const double rho = std::exp(-2 * r) / PI, g = 2 * rho, laplacian = (4 - 4 / r) * rho;
    const double beta = 0.0042, cx = 0.75 * std::cbrt(3 / PI);
    const double s = std::cbrt(2.0) * g / std::pow(rho, 4.0 / 3);
    const double becke =
        -std::pow(rho, 4.0 / 3) * (cx + beta / std::cbrt(2.0) * s * s / (1 + 6 * beta * s * std::asinh(s)));
    PropertySelection& selection = session().selection;
    const PropertySelection saved = selection;
    selection.kinetic_model = 1;
    const double kinetic = laplacian / 4 - (becke + rho * exact_sum) / 2;
    // rho and L come from the bank's density, L by central differences at
    // twice the step: a few 1e-6 au.
    EXPECT_NEAR(evaluate_energy_density_property(density_test::live_input(), p[0], p[1], p[2], 31), kinetic, 1e-5);
    // Lee and Zhou's exchange in place of Becke's, the rest the same.
    selection.kinetic_model = 2;
    const double lee_zhou = evaluate_energy_density_property(density_test::live_input(), p[0], p[1], p[2], 39);
    EXPECT_NEAR(evaluate_energy_density_property(density_test::live_input(), p[0], p[1], p[2], 31),
                laplacian / 4 - (lee_zhou + rho * exact_sum) / 2, 1e-5);
    selection = saved;
}

// With multipoles (benzoquinone's atoms up to l = 4 in their own frames) the
// exact sum is that of central differences of the atom potentials, taken to
// the limit of a vanishing step (Richardson: (4 D(h) - D(2h)) / 3).
TEST_F(PotentialExampleTest, PositionDotGradientSumMatchesDifferencesWithMultipoles)
{
    if (!load_example("benzoquinone", "benzoquinone.kdn"))
        GTEST_SKIP() << "example missing or not loaded: " << ui_->answers.message_log();
    const StructureModel& model = session().model;
    for (const Vector3& p : benzoquinone_points()) {
        auto differences = [&](double h) {
            double sum = 0;
            for (int i = 1; i <= model.atoms.atom_count; ++i) {
                const Vector3 a = atom(i);
                const double d[3] = {p[0] - a[0], p[1] - a[1], p[2] - a[2]};
                for (int k = 0; k < 3; ++k) {
                    double plus[3] = {d[0], d[1], d[2]}, minus[3] = {d[0], d[1], d[2]};
                    plus[k] += h;
                    minus[k] -= h;
                    sum += d[k] *
                           (evaluate_atom_electrostatic_potential(model, session().esp_tables, i, plus[0], plus[1],
                                                                  plus[2]) -
                            evaluate_atom_electrostatic_potential(model, session().esp_tables, i, minus[0], minus[1],
                                                                  minus[2])) /
                           (2 * h);
                }
            }
            return sum;
        };
        const double limit = (4 * differences(0.001) - differences(0.002)) / 3;
        EXPECT_NEAR(sum_position_dot_gradient(density_test::live_input(), p[0], p[1], p[2]), limit,
                    1e-6 * (std::fabs(limit) + 1))
            << p[0] << " " << p[1] << " " << p[2];
    }
}

// Code 8 sums, per term, only the value and radial derivatives (each
// multipole polynomial being a solid harmonic); it must equal the trace of
// the full Hessian of the same terms, at and near the nuclei, between the
// atoms and far out, in both population frames and for the valence and
// deformation terms too.
TEST_F(PotentialExampleTest, LaplacianAloneEqualsTheTraceOfTheHessian)
{
    constexpr double RELATIVE = 1e-12, ABSOLUTE = 1e-14;
    const Vector3 offsets[] = {{0, 0, 0},           {2e-9, -1e-9, 3e-9}, {1e-6, 0, 0},     {0, -3e-4, 2e-4},
                               {0.02, 0.01, -0.03}, {-0.1, 0.25, 0.05},  {0.4, -0.3, 0.6}, {-0.9, 0.7, 1.1},
                               {2.0, -1.5, 0.5},    {0, 0, 3.5},         {-4.0, 3.0, 2.5}};
    const int codes[] = {3, 2, 4};  // total, valence with multipoles, deformation
    for (const char* name : {"benzoquinone", "cyanogen"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(load_example(name, std::string(name) + ".kdn")) << ui_->answers.message_log();
        const StructureModel& model = session().model;
        const int count = model.atoms.atom_count;
        int harmonic_orders = 0, frames = 0;
        for (PopulationFrame frame : {PopulationFrame::global, PopulationFrame::local}) {
            PreparedDensityModel prepared;
            prepare_density_model(model, session().bank, *session().radial_tables, session().settings.calculation,
                                  frame, prepared);
            for (int i = 1; i <= count; ++i) {
                const PreparedPseudoatom& a = prepared.atoms[i];
                frames += a.use_frame ? 1 : 0;
                for (int k = 0; k < a.order_count; ++k) {
                    // r^l y_lm are solid harmonics: lap Q must vanish.
                    EXPECT_TRUE(a.orders[k].harmonic) << "atom " << i << " l " << a.orders[k].l;
                    harmonic_orders += a.orders[k].l >= 2 ? 1 : 0;
                }
            }
            for (int code : codes) {
                TermSelection full = select_terms_for_code(code);
                full.order = DerivativeOrder::hessian;
                TermSelection alone = full;
                alone.order = DerivativeOrder::laplacian;
                for (int i = 1; i <= count; ++i)
                    for (int j = 1; j <= std::min(count, 4); ++j)
                        for (const Vector3& o : offsets) {
                            // Displacements from atom i of points near atom j.
                            const Vector3 d = {atom(j)[0] - atom(i)[0] + o[0], atom(j)[1] - atom(i)[1] + o[1],
                                               atom(j)[2] - atom(i)[2] + o[2]};
                            PointDerivatives h, l;
                            const bool summed = accumulate_pseudoatom(prepared, i, d, full, h);
                            EXPECT_EQ(accumulate_pseudoatom(prepared, i, d, alone, l), summed);
                            const double trace = h.hessian[0] + h.hessian[1] + h.hessian[2];
                            EXPECT_EQ(l.value, h.value);
                            EXPECT_NEAR(l.laplacian, trace, RELATIVE * std::abs(trace) + ABSOLUTE)
                                << "code " << code << " atom " << i << " near " << j << " offset " << o[0] << ","
                                << o[1] << "," << o[2];
                        }
            }
        }
        EXPECT_GT(harmonic_orders, 0);
        EXPECT_GT(frames, 0);  // the local frame was exercised
        // Through the evaluator: code 8 against codes 9 + 10 + 11, both frames
        // and both signs.
        for (int global : {1, 0}) {
            session().settings.calculation.global_frame = global;
            for (int i = 1; i <= count; ++i)
                for (const Vector3& o : offsets) {
                    const Vector3 p = {atom(i)[0] + o[0], atom(i)[1] + o[1], atom(i)[2] + o[2]};
                    double value = 0;
                    Vector3 gradient{};
                    Matrix3 hessian;
                    evaluate_property_value_gradient_hessian(density_test::live_input(), p, value, gradient, hessian,
                                                             RHO);
                    const double trace = hessian(1, 1) + hessian(2, 2) + hessian(3, 3);
                    const double sum = evaluate_property_at_point(density_test::live_input(), p[0], p[1], p[2], 9) +
                                       evaluate_property_at_point(density_test::live_input(), p[0], p[1], p[2], 10) +
                                       evaluate_property_at_point(density_test::live_input(), p[0], p[1], p[2], 11);
                    const double laplacian =
                        evaluate_property_at_point(density_test::live_input(), p[0], p[1], p[2], 8);
                    EXPECT_NEAR(laplacian, trace, RELATIVE * std::abs(trace) + ABSOLUTE) << "atom " << i;
                    EXPECT_NEAR(laplacian, sum, RELATIVE * std::abs(sum) + ABSOLUTE) << "atom " << i;
                }
        }
        session().settings.calculation.global_frame = 1;
    }
}

// Every selection and derivative order of every atom of both examples, with
// each atom's spherical densities read from their tables and summed pair by
// pair: the same values to a part in about 1e13.
TEST_F(PotentialExampleTest, TabulatedSphericalDensitiesAgreeWithThePairSums)
{
    const Vector3 offsets[] = {{0, 0, 0},           {2e-9, -1e-9, 3e-9}, {1e-6, 0, 0},     {0, -3e-4, 2e-4},
                               {0.02, 0.01, -0.03}, {-0.1, 0.25, 0.05},  {0.4, -0.3, 0.6}, {-0.9, 0.7, 1.1},
                               {2.0, -1.5, 0.5},    {0, 0, 3.5},         {-4.0, 3.0, 2.5}, {5.0, 1.0, -3.0}};
    for (const char* name : {"benzoquinone", "cyanogen"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(load_example(name, std::string(name) + ".kdn")) << ui_->answers.message_log();
        const StructureModel& model = session().model;
        const int count = model.atoms.atom_count;
        PreparedDensityModel tabulated;
        prepare_density_model(model, session().bank, *session().radial_tables, session().settings.calculation,
                              PopulationFrame::local, tabulated);
        // Preparing again (after any edit that leaves the sets alone) reads
        // the tables made before.
        PreparedDensityModel again;
        prepare_density_model(model, session().bank, *session().radial_tables, session().settings.calculation,
                              PopulationFrame::local, again);
        ASSERT_EQ(again.spherical_tables.size(), tabulated.spherical_tables.size());
        for (std::size_t t = 0; t < again.spherical_tables.size(); ++t)
            EXPECT_EQ(again.spherical_tables[t].get(), tabulated.spherical_tables[t].get());
        PreparedDensityModel summed = tabulated;
        for (int i = 1; i <= count; ++i) {
            // Every set with pairs has its table here: nothing falls back.
            PreparedPseudoatom& atom = summed.atoms[i];
            for (int set = PAIR_SET_CORE; set <= PAIR_SET_FREE; ++set)
                EXPECT_EQ(atom.spherical_table[set] >= 0, atom.pair_begin[set + 1] > atom.pair_begin[set]) << i;
            EXPECT_GE(atom.spherical_table[CORE_AND_VALENCE_TABLE], 0) << i;
            atom.spherical_table.fill(-1);
        }
        for (int code : {0, 1, 2, 3, 4, 5, 8, 9})
            for (int i = 1; i <= count; ++i)
                for (const Vector3& o : offsets) {
                    const TermSelection selection = select_terms_for_code(code);
                    PointDerivatives a, b;
                    ASSERT_EQ(accumulate_pseudoatom(tabulated, i, o, selection, a),
                              accumulate_pseudoatom(summed, i, o, selection, b));
                    // Against the size of the total density's terms at the
                    // point (the deformation and a derivative through zero
                    // are differences of much larger terms): the value, the
                    // largest gradient and Hessian components, and the value
                    // over 0.05 A (its scale length near a nucleus) per
                    // derivative.
                    TermSelection all = select_terms_for_code(3);
                    all.order = DerivativeOrder::hessian;
                    PointDerivatives total;
                    accumulate_pseudoatom(summed, i, o, all, total);
                    const double v = std::max(std::abs(total.value), std::abs(b.value));
                    double g = 20.0 * v, h = 400.0 * v;
                    for (int k = 0; k < 3; ++k)
                        g = std::max(g, std::abs(total.gradient[k]));
                    for (int k = 0; k < 6; ++k)
                        h = std::max(h, std::abs(total.hessian[k]));
                    const std::string where = "code " + std::to_string(code) + " atom " + std::to_string(i) +
                                              " offset " + std::to_string(o[0]) + "," + std::to_string(o[1]) + "," +
                                              std::to_string(o[2]);
                    EXPECT_NEAR(a.value, b.value, 1e-13 * v + 1e-24) << where;
                    EXPECT_NEAR(a.laplacian, b.laplacian, 1e-12 * h + 1e-24) << where;
                    for (int k = 0; k < 3; ++k)
                        EXPECT_NEAR(a.gradient[k], b.gradient[k], 1e-12 * g + 1e-24) << where;
                    for (int k = 0; k < 6; ++k)
                        EXPECT_NEAR(a.hessian[k], b.hessian[k], 1e-12 * h + 1e-24) << where;
                }
    }
}

namespace {

// The same double to the last bit (and a NaN where the other is one).
::testing::AssertionResult same_bits(double a, double b)
{
    if (std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << a << " against " << b;
}

double at(const Vector3& p, int code)
{
    return evaluate_property_at_point(density_test::live_input(), p[0], p[1], p[2], code);
}

using PointFunction = double (*)(const JobInput&, double, double, double, int, const EvaluationDomain&);
using GradientHessian = void (*)(const JobInput&, const Vector3&, double&, Vector3&, Matrix3&, int,
                                 const EvaluationDomain&);

// A gradient-Hessian routine of central differences against its definition
// with f, point by point, to the bit.
void expect_differences_of(PointFunction f, GradientHessian gradient_hessian, const Vector3& p, int code)
{
    const std::shared_ptr<const JobInput> input = take_job_input();
    const double h = numeric_derivative_step(session().settings.calculation);
    const auto shifted = [&](const Vector3& q, int axis, double step) {
        return f(*input, q[0] + (axis == 1 ? step : 0.0), q[1] + (axis == 2 ? step : 0.0),
                 q[2] + (axis == 3 ? step : 0.0), code, {});
    };
    const auto partial = [&](const Vector3& q, int axis) {
        return (shifted(q, axis, h) - shifted(q, axis, -h)) / (2.0 * h);
    };
    double value = 0;
    Vector3 gradient{};
    Matrix3 hessian;
    gradient_hessian(*input, p, value, gradient, hessian, code, {});
    EXPECT_TRUE(same_bits(value, f(*input, p[0], p[1], p[2], code, {})));
    // Every job's gradient of the property: the evaluator's, alone the same
    // bits as beside its Hessian.
    const Vector3 search_gradient = PropertyEvaluator(*input, code).gradient(p);
    Vector3 own_gradient{};
    double own_value = 0;
    Matrix3 own_hessian;
    evaluate_property_value_gradient_hessian(*input, p, own_value, own_gradient, own_hessian, code);
    for (int i = 1; i <= 3; ++i) {
        EXPECT_TRUE(same_bits(gradient[i - 1], partial(p, i)));
        EXPECT_TRUE(same_bits(search_gradient[i - 1], own_gradient[i - 1]));
        for (int j = i; j <= 3; ++j) {
            const Vector3 e = {j == 1 ? h : 0.0, j == 2 ? h : 0.0, j == 3 ? h : 0.0};
            const double plus = partial({p[0] + e[0], p[1] + e[1], p[2] + e[2]}, i);
            const double minus = partial({p[0] - e[0], p[1] - e[1], p[2] - e[2]}, i);
            EXPECT_TRUE(same_bits(hessian(i, j), (plus - minus) / (2.0 * h)));
            EXPECT_TRUE(same_bits(hessian(j, i), hessian(i, j)));
        }
    }
}

}  // namespace

// The stencils of central differences take their points in one pass over the
// atoms near them: every point's value, and so every difference, is the
// point-by-point one to the last bit, in both frames, for both Laplacian
// signs, at nuclei and between and beyond the molecules.
TEST_F(PotentialExampleTest, CentralDifferencesInOnePassMatchPointByPoint)
{
    const int codes[] = {0, 1, 2, 3, 4, 5, 7, 8, 9, 13, 24, 16};
    for (const char* name : {"cyanogen", "benzoquinone"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(load_example(name, std::string(name) + ".kdn")) << ui_->answers.message_log();
        const int count = session().model.atoms.atom_count;
        std::vector<Vector3> points;
        for (int i = 1; i <= count; i += count > 8 ? 3 : 1) {
            std::vector<Vector3> offsets = {{0, 0, 0}, {1e-10, 0, -1e-10}, {4.0, -3.5, 6.0}};
            for (int k = 1; k <= 15; ++k)  // 0.2 to 3 A away in every direction
                offsets.push_back({0.2 * k * std::cos(k), 0.2 * k * std::sin(1.3 * k), 0.2 * k * std::cos(0.7 * k)});
            for (const Vector3& o : offsets)
                points.push_back({atom(i)[0] + o[0], atom(i)[1] + o[1], atom(i)[2] + o[2]});
        }
        points.push_back({1e3, -2e3, 5e2});  // far from every atom
        ASSERT_GT(points.size(), 64u);       // more than one batch
        for (int global : {1, 0})
            for (int sign : {1, -1}) {
                session().settings.calculation.global_frame = global;
                session().selection.laplacian_sign = sign;
                // Points side by side in AVX2 registers (where the processor has them) and in SSE2 ones.
                for (bool avx2 : {true, false}) {
                    use_avx2_lanes(avx2);
                    for (int code : codes) {
                        SCOPED_TRACE("code " + std::to_string(code) + " frame " + std::to_string(global) +
                                     (avx2 ? " avx2" : " sse2"));
                        std::vector<double> values(points.size());
                        evaluate_property_at_points(density_test::live_input(), points.data(), points.size(), code,
                                                    values.data());
                        for (std::size_t k = 0; k < points.size(); ++k)
                            EXPECT_TRUE(same_bits(values[k], at(points[k], code))) << "point " << k;
                    }
                    // The paths' value and gradient, held in one vector, against
                    // the density and the analytic Hessian's pass of the same terms:
                    // every density, so each way of reading the spherical sets (one
                    // table as read or weighted, several, pair by pair) is taken.
                    for (int code : {0, 1, 2, 3, 4})
                        for (std::size_t k = 0; k < points.size(); ++k) {
                            double value = 0, with_hessian = 0;
                            Vector3 gradient{}, hessian_gradient{};
                            Matrix3 hessian;
                            ASSERT_TRUE(evaluate_density_value_gradient(density_test::live_input(), points[k], value,
                                                                        gradient, code));
                            evaluate_property_value_gradient_hessian(density_test::live_input(), points[k],
                                                                     with_hessian, hessian_gradient, hessian, code);
                            EXPECT_TRUE(same_bits(value, at(points[k], code))) << "code " << code << " point " << k;
                            EXPECT_TRUE(same_bits(value, with_hessian)) << "code " << code << " point " << k;
                            for (int c = 0; c < 3; ++c)
                                EXPECT_TRUE(same_bits(gradient[c], hessian_gradient[c]))
                                    << "code " << code << " point " << k << " axis " << c;
                        }
                }
                use_avx2_lanes(true);
                // The differences against their definitions, point by point.
                const double h = numeric_derivative_step(session().settings.calculation);
                for (std::size_t k = 0; k < points.size(); k += 7) {
                    const Vector3 p = points[k];
                    auto shifted = [&](const Vector3& q, int axis, double step, int code) {
                        return evaluate_property_at_point(density_test::live_input(), q[0] + (axis == 1 ? step : 0.0),
                                                          q[1] + (axis == 2 ? step : 0.0),
                                                          q[2] + (axis == 3 ? step : 0.0), code);
                    };
                    for (int code : {3, 8}) {
                        expect_differences_of(evaluate_property_at_point, compute_property_gradient_hessian_numeric, p,
                                              code);
                        if (code == 3) {  // the bond path's: the analytic gradient, whatever the switch
                            const Vector3 total = PropertyEvaluator(density_test::live_input(), code).gradient(p);
                            double value = 0;
                            Vector3 analytic{};
                            ASSERT_TRUE(
                                evaluate_density_value_gradient(density_test::live_input(), p, value, analytic, code));
                            for (int i = 1; i <= 3; ++i)
                                EXPECT_TRUE(same_bits(total[i - 1], analytic[i - 1]));
                        }
                        Vector3 v{};
                        const double norm = compute_property_gradient_or_laplacian_numeric(
                            density_test::live_input(), -1, p[0], p[1], p[2], v, code);
                        double squares = 0;
                        for (int i = 1; i <= 3; ++i) {
                            const double expected = -1 * (shifted(p, i, h, code) - shifted(p, i, -h, code)) / (2.0 * h);
                            EXPECT_TRUE(same_bits(v[i - 1], expected));
                            squares += expected * expected;
                        }
                        EXPECT_TRUE(same_bits(norm, std::sqrt(squares)));
                        const double laplacian = compute_property_gradient_or_laplacian_numeric(
                            density_test::live_input(), 2, p[0], p[1], p[2], v, code);
                        const double centre = at(p, code);
                        double sum = 0;
                        for (int i = 1; i <= 3; ++i) {
                            const double expected =
                                (shifted(p, i, 2.0 * h, code) - 2.0 * centre + shifted(p, i, -2.0 * h, code)) /
                                (4.0 * h * h);
                            EXPECT_TRUE(same_bits(v[i - 1], expected));
                            sum += expected;
                        }
                        EXPECT_TRUE(same_bits(laplacian, sum));
                        // The three an energy density takes, in one pass.
                        double together[3] = {};
                        compute_property_value_gradient_norm_laplacian_numeric(
                            density_test::live_input(), p[0], p[1], p[2], code, together[0], together[1], together[2]);
                        EXPECT_TRUE(same_bits(together[0], centre));
                        EXPECT_TRUE(same_bits(together[1], std::sqrt(squares)));
                        EXPECT_TRUE(same_bits(together[2], sum));
                    }
                }
            }
        session().settings.calculation.global_frame = 1;
        session().selection.laplacian_sign = 1;
    }
}

// The energy densities' central differences take the density points of all
// their energy densities in one pass: every difference is the one of
// evaluate_energy_density_property point by point, to the last bit, with the
// gradient expansion and with a virial model of the kinetic energy.
TEST_F(PotentialExampleTest, EnergyDensityDifferencesInOnePassMatchPointByPoint)
{
    ASSERT_TRUE(load_example("cyanogen", "cyanogen.kdn")) << ui_->answers.message_log();
    const Vector3 c = atom(1), n = atom(2);
    const std::vector<Vector3> points = {{(c[0] + n[0]) / 2, (c[1] + n[1]) / 2 + 0.1, (c[2] + n[2]) / 2},
                                         {c[0] + 0.3, c[1] - 0.2, c[2] + 0.4},
                                         {n[0] - 1.2, n[1] + 0.7, n[2] + 0.9}};
    const double h = numeric_derivative_step(session().settings.calculation);
    const auto at = [](const Vector3& q, int code) {
        return evaluate_energy_density_property(density_test::live_input(), q[0], q[1], q[2], code);
    };
    for (int model : {0, 1}) {
        session().selection.kinetic_model = model;
        for (int code : {31, 33, 39}) {
            SCOPED_TRACE("code " + std::to_string(code) + " kinetic model " + std::to_string(model));
            // The values of a map row or a basin ray, all in one pass.
            std::vector<double> together(points.size());
            evaluate_energy_densities_at_points(density_test::live_input(), points.data(), points.size(), code,
                                                together.data());
            for (std::size_t k = 0; k < points.size(); ++k)
                EXPECT_TRUE(same_bits(together[k], at(points[k], code))) << "point " << k;
            for (const Vector3& p : points) {
                expect_differences_of(evaluate_energy_density_property, compute_energy_density_gradient_hessian_numeric,
                                      p, code);
                Vector3 v{};
                const double laplacian = compute_energy_density_gradient_or_laplacian_numeric(
                    density_test::live_input(), 2, p[0], p[1], p[2], v, code);
                double sum = 0;
                for (int i = 1; i <= 3; ++i)
                    sum += (at({p[0] + (i == 1 ? 2.0 * h : 0.0), p[1] + (i == 2 ? 2.0 * h : 0.0),
                                p[2] + (i == 3 ? 2.0 * h : 0.0)},
                               code) -
                            2.0 * at(p, code) +
                            at({p[0] - (i == 1 ? 2.0 * h : 0.0), p[1] - (i == 2 ? 2.0 * h : 0.0),
                                p[2] - (i == 3 ? 2.0 * h : 0.0)},
                               code)) /
                           (4.0 * h * h);
                EXPECT_TRUE(same_bits(laplacian, sum));
                EXPECT_NE(at(p, code), 0.0);
            }
        }
    }
    session().selection.kinetic_model = 0;
}

// ESFED is the energy density of the electrostatic field, |grad EPOT|^2 /
// (8 pi) in hartree/bohr^3: at points between and around the atoms of
// benzoquinone (multipoles up to hexadecapoles, 27 cells) and at 0.1, 0.01
// and 0.00101 A from a carbon, an oxygen and a hydrogen nucleus (where the
// gradient reaches 8e6 e/A^2; within 0.001 A the multipole part of the
// potential is held constant), it is this test's own gradient of EPOT,
// central differences at steps h and h/2 taken to the fourth order by
// Richardson's extrapolation (h 0.002 of the distance to the nearest
// nucleus, up to 0.002 A), squared, times bohr^4 / (8 pi): one constant
// within 1e-7 of it, where the extrapolation's own change from steps 2h, h
// to h, h/2 is below 1e-6 of it.
TEST_F(PotentialExampleTest, FieldEnergyDensityIsTheSquaredGradientOfThePotential)
{
    constexpr int ESFED = 22;
    if (!load_example("benzoquinone", "benzoquinone.kdn"))
        GTEST_SKIP() << "example missing or not loaded: " << ui_->answers.message_log();
    const JobInput& input = density_test::live_input();
    std::vector<Vector3> points = benzoquinone_points();
    // Atoms 1, 4, 5: C1, O1, H2; a direction that no axis of theirs holds.
    for (const int a : {1, 4, 5})
        for (const double r : {0.1, 0.01, 0.00101}) {
            const Vector3 n = atom(a);
            const double s = r / std::sqrt(1 + 0.49 + 0.09);
            points.push_back({n[0] + s, n[1] - 0.7 * s, n[2] + 0.3 * s});
        }
    const auto epot = [&](const Vector3& p) { return evaluate_property_at_point(input, p[0], p[1], p[2], EPOT); };
    const auto central = [&](const Vector3& p, double h) {
        Vector3 g{};
        for (int k = 0; k < 3; ++k) {
            Vector3 plus = p, minus = p;
            plus[k] += h;
            minus[k] -= h;
            g[k] = (epot(plus) - epot(minus)) / (2 * h);
        }
        return g;
    };
    const double expected = std::pow(0.529177, 4) / (8 * PI);  // the energy densities' bohr, 0.529177 A
    double largest_gradient = 0;
    for (const Vector3& p : points) {
        const double h = 0.002 * std::min(distance_to_nearest_atom(p), 1.0);
        const Vector3 g2 = central(p, 2 * h), g1 = central(p, h), g0 = central(p, h / 2);
        Vector3 fine{}, coarse{};
        for (int k = 0; k < 3; ++k) {
            fine[k] = (4 * g0[k] - g1[k]) / 3;
            coarse[k] = (4 * g1[k] - g2[k]) / 3;
        }
        const double square = dot_product(fine, fine);
        ASSERT_LT(std::abs(dot_product(coarse, coarse) - square), 1e-6 * square) << p[0] << " " << p[1] << " " << p[2];
        const double esfed = evaluate_property_at_point(input, p[0], p[1], p[2], ESFED);
        EXPECT_NEAR(esfed / square, expected, 1e-7 * expected) << p[0] << " " << p[1] << " " << p[2];
        largest_gradient = std::max(largest_gradient, std::sqrt(square));
    }
    EXPECT_GT(largest_gradient, 5e6);
}
