#include "keldana/density/numeric_derivatives.h"

#include "keldana/density/property_evaluation.h"
#include "keldana/density/property_table.h"
#include "keldana/model/run_settings.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

// The differences below take f as any callable, so that a stencil can be run
// twice: once to note its points, once more reading their values from one
// pass of the evaluator over the atoms near them.
template <typename F>
double shifted(F&& f, double x, double y, double z, int axis, double step, int code)
{
    return f(x + (axis == 1 ? step : 0.0), y + (axis == 2 ? step : 0.0), z + (axis == 3 ? step : 0.0), code);
}

template <typename F>
double partial_derivative(F&& f, double x, double y, double z, int axis, int code, double h)
{
    return (shifted(f, x, y, z, axis, h, code) - shifted(f, x, y, z, axis, -h, code)) / (2.0 * h);
}

template <typename F>
void gradient_hessian(F&& f, const Vector3& p, double h, double& value, Vector3& gradient, Matrix3& hessian, int code)
{
    value = f(p[0], p[1], p[2], code);
    for (int i = 1; i <= 3; ++i)
        gradient[i - 1] = partial_derivative(f, p[0], p[1], p[2], i, code, h);
    for (int i = 1; i <= 3; ++i)
        for (int j = i; j <= 3; ++j) {
            const double dx = j == 1 ? h : 0.0, dy = j == 2 ? h : 0.0, dz = j == 3 ? h : 0.0;
            const double plus = partial_derivative(f, p[0] + dx, p[1] + dy, p[2] + dz, i, code, h);
            const double minus = partial_derivative(f, p[0] - dx, p[1] - dy, p[2] - dz, i, code, h);
            hessian(i, j) = (plus - minus) / (2.0 * h);
            hessian(j, i) = hessian(i, j);
        }
}

template <typename F>
double gradient_or_laplacian(F&& f, double h, int mode, double x, double y, double z, Vector3& vector, int code)
{
    if (mode == 1 || mode == -1) {
        for (int k = 1; k <= 3; ++k)
            vector[k - 1] = mode * (shifted(f, x, y, z, k, h, code) - shifted(f, x, y, z, k, -h, code)) / (2.0 * h);
        return std::sqrt(vector[0] * vector[0] + vector[1] * vector[1] + vector[2] * vector[2]);
    }
    if (mode != 2)
        return 0.0;
    const double centre = f(x, y, z, code);
    for (int k = 1; k <= 3; ++k)
        vector[k - 1] =
            (shifted(f, x, y, z, k, 2.0 * h, code) - 2.0 * centre + shifted(f, x, y, z, k, -2.0 * h, code)) /
            (4.0 * h * h);
    return vector[0] + vector[1] + vector[2];
}

// Value, gradient and Hessian by stencils of the sixth order with step h:
// D_i = (45 (f(h e_i) - f(-h e_i)) - 9 (f(2h e_i) - f(-2h e_i))
// + (f(3h e_i) - f(-3h e_i))) / 60h, H_ii = (270 (f(h e_i) + f(-h e_i))
// - 27 (f(2h e_i) + f(-2h e_i)) + 2 (f(3h e_i) + f(-3h e_i)) - 490 f) / 180h^2,
// and H_ij = 1.5 C(h) - 0.6 C(2h) + 0.1 C(3h) with C(s) the four-point cross
// difference of step s, whose s^2 and s^4 terms the weights remove.  The
// error falls as h^6, so a step far above the rounding of the values still
// leaves the derivatives true to every printed digit.
template <typename F>
void sixth_order_gradient_hessian(F&& f, const Vector3& p, double h, double& value, Vector3& gradient, Matrix3& hessian,
                                  int code)
{
    const auto at = [&](int i, double a, int j, double b) {
        Vector3 q = p;
        q[i - 1] += a;
        q[j - 1] += b;
        return f(q[0], q[1], q[2], code);
    };
    value = f(p[0], p[1], p[2], code);
    for (int i = 1; i <= 3; ++i) {
        double plus[3], minus[3];
        for (int k = 0; k < 3; ++k) {
            plus[k] = at(i, (k + 1) * h, i, 0.0);
            minus[k] = at(i, -(k + 1) * h, i, 0.0);
        }
        gradient[i - 1] =
            (45.0 * (plus[0] - minus[0]) - 9.0 * (plus[1] - minus[1]) + (plus[2] - minus[2])) / (60.0 * h);
        hessian(i, i) =
            (270.0 * (plus[0] + minus[0]) - 27.0 * (plus[1] + minus[1]) + 2.0 * (plus[2] + minus[2]) - 490.0 * value) /
            (180.0 * h * h);
    }
    const auto cross = [&](int i, int j, double s) {
        return (at(i, s, j, s) - at(i, s, j, -s) - at(i, -s, j, s) + at(i, -s, j, -s)) / (4.0 * s * s);
    };
    for (int i = 1; i <= 3; ++i)
        for (int j = i + 1; j <= 3; ++j) {
            hessian(i, j) = 1.5 * cross(i, j, h) - 0.6 * cross(i, j, 2.0 * h) + 0.1 * cross(i, j, 3.0 * h);
            hessian(j, i) = hessian(i, j);
        }
}

// Runs `stencil(f)` with the property of evaluate_property_at_point: first
// noting the points it asks for, then with their values from one
// evaluate_property_at_points call (the same values, the same arithmetic).
// A point asked for again with the same coordinates to the bit (the centre
// of a Hessian's diagonal, (x + h) - h == x) is evaluated once.
template <typename Stencil, typename EvaluateMany>
auto in_one_pass(int code, Stencil&& stencil, EvaluateMany&& evaluate_many)
{
    constexpr std::size_t MOST = 112;  // requests of the largest stencil (two steps of 55)
    std::array<Vector3, MOST> points;
    std::array<std::size_t, MOST> slot{};  // per request, its point
    std::size_t point_count = 0, request_count = 0;
    bool fits = true;
    stencil([&](double x, double y, double z, int) {
        const Vector3 p = {x, y, z};
        const auto same = [&p](const Vector3& q) {
            const auto bits = [](double v) { return std::bit_cast<std::uint64_t>(v); };
            return bits(q[0]) == bits(p[0]) && bits(q[1]) == bits(p[1]) && bits(q[2]) == bits(p[2]);
        };
        const std::size_t found =
            static_cast<std::size_t>(std::find_if(points.begin(), points.begin() + point_count, same) - points.begin());
        if (request_count == MOST || (found == point_count && point_count == MOST)) {
            fits = false;
            return 0.0;
        }
        if (found == point_count)
            points[point_count++] = p;
        slot[request_count++] = found;
        return 0.0;
    });
    if (!fits) {  // not met by the stencils here: point by point
        return stencil([&evaluate_many](double x, double y, double z, int c) {
            const Vector3 p = {x, y, z};
            double value = 0;
            evaluate_many(&p, 1, c, &value);
            return value;
        });
    }
    std::array<double, MOST> values{};
    evaluate_many(points.data(), point_count, code, values.data());
    std::size_t next = 0;
    return stencil([&values, &slot, &next](double, double, double, int) { return values[slot[next++]]; });
}

// The density's value, gradient norm (mode 1) and Laplacian (mode 2).
template <typename F>
void value_gradient_norm_laplacian(F&& f, double h, double x, double y, double z, int code, double& value,
                                   double& gradient_norm, double& laplacian)
{
    value = f(x, y, z, code);
    Vector3 vector{};
    gradient_norm = gradient_or_laplacian(f, h, 1, x, y, z, vector, code);
    laplacian = gradient_or_laplacian(f, h, 2, x, y, z, vector, code);
}

// The sixth-order stencil of `code`'s own step h, its points in one pass,
// with the Hessian's error controlled.  The gradient is the stencil's at h.
// The Hessian is taken at h/2 as well: the stencil's error falls as
// the sixth power of the step, so the change between the two is 63 times
// the error left at h/2, and H(h/2) + (H(h/2) - H(h)) / 63 removes that
// term too.  Where the change shows the error at h/2 above
// HESSIAN_TOLERANCE of the Hessian's largest element (near a nucleus,
// where the terms vary on a scale of the step), the step is halved again,
// down to h/8; the rounding of the values, magnified by 1/h^2, is there
// about 1e-8 of the values (h = 0.002 A), far below a Hessian that varies
// on the scale of the step.
constexpr double HESSIAN_TOLERANCE = 1e-7;
constexpr int MAX_HALVINGS = 3;

template <typename EvaluateMany>
void derivatives_by_stencil(EvaluateMany&& evaluate_many, const Vector3& point, double& value, Vector3& gradient,
                            Matrix3& hessian, int code)
{
    double step = stencil_step(code);
    Matrix3 coarse, fine;
    in_one_pass(
        code,
        [&](auto&& f) {
            sixth_order_gradient_hessian(f, point, step, value, gradient, coarse, code);
            double centre = 0;
            Vector3 unused{};
            sixth_order_gradient_hessian(f, point, step / 2, centre, unused, fine, code);
            return 0;
        },
        evaluate_many);
    for (int halving = 1;; ++halving) {
        double change = 0, size = 0;
        for (int k = 0; k < 9; ++k) {
            change = std::max(change, std::abs(fine.v[k] - coarse.v[k]));
            size = std::max(size, std::abs(fine.v[k]));
            hessian.v[k] = fine.v[k] + (fine.v[k] - coarse.v[k]) / 63.0;
        }
        if (!(change / 63.0 > HESSIAN_TOLERANCE * size) || halving == MAX_HALVINGS)
            return;
        coarse = fine;
        step /= 2;
        in_one_pass(
            code,
            [&](auto&& f) {
                double centre = 0;
                Vector3 unused{};
                sixth_order_gradient_hessian(f, point, step / 2, centre, unused, fine, code);
                return 0;
            },
            evaluate_many);
    }
}

// The evaluator's batch calls with the job's input and domain bound (every
// code, the energy densities included).
auto property_points(const JobInput& input, const EvaluationDomain& domain)
{
    return [&input, &domain](const Vector3* points, std::size_t count, int code, double* values) {
        evaluate_property_at_points(input, points, count, code, values, domain);
    };
}

// The gradient part of sixth_order_gradient_hessian, the same arithmetic.
template <typename F>
void sixth_order_gradient(F&& f, const Vector3& p, double h, Vector3& gradient, int code)
{
    for (int i = 1; i <= 3; ++i) {
        double plus[3], minus[3];
        for (int k = 0; k < 3; ++k) {
            Vector3 q = p;
            q[i - 1] += (k + 1) * h;
            plus[k] = f(q[0], q[1], q[2], code);
            q = p;
            q[i - 1] += -(k + 1) * h;
            minus[k] = f(q[0], q[1], q[2], code);
        }
        gradient[i - 1] =
            (45.0 * (plus[0] - minus[0]) - 9.0 * (plus[1] - minus[1]) + (plus[2] - minus[2])) / (60.0 * h);
    }
}

}  // namespace

double numeric_derivative_step(const CalculationSettings& settings)
{
    const double dr = settings.dr;
    return dr > 0.0 && std::isfinite(dr) ? dr : DEFAULT_DR;
}

void compute_property_gradient_hessian_numeric(const JobInput& input, const Vector3& point, double& value,
                                               Vector3& gradient, Matrix3& hessian, int code,
                                               const EvaluationDomain& domain)
{
    in_one_pass(
        code,
        [&](auto&& f) {
            gradient_hessian(f, point, numeric_derivative_step(input.settings), value, gradient, hessian, code);
            return 0;
        },
        property_points(input, domain));
}

void compute_energy_density_gradient_hessian_numeric(const JobInput& input, const Vector3& point, double& value,
                                                     Vector3& gradient, Matrix3& hessian, int code,
                                                     const EvaluationDomain& domain)
{
    // The evaluator takes the energy densities too: one routine for both.
    compute_property_gradient_hessian_numeric(input, point, value, gradient, hessian, code, domain);
}

double compute_property_gradient_or_laplacian_numeric(const JobInput& input, int mode, double x, double y, double z,
                                                      Vector3& vector, int code, const EvaluationDomain& domain)
{
    return in_one_pass(
        code,
        [&](auto&& f) {
            return gradient_or_laplacian(f, numeric_derivative_step(input.settings), mode, x, y, z, vector, code);
        },
        property_points(input, domain));
}

double compute_energy_density_gradient_or_laplacian_numeric(const JobInput& input, int mode, double x, double y,
                                                            double z, Vector3& vector, int code,
                                                            const EvaluationDomain& domain)
{
    return compute_property_gradient_or_laplacian_numeric(input, mode, x, y, z, vector, code, domain);
}

void compute_property_value_gradient_norm_laplacian_numeric(const JobInput& input, double x, double y, double z,
                                                            int code, double& value, double& gradient_norm,
                                                            double& laplacian, const EvaluationDomain& domain)
{
    in_one_pass(
        code,
        [&](auto&& f) {
            value_gradient_norm_laplacian(f, numeric_derivative_step(input.settings), x, y, z, code, value,
                                          gradient_norm, laplacian);
            return 0;
        },
        property_points(input, domain));
}

double stencil_step(int code)
{
    // The derivatives' own steps magnify the rounding of the values by
    // 1/h^2; the stencil's error, h^6 times eighth derivatives, stays below
    // 1e-10 of the value even at a core's valence shell (exponents near
    // 30/A).  The lattice sums of the potential (EPOT and the field energy
    // density made from it), whose rounding is coarser, take a longer step.
    return property_facts(code).lattice_sum ? 0.01 : 0.002;
}

void compute_property_derivatives_by_stencil(const JobInput& input, const Vector3& point, double& value,
                                             Vector3& gradient, Matrix3& hessian, int code,
                                             const EvaluationDomain& domain)
{
    derivatives_by_stencil(property_points(input, domain), point, value, gradient, hessian, code);
}

void compute_energy_density_derivatives_by_stencil(const JobInput& input, const Vector3& point, double& value,
                                                   Vector3& gradient, Matrix3& hessian, int code,
                                                   const EvaluationDomain& domain)
{
    compute_property_derivatives_by_stencil(input, point, value, gradient, hessian, code, domain);
}

Vector3 compute_property_gradient_by_stencil(const JobInput& input, const Vector3& point, int code,
                                             const EvaluationDomain& domain)
{
    Vector3 gradient{};
    in_one_pass(
        code,
        [&](auto&& f) {
            sixth_order_gradient(f, point, stencil_step(code), gradient, code);
            return 0;
        },
        property_points(input, domain));
    return gradient;
}
