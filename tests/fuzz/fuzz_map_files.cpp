// The map file operations' reading of grid map files: one input is two
// sources (split at a NUL byte), added, and the first cut off, into a
// target in a folder of the run's own.
#include "fuzz_support.h"

#include "keldana/properties/map_file_operations.h"

#include <filesystem>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::install_quiet_ui();
    static const std::filesystem::path folder = fuzz::private_folder("map_files");
    const std::vector<std::string> parts = fuzz::split_files(data, size, 2);
    const std::string first = (folder / "a.dat").string(), second = (folder / "b.dat").string();
    fuzz::write_file(first, parts[0]);
    fuzz::write_file(second, parts[1]);
    MapFileOperationRequest request;
    request.source_1 = first;
    request.source_2 = second;
    request.target = (folder / "sum.dat").string();
    JobReport report;
    run_map_file_operation(request, report);
    request.operation = MapFileOperation::cut_off;
    request.cut_off_text = "1.5";
    run_map_file_operation(request, report);
    return 0;
}
