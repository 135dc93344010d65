// One property is one number at one point, whichever job asks: every code
// a user can choose, at the same points, through the map file, the line
// profile, the basin integrand, the critical-point search's derivatives and
// its shell search's gradient, against the evaluator (same value to 1e-12,
// the map to its printed digits, the derivatives to the bit).  And a search
// where the property and its gradient vanish for want of atoms, or whose
// curvature is nothing, lists no point.
#include "topology_test_support.h"

#include "keldana/density/map_areas.h"
#include "keldana/density/property_evaluator.h"
#include "keldana/density/property_table.h"
#include "keldana/loader/job_inputs.h"
#include "keldana/loader/property_stores.h"
#include "keldana/loader/session.h"
#include "keldana/model/run_settings.h"
#include "keldana/properties/line_profile.h"
#include "keldana/properties/map_grid.h"
#include "keldana/topology/basin_integration.h"
#include "keldana/topology/cp_search.h"
#include "keldana/topology/critical_point_run.h"
#include "support/map_job.h"
#include "support/shown_jobs.h"
#include "support/text_files.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

const fs::path EXAMPLES = fs::path(KD_SOURCE_DIR) / "examples";

// Whether a and b agree to `relative` of the larger (or both are tiny).
bool agree(double a, double b, double relative)
{
    return std::abs(a - b) <= relative * std::max({std::abs(a), std::abs(b), 1e-300});
}

class OneValueTest : public TopologyTest {
protected:
    bool load_example(const std::string& folder, const std::string& name)
    {
        fs::remove(directory_ / "gspace.cls");
        if (fs::exists(EXAMPLES / folder / "gspace.cls"))
            fs::copy_file(EXAMPLES / folder / "gspace.cls", directory_ / "gspace.cls");
        return load_model(name, file_text(EXAMPLES / folder / name));
    }

    // The map's values along x at y = `y` (its file's records), with the
    // points they were taken at.
    std::vector<std::pair<Vector3, double>> map_values(int code, double x0, double x1, double y, int count)
    {
        MapDefinition& map = session().map_definition;
        map.map_is_3d = false;
        map.x_min = x0;
        map.x_max = x1;
        map.y_min = map.y_max = y;
        map.x_points = count;
        map.y_points = 1;
        std::vector<std::pair<Vector3, double>> values;
        if (run_map_of_stores(code) != MapOutcome::completed) {
            ADD_FAILURE() << "the map of " << code << " did not complete";
            return values;
        }
        // The file prints the coordinates to five decimals: the points are
        // the grid's own.
        std::ifstream in(directory_ / session().settings.output_files.map_file_name.data());
        std::string line;
        int k = 0;
        while (std::getline(in, line)) {
            double u = 0, v = 0, f = 0;
            if (std::sscanf(line.c_str(), "%lf %lf %lf", &u, &v, &f) == 3) {
                values.push_back({plane_point(session().map_frame, x0 + k * (x1 - x0) / (count - 1), y), f});
                ++k;
            }
        }
        EXPECT_EQ(k, count);
        return values;
    }
};

}  // namespace

TEST_F(OneValueTest, EverySelectableCodeIsOneNumberInEveryJob)
{
    for (const auto& [folder, name] :
         {std::pair<std::string, std::string>{"free_atoms", "hydrogen.kdn"}, {"cyanogen", "cyanogen.kdn"}}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(load_example(folder, name)) << ui_->answers.message_log();
        ASSERT_TRUE(build_spherical_potential_tables()) << ui_->answers.message_log();
        const WorkingAtomSet& atoms = session().model.atoms;
        const Vector3 a = working_atom_position(atoms, 1);
        int codes = 0;
        for (int code = 1; code <= MAX_PROPERTY_CODE; ++code) {
            if (!is_selectable_property(code))
                continue;
            ++codes;
            SCOPED_TRACE(property_facts(code).label);
            session().selection.property_code = code;
            const std::shared_ptr<const JobInput> input = take_job_input();
            const PropertyEvaluator evaluator(*input, code);

            // The line profile: its points and values.
            LineProfile profile;
            const Vector3 p1{a[0] - 0.9, a[1] + 0.31, a[2] + 0.17}, p2{a[0] + 1.3, a[1] - 0.22, a[2] + 0.41};
            LineProfileRun run = start_line_profile(p1, p2, 6, code, input->selection, profile);
            std::vector<Vector3> points;
            for (int k = 1; k <= 6; ++k) {
                points.push_back(run.point);
                ASSERT_TRUE(compute_next_line_profile_point(*input, run, code, profile));
            }
            std::vector<double> batch(points.size());
            evaluator.values(points.data(), points.size(), batch.data());
            const LocateContext context = prepare_locate_context(*input, code);
            for (std::size_t k = 0; k < points.size(); ++k) {
                const Vector3& p = points[k];
                const double value = evaluator.value(p);
                EXPECT_TRUE(std::isfinite(value));
                EXPECT_TRUE(agree(profile.profile_value[k + 1], value, 1e-12))
                    << profile.profile_value[k + 1] << " " << value;
                EXPECT_TRUE(agree(batch[k], value, 1e-12)) << batch[k] << " " << value;
                EXPECT_TRUE(agree(basin_integrand(*input, p, code), value, 1e-12));
                // The search's derivatives and its shell grid's gradient.
                double searched = 0, own = 0;
                Vector3 g{}, own_g{};
                Matrix3 h, own_h;
                context.source(p, searched, g, h);
                evaluator.derivatives(p, own, own_g, own_h);
                EXPECT_TRUE(agree(searched, value, 1e-12)) << searched << " " << value;
                const Vector3 shell_gradient = context.evaluator->gradient(p);
                for (int i = 1; i <= 3; ++i) {
                    EXPECT_EQ(g[i - 1], own_g[i - 1]);
                    EXPECT_EQ(shell_gradient[i - 1], own_g[i - 1]);
                    for (int j = 1; j <= 3; ++j)
                        EXPECT_EQ(h(i, j), own_h(i, j));
                }
            }
            // The map's file, to the digits it prints (E14.7: seven digits
            // after "0.", half of the last one).
            for (const auto& [p, printed] : map_values(code, a[0] - 1.0, a[0] + 1.0, 0.2, 5)) {
                const double value = evaluator.value(p);
                const double unit = value == 0.0 ? 0.0 : std::pow(10.0, std::floor(std::log10(std::abs(value))) + 1.0);
                EXPECT_LE(std::abs(printed - value), 0.5e-7 * unit * (1.0 + 1e-9)) << printed << " " << value;
            }
        }
        EXPECT_GT(codes, 30);  // every code of the table a user may choose
    }
}

// The free hydrogen atom's ESFED: a search started where the field's
// energy density is smooth, and started in the vacuum the density's terms do
// not reach, lists no point of rank below three, zero curvature or blank
// type; and RHO from next to the nucleus lists no point where it is nothing.
TEST_F(OneValueTest, SearchesListNoPointWhereThePropertyIsFlatOrNothing)
{
    ASSERT_TRUE(load_example("free_atoms", "hydrogen.kdn")) << ui_->answers.message_log();
    ASSERT_TRUE(build_spherical_potential_tables()) << ui_->answers.message_log();
    const Vector3 nucleus = working_atom_position(session().model.atoms, 1);
    struct Case {
        int code;
        Vector3 start;
    };
    const Case cases[] = {
        {code_number(PropertyCode::esfed), {0.3, 0.2, 0.1}},
        {code_number(PropertyCode::esfed), {nucleus[0] + 7.0, nucleus[1], nucleus[2]}},
        {code_number(PropertyCode::rho), {nucleus[0] + 0.035, nucleus[1], nucleus[2]}},
        {code_number(PropertyCode::rho), {nucleus[0] + 8.0, nucleus[1] + 1.0, nucleus[2]}},
        {code_number(PropertyCode::kinetic), {nucleus[0] + 9.0, nucleus[1], nucleus[2]}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(property_facts(c.code).label);
        session().selection.property_code = c.code;
        const std::shared_ptr<const JobInput> input = take_job_input(true);
        CriticalPointList& list = session().critical_points;
        list.cp_count = 0;
        CriticalPointSearchRequest request;
        request.mode = SearchMode::point;
        request.point = c.start;
        search_shown(*input, list, request, c.code);
        for (int k = 1; k <= list.cp_count; ++k) {
            const CriticalPoint& cp = list.points[k];
            EXPECT_GE(cp.type, 1);
            EXPECT_LE(cp.type, 4);
            for (double lambda : cp.lambda)
                EXPECT_NE(lambda, 0.0);
            EXPECT_NE(critical_point_type_name(cp.type), std::string(9, ' '));
            // What is listed lies where the property has something.
            EXPECT_TRUE(PropertyEvaluator(*input, c.code).reaches({cp.x, cp.y, cp.z}));
        }
    }
}

// One critical point prints one set of digits, whichever start found it:
// cyanogen's bond and ring points of the density and the points of its
// Laplacian about the nuclei (whose curvatures change by 1e4 e/A^7 over a
// thousandth of an Angstrom), each found again from six starts about it,
// agree to far below the printed digits.
TEST_F(OneValueTest, EveryStartOfOnePointSettlesOnTheSameDigits)
{
    ASSERT_TRUE(load_example("cyanogen", "cyanogen.kdn")) << ui_->answers.message_log();
    int compared = 0;
    for (const int code : {code_number(PropertyCode::rho), code_number(PropertyCode::laplacian)}) {
        SCOPED_TRACE(code);
        session().selection.property_code = code;
        const std::shared_ptr<const JobInput> input = take_job_input();
        CriticalPointList& list = session().critical_points;
        list.cp_count = 0;
        CriticalPointSearchRequest request;
        request.mode = SearchMode::atoms;
        search_shown(*input, list, request, code);
        const LocateContext context = prepare_locate_context(*input, code);
        for (int n = 1; n <= list.cp_count; ++n) {
            const CriticalPoint& cp = list.points[n];
            if (cp.type == 1 && code == code_number(PropertyCode::rho))
                continue;  // the nuclei: no search
            const Vector3 found{cp.x, cp.y, cp.z};
            LocatedPoint first;
            locate_critical_point(context, found, nullptr, first);
            ASSERT_TRUE(first.found);
            for (int k = 0; k < 6; ++k) {
                Vector3 near = found;
                near[k / 2] += k % 2 == 0 ? 0.003 : -0.003;
                LocatedPoint again;
                locate_critical_point(context, near, nullptr, again);
                if (!again.found || point_distance(again.position, first.position) > 1e-3)
                    continue;  // a start that fell to another point
                EXPECT_LT(point_distance(again.position, first.position), 1e-10);
                EXPECT_NEAR(again.del2f, first.del2f, 1e-9 * std::abs(first.del2f));
                for (int i = 0; i < 3; ++i)
                    EXPECT_NEAR(again.lambda[i], first.lambda[i], 1e-9 * std::abs(first.lambda[i]));
                ++compared;
            }
        }
    }
    EXPECT_GT(compared, 20);
}
