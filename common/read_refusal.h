// What a reader refuses, as a value its caller shows: the file, the line or
// record (0 when the refusal is of the whole file) and the message the user
// reads, which names both and the reason.  Readers never speak to the user
// themselves, so they run the same with or without a window.
#pragma once

#include <string>
#include <utility>

struct ReadRefusal {
    std::string file;
    int line = 0;
    std::string message;  // empty: nothing refused

    ReadRefusal() = default;
    ReadRefusal(std::string file_name, int line_number, std::string text)
        : file(std::move(file_name)), line(line_number), message(std::move(text))
    {
    }
    bool refused() const { return !message.empty(); }
    explicit operator bool() const { return refused(); }
};
