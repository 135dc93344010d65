// "Default parameter values": what it shows, OK and Cancel, the frame and
// derivative switches that some properties hold, and unreadable boxes.
#include "keldana/loader/job_inputs.h"
#include "keldana/loader/session.h"
#include "keldana/shell/default_parameters_dialog.h"

#include "keldana/resources/settings_dialogs.h"

#include "settings_dialog_fixture.h"

#include <tuple>

namespace {

using namespace settings_test;

// Fixture for the tests below; `when_open`, `session`, `messages`, `BOX_ERROR` and `ui_` come from
// `SettingsDialogTest`, so each test acts on the dialog through scripted clicks and typed text,
// then checks what `run_default_parameters_dialog` left in the session.
class DefaultParametersDialogTest : public SettingsDialogTest {};

TEST_F(DefaultParametersDialogTest, ShowsTheSettingsWithTheirFormats)
{
    CalculationSettings& settings = session().settings.calculation;
    // A frame value of 0 shows as the local-frame button checked, as the checks further down
    // expect.
    settings.global_frame = 0;
    // Set to numerical so that the analytic button checked below can only come from the property's
    // own kind, not from this setting.
    settings.numerical_derivatives = 1;
    when_open([](Dialog& d) {
        EXPECT_EQ(d.get_resource_id(), IDD_DEFAULT_PARAMETERS);
        // Expected texts are the boxes' fixed-width formats, leading spaces included, so a format
        // change breaks these comparisons.
        const std::pair<int, const char*> boxes[] = {
            {IDC_SETTING_EPS, " 0.000010"}, {IDC_SETTING_NSTEP, "  50"},   {IDC_SETTING_SCALE, " 0.050000"},
            {IDC_SETTING_DS, " 0.0100"},    {IDC_SETTING_DR, " 0.001000"}, {IDC_SETTING_RCUT, "10.000000"},
            {IDC_SETTING_LPOLE, "   4"},
        };
        for (const auto& [id, text] : boxes)
            EXPECT_EQ(d.get_text(id), text) << id;
        EXPECT_TRUE(d.get_checked(IDC_LOCAL_FRAME));
        EXPECT_FALSE(d.get_checked(IDC_GLOBAL_FRAME));
        // RHO's derivatives are analytic, whatever the setting held.
        EXPECT_TRUE(d.get_checked(IDC_ANALYTIC));
        EXPECT_FALSE(d.get_checked(IDC_NUMERICAL));
        // Cancel closes the dialog; a dialog left open would hang `run_default_parameters_dialog`.
        d.user_click(IDC_SETTINGS_CANCEL);
    });
    run_default_parameters_dialog();
}

TEST_F(DefaultParametersDialogTest, OkTakesTheBoxesAndSwitchesCancelNothing)
{
    CalculationSettings& settings = session().settings.calculation;
    // Cancel runs first, so its checks still see the fixture's values; the OK pass then applies
    // the same typing, and only its result reaches the checks after the loop.
    for (bool ok : {false, true}) {
        when_open([ok](Dialog& d) {
            d.user_set_text(IDC_SETTING_EPS, "2e-5");
            d.user_set_text(IDC_SETTING_NSTEP, "30");
            d.user_set_text(IDC_SETTING_SCALE, "0.1");
            d.user_set_text(IDC_SETTING_DS, "0.005");
            d.user_set_text(IDC_SETTING_DR, "0.002");
            d.user_set_text(IDC_SETTING_RCUT, "6");
            d.user_set_text(IDC_SETTING_LPOLE, "0");
            d.user_set_checked(IDC_LOCAL_FRAME, true);
            // The click is refused: RHO holds analytic derivatives, so the pair stays as it was,
            // as the next two checks show.
            d.user_click(IDC_NUMERICAL);
            EXPECT_TRUE(d.get_checked(IDC_ANALYTIC));
            EXPECT_FALSE(d.get_checked(IDC_NUMERICAL));
            d.user_click(ok ? IDC_SETTINGS_OK : IDC_SETTINGS_CANCEL);
        });
        run_default_parameters_dialog();
        if (!ok) {
            // After Cancel every value is still the fixture's (eps 1.0e-5, lPole 4, global frame
            // 1, numerical 1), although all boxes were edited.
            EXPECT_EQ(settings.eps, 1.0e-5);
            EXPECT_EQ(settings.lPole, 4);
            EXPECT_EQ(settings.global_frame, 1);
            EXPECT_EQ(settings.numerical_derivatives, 1);
        }
    }
    EXPECT_EQ(settings.eps, 2.0e-5);
    EXPECT_EQ(settings.nStep, 30);
    EXPECT_EQ(settings.Scale, 0.1);
    EXPECT_EQ(settings.ds, 0.005);
    EXPECT_EQ(settings.dr, 0.002);
    EXPECT_EQ(settings.rCut, 6.0);
    EXPECT_EQ(settings.lPole, 0);
    // 0 because the local frame was checked before OK.
    EXPECT_EQ(settings.global_frame, 0);
    // 0, the analytic kind the dialog showed, not the numerical one that was clicked.
    EXPECT_EQ(settings.numerical_derivatives, 0);
    // Nothing goes to the stored settings.
    EXPECT_EQ(read_setting_string(OPTIONS_KEY, "eps"), std::nullopt);
}

// Each property is computed with derivatives of its own kind (analytic for
// the densities and the Laplacian, the stencil of the values for the
// rest): the pair shows that kind, is not offered, and a click changes
// nothing; OK stores the kind shown.
TEST_F(DefaultParametersDialogTest, SomePropertiesHoldTheFrameOrTheDerivatives)
{
    // One row per property: its code, whether the local frame may be chosen, and whether its
    // derivatives are analytic.
    const struct {
        int code;
        bool local_allowed;
        bool analytic;
    } cases[] = {
        {3, true, true},     // RHO
        {8, true, true},     // d2RHO
        {16, false, false},  // NPOT: the global frame only
        {17, true, false},   // SigRHO
        {18, true, false},   // SigLAPL
        {23, true, false},   // EPOT
        {30, true, false},   // ELF
    };
    for (const auto& c : cases) {
        session().selection.property_code = c.code;
        // The stored setting starts as the opposite of the property's kind (1 for an analytic
        // property, 0 for a numerical one), so the check after OK can only pass if the dialog
        // stores the kind it shows.
        session().settings.calculation.numerical_derivatives = c.analytic ? 1 : 0;
        // The global frame to start, so checking the local frame below is the one change; for code
        // 16 it must not take.
        session().settings.calculation.global_frame = 1;
        when_open([c](Dialog& d) {
            d.user_set_checked(IDC_LOCAL_FRAME, true);
            EXPECT_EQ(d.get_checked(IDC_LOCAL_FRAME), c.local_allowed) << c.code;
            EXPECT_EQ(d.get_checked(IDC_GLOBAL_FRAME), !c.local_allowed) << c.code;
            EXPECT_FALSE(d.is_enabled(IDC_ANALYTIC)) << c.code;
            EXPECT_FALSE(d.is_enabled(IDC_NUMERICAL)) << c.code;
            // Both buttons are clicked in turn; neither may change the pair from the property's
            // kind.
            for (const int box : {IDC_ANALYTIC, IDC_NUMERICAL}) {
                d.user_click(box);
                EXPECT_EQ(d.get_checked(IDC_ANALYTIC), c.analytic) << c.code;
                EXPECT_EQ(d.get_checked(IDC_NUMERICAL), !c.analytic) << c.code;
            }
            d.user_click(IDC_SETTINGS_OK);
        });
        run_default_parameters_dialog();
        // The stored value is the inverse of the one set before opening, as the comment above this
        // test says OK stores the kind shown.
        EXPECT_EQ(session().settings.calculation.numerical_derivatives, c.analytic ? 0 : 1) << c.code;
    }
}

TEST_F(DefaultParametersDialogTest, ABoxThatDoesNotReadOrLiesOutsideItsLimitsKeepsTheDialogOpen)
{
    // The message names the box by its caption and says what it takes: a
    // step length of 50 Angstrom would make every bond midpoint a maximum.
    const std::tuple<int, const char*, const char*> cases[] = {
        {IDC_SETTING_EPS, "1.0e-5x",
         "\"Cut-off  | Grad (f) | value for CP search\" takes a number from 0.0000000001 to 0.01."},
        {IDC_SETTING_NSTEP, "many", "\"Max number of steps for CP search\" takes a whole number from 1 to 10000."},
        {IDC_SETTING_NSTEP, "0", "\"Max number of steps for CP search\" takes a whole number from 1 to 10000."},
        {IDC_SETTING_SCALE, "", "\"Scaling of steps for CP search\" takes a number from 0.001 to 1 (Angstrom)."},
        {IDC_SETTING_DS, "123456",
         "\"Step-length for Bond Path integral\" takes a number from 0.0001 to 0.1 (Angstrom)."},
        {IDC_SETTING_DR, "50",
         "\"Step-length for numerical derivatives\" takes a number from 0.00001 to 0.01 (Angstrom)."},
        {IDC_SETTING_RCUT, "0.0", "\"Cut-off radius for pseudoatoms\" takes a number from 1 to 100 (Angstrom)."},
        {IDC_SETTING_LPOLE, "-1", "\"Global L-max value for multipoles\" takes a whole number from 0 to 4."},
    };
    // Each case types one unreadable or out-of-range text and expects the message that names that
    // box and its limits.
    for (const auto& [bad_id, bad_text, named] : cases) {
        // Cleared per case so the check below sees only this case's message.
        ui_->answers.messages.clear();
        when_open([bad_id = bad_id, bad_text = bad_text](Dialog& d) {
            // A valid radius typed before the bad box; its not being kept (rCut stays 10.0) shows
            // that a refused OK takes none of the boxes. For the radius case the bad text replaces
            // it.
            d.user_set_text(IDC_SETTING_RCUT, "12.0");
            d.user_set_text(bad_id, bad_text);
            d.user_click(IDC_SETTINGS_OK);
            // A refused OK keeps the dialog open, and focus goes to the box that failed.
            EXPECT_TRUE(d.is_open()) << bad_text;
            EXPECT_EQ(d.get_focus(), bad_id) << bad_text;
            d.user_click(IDC_SETTINGS_CANCEL);
        });
        run_default_parameters_dialog();
        // Exactly one message: `BOX_ERROR`, a blank line, then the box's caption and limits.
        EXPECT_EQ(messages(), std::vector<std::string>{BOX_ERROR + "\n\n" + named}) << bad_text;
        // dr stays 0.001 even in the case that types 50 into its box.
        EXPECT_EQ(session().settings.calculation.dr, 0.001) << bad_text;
        EXPECT_EQ(session().settings.calculation.rCut, 10.0) << bad_text;
    }
}

TEST_F(DefaultParametersDialogTest, AnUntouchedBoxKeepsAValueItsFormatRounds)
{
    // 4.0e-8 rounds to all zeros in the box; reading that text back would give 0, which lies below
    // the lowest eps the dialog takes.
    session().settings.calculation.eps = 4.0e-8;  // shown as " 0.000000"
    // More digits than the box shows, so only a value kept unread survives OK unchanged.
    session().settings.calculation.dr = 0.0012345678;
    when_open([](Dialog& d) {
        EXPECT_EQ(d.get_text(IDC_SETTING_EPS), " 0.000000");
        d.user_click(IDC_SETTINGS_OK);
    });
    run_default_parameters_dialog();
    // OK on an untouched box keeps the stored value exactly, not the rounded text.
    EXPECT_EQ(session().settings.calculation.eps, 4.0e-8);
    EXPECT_EQ(session().settings.calculation.dr, 0.0012345678);
    // No refusal: the rounded zero was never read.
    EXPECT_TRUE(messages().empty());
}

}  // namespace
