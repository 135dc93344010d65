// Pathgraf's trajectory data file reader: the check before a file is shown
// and the path reading of every drawing.
#include "fuzz_support.h"

#include "pathgraf/app/plot_files.h"

#include <filesystem>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::install_quiet_ui();
    static const std::filesystem::path folder = fuzz::private_folder("plot_data");
    const std::string path = (folder / "paths.dat").string();
    fuzz::write_file(path, std::string(reinterpret_cast<const char*>(data), size));
    PlotExtents extents;
    std::string message;
    if (check_trajectory_data_file(path, extents, message) && open_trajectory_data_file(path, message)) {
        PlotWindowF window;
        read_open_plot_paths(
            PathKindsShown{}, window, [](PathKind, const std::vector<PlanePointF>&) {}, &message);
    }
    return 0;
}
