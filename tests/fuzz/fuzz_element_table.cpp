// The element table reader (atoms.axp).
#include "fuzz_support.h"

#include "keldana/model/element_table.h"

#include <memory>
#include <sstream>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::install_quiet_ui();
    // One table is built once and kept for the process, so each input's reading lands in the table
    // the earlier inputs filled.
    static const auto types = std::make_unique<AtomTypeTable>();
    std::istringstream input(std::string(reinterpret_cast<const char*>(data), size));
    // The stream name is only a label for the reader's messages.
    read_element_table_text(input, "fuzz.axp", *types);
    return 0;
}
