/*
 * Loads the stored settings into the session at start-up and writes them back from the Options
 * dialog. STORED_SETTINGS drives both directions: each row gives a key and name, a type, a
 * fallback, optional limits and a function returning the session field it fills.
 * load_settings_from_registry reads every row, puts the fallback in place of zero or missing
 * values of rows marked missing_is_default, then checks the working directory and applies the
 * text-pane font. save_options_to_registry writes nothing unless every value would read back
 * within limits, and brackets its writes with take_settings_write_failure so that one message
 * covers the whole save.
 */
#include "keldana/shell/settings.h"
#include "keldana/loader/model_revision.h"

#include "common/qt/qt_user_interface.h"
#include "common/qt/settings_store.h"
#include "keldana/density/property_selection.h"
#include "keldana/loader/job_inputs.h"
#include "keldana/loader/report_output.h"
#include "keldana/loader/session.h"
#include "keldana/model/model_store.h"
#include "keldana/model/run_settings.h"
#include "keldana/model/setting_limits.h"
#include "keldana/model/text_fields.h"
#include "keldana/resources/settings_dialogs.h"
#include "keldana/shell/main_window.h"
#include "keldana/shell/text_pane.h"

#include <QApplication>

#include <array>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string_view>

namespace {

// A stored value outside the range the program can work with is a damaged
// or hand-edited file: its default is used, and the pane says so.
void note_out_of_range(const char* name, const std::string& stored, const std::string& fallback)
{
    // The note goes to the text pane, and text_pane_changed makes it show.
    append_pane_line("Setting \"" + std::string(name) + "\" = " + stored + " is out of range: " + fallback +
                     " is used.");
    ui().text_pane_changed();
}

// %.6G keeps six significant digits and switches to exponent form for very small or large values,
// e.g. 0.0001234567 gives "0.000123457" and 1e-7 gives "1E-07".
std::string number_text(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.6G", value);
    return text;
}

// A stored number outside its setting's limits is not used: the fallback
// stands.  Zero keeps meaning "missing" where the default stands in for it.
void read_number(const StoredSetting& row, double& field)
{
    // A missing or unparsable value leaves the field as it was, so the earlier value or the later
    // missing_is_default pass stands.
    auto text = read_setting_string(row.key, row.name);
    if (!text)
        return;
    auto value = parse_stored_number(*text);
    if (!value)
        return;
    const SettingLimits* limits = row.limits;
    // Zero counts as missing only when the lower limit is above 0, where it could never be in
    // range. The field then takes 0, which load_settings_from_registry replaces with the fallback
    // for rows marked missing_is_default.
    const bool missing = *value == 0.0 && limits && limits->low > 0.0;
    if (limits && !missing && !within_setting_limits(*limits, *value)) {
        note_out_of_range(row.name, number_text(*value), number_text(row.fallback));
        field = row.fallback;
        return;
    }
    field = *value;
}

void read_text(const StoredSetting& row, std::string& field)
{
    if (auto text = read_setting_string(row.key, row.name))
        field = *text;
}

// A stored whole number within its setting's limits (0 stays as "missing");
// the fallback otherwise.
void read_whole_number(const StoredSetting& row, int& field)
{
    // Unlike read_number, a stored 0 leaves the field untouched rather than writing 0 into it.
    const auto value = read_setting_dword(row.key, row.name);
    if (!value || *value == 0)
        return;
    const SettingLimits* limits = row.limits;
    const int fallback = static_cast<int>(row.fallback);
    if (limits && !within_setting_limits(*limits, static_cast<double>(*value))) {
        note_out_of_range(row.name, std::to_string(*value), std::to_string(fallback));
        field = fallback;
        return;
    }
    field = static_cast<int>(*value);
}

// Only 0 and 1 are taken; any larger value is replaced by the fallback and noted.
void read_flag_number(const StoredSetting& row, int& field)
{
    const auto value = read_setting_dword(row.key, row.name);
    if (!value)
        return;
    if (*value > 1) {
        const int fallback = static_cast<int>(row.fallback);
        note_out_of_range(row.name, std::to_string(*value), std::to_string(fallback));
        field = fallback;
        return;
    }
    field = static_cast<int>(*value);
}

// row.field gives a variant of pointers into the session. Number rows must yield double*, text
// rows std::string*, and whole-number and flag rows int*; a mismatch makes std::get throw
// std::bad_variant_access.
void read_stored_setting(const StoredSetting& row, Session& session)
{
    const SessionField field = row.field(session);
    switch (row.type) {
    case StoredType::number: read_number(row, *std::get<double*>(field)); break;
    case StoredType::text: read_text(row, *std::get<std::string*>(field)); break;
    case StoredType::whole_number: read_whole_number(row, *std::get<int*>(field)); break;
    case StoredType::flag: read_flag_number(row, *std::get<int*>(field)); break;
    }
}

// What "Set as defaults" writes for `row`: its value, or an empty text or 0.
std::string written_text(const StoredSetting& row, const StoredValues& values)
{
    // An absent entry, or one that does not hold a string, gives an empty text.
    const auto it = values.find(row.name);
    const std::string* text = it == values.end() ? nullptr : std::get_if<std::string>(&it->second);
    return text ? trimmed(*text) : std::string();
}

// An absent entry, or one that does not hold an int, gives 0.
int written_number(const StoredSetting& row, const StoredValues& values)
{
    const auto it = values.find(row.name);
    const int* number = it == values.end() ? nullptr : std::get_if<int>(&it->second);
    return number ? *number : 0;
}

// Whether what "Set as defaults" would write for `row` reads back within the
// setting's limits.
bool writable_within_limits(const StoredSetting& row, const StoredValues& values)
{
    // An empty text for a number row fails to parse, so it blocks the whole save, as does a flag
    // other than 0 or 1. The final false is reached only for a type outside the four listed.
    switch (row.type) {
    case StoredType::number: {
        const auto value = parse_stored_number(written_text(row, values));
        return value && (!row.limits || within_setting_limits(*row.limits, *value));
    }
    case StoredType::text: return true;
    case StoredType::whole_number:
        return !row.limits || within_setting_limits(*row.limits, written_number(row, values));
    case StoredType::flag: {
        const int value = written_number(row, values);
        return value == 0 || value == 1;
    }
    }
    return false;
}

// Number rows are stored as text, as in the box, and read back through parse_stored_number; whole
// numbers and flags are stored as DWORDs.
void write_stored_setting(const StoredSetting& row, const StoredValues& values)
{
    if (row.type == StoredType::number || row.type == StoredType::text)
        write_setting_string(row.key, row.name, written_text(row, values));
    else
        write_setting_dword(row.key, row.name, static_cast<uint32_t>(written_number(row, values)));
}

// Wraps a typed pointer as a SessionField so that every row's lambda returns the same variant
// type.
template <typename Field>
SessionField field_of(Field field)
{
    return field;
}

// The rows in the order they are read: a pane note about a value out of
// range comes in this order.
const StoredSetting STORED_SETTINGS[] = {
    {"eps", OPTIONS_KEY, StoredType::number, DEFAULT_EPS, true, &setting_limits(Setting::gradient_cutoff),
     [](Session& s) { return field_of(&s.settings.calculation.eps); }, OptionsPage::parameters, IDC_SETTING_EPS,
     "(F10.7)", "(F9.6)"},
    {"Scale", OPTIONS_KEY, StoredType::number, DEFAULT_SCALE, true, &setting_limits(Setting::newton_scale),
     [](Session& s) { return field_of(&s.settings.calculation.Scale); }, OptionsPage::parameters, IDC_SETTING_SCALE,
     "(F10.7)", "(F9.6)"},
    {"rCut", OPTIONS_KEY, StoredType::number, DEFAULT_RCUT, true, &setting_limits(Setting::pseudoatom_cutoff),
     [](Session& s) { return field_of(&s.settings.calculation.rCut); }, OptionsPage::parameters, IDC_SETTING_RCUT,
     "(F10.7)", "(F9.6)"},
    {"ds", OPTIONS_KEY, StoredType::number, DEFAULT_DS, true, &setting_limits(Setting::bond_path_step),
     [](Session& s) { return field_of(&s.settings.calculation.ds); }, OptionsPage::parameters, IDC_SETTING_DS, "(F7.4)",
     "(F7.4)"},
    {"dr", OPTIONS_KEY, StoredType::number, DEFAULT_DR, true, &setting_limits(Setting::derivative_step),
     [](Session& s) { return field_of(&s.settings.calculation.dr); }, OptionsPage::parameters, IDC_SETTING_DR,
     "(F10.7)", "(F9.6)"},
    {"elambda", OPTIONS_KEY, StoredType::number, DEFAULT_ELAMBDA, false, &setting_limits(Setting::kinetic_lambda),
     [](Session& s) { return field_of(&s.selection.elambda); }, OptionsPage::parameters, IDC_SETTING_LAMBDA, "(F10.7)",
     "(F9.6)"},
    {"coeff", OPTIONS_KEY, StoredType::number, DEFAULT_COEFF, false, &setting_limits(Setting::kinetic_k),
     [](Session& s) { return field_of(&s.selection.coeff); }, OptionsPage::parameters, IDC_SETTING_K, "(F10.7)",
     "(F9.6)"},
    {"mConvertor", OPTIONS_KEY, StoredType::text, 0, false, nullptr,
     [](Session& s) { return field_of(&s.settings.paths.converter_path); }, OptionsPage::accessories,
     IDC_CONVERTER_PATH},
    {"WorkDir", OPTIONS_KEY, StoredType::text, 0, false, nullptr,
     [](Session& s) { return field_of(&s.settings.paths.work_dir_setting); }, OptionsPage::accessories, IDC_WORK_DIR},
    {"WavefunBank", OPTIONS_KEY, StoredType::text, 0, false, nullptr,
     [](Session& s) { return field_of(&s.settings.paths.wavefun_bank_path); }, OptionsPage::accessories,
     IDC_CURRENT_BANK},
    {"nStep", OPTIONS_KEY, StoredType::whole_number, DEFAULT_NSTEP, true, &setting_limits(Setting::newton_steps),
     [](Session& s) { return field_of(&s.settings.calculation.nStep); }, OptionsPage::parameters, IDC_SETTING_NSTEP,
     "(I4)", "(I4)"},
    {"lPole", OPTIONS_KEY, StoredType::whole_number, DEFAULT_LPOLE, true, &setting_limits(Setting::global_l_max),
     [](Session& s) { return field_of(&s.settings.calculation.lPole); }, OptionsPage::parameters, IDC_SETTING_LPOLE,
     "(I4)", "(I4)"},
    {"lwdir", OPTIONS_KEY, StoredType::flag, 0, false, nullptr,
     [](Session& s) { return field_of(&s.settings.paths.lwdir); }, OptionsPage::accessories, IDC_USE_LAST_DIRECTORY},
};

// A font size: a signed DWORD whose magnitude is in pixels.
void read_font_size(const char* name, int& field)
{
    // The DWORD is taken as a signed 32-bit value, e.g. 0xFFFFFFF4 reads as -12. Outside
    // ±MAX_FONT_PIXELS the field is set to 0.
    const auto value = read_setting_dword(FONT_KEY, name);
    if (!value)
        return;
    const std::int64_t size = static_cast<std::int32_t>(*value);
    if (size < -MAX_FONT_PIXELS || size > MAX_FONT_PIXELS) {
        note_out_of_range(name, std::to_string(size), "the default font size");
        field = 0;
        return;
    }
    field = static_cast<int>(size);
}

// Only the low byte is tested, because write_text_pane_font packs each byte field with the three
// bytes after it; e.g. italic and underline both set store 0x101 under "Italic", which still reads
// as italic.
void read_flag(const char* name, bool& field)
{
    if (auto value = read_setting_dword(FONT_KEY, name))
        field = (*value & 0xFF) != 0;
}

// Overlays the stored font values on `font`; missing values keep its fields.
void read_text_pane_font(FontChoice& font)
{
    // The face name is replaced only when one is stored; the colour keeps only the COLOUR_BITS
    // part.
    if (auto face = read_setting_string(FONT_KEY, "FaceName"))
        font.face_name = *face;
    read_font_size("Height", font.height);
    read_font_size("Width", font.width);
    read_flag("Italic", font.italic);
    read_flag("Underline", font.underline);
    read_flag("StrikeOut", font.strike_out);
    if (auto value = read_setting_dword(FONT_KEY, "rgbColors"))
        font.colour = *value & COLOUR_BITS;
}

// A file that could not be written since the record was last taken is
// reported once, however many values were written to it.
void report_settings_write_failure()
{
    // Taking the record clears it; an empty name means no write failed since the last take.
    const std::string file = take_settings_write_failure();
    if (file.empty())
        return;
    ui().message_box("Can not write the settings file " + file + ": the settings were not stored.", "Error!",
                     MessageButtons::ok, MessageIcon::error);
}

// The main window's text pane takes the font and is repainted.
void apply_text_pane_font(const FontChoice& font)
{
    // Every top-level MainWindow with a text pane is updated; the font is set only when a face
    // name is known, but the viewport is repainted either way.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* window = dynamic_cast<MainWindow*>(widget);
        if (!window || !window->text_pane())
            continue;
        if (!font.face_name.empty())
            window->text_pane()->set_pane_font(font_from_choice(font), colour_from_colorref(font.colour));
        window->text_pane()->viewport()->update();
    }
}

}  // namespace

std::span<const StoredSetting> stored_settings()
{
    return STORED_SETTINGS;
}

// A linear search by name; an unknown name gives nullptr.
const StoredSetting* find_stored_setting(std::string_view name)
{
    for (const StoredSetting& row : STORED_SETTINGS)
        if (name == row.name)
            return &row;
    return nullptr;
}

// Text rows give 0.
double stored_field_value(const StoredSetting& row, Session& session)
{
    const SessionField field = row.field(session);
    if (const auto* number = std::get_if<double*>(&field))
        return **number;
    if (const auto* whole = std::get_if<int*>(&field))
        return **whole;
    return 0;
}

// Int fields truncate toward zero, e.g. 12.9 becomes 12; text rows are left alone.
void set_stored_field(const StoredSetting& row, Session& session, double value)
{
    const SessionField field = row.field(session);
    if (const auto* number = std::get_if<double*>(&field))
        **number = value;
    else if (const auto* whole = std::get_if<int*>(&field))
        **whole = static_cast<int>(value);
}

// The text is copied because the parser takes a mutable span; empty text is refused before
// parsing.
std::optional<double> parse_stored_number(const std::string& text)
{
    std::string field = text;
    double value = 0;
    if (field.empty() || !parse_real_ignoring_letters(std::span<char>(field.data(), field.size()), value))
        return std::nullopt;
    return value;
}

// Keeps the trimmed box text when it parses back to exactly `value`, so a value is stored as it
// was typed. Otherwise it writes the shortest round-trip fixed form of `value` (the 400-char
// buffer has room for large doubles) or, on an error, the trimmed text.
std::string stored_number_text(const std::string& box_text, double value)
{
    std::string text = trimmed(box_text);
    if (auto back = parse_stored_number(text); back && *back == value)
        return text;
    std::array<char, 400> buffer{};
    auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed);
    if (error != std::errc())
        return text;
    return std::string(buffer.data(), end);
}

void load_settings_from_registry()
{
    Session& current = session();
    RunSettings& settings = current.settings;
    for (const StoredSetting& row : STORED_SETTINGS)
        read_stored_setting(row, current);
    // This pass runs after all reads, so a row read as 0, or left unset, gets its fallback. It
    // covers eps, Scale, rCut, ds, dr, nStep and lPole.
    for (const StoredSetting& row : STORED_SETTINGS)
        if (row.missing_is_default && !(stored_field_value(row, current) > 0))
            set_stored_field(row, current, row.fallback);
    note_model_change();

    read_text_pane_font(session().text_pane_font);

    // The error_code forms do not throw: a failed check counts as not a directory, and a failed
    // current_path leaves an empty path.
    std::error_code ec;
    if (!settings.paths.work_dir_setting.empty() &&
        !std::filesystem::is_directory(settings.paths.work_dir_setting, ec)) {
        append_pane_line("Setting \"WorkDir\" = " + settings.paths.work_dir_setting +
                         " is not a directory: the current directory is used.");
        ui().text_pane_changed();
        settings.paths.work_dir_setting.clear();
    }
    if (settings.paths.work_dir_setting.empty())
        settings.paths.work_dir_setting = std::filesystem::current_path(ec).string();
    // File dialogs start in the working directory that was settled above.
    settings.file_dialog.working_directory = settings.paths.work_dir_setting;

    apply_text_pane_font(session().text_pane_font);
}

// Overlays the stored values on a default FontChoice without touching the session's font.
FontChoice stored_text_pane_font()
{
    FontChoice font;
    read_text_pane_font(font);
    return font;
}

void save_working_directory_at_exit()
{
    const RunSettings& settings = session().settings;
    // Only with lwdir set to 1 is the file dialog's last directory stored as WorkDir, to be read
    // at the next start.
    if (settings.paths.lwdir == 1)
        write_setting_string(OPTIONS_KEY, "WorkDir", settings.file_dialog.working_directory);
}

namespace {

void write_text_pane_font(const FontChoice& font)
{
    // The byte fields of a LOGFONT from lfItalic on, then the face name: each
    // byte field is stored with the three bytes that follow it.
    std::array<uint8_t, 8 + 32> bytes{};
    bytes[0] = font.italic ? 1 : 0;
    bytes[1] = font.underline ? 1 : 0;
    bytes[2] = font.strike_out ? 1 : 0;
    // At most 31 characters are copied, so byte 39 stays zero.
    for (std::size_t i = 0; i < font.face_name.size() && i < 31; ++i)
        bytes[8 + i] = static_cast<uint8_t>(font.face_name[i]);
    auto packed = [&bytes](std::size_t i) {
        return static_cast<uint32_t>(bytes[i]) | static_cast<uint32_t>(bytes[i + 1]) << 8 |
               static_cast<uint32_t>(bytes[i + 2]) << 16 | static_cast<uint32_t>(bytes[i + 3]) << 24;
    };
    // A negative height is stored in two's complement and read back as negative by
    // read_font_size's int32 cast.
    write_setting_dword(FONT_KEY, "Height", static_cast<uint32_t>(font.height));
    write_setting_dword(FONT_KEY, "Width", static_cast<uint32_t>(font.width));
    write_setting_dword(FONT_KEY, "Escapement", 0);
    write_setting_dword(FONT_KEY, "Orientation", 0);
    const char* byte_fields[] = {"Italic",       "Underline",     "StrikeOut", "CharSet",
                                 "OutPrecision", "ClipPrecision", "Quality",   "PitchAndFamily"};
    // The eight names take packed(0) to packed(7); from CharSet on, every packed byte is zero,
    // since only bytes 0 to 2 are set.
    for (std::size_t i = 0; i < std::size(byte_fields); ++i)
        write_setting_dword(FONT_KEY, byte_fields[i], packed(i));
    write_setting_dword(FONT_KEY, "rgbColors", font.colour);
    write_setting_string(FONT_KEY, "FaceName", font.face_name.substr(0, 31));
}

}  // namespace

// Checks every row before writing any, so a refused value leaves the whole stored file as it was
// and returns false.
bool save_options_to_registry(const StoredValues& values, const FontChoice& font)
{
    // Nothing outside its limits reaches the file: it would be refused when read.
    for (const StoredSetting& row : STORED_SETTINGS)
        if (!writable_within_limits(row, values))
            return false;
    // Drops a failure recorded earlier, so the report covers only this save.
    take_settings_write_failure();
    for (const StoredSetting& row : STORED_SETTINGS)
        write_stored_setting(row, values);
    write_text_pane_font(font);
    report_settings_write_failure();
    return true;
}

// Writes only the font, with the same failure bracket as a full save.
void save_text_pane_font_to_registry(const FontChoice& font)
{
    take_settings_write_failure();
    write_text_pane_font(font);
    report_settings_write_failure();
}
