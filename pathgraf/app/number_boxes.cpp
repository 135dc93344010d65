/*
 * Reads, refuses and follows whole-number boxes: a value counts only when the edit reads and lies
 * within low to high, a refusal names the box with its limits and unit, and a followed box feeds
 * `use` from both its up-down and its edit.
 */
#include "pathgraf/app/number_boxes.h"

#include "common/qt/dialog.h"

#include <algorithm>

bool read_whole_number_box(Dialog& dialog, const WholeNumberBox& box, int& value)
{
    int read = 0;
    if (!dialog.get_int(box.edit, read) || read < box.low || read > box.high)
        return false;
    // The value is written only on success, so a refused box leaves the caller's value as it was.
    value = read;
    return true;
}

void refuse_number_box(Dialog& dialog, int edit, const std::string& name, const std::string& takes)
{
    report_unreadable_box(dialog, edit, "\"" + name + "\" takes " + takes + ".");
}

void refuse_whole_number_box(Dialog& dialog, const WholeNumberBox& box)
{
    std::string takes = "a whole number from " + std::to_string(box.low) + " to " + std::to_string(box.high);
    if (*box.unit)
        takes += std::string(" ") + box.unit;
    refuse_number_box(dialog, box.edit, box.name, takes);
}

void follow_whole_number_box(Dialog& dialog, const WholeNumberBox& box, std::function<void(Dialog&, int)> use)
{
    dialog.set_callback(box.spin, [box, use](Dialog& d, int, ControlEvent) {
        // The arrows' position is clamped: with low 1 and high 10, a position of 12 passes 10 on.
        use(d, std::clamp(d.get_position(box.spin), box.low, box.high));
    });
    dialog.set_callback(box.edit, [box, use](Dialog& d, int, ControlEvent) {
        int value = 0;
        if (!read_whole_number_box(d, box, value))
            return;
        // The arrows go on from the typed value (setting the box as typed
        // changes nothing the user sees).
        if (trimmed(d.get_text(box.edit)) == std::to_string(value))
            d.set_position(box.spin, value);
        use(d, value);
    });
}
