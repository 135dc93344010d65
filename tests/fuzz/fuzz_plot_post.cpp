// Pathgraf's trajectory post file reader.
#include "fuzz_support.h"

#include "pathgraf/app/plot_files.h"

#include <filesystem>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::install_quiet_ui();
    // The private folder is made once, on the first input, and each later input reuses it.
    static const std::filesystem::path folder = fuzz::private_folder("plot_post");
    const std::string path = (folder / "paths.pos").string();
    // Each input replaces the file's contents, because the write truncates, and the reader is then
    // given the path rather than the bytes.
    fuzz::write_file(path, std::string(reinterpret_cast<const char*>(data), size));
    PostData post;
    std::string problem;
    // The problem text and the filled post data are both discarded, so only the reading itself is
    // exercised.
    read_post_file(path, post, &problem);
    return 0;
}
