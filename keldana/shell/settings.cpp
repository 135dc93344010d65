#include "keldana/loader/model_revision.h"
#include "keldana/shell/settings.h"

#include "common/qt/qt_user_interface.h"
#include "common/qt/settings_store.h"
#include "keldana/density/property_selection.h"
#include "keldana/loader/job_inputs.h"
#include "keldana/loader/session.h"
#include "keldana/model/model_store.h"
#include "keldana/loader/report_output.h"
#include "keldana/model/run_settings.h"
#include "keldana/model/setting_limits.h"
#include "keldana/model/text_fields.h"
#include "keldana/shell/main_window.h"
#include "keldana/shell/text_pane.h"

#include <QApplication>

#include <array>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <string_view>
#include <filesystem>

namespace {

// A stored value outside the range the program can work with is a damaged
// or hand-edited file: its default is used, and the pane says so.
void note_out_of_range(const char* name, const std::string& stored, const std::string& fallback)
{
    append_pane_line("Setting \"" + std::string(name) + "\" = " + stored + " is out of range: " + fallback
                     + " is used.");
    ui().text_pane_changed();
}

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
    auto text = read_setting_string(row.key, row.name);
    if (!text)
        return;
    auto value = parse_stored_number(*text);
    if (!value)
        return;
    const SettingLimits* limits = stored_setting_limits(row.name);
    const bool missing = *value == 0.0 && limits && limits->low > 0.0;
    if (limits && !missing && !within_setting_limits(limits->setting, *value)) {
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
    const auto value = read_setting_dword(row.key, row.name);
    if (!value || *value == 0)
        return;
    const SettingLimits* limits = stored_setting_limits(row.name);
    const int fallback = static_cast<int>(row.fallback);
    if (limits && !within_setting_limits(limits->setting, static_cast<double>(*value))) {
        note_out_of_range(row.name, std::to_string(*value), std::to_string(fallback));
        field = fallback;
        return;
    }
    field = static_cast<int>(*value);
}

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

void read_stored_setting(const StoredSetting& row, Session& session)
{
    const SessionField field = row.field(session);
    switch (row.type) {
    case StoredType::number:
        read_number(row, *std::get<double*>(field));
        break;
    case StoredType::text:
        read_text(row, *std::get<std::string*>(field));
        break;
    case StoredType::whole_number:
        read_whole_number(row, *std::get<int*>(field));
        break;
    case StoredType::flag:
        read_flag_number(row, *std::get<int*>(field));
        break;
    }
}

// Whether what "Set as defaults" would write for `row` reads back within the
// setting's limits.
bool writable_within_limits(const StoredSetting& row, const StoredOptions& options)
{
    switch (row.type) {
    case StoredType::number: {
        const auto value = parse_stored_number(trimmed(options.*std::get<std::string StoredOptions::*>(row.written)));
        const SettingLimits* limits = stored_setting_limits(row.name);
        return value && (!limits || within_setting_limits(limits->setting, *value));
    }
    case StoredType::text:
        return true;
    case StoredType::whole_number: {
        const SettingLimits* limits = stored_setting_limits(row.name);
        const int value = options.*std::get<int StoredOptions::*>(row.written);
        return !limits || within_setting_limits(limits->setting, value);
    }
    case StoredType::flag: {
        const int value = options.*std::get<int StoredOptions::*>(row.written);
        return value == 0 || value == 1;
    }
    }
    return false;
}

void write_stored_setting(const StoredSetting& row, const StoredOptions& options)
{
    if (row.type == StoredType::number || row.type == StoredType::text)
        write_setting_string(row.key, row.name, trimmed(options.*std::get<std::string StoredOptions::*>(row.written)));
    else
        write_setting_dword(row.key, row.name,
                            static_cast<uint32_t>(options.*std::get<int StoredOptions::*>(row.written)));
}

// The rows in the order they are read: a pane note about a value out of
// range comes in this order.
constexpr StoredSetting STORED_SETTINGS[] = {
    {"eps", OPTIONS_KEY, StoredType::number, DEFAULT_EPS,
     [](Session& s) -> SessionField { return &s.settings.calculation.eps; }, &StoredOptions::eps},
    {"Scale", OPTIONS_KEY, StoredType::number, DEFAULT_SCALE,
     [](Session& s) -> SessionField { return &s.settings.calculation.Scale; }, &StoredOptions::Scale},
    {"rCut", OPTIONS_KEY, StoredType::number, DEFAULT_RCUT,
     [](Session& s) -> SessionField { return &s.settings.calculation.rCut; }, &StoredOptions::rCut},
    {"ds", OPTIONS_KEY, StoredType::number, DEFAULT_DS,
     [](Session& s) -> SessionField { return &s.settings.calculation.ds; }, &StoredOptions::ds},
    {"dr", OPTIONS_KEY, StoredType::number, DEFAULT_DR,
     [](Session& s) -> SessionField { return &s.settings.calculation.dr; }, &StoredOptions::dr},
    {"elambda", OPTIONS_KEY, StoredType::number, DEFAULT_ELAMBDA,
     [](Session& s) -> SessionField { return &s.selection.elambda; }, &StoredOptions::elambda},
    {"coeff", OPTIONS_KEY, StoredType::number, DEFAULT_COEFF,
     [](Session& s) -> SessionField { return &s.selection.coeff; }, &StoredOptions::coeff},
    {"mConvertor", OPTIONS_KEY, StoredType::text, 0,
     [](Session& s) -> SessionField { return &s.settings.paths.converter_path; }, &StoredOptions::converter_path},
    {"WorkDir", OPTIONS_KEY, StoredType::text, 0,
     [](Session& s) -> SessionField { return &s.settings.paths.work_dir_setting; }, &StoredOptions::work_dir},
    {"WavefunBank", OPTIONS_KEY, StoredType::text, 0,
     [](Session& s) -> SessionField { return &s.settings.paths.wavefun_bank_path; },
     &StoredOptions::wavefun_bank_path},
    {"nStep", OPTIONS_KEY, StoredType::whole_number, DEFAULT_NSTEP,
     [](Session& s) -> SessionField { return &s.settings.calculation.nStep; }, &StoredOptions::nStep},
    {"lPole", OPTIONS_KEY, StoredType::whole_number, DEFAULT_LPOLE,
     [](Session& s) -> SessionField { return &s.settings.calculation.lPole; }, &StoredOptions::lPole},
    {"lwdir", OPTIONS_KEY, StoredType::flag, 0,
     [](Session& s) -> SessionField { return &s.settings.paths.lwdir; }, &StoredOptions::lwdir},
};

// A font size: a signed DWORD whose magnitude is in pixels.
void read_font_size(const char* name, int& field)
{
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

void read_flag(const char* name, bool& field)
{
    if (auto value = read_setting_dword(FONT_KEY, name))
        field = (*value & 0xFF) != 0;
}

// Overlays the stored font values on `font`; missing values keep its fields.
void read_text_pane_font(FontChoice& font)
{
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

// "Set as defaults" writes the options and then the font: a file that cannot
// be written is reported once, not for each key.
std::string failure_reported;

void report_settings_write_failure()
{
    const std::string file = take_settings_write_failure();
    if (file.empty() || file == failure_reported)
        return;
    failure_reported = file;
    ui().message_box("Can not write the settings file " + file + ": the settings were not stored.", "Error!",
                     MessageButtons::ok, MessageIcon::error);
}

// The main window's text pane takes the font and is repainted.
void apply_text_pane_font(const FontChoice& font)
{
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

std::span<const StoredSetting> stored_settings() { return STORED_SETTINGS; }

std::optional<double> parse_stored_number(const std::string& text)
{
    std::string field = text;
    double value = 0;
    if (field.empty() || !parse_real_ignoring_letters(std::span<char>(field.data(), field.size()), value))
        return std::nullopt;
    return value;
}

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
    CalculationSettings& calc = settings.calculation;
    for (const StoredSetting& row : STORED_SETTINGS)
        read_stored_setting(row, current);
    apply_default_calculation_settings(calc);
    note_model_change();

    read_text_pane_font(session().text_pane_font);

    std::error_code ec;
    if (!settings.paths.work_dir_setting.empty() && !std::filesystem::is_directory(settings.paths.work_dir_setting, ec)) {
        append_pane_line("Setting \"WorkDir\" = " + settings.paths.work_dir_setting
                         + " is not a directory: the current directory is used.");
        ui().text_pane_changed();
        settings.paths.work_dir_setting.clear();
    }
    if (settings.paths.work_dir_setting.empty())
        settings.paths.work_dir_setting = std::filesystem::current_path(ec).string();
    settings.file_dialog.working_directory = settings.paths.work_dir_setting;

    apply_text_pane_font(session().text_pane_font);
}

FontChoice stored_text_pane_font()
{
    FontChoice font;
    read_text_pane_font(font);
    return font;
}

void save_working_directory_at_exit()
{
    const RunSettings& settings = session().settings;
    if (settings.paths.lwdir == 1)
        write_setting_string(OPTIONS_KEY, "WorkDir", settings.file_dialog.working_directory);
}

bool save_options_to_registry(const StoredOptions& options)
{
    // Nothing outside its limits reaches the file: it would be refused when read.
    for (const StoredSetting& row : STORED_SETTINGS)
        if (!writable_within_limits(row, options))
            return false;
    take_settings_write_failure();
    failure_reported.clear();
    for (const StoredSetting& row : STORED_SETTINGS)
        write_stored_setting(row, options);
    report_settings_write_failure();
    return true;
}

void save_text_pane_font_to_registry(const FontChoice& font)
{
    take_settings_write_failure();
    // The byte fields of a LOGFONT from lfItalic on, then the face name: each
    // byte field is stored with the three bytes that follow it.
    std::array<uint8_t, 8 + 32> bytes{};
    bytes[0] = font.italic ? 1 : 0;
    bytes[1] = font.underline ? 1 : 0;
    bytes[2] = font.strike_out ? 1 : 0;
    for (std::size_t i = 0; i < font.face_name.size() && i < 31; ++i)
        bytes[8 + i] = static_cast<uint8_t>(font.face_name[i]);
    auto packed = [&bytes](std::size_t i) {
        return static_cast<uint32_t>(bytes[i]) | static_cast<uint32_t>(bytes[i + 1]) << 8 |
               static_cast<uint32_t>(bytes[i + 2]) << 16 | static_cast<uint32_t>(bytes[i + 3]) << 24;
    };
    write_setting_dword(FONT_KEY, "Height", static_cast<uint32_t>(font.height));
    write_setting_dword(FONT_KEY, "Width", static_cast<uint32_t>(font.width));
    write_setting_dword(FONT_KEY, "Escapement", 0);
    write_setting_dword(FONT_KEY, "Orientation", 0);
    const char* byte_fields[] = {"Italic",        "Underline", "StrikeOut", "CharSet",
                                 "OutPrecision", "ClipPrecision", "Quality", "PitchAndFamily"};
    for (std::size_t i = 0; i < std::size(byte_fields); ++i)
        write_setting_dword(FONT_KEY, byte_fields[i], packed(i));
    write_setting_dword(FONT_KEY, "rgbColors", font.colour);
    write_setting_string(FONT_KEY, "FaceName", font.face_name.substr(0, 31));
    report_settings_write_failure();
}
