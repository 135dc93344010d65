// Inputs every reader must refuse at once, with a message naming them: a
// loop of symbolic links (no missing file: it is named a loop), a FIFO
// (opening it would wait for a writer), a device that never ends, and a
// file beyond the input size limit (sparse, so it costs no disk), the last
// of them.  A reader that reads record by record takes files of any
// size, but this one is a single line of 300 MB of zero bytes: no record.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sys/stat.h>

inline std::vector<std::string> unreadable_inputs(const std::filesystem::path& folder, const std::string& extension)
{
    const std::filesystem::path loop = folder / ("loop" + extension);
    const std::filesystem::path back = folder / ("back" + extension);
    std::error_code ignored;
    std::filesystem::create_symlink(back.filename(), loop, ignored);
    std::filesystem::create_symlink(loop.filename(), back, ignored);
    const std::filesystem::path fifo = folder / ("fifo" + extension);
    const std::filesystem::path large = folder / ("large" + extension);
    ::mkfifo(fifo.c_str(), 0644);
    {
        std::ofstream touch(large);
    }
    std::filesystem::resize_file(large, 300ull * 1024 * 1024);
    return {loop.string(), fifo.string(), "/dev/zero", large.string()};
}
