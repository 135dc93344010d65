// The cluster file reader (".cls").
#include "fuzz_support.h"

#include "keldana/model/cluster_files.h"

#include <sstream>

// Each input is read as a ".cls" stream into a fresh list; the result is ignored and 0 is always
// returned.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::install_quiet_ui();
    SymmetryApplicationList list;
    std::istringstream input(std::string(reinterpret_cast<const char*>(data), size));
    read_cluster_file(input, "fuzz.cls", list);
    return 0;
}
