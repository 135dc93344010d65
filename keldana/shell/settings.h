// Keldana's settings in the user's configuration: calculation parameters,
// paths and the text pane's font.
#pragma once

#include "common/user_interface.h"
#include "keldana/loader/session.h"

#include <optional>
#include <span>
#include <string>
#include <variant>

inline constexpr const char* OPTIONS_KEY = "Software\\Orvo\\Keldana\\Options";
inline constexpr const char* FONT_KEY = "Software\\Orvo\\Keldana\\Font";

// Reads the stored settings (stored_settings()) into the session's
// calculation settings, paths and kinetic-energy coefficients, and the text
// pane's font; missing or zero
// numbers fall back to the program's defaults, other missing values leave
// their fields as they were.  Sets the working directory and gives the font
// to the main window's text pane.
void load_settings_from_registry();

// The text pane's font as stored (face name empty when none is stored).
FontChoice stored_text_pane_font();

// At exit: "WorkDir" := the working directory when "Use last directory" is on.
void save_working_directory_at_exit();

// Reads a stored number: every character that is not a digit or "." is
// dropped first, so "1.0E-5" reads as 1.0.  Nothing when no number is left.
std::optional<double> parse_stored_number(const std::string& text);

// The text to store for a number typed as box_text and read as value: the
// trimmed text when it reads back as value by the rule above, else the
// plainest decimal form of value (so "1e-5" is stored as "0.00001").
std::string stored_number_text(const std::string& box_text, double value);

// What "Set as defaults" stores in the "Options" key: the number texts as
// typed, the whole numbers and the three paths.  Writes nothing and returns
// false when a number does not read back within its setting's limits.
struct StoredOptions {
    std::string eps, Scale, rCut, ds, dr, elambda, coeff;
    int nStep = 0, lPole = 0, lwdir = 0;
    std::string converter_path, wavefun_bank_path, work_dir;
};
bool save_options_to_registry(const StoredOptions& options);

// How a stored value is kept in the file and read back:
// - number: a string of which only the digits and "." count (see
//   parse_stored_number); outside its setting's limits the fallback is used,
//   and 0 stays "missing" where the limits exclude it;
// - text: a string taken as it is;
// - whole_number: a DWORD within its setting's limits (0: missing), else the
//   fallback;
// - flag: a DWORD 0 or 1, else the fallback.
enum class StoredType { number, text, whole_number, flag };

// The session's field a stored value is read into.
using SessionField = std::variant<double*, int*, std::string*>;

// One stored setting: its value name and key in the file, its type, the
// value used when the stored one cannot be, the session's field it is read
// into and what "Set as defaults" writes for it.  A stored setting is one
// row: the settings are read in one loop and written in one loop over the
// rows, in their order.
struct StoredSetting {
    const char* name;
    const char* key;
    StoredType type;
    double fallback;
    SessionField (*field)(Session& session);
    std::variant<std::string StoredOptions::*, int StoredOptions::*> written;
};

std::span<const StoredSetting> stored_settings();

// Writes the "Font" key: the font's height, width and byte fields as the
// fields of a Windows LOGFONT (each byte field as a DWORD whose upper bytes
// are the bytes that follow it), the text colour and the face name.
void save_text_pane_font_to_registry(const FontChoice& font);
