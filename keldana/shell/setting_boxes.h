// Number boxes held to the limits of their setting: what does not read, or
// lies outside the range in which the computation is sound, is refused with
// a message naming the box and its limits, and nothing is taken from it.
#pragma once

#include "keldana/model/setting_limits.h"

#include <cstddef>
#include <string>

class Dialog;

inline constexpr const char* UNREADABLE_BOX_TEXT = "Can not read data. Please, check data in boxes";

// Box id as a number within the limits of `setting` (at most `width`
// characters read); otherwise the message (`text`, then the box's caption
// and limits), focus on the box, false, value kept.
bool read_setting_box(Dialog& dialog, int id, Setting setting, double& value,
                      const std::string& text = UNREADABLE_BOX_TEXT, std::size_t width = std::string::npos);
bool read_setting_box(Dialog& dialog, int id, Setting setting, int& value,
                      const std::string& text = UNREADABLE_BOX_TEXT, std::size_t width = std::string::npos);

// The same check without a message, for readers that gather the refused box
// and report it later: true when box id reads within the limits.
bool setting_box_reads(const Dialog& dialog, int id, Setting setting, double& value,
                       std::size_t width = std::string::npos);
bool setting_box_reads(const Dialog& dialog, int id, Setting setting, int& value,
                       std::size_t width = std::string::npos);

// The refusal of box id for `setting` (its caption and limits), in a message
// box of that caption.
void report_setting_box(Dialog& dialog, int id, Setting setting, const std::string& text = UNREADABLE_BOX_TEXT,
                        const std::string& caption = "Error!");
