// Covariance matrices for the e.s.d. tests, and the propagation a referee
// does by hand: sigma = scale sqrt(J C J^T).
#pragma once

#include "keldana/model/covariance_matrix.h"

#include <cmath>
#include <random>
#include <vector>

// A refined parameter: its independent atom and kind code.
struct CovarianceParameter {
    int atom, kind;
};

// A matrix of `parameters`: B B^T + 1e-4 I with B random, so positive
// definite with correlations of every sign.
inline CovarianceMatrix random_covariance(const std::vector<CovarianceParameter>& parameters, double scale)
{
    const int n = static_cast<int>(parameters.size());
    std::mt19937 generator(3);
    std::normal_distribution<double> normal(0.0, 0.01);
    std::vector<double> b(static_cast<std::size_t>(n) * n);
    for (double& x : b)
        x = normal(generator);
    CovarianceMatrix matrix;
    matrix.cov_order = n;
    matrix.cov_scale = scale;
    matrix.esd_available = 1;
    for (int i = 1; i <= n; ++i) {
        matrix.cov_atom[i] = parameters[i - 1].atom;
        matrix.cov_kind[i] = parameters[i - 1].kind;
        for (int j = i; j <= n; ++j) {
            double c = i == j ? 1e-4 : 0.0;
            for (int k = 0; k < n; ++k)
                c += b[(i - 1) + n * k] * b[(j - 1) + n * k];
            matrix.cov_at(i, j) = c;
        }
    }
    return matrix;
}

// cov_scale sqrt(J C J^T) for the derivatives J (one per parameter) of one
// quantity.
inline double propagated_esd(const CovarianceMatrix& matrix, const std::vector<double>& derivatives)
{
    double sum = 0;
    for (int i = 1; i <= matrix.cov_order; ++i)
        for (int j = 1; j <= matrix.cov_order; ++j)
            sum += derivatives[i - 1] * (i <= j ? matrix.cov_at(i, j) : matrix.cov_at(j, i)) * derivatives[j - 1];
    return std::sqrt(sum) * matrix.cov_scale;
}
