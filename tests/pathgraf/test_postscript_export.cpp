// Save as PostScript: the page dialog's defaults, orientation, margins and
// typed boxes, and the file the export writes: page origin and scale, the
// paths in their colours and widths, symbols, texts, long paths, failed
// writes, and (where Ghostscript is installed) files that an interpreter runs.
#include "common/qt/dialog.h"
#include "common/safe_write.h"
#include "common/scripted_ui.h"
#include "pathgraf/app/plot_state.h"
#include "pathgraf/app/plot_window.h"
#include "pathgraf/app/postscript_export.h"
#include "pathgraf/app/postscript_layout.h"
#include "pathgraf/resources/command_ids.h"
#include "pathgraf_test_support.h"

#include <gtest/gtest.h>
#include <QDialog>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QRadioButton>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;

namespace {

std::vector<std::string> lines_of(const std::string& path)
{
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

bool has_line(const std::vector<std::string>& lines, const std::string& line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// A length in library inches as the file writes it: times 71, F8.2, with
// the blanks before it squeezed to one.
std::string units(float inches)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", static_cast<double>(inches * 71.0f));
    return text;
}

TEST(ColourFractions, EachByteOverTwoHundredFiftyFive)
{
    float r = 0, g = 0, b = 0;
    convert_colorref_to_rgb(0x0000FF, r, g, b);
    EXPECT_EQ(r, 1.0f);
    EXPECT_EQ(g, 0.0f);
    EXPECT_EQ(b, 0.0f);
    convert_colorref_to_rgb(0xFF8000, r, g, b);
    EXPECT_EQ(r, 0.0f);
    EXPECT_FLOAT_EQ(g, 128.0f / 255.0f);
    EXPECT_EQ(b, 1.0f);
}

class ExportTest : public PlotTest {
protected:
    void SetUp() override
    {
        PlotTest::SetUp();
        start();
        open_data(trajectory_fixture("map.dat"));
        ASSERT_TRUE(display_options().data_open);
    }
    // Save as PostScript with the dialog's actions; the file's lines.
    std::vector<std::string> save(const std::string& name, std::function<void(Dialog&)> actions = nullptr)
    {
        path_ = (directory_ / name).string();
        ui_->answers.file_answers.push_back(path_);
        when_open([actions](Dialog& d) {
            if (actions)
                actions(d);
            d.user_click(1);
        });
        program_->window->handle_command(CMD_SAVE_AS);
        return lines_of(path_);
    }
    std::string path_;
};

TEST_F(ExportTest, TheDialogOpensWithAPortraitPageAtThreeQuartersInCourier)
{
    when_open([](Dialog& d) {
        EXPECT_EQ(d.get_item_count(IDC_PS_AXIS_FONT), 35);
        for (int id : {IDC_PS_AXIS_FONT, IDC_PS_LABEL_FONT, IDC_PS_TEXT_FONT})
            EXPECT_EQ(d.get_text(id), "Courier");
        EXPECT_EQ(d.get_item_text(IDC_PS_AXIS_FONT, 0), "AvantGarde-Book");
        EXPECT_EQ(d.get_item_text(IDC_PS_AXIS_FONT, 34), "ZapfDingbats");
        EXPECT_TRUE(d.get_checked(IDC_PS_PORTRAIT));
        EXPECT_EQ(d.get_text(IDC_PS_SIZE), "75");
        EXPECT_EQ(d.get_text(IDC_PS_FROM_LEFT), "12");
        EXPECT_EQ(d.get_text(IDC_PS_FROM_TOP), "12");
        const PostScriptPageSettings& page = postscript_page_settings();
        const PlotTransform& t = plot_transform();
        EXPECT_EQ(page.page_width, 8.5f);
        EXPECT_EQ(page.page_height, 11.0f);
        EXPECT_FLOAT_EQ(page.margin_x,
                        4.0f * (static_cast<float>(t.char_width) * 8.5f / 2400.0f) * 8.5f / 11.0f * 0.75f);
        EXPECT_FLOAT_EQ(page.text_height, 34.0f * 8.5f / 1800.0f);

        // Landscape: the sides swap and the label margin factor doubles.
        d.user_click(IDC_PS_LANDSCAPE);
        EXPECT_FALSE(page.portrait);
        EXPECT_EQ(page.page_width, 11.0f);
        EXPECT_EQ(page.page_height, 8.5f);
        EXPECT_FLOAT_EQ(page.margin_x,
                        4.0f * (static_cast<float>(t.char_width) * 11.0f / 2400.0f) * 11.0f / 8.5f * 0.75f * 2.0f);
        d.user_step(IDC_PS_SIZE_SPIN, -25);
        EXPECT_FLOAT_EQ(page.size_factor, 0.5f);
        d.user_select(IDC_PS_TEXT_FONT, 19);
        d.user_click(2);
    });
    ui_->answers.file_answers.push_back((directory_ / "cancelled.ps").string());
    program_->window->handle_command(CMD_SAVE_AS);
    EXPECT_FALSE(fs::exists(directory_ / "cancelled.ps"));
}

// Every control of a group lies inside the group's frame, below its
// caption; no two controls overlap, labels hold their text, and the page
// preview keeps clear of them, in either orientation.
void expect_groups_hold_their_controls(Dialog& d)
{
    QDialog* window = d.window();
    std::vector<QGroupBox*> groups;
    std::vector<QWidget*> controls;
    QWidget* preview = window->findChild<QWidget*>("page_preview");
    ASSERT_NE(preview, nullptr);
    for (QWidget* child : window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (auto* group = qobject_cast<QGroupBox*>(child))
            groups.push_back(group);
        else if (child != preview && child->isVisible())
            controls.push_back(child);
    }
    ASSERT_EQ(groups.size(), 4u);
    for (QWidget* control : controls) {
        const QRect area = control->geometry();
        EXPECT_FALSE(area.intersects(preview->geometry())) << control->objectName().toStdString();
        for (QGroupBox* group : groups) {
            if (!group->geometry().contains(area.center()))
                continue;
            const QRect inside = group->contentsRect().translated(group->pos());
            EXPECT_TRUE(inside.contains(area))
                << control->objectName().toStdString() << " crosses the frame of " << group->title().toStdString();
        }
        if (auto* label = qobject_cast<QLabel*>(control)) {
            const QSize text = label->fontMetrics().size(0, label->text());
            EXPECT_GE(label->width(), text.width()) << label->text().toStdString();
            EXPECT_GE(label->height(), text.height()) << label->text().toStdString();
        }
        if (auto* button = qobject_cast<QRadioButton*>(control)) {
            EXPECT_GE(button->width(), button->sizeHint().width()) << button->text().toStdString();
        }
    }
    for (std::size_t a = 0; a < controls.size(); ++a)
        for (std::size_t b = a + 1; b < controls.size(); ++b)
            EXPECT_FALSE(controls[a]->geometry().intersects(controls[b]->geometry()))
                << controls[a]->objectName().toStdString() << " overlaps " << controls[b]->objectName().toStdString();
    for (std::size_t a = 0; a < groups.size(); ++a)
        for (std::size_t b = a + 1; b < groups.size(); ++b)
            EXPECT_FALSE(groups[a]->geometry().intersects(groups[b]->geometry()))
                << groups[a]->title().toStdString() << " overlaps " << groups[b]->title().toStdString();
}

TEST_F(ExportTest, TheGroupsHoldTheirControlsAndThePreviewKeepsClear)
{
    when_open([](Dialog& d) {
        expect_groups_hold_their_controls(d);
        d.user_click(IDC_PS_LANDSCAPE);
        expect_groups_hold_their_controls(d);
        d.user_click(2);
    });
    ui_->answers.file_answers.push_back((directory_ / "cancelled.ps").string());
    program_->window->handle_command(CMD_SAVE_AS);
}

// The layout the export used for map.dat's window (the page settings of
// the last dialog stay in force).
PsPlotLayout map_layout()
{
    return lay_out_postscript_plot({-2.0f, 2.0f, -1.5f, 1.5f});
}

std::string scale_line(float scale)
{
    char text[64];
    std::snprintf(text, sizeof text, " %.3f %.3f scale", static_cast<double>(scale), static_cast<double>(scale));
    return text;
}

TEST_F(ExportTest, DefaultsDrawAtThreeQuartersOfThePageSizeFromHalfAnInchIn)
{
    const std::vector<std::string> lines = save("plot.ps");
    ASSERT_FALSE(lines.empty()) << ui_->answers.message_log();
    EXPECT_EQ(lines.front(), "%!PS-Adobe-3.0");
    EXPECT_EQ(lines.back(), "%%EOF");
    EXPECT_TRUE(has_line(lines, "%%Title: " + path_));
    EXPECT_TRUE(has_line(lines, "/Curfnt /Courier findfont def"));
    EXPECT_FALSE(has_line(lines, "90 rotate 0 -8.5 inch translate"));

    const PsPlotLayout layout = map_layout();
    const PostScriptPageSettings& page = postscript_page_settings();
    const float s = std::min((8.5f - page.margin_x - 0.75f) / 4.0f, (11.0f - page.margin_y - 0.75f) / 3.0f);
    EXPECT_FLOAT_EQ(layout.s, s);
    EXPECT_TRUE(has_line(lines, scale_line(layout.drawing_scale)));
    EXPECT_TRUE(has_line(lines, " " + units(layout.origin_x) + " " + units(layout.origin_y) + " translate"));
    // The plane point (xmin, ymax) at that origin.
    EXPECT_TRUE(has_line(lines, " " + units(2.0f * s) + " " + units(-1.5f * s) + " translate"));
    // The trajectory in blue at 2/254 inch; its first point is a move.
    const auto blue = std::find(lines.begin(), lines.end(), " 0.000 0.000 1.000 Sc");
    ASSERT_NE(blue, lines.end());
    EXPECT_EQ(*(blue + 1), " 0.008 Slw");
    EXPECT_EQ(*(blue + 2), " " + units(-1.0f * s) + " " + units(0.5f * s) + " SM");
    EXPECT_EQ(*(blue + 3), " " + units(0.0f) + " " + units(0.5f * s) + " LSM");
    // The bond path in red at 3/254 inch.
    const auto red = std::find(lines.begin(), lines.end(), " 1.000 0.000 0.000 Sc");
    ASSERT_NE(red, lines.end());
    EXPECT_EQ(*(red + 1), " 0.012 Slw");
}

TEST_F(ExportTest, SymbolsAreSymbolSizeInchesAndLabelsAreTexts)
{
    load_post(trajectory_fixture("map.pos"));
    program_->window->handle_command(CMD_ATOM_LABELS);
    const std::vector<std::string> lines = save("symbols.ps");
    const PostScriptPageSettings& page = postscript_page_settings();
    const float s = std::min((8.5f - page.margin_x - 0.75f) / 4.0f, (11.0f - page.margin_y - 0.75f) / 3.0f);
    // Filled circles of radius symbol_size inches at the atoms, whatever the
    // scale (OK in Post Symbol made it whole pixels of the render).
    const float r = style_settings().symbol_size;
    EXPECT_NEAR(r, 0.05f, 1.0f / plot_transform().scale);
    EXPECT_TRUE(has_line(lines, "Np " + units(-1.0f * s) + " " + units(0.0f) + " " + units(r) + " C fill"));
    EXPECT_TRUE(has_line(lines, "Np " + units(1.0f * s) + " " + units(0.0f) + " " + units(r) + " C fill"));
    bool label = false;
    for (const std::string& line : lines)
        label = label || line.find("(C1)") != std::string::npos;
    EXPECT_TRUE(label);
}

// A critical point listed twice in the post file is printed with one label;
// the labels printed keep apart from each other and from the symbols.
TEST_F(ExportTest, APointListedTwiceIsPrintedWithOneLabel)
{
    load_post(write_file("twice.pos",
                         "ATOMS\n  3\nC1            -1.00000     0.00000      \n"
                         "H3             0.35000     0.05000      \n"
                         "N2             1.00000     0.00000      \n \nCP\n  2\n"
                         "(3,-1)         0.00000     0.00000      \n"
                         "(3,-1)         0.00000     0.00000      \n \n"));
    program_->window->handle_command(CMD_ATOM_LABELS);
    program_->window->handle_command(CMD_CP_LABELS);
    const std::vector<std::string> lines = save("twice.ps");
    const auto shown = std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
        return line.find("(\\(3,-1\\)) show") != std::string::npos;
    });
    EXPECT_EQ(shown, 1);
    const PsPlotLayout layout = map_layout();
    ASSERT_EQ(layout.labels.size(), 5u);
    EXPECT_FALSE(layout.labels[4].shown);
    if (const char* pictures = std::getenv("KD_PATHGRAF_PICTURES"))  // to look at
        run_child_process("gs",
                          {"-q", "-dSAFER", "-dNOPAUSE", "-dBATCH", "-sDEVICE=png16m", "-r150",
                           "-sOutputFile=" + std::string(pictures) + "/point listed twice.ps.png", path_},
                          directory_.string(), true);
}

TEST_F(ExportTest, LandscapeTurnsThePageThenPutsTheFrameAtItsMargins)
{
    const std::vector<std::string> lines = save("landscape.ps", [](Dialog& d) { d.user_click(IDC_PS_LANDSCAPE); });
    // Margins of an 11 by 8.5 page at three quarters, with the doubled
    // label factor, from the render's label width and the 34-pixel axis font.
    const PlotTransform& t = plot_transform();
    const float margin_x = static_cast<float>(t.widest_y_label) * (static_cast<float>(t.char_width) * 11.0f / 2400.0f) *
                           11.0f / 8.5f * 0.75f * 2.0f;
    const float text_height = 34.0f * 11.0f / 1800.0f;
    const float margin_y = text_height * 11.0f / 8.5f * 0.75f;
    const PostScriptPageSettings& page = postscript_page_settings();
    EXPECT_FLOAT_EQ(page.margin_x, margin_x);
    EXPECT_FLOAT_EQ(page.margin_y, margin_y);

    const auto turn = std::find(lines.begin(), lines.end(), "90 rotate 0 -8.5 inch translate");
    ASSERT_NE(turn, lines.end());
    // The page set-up in the turned axes, then the frame's top-left corner
    // where the layout of the turned page puts it.
    ASSERT_GE(lines.end() - turn, 9);
    EXPECT_EQ(*(turn + 4), " 0.00 18.03 SM");
    EXPECT_EQ(*(turn + 5), " 0.00 18.03 translate");
    EXPECT_EQ(*(turn + 6), "Np");  // the corner's point is no mark
    const PsPlotLayout layout = map_layout();
    EXPECT_EQ(*(turn + 7), " " + units(layout.origin_x) + " " + units(layout.origin_y) + " SM");
    EXPECT_EQ(*(turn + 8), " " + units(layout.origin_x) + " " + units(layout.origin_y) + " translate");
    const float s = std::min((11.0f - margin_x - 0.75f) / 4.0f, (8.5f - margin_y - 0.75f) / 3.0f);
    EXPECT_TRUE(has_line(lines, " " + units(2.0f * s) + " " + units(-1.5f * s) + " translate"));
    EXPECT_TRUE(has_line(lines, scale_line(layout.drawing_scale)));
}

TEST_F(ExportTest, ATypedSizeScalesTheDrawingInProportion)
{
    save("default.ps");
    const float at_75 = map_layout().drawing_scale;
    std::vector<std::string> lines = save("typed.ps", [](Dialog& d) { d.user_set_text(IDC_PS_SIZE, "30"); });
    EXPECT_FLOAT_EQ(map_layout().drawing_scale, at_75 * 30.0f / 75.0f);
    EXPECT_TRUE(has_line(lines, scale_line(at_75 * 30.0f / 75.0f)));
    // The arrows and then a typed size: the typed one counts.
    lines = save("typed_after_arrows.ps", [](Dialog& d) {
        d.user_step(IDC_PS_SIZE_SPIN, 10);
        d.user_set_text(IDC_PS_SIZE, "45");
    });
    EXPECT_TRUE(has_line(lines, scale_line(at_75 * 45.0f / 75.0f)));
    // A typed size and then the arrows: they go on from it.
    lines = save("arrows_after_typed.ps", [](Dialog& d) {
        d.user_set_text(IDC_PS_SIZE, "45");
        d.user_step(IDC_PS_SIZE_SPIN, 1);
        EXPECT_EQ(d.get_text(IDC_PS_SIZE), "46");
    });
    EXPECT_TRUE(has_line(lines, scale_line(at_75 * 46.0f / 75.0f)));
}

// Pixels of the page preview that are not the white page.
int drawn_preview_pixels(Dialog& d)
{
    auto* preview = d.window()->findChild<QWidget*>("page_preview");
    if (!preview)
        return -1;
    const QImage image = preview->grab().toImage();
    int drawn = 0;
    for (int y = 2; y < image.height() - 2; ++y)
        for (int x = 2; x < image.width() - 2; ++x)
            if ((image.pixel(x, y) & 0xFFFFFF) != 0xFFFFFF)
                ++drawn;
    return drawn;
}

TEST_F(ExportTest, ThePreviewFollowsTypedNumbers)
{
    when_open([](Dialog& d) {
        const int at_75 = drawn_preview_pixels(d);
        ASSERT_GT(at_75, 0);
        d.user_set_text(IDC_PS_SIZE, "30");
        const int at_30 = drawn_preview_pixels(d);
        EXPECT_GT(at_30, 0);
        // The plot's lines shrink with the size.
        EXPECT_LT(at_30, at_75 / 2) << at_30 << " of " << at_75;
        EXPECT_FLOAT_EQ(postscript_page_settings().size_factor, 0.30f);
        d.user_click(2);
    });
    ui_->answers.file_answers.push_back((directory_ / "cancelled.ps").string());
    program_->window->handle_command(CMD_SAVE_AS);
}

// A box holding what it cannot take keeps it as typed, is refused by OK
// with its name and limits, and the dialog stays open; the label states
// the size's limits.
TEST_F(ExportTest, ABoxOutsideItsLimitsOrUnreadableIsRefusedByName)
{
    struct Case {
        int id;
        const char* text;
        bool landscape;
        const char* message;
    };
    const PsOffsetLimits upright = ps_offset_limits(true), turned = ps_offset_limits(false);
    const std::string left = std::to_string(upright.max_left), top = std::to_string(upright.max_top);
    const std::string turned_top = std::to_string(turned.max_top);
    const std::string size_message = "\"Size\" takes a whole number from 1 to 100 %.";
    const std::string left_message = "\"From Left\" takes a whole number from 0 to " + left + " mm.";
    const std::string top_message = "\"From Top\" takes a whole number from 0 to " + top + " mm.";
    const std::string turned_top_message = "\"From Top\" takes a whole number from 0 to " + turned_top + " mm.";
    const Case cases[] = {
        {IDC_PS_SIZE, "0", false, size_message.c_str()},
        {IDC_PS_SIZE, "101", false, size_message.c_str()},
        {IDC_PS_SIZE, "-5", false, size_message.c_str()},
        {IDC_PS_SIZE, "abc", false, size_message.c_str()},
        {IDC_PS_FROM_LEFT, "-1", false, left_message.c_str()},
        {IDC_PS_FROM_LEFT, "99999", false, left_message.c_str()},
        {IDC_PS_FROM_TOP, "280", false, top_message.c_str()},
        {IDC_PS_FROM_TOP, top.c_str(), true, turned_top_message.c_str()},  // the turned page is lower
    };
    std::vector<std::string> shown_after;
    std::vector<bool> open_after;
    const std::vector<std::string> lines = save("refused.ps", [&](Dialog& d) {
        EXPECT_NE(d.window()->findChild<QGroupBox*>(), nullptr);
        bool size_label = false;
        for (QGroupBox* group : d.window()->findChildren<QGroupBox*>())
            size_label = size_label || group->title().contains("1-100%");
        EXPECT_TRUE(size_label);
        for (const Case& c : cases) {
            d.user_click(c.landscape ? IDC_PS_LANDSCAPE : IDC_PS_PORTRAIT);
            const std::string before = d.get_text(c.id);
            const float size = postscript_page_settings().size_factor;
            d.user_set_text(c.id, c.text);
            EXPECT_EQ(postscript_page_settings().size_factor, size) << c.text;
            d.user_click(1);
            open_after.push_back(d.is_open());
            shown_after.push_back(d.get_text(c.id));
            d.user_set_text(c.id, before);
        }
        d.user_click(IDC_PS_PORTRAIT);
    });
    EXPECT_EQ(open_after, std::vector<bool>(std::size(cases), true));
    ASSERT_EQ(ui_->answers.messages.size(), std::size(cases));
    for (std::size_t k = 0; k < std::size(cases); ++k) {
        EXPECT_EQ(shown_after[k], cases[k].text);
        EXPECT_EQ(ui_->answers.messages[k].caption, "Error!");
        EXPECT_EQ(ui_->answers.messages[k].text, cases[k].message);
    }
    EXPECT_TRUE(has_line(lines, scale_line(map_layout().drawing_scale)));
    EXPECT_FLOAT_EQ(postscript_page_settings().size_factor, 0.75f);
}

bool have_ghostscript(const std::string& folder)
{
    const ProcessResult found = run_child_process("gs", {"--version"}, folder, true);
    return found.started && found.exit_code == 0;
}

// Ghostscript's exit code for a file (0 when it reads it without an error).
int ghostscript_exit_code(const std::string& path, const std::string& folder)
{
    const ProcessResult run =
        run_child_process("gs", {"-q", "-dSAFER", "-dNOPAUSE", "-dBATCH", "-sDEVICE=nullpage", path}, folder, true);
    return run.started ? run.exit_code : -1;
}

// The box Ghostscript's bbox device finds drawn, in points of the upright
// page, on a page large enough that nothing drawn right of or above the
// paper is cut away.
struct DrawnBox {
    bool found = false;
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;      // %%HiResBoundingBox
    double ix0 = 0, iy0 = 0, ix1 = 0, iy1 = 0;  // %%BoundingBox
};

DrawnBox ghostscript_drawn_box(const std::string& path, const std::string& folder)
{
    const ProcessResult run =
        run_child_process("gs",
                          {"-q", "-dSAFER", "-dNOPAUSE", "-dBATCH", "-sDEVICE=bbox", "-dDEVICEWIDTHPOINTS=2000",
                           "-dDEVICEHEIGHTPOINTS=2000", "-dFIXEDMEDIA", path},
                          folder, true);
    DrawnBox box;
    const std::string key = "%%HiResBoundingBox:";
    const std::size_t at = run.error_output.find(key);
    const std::string whole = "%%BoundingBox:";
    const std::size_t whole_at = run.error_output.find(whole);
    if (run.started && run.exit_code == 0 && at != std::string::npos && whole_at != std::string::npos)
        box.found = std::sscanf(run.error_output.c_str() + at + key.size(), "%lf %lf %lf %lf", &box.x0, &box.y0,
                                &box.x1, &box.y1) == 4 &&
                    std::sscanf(run.error_output.c_str() + whole_at + whole.size(), "%lf %lf %lf %lf", &box.ix0,
                                &box.iy0, &box.ix1, &box.iy1) == 4;
    return box;
}

// At every size and offset the dialog takes, in both orientations, with
// labels, a long free text and user lines reaching past the frame, the
// drawing lies on the paper that Letter and A4 share (595 by 792 points;
// the turned page's drawing lands there too), its top left corner at the
// offsets; a smaller size only shrinks it toward that corner.
// The continuous integration installs Ghostscript (tools/install-deps.sh):
// there a missing gs is a failure, not a reason to skip.
bool ghostscript_required()
{
    const char* ci = std::getenv("CI");
    return ci && *ci && std::string(ci) != "0" && std::string(ci) != "false";
}

// The file's own %%BoundingBox and %%HiResBoundingBox.
struct StatedBox {
    bool found = false, hires = false;
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    double hx0 = 0, hy0 = 0, hx1 = 0, hy1 = 0;
};

StatedBox stated_box(const std::vector<std::string>& lines)
{
    StatedBox box;
    for (const std::string& line : lines) {
        if (line == "%%EndComments")
            break;
        if (line.rfind("%%BoundingBox:", 0) == 0)
            box.found = std::sscanf(line.c_str() + 14, "%lf %lf %lf %lf", &box.x0, &box.y0, &box.x1, &box.y1) == 4;
        if (line.rfind("%%HiResBoundingBox:", 0) == 0)
            box.hires = std::sscanf(line.c_str() + 19, "%lf %lf %lf %lf", &box.hx0, &box.hy0, &box.hx1, &box.hy1) == 4;
    }
    return box;
}

TEST_F(ExportTest, EverySizeAndOffsetTheDialogTakesFitsThePage)
{
    if (!have_ghostscript(directory_.string())) {
        if (ghostscript_required())
            FAIL() << "Ghostscript (gs) is missing: tools/install-deps.sh installs it for the CI";
        GTEST_SKIP() << "Ghostscript (gs) is not installed: the drawn box cannot be measured";
    }
    open_data(trajectory_fixture("engine_map.dat"));
    load_post(trajectory_fixture("engine_map.pos"));
    program_->window->handle_command(CMD_ATOM_LABELS);
    program_->window->handle_command(CMD_CP_LABELS);
    PostData& post = post_data();
    post.text_count = 1;
    post.item_text[300] = "A free text that runs past the frame's right edge";
    post.item_position[300] = {2.5f, -1.9f};
    program_->window->handle_command(CMD_TEXT);
    UserLines& lines = user_lines();
    lines.line_count = 1;
    lines.x1[1] = -3.4f;
    lines.y1[1] = 2.3f;
    lines.x2[1] = 0.0f;
    lines.y2[1] = 0.0f;
    lines.style[1] = {0xFF00FF, 0, 6};
    display_options().post_lines_shown = true;

    struct Case {
        int size, left, top;
        bool landscape;
        int font = 11;      // index in the combos: Courier
        bool tall = false;  // a window higher than wide (after the others)
    };
    const PsOffsetLimits upright = ps_offset_limits(true), turned = ps_offset_limits(false);
    const Case cases[] = {
        {100, 12, 12, false},
        {100, 0, 0, false},
        {100, upright.max_left, upright.max_top, false},
        {75, 12, 12, false},
        {1, 0, 0, false},
        {100, 12, 12, true},
        {100, 0, 0, true},
        {100, turned.max_left, turned.max_top, true},
        {50, 30, 60, true},
        // Fonts of wider and taller glyphs than Courier's.
        {100, 0, 0, false, 33},  // ZapfChancery-MediumItalic
        {100, 0, 0, true, 28},   // Symbol
        {100, 5, 5, false, 30},  // Times-BoldItalic
        {100, 12, 12, false, 11, true},
        {100, 0, 0, true, 11, true},
        {40, 100, 150, false, 11, true},
    };
    const std::string tall = write_file("tall.dat",
                                        "  -1.00000   1.00000  -4.00000   4.00000\n"
                                        "     2  TP\n    -1.00000    -4.00000     1\n"
                                        "     1.00000     4.00000     1\n");
    for (const Case& c : cases) {
        if (c.tall && plot_extents().ymax != 4.0)
            open_data(tall);
        const std::string name = "size" + std::to_string(c.size) + "_" + std::to_string(c.left) + "_" +
                                 std::to_string(c.top) + "_font" + std::to_string(c.font) + (c.tall ? "_tall" : "") +
                                 (c.landscape ? "_landscape.ps" : ".ps");
        save(name, [c](Dialog& d) {
            if (c.landscape)
                d.user_click(IDC_PS_LANDSCAPE);
            for (int id : {IDC_PS_AXIS_FONT, IDC_PS_LABEL_FONT, IDC_PS_TEXT_FONT})
                d.user_select(id, c.font);
            d.user_set_text(IDC_PS_SIZE, std::to_string(c.size));
            d.user_set_text(IDC_PS_FROM_LEFT, std::to_string(c.left));
            d.user_set_text(IDC_PS_FROM_TOP, std::to_string(c.top));
        });
        EXPECT_TRUE(ui_->answers.messages.empty()) << name << ui_->answers.message_log();
        const DrawnBox box = ghostscript_drawn_box(path_, directory_.string());
        ASSERT_TRUE(box.found) << name;
        // A document can place the file: its header states the box that
        // Ghostscript finds drawn, within a point, so nothing is drawn
        // outside it and no stray mark widens it.
        const StatedBox stated = stated_box(lines_of(path_));
        ASSERT_TRUE(stated.found) << name << ": no %%BoundingBox";
        EXPECT_NEAR(stated.x0, box.ix0, 1.0) << name;
        EXPECT_NEAR(stated.y0, box.iy0, 1.0) << name;
        EXPECT_NEAR(stated.x1, box.ix1, 1.0) << name;
        EXPECT_NEAR(stated.y1, box.iy1, 1.0) << name;
        // Whole points around all that is drawn.
        EXPECT_LE(stated.x0, box.x0) << name;
        EXPECT_LE(stated.y0, box.y0) << name;
        EXPECT_GE(stated.x1, box.x1) << name;
        EXPECT_GE(stated.y1, box.y1) << name;
        ASSERT_TRUE(stated.hires) << name;
        EXPECT_NEAR(stated.hx0, box.x0, 0.5) << name;
        EXPECT_NEAR(stated.hy0, box.y0, 0.5) << name;
        EXPECT_NEAR(stated.hx1, box.x1, 0.5) << name;
        EXPECT_NEAR(stated.hy1, box.y1, 0.5) << name;
        // Inside the paper (a box at 0 would mean something was cut away).
        EXPECT_GT(box.x0, 0.5) << name;
        EXPECT_GT(box.y0, 0.5) << name;
        EXPECT_LE(box.x1, 595.0) << name;
        EXPECT_LE(box.y1, 792.0) << name;
        // The top left corner at the offsets.
        const double left = c.left * 72.0 / 25.4, top = c.top * 72.0 / 25.4;
        const double near_left = c.landscape ? box.y0 : box.x0;
        const double span = c.landscape ? box.y1 - box.y0 : box.x1 - box.x0;
        EXPECT_GE(near_left, left - 1.0) << name;
        EXPECT_LE(near_left, left + 3.0 + 0.05 * span) << name;
        // The turned page's top is the paper's left edge.
        const double top_room = c.landscape ? box.x0 : 792.0 - box.y1;
        EXPECT_NEAR(top_room, top, 3.0 + 0.05 * (c.landscape ? box.x1 - box.x0 : box.y1 - box.y0)) << name;
        if (c.size == 100) {
            // Full size reaches to about a quarter inch from a far edge.
            const double right_room = c.landscape ? 792.0 - box.y1 : 595.0 - box.x1;
            const double bottom_room = c.landscape ? 595.0 - box.x1 : box.y0;
            EXPECT_LT(std::min(right_room, bottom_room), 18.0 + 30.0) << name;
        }
    }
}

TEST_F(ExportTest, AFreeTextOfAHundredCharactersIsWrittenWholeInPieces)
{
    PostData& post = post_data();
    const std::string text = "T" + std::string(98, 'x') + "E";
    post.text_count = 1;
    post.item_text[300] = text;
    post.item_position[300] = {0.0f, 0.0f};
    program_->window->handle_command(CMD_TEXT);
    ASSERT_TRUE(display_options().texts_shown);
    const std::vector<std::string> lines = save("text.ps");
    // The library's texts hold 80 characters: the rest follows on from the
    // end of the first piece.
    const auto first = std::find_if(lines.begin(), lines.end(), [&](const std::string& line) {
        return line.find("(" + text.substr(0, 80) + ")") != std::string::npos;
    });
    ASSERT_NE(first, lines.end());
    const auto rest = std::find_if(first, lines.end(), [&](const std::string& line) {
        return line.find("(" + text.substr(80) + ")") != std::string::npos;
    });
    ASSERT_NE(rest, lines.end());
    EXPECT_TRUE(std::find(first, rest, "/Xpos Xpres def") != rest);
}

TEST_F(ExportTest, APathOfAHundredAndTwentyCharactersIsWritten)
{
    const std::string base = fs::absolute(directory_).string();
    ASSERT_LT(base.size(), 100u);
    const std::string folder = std::string(120 - base.size() - 1, 'n');
    fs::create_directories(directory_ / folder);
    ASSERT_EQ(fs::absolute(directory_ / folder).string().size(), 120u);
    const std::vector<std::string> lines = save(folder + "/plot.ps");
    EXPECT_TRUE(ui_->answers.messages.empty()) << ui_->answers.message_log();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "%%EOF");
    EXPECT_TRUE(has_line(lines, "%%Title: " + path_.substr(0, 80)));
    if (!have_ghostscript(directory_.string()))
        GTEST_SKIP() << "Ghostscript (gs) is not installed: the file was not run";
    EXPECT_EQ(ghostscript_exit_code(path_, directory_.string()), 0);
}

TEST_F(ExportTest, AFailedWriteKeepsTheOldFileAndNamesIt)
{
    const std::string old_text = "%!PS-Adobe-3.0\n% last week's plot\n";
    std::ofstream(directory_ / "plot.ps", std::ios::binary) << old_text;
    set_safe_write_failure_after(3000);  // the prolog alone is longer
    save("plot.ps");
    set_safe_write_failure_after(-1);
    std::ifstream in(directory_ / "plot.ps", std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), old_text);
    for (const auto& entry : fs::directory_iterator(directory_))
        EXPECT_EQ(entry.path().filename(), "plot.ps") << "left behind: " << entry.path();
    ASSERT_EQ(ui_->answers.messages.size(), 1u);
    EXPECT_EQ(ui_->answers.messages[0].caption, "Error!");
    EXPECT_NE(ui_->answers.messages[0].text.find(path_), std::string::npos) << ui_->answers.messages[0].text;

    save("no_such_folder/plot.ps");
    EXPECT_FALSE(fs::exists(path_));
    ASSERT_EQ(ui_->answers.messages.size(), 2u);
    EXPECT_NE(ui_->answers.messages[1].text.find(path_), std::string::npos) << ui_->answers.messages[1].text;
}

TEST_F(ExportTest, GhostscriptRunsTheFile)
{
    load_post(trajectory_fixture("map.pos"));
    program_->window->handle_command(CMD_CP_LABELS);
    save("checked.ps");
    ASSERT_TRUE(fs::exists(path_));
    const ProcessResult found = run_child_process("gs", {"--version"}, directory_.string(), true);
    if (!found.started || found.exit_code != 0)
        GTEST_SKIP() << "Ghostscript (gs) is not installed";
    const ProcessResult run = run_child_process(
        "gs", {"-q", "-dSAFER", "-dNOPAUSE", "-dBATCH", "-sDEVICE=nullpage", path_}, directory_.string(), true);
    EXPECT_TRUE(run.started);
    EXPECT_EQ(run.exit_code, 0);
}

}  // namespace
