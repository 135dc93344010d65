// The viewer's settings key: the label font packed as the registry keeps a
// LOGFONT, the colours and the bond delta, through a settings file of the
// test's own.
#include "common/qt/dialog.h"
#include "common/qt/qt_user_interface.h"
#include "common/qt/settings_store.h"
#include "common/scripted_ui.h"
#include "keldana/loader/session.h"
#include "keldana/resources/viewer_resources.h"
#include "keldana/viewer/bond_list.h"
#include "keldana/viewer/viewer_dialogs.h"
#include "keldana/viewer/viewer_settings.h"

#include <gtest/gtest.h>
#include <QFont>
#include <QFontInfo>
#include <QTimer>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// Each test gets a fresh temporary directory with the settings file pointed inside it, so no test
// sees values left by another.
class ViewerSettingsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp overwrites the trailing XXXXXX in place, which is why the buffer of a mutable
        // std::string is passed; a null return makes the ASSERT stop the test before any setting
        // is touched.
        std::string pattern = (fs::temp_directory_path() / "kd_viewer_settings_XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        directory_ = pattern;
        set_settings_file((directory_ / "settings.ini").string());
    }
    void TearDown() override
    {
        // The store is pointed away from the file first, then remove_all deletes the directory
        // together with settings.ini.
        set_settings_file("");
        fs::remove_all(directory_);
    }

    fs::path directory_;
};

// Every field gets a distinct value, so a byte packed into the wrong slot of the stored DWORDs
// shows up in the expected hex values.
ViewerLabelFont sample_font()
{
    ViewerLabelFont font;
    font.face_name = "DejaVu Sans Mono";
    font.height = -17;
    font.width = 3;
    font.italic = 1;
    font.underline = 0;
    font.strike_out = 1;
    font.char_set = 204;
    font.out_precision = 3;
    font.clip_precision = 2;
    font.quality = 5;
    return font;
}

TEST_F(ViewerSettingsTest, FontAndColoursComeBackAsWritten)
{
    ViewerSceneState written;
    written.label_font = sample_font();
    written.label_colour = 0x0000FF00;
    write_viewer_font_settings(written);
    // The background colour has its own writer, so this test also checks that it does not disturb
    // the font values already written.
    write_viewer_background_setting(0x00123456);

    // The LOGFONT bytes as the registry keeps them, lowest byte first.
    EXPECT_EQ(read_setting_dword(VIEWER_KEY, "Italic"), 0xCC010001u);
    // CharSet packs four bytes from the low end: char_set 204 (0xCC), out_precision 3,
    // clip_precision 2 and quality 5. This gives 0x050203CC, whose low byte repeats the top byte
    // of Italic.
    EXPECT_EQ(read_setting_dword(VIEWER_KEY, "CharSet"), 0x050203CCu);
    EXPECT_EQ(read_setting_dword(VIEWER_KEY, "Height"), 0xFFFFFFEFu);  // -17
    EXPECT_EQ(read_setting_string(VIEWER_KEY, "FaceName"), "DejaVu Sans Mono");

    // A default state is used so that every value checked below can only have come from the file.
    ViewerSceneState read;
    read_viewer_settings(read);
    const ViewerLabelFont& font = read.label_font;
    EXPECT_EQ(font.face_name, "DejaVu Sans Mono");
    EXPECT_EQ(font.height, -17);
    EXPECT_EQ(font.width, 3);
    EXPECT_EQ(font.italic, 1);
    EXPECT_EQ(font.underline, 0);
    EXPECT_EQ(font.strike_out, 1);
    EXPECT_EQ(font.char_set, 204);
    EXPECT_EQ(font.out_precision, 3);
    EXPECT_EQ(font.clip_precision, 2);
    EXPECT_EQ(font.quality, 5);
    EXPECT_EQ(read.label_colour, 0x0000FF00u);
    EXPECT_EQ(read.background_colour, 0x00123456u);

    // The raw text is streamed into the failure message so that a missing section header can be
    // seen together with what was written.
    std::ifstream file(directory_ / "settings.ini");
    std::stringstream text;
    text << file.rdbuf();
    EXPECT_NE(text.str().find("[Viewer]"), std::string::npos) << text.str();
}

// Italic's top byte carries character set 7, and CharSet's low byte carries 161. Getting 0xA1
// shows CharSet is applied after Italic. Quality reads 0 because CharSet's top byte is 0.
TEST_F(ViewerSettingsTest, CharSetReadAfterItalicDecidesTheCharacterSet)
{
    write_setting_dword(VIEWER_KEY, "Italic", 0x07000001);   // character set 7 in the top byte
    write_setting_dword(VIEWER_KEY, "CharSet", 0x000000A1);  // then 161
    ViewerSceneState state;
    read_viewer_settings(state);
    EXPECT_EQ(state.label_font.italic, 1);
    EXPECT_EQ(state.label_font.char_set, 0xA1);
    EXPECT_EQ(state.label_font.quality, 0);
}

// With nothing written to the file, reading must keep every field the caller set, since no default
// replaces it.
TEST_F(ViewerSettingsTest, MissingValuesLeaveTheStateAlone)
{
    ViewerSceneState state;
    state.label_font = sample_font();
    state.label_colour = 0x00ABCDEF;
    state.background_colour = 0x00010203;
    read_viewer_settings(state);
    EXPECT_EQ(state.label_font.face_name, "DejaVu Sans Mono");
    EXPECT_EQ(state.label_font.height, -17);
    EXPECT_EQ(state.label_font.char_set, 204);
    EXPECT_EQ(state.label_colour, 0x00ABCDEFu);
    EXPECT_EQ(state.background_colour, 0x00010203u);

    // A face name longer than a LOGFONT holds is cut.
    write_setting_string(VIEWER_KEY, "FaceName", std::string(40, 'F'));
    read_viewer_settings(state);
    // A 40-character face name comes back as its first 32 characters.
    EXPECT_EQ(state.label_font.face_name, std::string(32, 'F'));
}

// Height and width are taken only from -1000 to 1000 inclusive. INT_MIN, INT_MAX and ±1001 keep
// the earlier -17, while 0 is taken as it stands.
TEST_F(ViewerSettingsTest, FontSizesBeyondAnyFontAreNotTaken)
{
    struct Case {
        uint32_t stored;
        int32_t expected;
    };
    const Case cases[] = {{0x80000000u, -17},
                          {0x7FFFFFFFu, -17},
                          {1001, -17},
                          {static_cast<uint32_t>(-1001), -17},
                          {1000, 1000},
                          {static_cast<uint32_t>(-1000), -1000},
                          {0, 0}};
    for (const Case& c : cases) {
        write_setting_dword(VIEWER_KEY, "Height", c.stored);
        write_setting_dword(VIEWER_KEY, "Width", c.stored);
        // The top byte is forced on, and only the low 24 bits survive. For example, 1001 is stored
        // as 0xFF0003E9 and read back as 0x3E9.
        write_setting_dword(VIEWER_KEY, "fntColor", 0xFF000000u | c.stored);
        ViewerSceneState state;
        state.label_font = sample_font();
        // Width starts at -17 like height, so a refused size shows up the same way in both checks.
        state.label_font.width = -17;
        read_viewer_settings(state);
        EXPECT_EQ(state.label_font.height, c.expected) << c.stored;
        EXPECT_EQ(state.label_font.width, c.expected) << c.stored;
        EXPECT_EQ(state.label_colour, c.stored & 0xFFFFFFu) << c.stored;
    }
}

TEST_F(ViewerSettingsTest, BondDeltaIsReadFromItsTextAsTyped)
{
    // No delta has been written in the fresh file, so the stored text is empty. After a write, the
    // text comes back exactly as written, unit included.
    EXPECT_EQ(read_bond_delta_text(), "");
    write_bond_delta_text("0.25 A");
    EXPECT_EQ(read_bond_delta_text(), "0.25 A");

    struct Case {
        const char* text;
        double expected;
    };
    // Letters are dropped, and with them a sign; blank or no number keeps the delta.
    const Case cases[] = {{"0.25 A", 0.25},
                          {"  1.1", 1.1},
                          {"-0.4", 0.4},
                          {"", 0.7},
                          {"   ", 0.7},
                          {"abc", 0.7},
                          // Beyond any bond: not taken.
                          {"10", 10.0},
                          {"10.01", 0.7},
                          {"99999999999999999999", 0.7}};
    // Each case starts from 0.7, so a refused text is seen as an unchanged 0.7. For example,
    // "-0.4" becomes 0.4 because the minus sign goes with the letters, and "10.01" is above 10, so
    // 0.7 stays.
    for (const Case& c : cases) {
        BondList list;
        list.bond_delta = 0.7;
        update_bond_delta(list, c.text);
        EXPECT_DOUBLE_EQ(list.bond_delta, c.expected) << '"' << c.text << '"';
    }
}

// The "Bond parameter" box shows the delta in use, and a text longer than the
// stored value holds is refused, not cut.
TEST_F(ViewerSettingsTest, BondParameterBoxShowsTheDeltaInUseAndRefusesWhatDoesNotFit)
{
    // An empty or blank stored text shows the delta in use (0 prints as "0"), while any other text
    // is shown exactly as stored.
    EXPECT_EQ(shown_bond_delta_text("", 0.0), "0");
    EXPECT_EQ(shown_bond_delta_text("   ", 0.45), "0.45");
    EXPECT_EQ(shown_bond_delta_text("0.25 A", 0.25), "0.25 A");

    // The scripted UI records each message box so the refusals can be counted afterwards; the
    // session's delta of 0.45 is what the box should open with.
    ScopedScriptedUi ui;
    session().bonds.bond_delta = 0.45;
    std::string shown;
    bool open_after_long = false;
    // The lambda is queued on the event loop and runs while the dialog opened by
    // run_bond_parameter_dialog is showing, driving it as a user would.
    QTimer::singleShot(0, [&] {
        Dialog* dialog = topmost_dialog();
        ASSERT_NE(dialog, nullptr);
        shown = dialog->get_text(IDC_BOND_DELTA);
        // 21 characters is more than the stored value holds, so the text is refused rather than
        // cut, and the dialog must stay open.
        dialog->user_set_text(IDC_BOND_DELTA, "0.1234567890123456789");  // 21 characters
        dialog->user_click(1);
        open_after_long = dialog->is_open();
        // Beyond 10 Angstrom the bonds would not follow: refused, with the limits.
        dialog->user_set_text(IDC_BOND_DELTA, "123456");
        dialog->user_click(1);
        // Both refusals must have left the dialog open.
        open_after_long = open_after_long && dialog->is_open();
        // 0.5 fits and lies within the limits, so OK closes the dialog and the run returns true.
        dialog->user_set_text(IDC_BOND_DELTA, "0.5");
        dialog->user_click(1);
    });
    EXPECT_TRUE(run_bond_parameter_dialog(nullptr));
    EXPECT_EQ(shown, "0.45");
    EXPECT_TRUE(open_after_long);
    // There must be one message for each refusal, in order. rfind with position 0 acts as a
    // starts-with test.
    ASSERT_EQ(ui->answers.messages.size(), 2u);
    EXPECT_EQ(ui->answers.messages[0].text.rfind("Can not read data. Please, check data in boxes", 0), 0u);
    EXPECT_NE(ui->answers.messages[1].text.find("takes a number from -10 to 10 (Angstrom)."), std::string::npos)
        << ui->answers.messages[1].text;
    // The accepted text is written to the settings.
    EXPECT_EQ(read_bond_delta_text(), "0.5");
}

// The font picker opens at the face the labels are drawn in, also when none
// was chosen yet.
TEST_F(ViewerSettingsTest, FontPickerOpensAtTheLabelFontInUse)
{
    // The recording UI copies the font it is offered and then cancels, so choose_viewer_font
    // returns false.
    struct RecordingUi : ScriptedUserInterface {
        FontChoice offered;
        bool choose_font(FontChoice& font, const std::string&) override
        {
            offered = font;
            return false;
        }
    } ui;
    install_user_interface(&ui);
    ViewerLabelFont font;
    unsigned colour = 0x00FFFFFF;
    EXPECT_FALSE(choose_viewer_font(font, colour));
    // The picker opens on the face the labels are drawn with.
    EXPECT_EQ(font_as_drawn(ui.offered).family(), QFontInfo(QFont()).family());
    font.face_name = "DejaVu Sans Mono";
    font.height = -17;
    choose_viewer_font(font, colour);
    // Families are compared through QFontInfo, which reports the family Qt actually resolved and
    // may differ from the name requested.
    EXPECT_EQ(font_as_drawn(ui.offered).family(), QFontInfo(QFont("DejaVu Sans Mono")).family());
    EXPECT_EQ(ui.offered.height, -17);
    EXPECT_EQ(ui.offered.colour, 0x00FFFFFFu);
    // The stack-local ui is uninstalled before it goes out of scope at the end of the test.
    install_user_interface(nullptr);
}

}  // namespace
