// Keldana's settings in the user's configuration: calculation parameters,
// paths and the text pane's font.
#pragma once

#include "common/user_interface.h"
#include "keldana/loader/session.h"
#include "keldana/model/setting_limits.h"

#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

inline constexpr const char* OPTIONS_KEY = "Software\\Orvo\\Keldana\\Options";
inline constexpr const char* FONT_KEY = "Software\\Orvo\\Keldana\\Font";

// Reads the stored settings (the rows of stored_settings()) into the
// session's fields, and the text pane's font; a missing or zero number whose
// row says so takes the program's default, other missing values leave their
// fields as they were.  Sets the working directory and gives the font to the
// main window's text pane.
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

// The page of the "Options" dialog whose box edits a stored setting.
enum class OptionsPage { parameters, accessories };

// One stored setting, the one place that says how it is kept: its value name
// and key in the file, its type, the program's default (`fallback`: used for
// a stored value that cannot be, by "Load program default parameters", and,
// where `missing_is_default`, for a missing or zero one), its limits (numbers
// and whole numbers), the session's field it is read into, and the box that
// edits it.  A number box on the "Default parameters" page shows the value
// in `format`, the default in `default_format`; the "Default parameter
// values" dialog shows every such box its template holds, in
// `default_format`.  The settings are read, written, checked and reset in
// loops over the rows; a pane note about a value out of range comes in the
// order of the rows.  A new stored setting is its session field (with its
// default as the initializer, for runs that never read the file), its row
// (limits shared with the job dialogs, or its own SettingLimits beside the
// table) and its box in the dialog template; the tests follow the rows.
struct StoredSetting {
    const char* name;
    const char* key;
    StoredType type;
    double fallback;
    bool missing_is_default;
    const SettingLimits* limits;  // nullptr: none
    SessionField (*field)(Session& session);
    OptionsPage page;
    int box;
    const char* format = nullptr;
    const char* default_format = nullptr;
};

std::span<const StoredSetting> stored_settings();

// The stored setting of that value name, or nullptr.
const StoredSetting* find_stored_setting(std::string_view name);

// A number, whole number or flag field's value, and its setting.
double stored_field_value(const StoredSetting& row, Session& session);
void set_stored_field(const StoredSetting& row, Session& session, double value);

// What "Set as defaults" stores, by value name: the text of a number as
// typed, a path, or a whole number or flag.  A row without a value stores an
// empty text or 0.
using StoredValue = std::variant<std::string, int>;
using StoredValues = std::map<std::string, StoredValue, std::less<>>;

// "Set as defaults": stores every row's value, then the text pane's font (see
// save_text_pane_font_to_registry).  Writes nothing and returns false when a
// value does not read back within its setting's limits; a file that cannot
// be written is reported once.
bool save_options_to_registry(const StoredValues& values, const FontChoice& font);

// Writes the "Font" key: the font's height, width and byte fields as the
// fields of a Windows LOGFONT (each byte field as a DWORD whose upper bytes
// are the bytes that follow it), the text colour and the face name.  A file
// that cannot be written is reported.
void save_text_pane_font_to_registry(const FontChoice& font);
