/*
 * Reads number boxes against their setting's limits, with one overload for double and one for int.
 * setting_box_reads reads into a local and copies it out only when it reads within `width`
 * characters and lies within the limits, so a refused box leaves the caller's value alone.
 * read_setting_box adds the message through report_setting_box, which passes the limits text on to
 * report_refused_box.
 */
#include "keldana/shell/setting_boxes.h"

#include "common/qt/dialog.h"

bool setting_box_reads(const Dialog& dialog, int id, Setting setting, double& value, std::size_t width)
{
    double read = 0;
    if (!dialog.get_number(id, read, width) || !within_setting_limits(setting, read))
        return false;
    value = read;
    return true;
}

bool setting_box_reads(const Dialog& dialog, int id, Setting setting, int& value, std::size_t width)
{
    int read = 0;
    if (!dialog.get_number(id, read, width) || !within_setting_limits(setting, read))
        return false;
    value = read;
    return true;
}

void report_setting_box(Dialog& dialog, int id, Setting setting, const std::string& text, const std::string& caption)
{
    report_refused_box(dialog, id, text, setting_limits_text(setting), caption);
}

bool read_setting_box(Dialog& dialog, int id, Setting setting, double& value, const std::string& text,
                      std::size_t width)
{
    if (setting_box_reads(dialog, id, setting, value, width))
        return true;
    report_setting_box(dialog, id, setting, text);
    return false;
}

bool read_setting_box(Dialog& dialog, int id, Setting setting, int& value, const std::string& text, std::size_t width)
{
    if (setting_box_reads(dialog, id, setting, value, width))
        return true;
    report_setting_box(dialog, id, setting, text);
    return false;
}
