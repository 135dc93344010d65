// The number boxes of the plot program's dialogs: a box is read only when
// it holds a number within its limits; anything else is refused by OK with
// a message that names the box and its limits, and the box keeps what was
// typed (nothing is cut to a limit behind the user's back).
#pragma once

#include <functional>
#include <string>

class Dialog;

struct WholeNumberBox {
    int edit = 0;
    int spin = 0;           // its up-down, 0 for none
    const char* name = "";  // as the dialog labels it
    int low = 0, high = 0;
    const char* unit = "";  // after the limits in the message ("" for none)
};

// The box's whole number when it reads and lies within its limits.
bool read_whole_number_box(Dialog& dialog, const WholeNumberBox& box, int& value);

// "Error!": the box's name and what it takes; the focus goes to the box.
void refuse_number_box(Dialog& dialog, int edit, const std::string& name, const std::string& takes);
void refuse_whole_number_box(Dialog& dialog, const WholeNumberBox& box);

// A box and its up-down used together: the arrows pass their position on,
// a typed number within the limits counts as the arrows' would (and the
// arrows go on from it); `use` gets each such value.
void follow_whole_number_box(Dialog& dialog, const WholeNumberBox& box, std::function<void(Dialog&, int)> use);
