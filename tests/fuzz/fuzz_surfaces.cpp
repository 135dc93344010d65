// The interatomic surface file reader (".ias").
#include "fuzz_support.h"

#include "keldana/topology/surface_file.h"

#include <memory>
#include <sstream>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::install_quiet_ui();
    // A single table lives for the whole process, so each input is read on top of whatever the
    // earlier inputs left in it.
    static const auto table = std::make_unique<InteratomicSurfaceTable>();
    std::istringstream input(std::string(reinterpret_cast<const char*>(data), size));
    // The file name is a label only; no file is opened, and the table and the reader's result are
    // ignored.
    read_interatomic_surface_stream(input, "fuzz.ias", *table);
    return 0;
}
