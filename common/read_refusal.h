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
    std::string caption;  // the message box's caption it is shown with; empty: the caller's
    bool shown = false;   // a part the reader shares with the loader has shown it already

    ReadRefusal() = default;
    ReadRefusal(std::string file_name, int line_number, std::string text, std::string box_caption = {})
        : file(std::move(file_name)), line(line_number), message(std::move(text)), caption(std::move(box_caption))
    {}
    bool refused() const { return !message.empty() || shown; }
    explicit operator bool() const { return refused(); }
};
