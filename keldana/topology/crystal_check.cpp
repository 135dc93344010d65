#include "keldana/topology/crystal_check.h"

#include "common/fortran_format.h"
#include "keldana/density/numeric_derivatives.h"
#include "keldana/density/property_table.h"

#include <cmath>

namespace {

std::string type_name(int type)
{
    std::string name = critical_point_type_name(type);
    name.erase(name.find_last_not_of(' ') + 1);
    return name;
}

// |H^-1 grad f| at q (infinite where H does not invert).
double newton_step_length(Matrix3& hessian, const DerivativeSource& source, const Vector3& q)
{
    double value = 0;
    Vector3 gradient{};
    source(q, value, gradient, hessian);
    Matrix3 inverse = hessian;
    if (!invert_3x3_matrix_keep_copy(inverse))
        return HUGE_VAL;
    Vector3 step{};
    for (int k = 1; k <= 3; ++k)
        for (int j = 1; j <= 3; ++j)
            step[k - 1] += inverse(k, j) * gradient[j - 1];
    return vector_length(step);
}

}  // namespace

std::shared_ptr<const CrystalDensity> crystal_for_property(const JobInput& input, int code)
{
    if (!property_facts(code).finite_reach || input.model.atoms.independent_atom_count <= 0)
        return nullptr;
    // An input taken without its crystal (take_job_input's `crystal`) has it
    // made here, from the input alone.
    return input.crystal ? input.crystal : make_crystal_density(input.model, input.evaluation().prepared);
}

CrystalPoint find_crystal_point(const CrystalDensity& crystal, const PropertyEvaluator& evaluator,
                                const NewtonParameters& parameters, const Vector3& point, int type)
{
    const PropertyEvaluator in_crystal = evaluator.in_crystal_near(crystal, point);
    const DerivativeSource source = derivative_source(in_crystal);
    // The place matters to part of CRYSTAL_POINT_DISTANCE: where the
    // rounding of central differences (nested for ELF) keeps |grad f| above
    // eps and the steps jitter, a Newton step that short puts the point
    // within it.
    NewtonParameters settled = parameters;
    settled.settled_step = CRYSTAL_POINT_DISTANCE / 2;
    CrystalPoint result;
    result.position = point;
    Vector3 q = point;
    double value = 0, gradient_norm = 0;
    Matrix3 hessian;
    int steps = 0;
    if (continue_with_trust_region(source, settled, {}, CRYSTAL_SEARCH_DISTANCE, q, value, gradient_norm, hessian,
                                   steps) != NewtonOutcome::converged) {
        result.finding = CrystalFinding::none;
        return result;
    }
    // |grad f| below eps says nothing where the property is only its tails:
    // where the crystal's own Newton step is still long, its steps go on
    // until that is short.
    if (!(newton_step_length(hessian, source, q) < settled.settled_step)) {
        settled.eps = 0.0;
        if (continue_with_trust_region(source, settled, {}, CRYSTAL_SEARCH_DISTANCE, q, value, gradient_norm, hessian,
                                       steps) != NewtonOutcome::converged ||
            point_distance(q, point) > CRYSTAL_SEARCH_DISTANCE) {
            result.finding = CrystalFinding::none;
            return result;
        }
    }
    // Taken as far as the point found was.
    Vector3 refined = q;
    double refined_value = value, refined_norm = gradient_norm;
    Matrix3 refined_hessian = hessian;
    if (refine_critical_point(source, parameters, {}, refined, refined_value, refined_norm, refined_hessian, steps)) {
        q = refined;
        value = refined_value;
        hessian = refined_hessian;
    }
    result.position = q;
    result.value = value;
    result.del2f = hessian(1, 1) + hessian(2, 2) + hessian(3, 3);
    result.distance = point_distance(q, point);
    analyse_hessian(hessian, result.lambda);
    result.type = classify_critical_point(result.lambda);
    // Its place is decided by the distance below: its curvatures must be true.
    const PointScale scale = measure_point_scale(
        source, [&in_crystal](const Vector3& x) { return in_crystal.gradient(x); }, stencil_step(evaluator.code()), q);
    if (result.distance > CRYSTAL_SEARCH_DISTANCE)
        result.finding = CrystalFinding::none;
    else if (!scale.steady || !scale.distinct)
        result.finding = CrystalFinding::flat;
    else if (result.distance > CRYSTAL_POINT_DISTANCE)
        result.finding = CrystalFinding::moved;
    else
        result.finding = result.type == type ? CrystalFinding::same : CrystalFinding::other_type;
    return result;
}

std::string crystal_finding_text(const CrystalPoint& crystal)
{
    const Vector3& q = crystal.position;
    switch (crystal.finding) {
    case CrystalFinding::moved:
        return format_line("('in the crystal the nearest ',A,' point lies',F7.4,' A away, at',3F9.4)",
                           {type_name(crystal.type), crystal.distance, q[0], q[1], q[2]});
    case CrystalFinding::other_type: return "in the crystal it is a " + type_name(crystal.type) + " point";
    case CrystalFinding::none:
        return format_line("('the crystal has no critical point within',F5.2,' A')", {CRYSTAL_SEARCH_DISTANCE});
    case CrystalFinding::flat:
        return format_line("('in the crystal the property is flat at',3F9.4)", {q[0], q[1], q[2]});
    case CrystalFinding::same: break;
    }
    return "";
}
