// The covariance matrix text reader ("covar.dat", "*.cov").
#include "fuzz_support.h"

#include "keldana/model/covariance_matrix.h"

#include <memory>
#include <sstream>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::install_quiet_ui();
    // The matrix is built once per process, and every input is read into that same object, so what
    // one input leaves behind is still there for the next.
    static const auto matrix = std::make_unique<CovarianceMatrix>();
    // The input's bytes, NUL bytes and all, become the text stream, with no check that they form
    // text.
    std::istringstream input(std::string(reinterpret_cast<const char*>(data), size));
    read_covariance(input, *matrix, "fuzz.cov");
    return 0;
}
