// The stored settings: how numbers, paths and the font are read back, what
// missing values leave, and how "Set as defaults" writes them.
#include "keldana/loader/job_inputs.h"
#include "keldana/loader/session.h"
#include "keldana/shell/settings.h"

#include "settings_dialog_fixture.h"

#include <cmath>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <variant>

namespace {

using namespace settings_test;

class SettingsTest : public SettingsDialogTest {};

TEST_F(SettingsTest, StoredNumbersKeepOnlyDigitsAndPoints)
{
    const struct {
        const char* stored;
        std::optional<double> value;
    } cases[] = {
        {"1.0E-5", 1.0},  // the letter and the sign become blanks: the first number wins
        {"0.0000100", 1.0e-5}, {" 10.0 ", 10.0}, {"-0.5", 0.5}, {"abc", std::nullopt}, {"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parse_stored_number(c.stored), c.value) << c.stored;
}

// What "Set as defaults" stores for the program's defaults: the plainest
// text of each number, no paths, the flags off.
StoredValues program_defaults()
{
    StoredValues values;
    for (const StoredSetting& row : stored_settings()) {
        if (row.type == StoredType::number)
            values[row.name] = stored_number_text(std::string(), row.fallback);
        else if (row.type == StoredType::whole_number)
            values[row.name] = static_cast<int>(row.fallback);
        else if (row.type == StoredType::flag)
            values[row.name] = 0;
    }
    return values;
}

// A value of each row within its limits and away from its default: the
// middle of the limits for a number, a path for a text, a flag on.
StoredValues values_apart_from_defaults(const fs::path& directory)
{
    StoredValues values;
    for (const StoredSetting& row : stored_settings()) {
        switch (row.type) {
        case StoredType::number: {
            const double middle = row.limits ? 0.5 * (row.limits->low + row.limits->high) : 2 * row.fallback + 1;
            values[row.name] = stored_number_text(std::string(), middle == row.fallback ? middle / 2 : middle);
            break;
        }
        case StoredType::whole_number: {
            const int middle = row.limits ? static_cast<int>(0.5 * (row.limits->low + row.limits->high)) + 1 : 7;
            values[row.name] = middle == static_cast<int>(row.fallback) ? middle - 1 : middle;
            break;
        }
        case StoredType::text:
            values[row.name] = directory.string();  // an existing directory serves every path
            break;
        case StoredType::flag: values[row.name] = 1; break;
        }
    }
    return values;
}

// The session's field of a row as the stored value would read.
void expect_field_holds(const StoredSetting& row, const StoredValue& value)
{
    const SessionField field = row.field(session());
    if (const auto* text = std::get_if<std::string>(&value)) {
        if (row.type == StoredType::number)
            EXPECT_EQ(*std::get<double*>(field), parse_stored_number(*text)) << row.name;
        else
            EXPECT_EQ(*std::get<std::string*>(field), *text) << row.name;
    } else {
        EXPECT_EQ(*std::get<int*>(field), std::get<int>(value)) << row.name;
    }
}

// Every default lies within its limits (a default outside would be refused
// by its own box), and "Load program default parameters" can show it.
TEST_F(SettingsTest, EveryDefaultLiesWithinItsLimits)
{
    for (const StoredSetting& row : stored_settings()) {
        EXPECT_STREQ(row.key, OPTIONS_KEY) << row.name;
        EXPECT_NE(row.box, 0) << row.name;
        if (row.type == StoredType::number || row.type == StoredType::whole_number) {
            ASSERT_NE(row.limits, nullptr) << row.name;
            EXPECT_TRUE(within_setting_limits(*row.limits, row.fallback)) << row.name;
        }
        if (row.page == OptionsPage::parameters) {
            EXPECT_NE(row.format, nullptr) << row.name;
            EXPECT_NE(row.default_format, nullptr) << row.name;
        }
    }
}

TEST_F(SettingsTest, LoadReadsEveryRowIntoItsSessionField)
{
    const StoredValues values = values_apart_from_defaults(directory_);
    for (const StoredSetting& row : stored_settings()) {
        const StoredValue& value = values.at(row.name);
        if (const auto* text = std::get_if<std::string>(&value))
            write_setting_string(row.key, row.name, *text);
        else
            write_setting_dword(row.key, row.name, static_cast<uint32_t>(std::get<int>(value)));
    }
    session().settings.file_dialog.working_directory = "/";
    reset_pane_line_store();

    load_settings_from_registry();

    for (const StoredSetting& row : stored_settings())
        expect_field_holds(row, values.at(row.name));
    EXPECT_EQ(session().settings.file_dialog.working_directory, directory_.string());
    EXPECT_EQ(read_pane_line(1).find("Setting"), std::string::npos) << read_pane_line(1);
}

// "1.0E-5" reads as 1.0, a gradient cut-off no search can use: the default
// stands, and the pane says so.
TEST_F(SettingsTest, ANumberWithAnExponentReadsAsItsDigits)
{
    write_setting_string(OPTIONS_KEY, "eps", "1.0E-5");
    write_setting_string(OPTIONS_KEY, "Scale", "0.0300000");
    session().settings.calculation.eps = 0;

    load_settings_from_registry();

    EXPECT_EQ(session().settings.calculation.eps, DEFAULT_EPS);
    EXPECT_EQ(session().settings.calculation.Scale, 0.03);
    EXPECT_NE(read_pane_line(1).find("Setting \"eps\" = 1 is out of range: 1E-05 is used."), std::string::npos)
        << read_pane_line(1);
}

// With nothing stored, or a zero, a row whose default stands in for a
// missing value takes it; every other row keeps the field as it was.
TEST_F(SettingsTest, MissingOrZeroValuesTakeTheirDefaultsWhereTheRowSaysSo)
{
    session().settings.calculation = CalculationSettings{};
    const StoredValues before = values_apart_from_defaults(directory_);
    for (const StoredSetting& row : stored_settings()) {
        const StoredValue& value = before.at(row.name);
        if (row.type == StoredType::text)
            *std::get<std::string*>(row.field(session())) = std::get<std::string>(value);
        else if (!row.missing_is_default)
            set_stored_field(row, session(),
                             row.type == StoredType::number ? *parse_stored_number(std::get<std::string>(value))
                                                            : std::get<int>(value));
    }
    for (const StoredSetting& row : stored_settings())
        if (row.missing_is_default && row.type == StoredType::number)
            write_setting_string(row.key, row.name, "0");
        else if (row.missing_is_default)
            write_setting_dword(row.key, row.name, 0);

    load_settings_from_registry();

    for (const StoredSetting& row : stored_settings())
        if (row.missing_is_default)
            EXPECT_EQ(stored_field_value(row, session()), row.fallback) << row.name;
        else if (row.name != std::string("WorkDir"))  // the current directory when none is stored
            expect_field_holds(row, before.at(row.name));
    // No working directory stored: the current one.
    EXPECT_EQ(fs::path(session().settings.file_dialog.working_directory), fs::current_path());
}

TEST_F(SettingsTest, NumberTextsAreStoredSoThatTheyReadBack)
{
    const struct {
        const char* typed;
        double value;
        const char* stored;
    } cases[] = {
        {" 0.000010", 1.0e-5, "0.000010"},  // reads back: kept as typed, trimmed
        {"10.0000000", 10.0, "10.0000000"},
        {"1e-5", 1.0e-5, "0.00001"},  // would read back as 1 or 5
        {"2.5E+1", 25.0, "25"},
        {" 0.0000000", 1.0e-9, "0.000000001"},  // a box that rounded its value away
    };
    for (const auto& c : cases) {
        const std::string stored = stored_number_text(c.typed, c.value);
        EXPECT_EQ(stored, c.stored) << c.typed;
        EXPECT_EQ(parse_stored_number(stored), c.value) << c.typed;
    }
}

TEST_F(SettingsTest, OptionsAreStoredWithTheirTypes)
{
    StoredValues values = values_apart_from_defaults(directory_);
    values["eps"] = " 0.000020 ";  // stored trimmed
    values["mConvertor"] = "/opt/blentrix ";
    ASSERT_TRUE(save_options_to_registry(values, FontChoice{}));

    for (const StoredSetting& row : stored_settings()) {
        const StoredValue& value = values.at(row.name);
        if (const auto* text = std::get_if<std::string>(&value)) {
            EXPECT_EQ(read_setting_string(row.key, row.name), trimmed(*text)) << row.name;
            EXPECT_EQ(read_setting_dword(row.key, row.name), std::nullopt) << row.name;
        } else {
            EXPECT_EQ(read_setting_dword(row.key, row.name), static_cast<uint32_t>(std::get<int>(value))) << row.name;
            EXPECT_EQ(read_setting_string(row.key, row.name), std::nullopt) << row.name;
        }
    }
}

TEST_F(SettingsTest, FontIsStoredAsTheFieldsOfALogfont)
{
    FontChoice font;
    font.face_name = "Courier New";
    font.height = -13;
    font.width = 7;
    font.italic = true;
    font.strike_out = true;
    font.colour = 0x004080FF;
    save_text_pane_font_to_registry(font);

    // Each byte field carries the three bytes after it: italic, underline,
    // strike-out, character set, out precision, clip precision, quality,
    // pitch and family, then the face name.
    EXPECT_EQ(read_setting_dword(FONT_KEY, "Italic"), 0x00010001u);
    EXPECT_EQ(read_setting_dword(FONT_KEY, "Underline"), 0x00000100u);
    EXPECT_EQ(read_setting_dword(FONT_KEY, "StrikeOut"), 0x00000001u);
    EXPECT_EQ(read_setting_dword(FONT_KEY, "ClipPrecision"), 0x43000000u);   // 'C'
    EXPECT_EQ(read_setting_dword(FONT_KEY, "PitchAndFamily"), 0x756F4300u);  // "Cou"
    EXPECT_EQ(read_setting_dword(FONT_KEY, "Height"), 0xFFFFFFF3u);
    EXPECT_EQ(read_setting_dword(FONT_KEY, "Escapement"), 0u);
    EXPECT_EQ(read_setting_string(FONT_KEY, "FaceName"), "Courier New");

    const FontChoice back = stored_text_pane_font();
    EXPECT_EQ(back.face_name, "Courier New");
    EXPECT_EQ(back.height, -13);
    EXPECT_EQ(back.width, 7);
    EXPECT_TRUE(back.italic);
    EXPECT_FALSE(back.underline);
    EXPECT_TRUE(back.strike_out);
    EXPECT_EQ(back.colour, 0x004080FFu);

    load_settings_from_registry();
    EXPECT_EQ(session().text_pane_font.face_name, "Courier New");
    EXPECT_EQ(session().text_pane_font.colour, 0x004080FFu);
}

// Stored numbers no run can use (a negated 0x80000000 font height once
// aborted the start, a step of 1e-8 ran a bond path for minutes) fall back to
// their defaults, and the pane notes each.
TEST_F(SettingsTest, OutOfRangeNumbersFallBackToTheirDefaultsWithANote)
{
    std::vector<std::string> noted;
    for (const StoredSetting& row : stored_settings()) {
        switch (row.type) {
        case StoredType::number:  // beyond the upper limit (a sign would be dropped)
            write_setting_string(row.key, row.name, stored_number_text(std::string(), 10 * row.limits->high + 1));
            break;
        case StoredType::whole_number:  // a negated 0x80000000 reads as 2147483648
            write_setting_dword(row.key, row.name, 0x80000000u);
            break;
        case StoredType::flag: write_setting_dword(row.key, row.name, 0xFFFFFFFFu); break;
        case StoredType::text: continue;
        }
        noted.push_back(row.name);
        set_stored_field(row, session(), 0);
    }
    write_setting_dword(FONT_KEY, "Height", 0x80000000u);
    write_setting_dword(FONT_KEY, "Width", 5000);
    noted.insert(noted.end(), {"Height", "Width"});
    reset_pane_line_store();

    load_settings_from_registry();

    for (const StoredSetting& row : stored_settings())
        if (row.type != StoredType::text)
            EXPECT_EQ(stored_field_value(row, session()), row.fallback) << row.name;
    EXPECT_EQ(session().text_pane_font.height, 0);
    EXPECT_EQ(session().text_pane_font.width, 0);
    std::string pane;
    for (int k = 1; !read_pane_line(k).empty() && read_pane_line(k).find_first_not_of(' ') != std::string::npos; ++k)
        pane += read_pane_line(k) + "\n";
    for (const std::string& name : noted)
        EXPECT_NE(pane.find("Setting \"" + name + "\""), std::string::npos) << name << "\n" << pane;
}

// Small ones too: a step of 1e-8 Angstrom is refused as surely as a large one.
TEST_F(SettingsTest, NumbersBelowTheirLowerLimitsFallBack)
{
    for (const StoredSetting& row : stored_settings())
        if (row.type == StoredType::number && row.limits->low > 0) {
            write_setting_string(row.key, row.name, stored_number_text(std::string(), row.limits->low / 100));
            set_stored_field(row, session(), 0);
        }
    load_settings_from_registry();
    for (const StoredSetting& row : stored_settings())
        if (row.type == StoredType::number && row.limits->low > 0)
            EXPECT_EQ(stored_field_value(row, session()), row.fallback) << row.name;
}

TEST_F(SettingsTest, NumbersAtTheEdgesOfTheirRangesAreKept)
{
    for (const bool upper : {false, true}) {
        for (const StoredSetting& row : stored_settings()) {
            if (!row.limits)
                continue;
            // Zero stays "missing" for a row whose default stands in for it.
            const double edge =
                upper || (row.missing_is_default && row.limits->low == 0) ? row.limits->high : row.limits->low;
            if (row.type == StoredType::number)
                write_setting_string(row.key, row.name, stored_number_text(std::string(), edge));
            else
                write_setting_dword(row.key, row.name, static_cast<uint32_t>(edge));
        }
        write_setting_dword(FONT_KEY, "Height", static_cast<uint32_t>(-1000));
        reset_pane_line_store();

        load_settings_from_registry();

        for (const StoredSetting& row : stored_settings()) {
            if (!row.limits)
                continue;
            const double edge =
                upper || (row.missing_is_default && row.limits->low == 0) ? row.limits->high : row.limits->low;
            EXPECT_EQ(stored_field_value(row, session()), edge) << row.name << (upper ? " upper" : " lower");
        }
        EXPECT_EQ(session().text_pane_font.height, -1000);
        EXPECT_EQ(read_pane_line(1).find("Setting"), std::string::npos) << read_pane_line(1);
    }
}

// An INI path that is a folder stores nothing: "Set as defaults" says so once,
// naming the file, and says so again on the next try.
TEST_F(SettingsTest, ASettingsFileThatCanNotBeWrittenIsReported)
{
    const fs::path folder = directory_ / "settings_folder.ini";
    fs::create_directory(folder);
    set_settings_file(folder.string());
    for (int attempt = 1; attempt <= 2; ++attempt) {
        ui_->answers.messages.clear();
        StoredValues values = program_defaults();
        values["ds"] = "0.02";
        EXPECT_TRUE(save_options_to_registry(values, FontChoice{}));
        ASSERT_EQ(ui_->answers.messages.size(), 1u) << attempt;
        EXPECT_NE(ui_->answers.messages[0].text.find(folder.string()), std::string::npos)
            << ui_->answers.messages[0].text;
    }
    set_settings_file((directory_ / "settings.ini").string());
    ui_->answers.messages.clear();
    EXPECT_TRUE(save_options_to_registry(program_defaults(), FontChoice{}));
    EXPECT_TRUE(ui_->answers.messages.empty());
}

// A number outside its limits never reaches the file, and nothing else of
// the same press does either.
TEST_F(SettingsTest, NothingIsStoredWhenANumberLiesOutsideItsLimits)
{
    for (const StoredSetting& row : stored_settings()) {
        if (!row.limits && row.type != StoredType::flag)
            continue;
        std::vector<StoredValue> refused;
        if (row.type == StoredType::number)
            refused = {stored_number_text(std::string(), 10 * row.limits->high + 1), std::string("abc")};
        else if (row.type == StoredType::whole_number)
            refused = {static_cast<int>(row.limits->high) + 1};
        else
            refused = {2};
        for (const StoredValue& value : refused) {
            StoredValues values = program_defaults();
            values[row.name] = value;
            values["mConvertor"] = "/opt/refused";
            EXPECT_FALSE(save_options_to_registry(values, FontChoice{})) << row.name;
            EXPECT_FALSE(read_setting_string(OPTIONS_KEY, "mConvertor")) << row.name;
            EXPECT_FALSE(read_setting_string(row.key, row.name)) << row.name;
            EXPECT_FALSE(read_setting_dword(row.key, row.name)) << row.name;
        }
    }
    // "1.0E-5" reads back as 1, no gradient cut-off.
    StoredValues values = program_defaults();
    values["eps"] = "1.0E-5";
    EXPECT_FALSE(save_options_to_registry(values, FontChoice{}));
    EXPECT_TRUE(save_options_to_registry(program_defaults(), FontChoice{}));
    EXPECT_EQ(read_setting_string(OPTIONS_KEY, "dr"), "0.001");
}

// "Set as defaults" then a start: every stored setting comes back in its
// session field, and the file holds exactly the rows of the table.
TEST_F(SettingsTest, EveryStoredSettingReadsBackIntoItsSessionField)
{
    const StoredValues values = values_apart_from_defaults(directory_);
    ASSERT_TRUE(save_options_to_registry(values, FontChoice{}));

    load_settings_from_registry();

    for (const StoredSetting& row : stored_settings())
        expect_field_holds(row, values.at(row.name));
    std::ifstream file(directory_ / "settings.ini");
    std::string line;
    std::size_t count = 0;
    bool in_options = false;
    while (std::getline(file, line)) {
        if (!line.empty() && line.front() == '[')
            in_options = line == "[Options]";
        else if (in_options && line.find('=') != std::string::npos)
            ++count;
    }
    EXPECT_EQ(count, stored_settings().size());
}

// The settings file of an earlier run reads as it did, and "Set as defaults"
// writes the same bytes for the settings it has always stored.
TEST_F(SettingsTest, TheSettingsFileKeepsItsBytes)
{
    StoredValues values = program_defaults();
    values["mConvertor"] = "/opt/blentrix";
    values["WavefunBank"] = "/opt/bank.bnk";
    values["WorkDir"] = "/tmp";
    values["lwdir"] = 1;
    ASSERT_TRUE(save_options_to_registry(values, FontChoice{}));
    const std::string earlier =
        "[Options]\n"
        "Scale=0.05\n"
        "WavefunBank=/opt/bank.bnk\n"
        "WorkDir=/tmp\n"
        "coeff=0.1666667\n"
        "dr=0.001\n"
        "ds=0.01\n"
        "elambda=0.0138889\n"
        "eps=0.00001\n"
        "lPole=dword:00000004\n"
        "lwdir=dword:00000001\n"
        "mConvertor=/opt/blentrix\n"
        "nStep=dword:00000032\n"
        "rCut=10\n";
    // The "Options" key as written, less the settings stored since.
    std::ifstream file(directory_ / "settings.ini", std::ios::binary);
    std::string line, options;
    bool in_options = false;
    while (std::getline(file, line)) {
        if (!line.empty() && line.front() == '[')
            in_options = line == "[Options]";
        if (!in_options || line.empty())
            continue;
        const std::string name = line.substr(0, line.find('='));
        if (line.front() == '[' || earlier.find("\n" + name + "=") != std::string::npos)
            options += line + "\n";
    }
    EXPECT_EQ(options, earlier);
}

}  // namespace
