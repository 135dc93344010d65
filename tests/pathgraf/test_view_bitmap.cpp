// The plot scaled for the view and for export: stretching that keeps thin
// dark lines, the "BMP Parameters" dialog with its aspect-keeping boxes, and
// bitmap files written by Save as (over an existing file after a question)
// and read back.
#include "common/qt/dialog.h"
#include "common/safe_write.h"
#include "pathgraf/app/plot_handles.h"
#include "pathgraf/app/plot_renderer.h"
#include "pathgraf/app/plot_state.h"
#include "pathgraf/app/plot_window.h"
#include "pathgraf/app/view_bitmap.h"
#include "pathgraf/resources/command_ids.h"
#include "pathgraf_test_support.h"

#include <gtest/gtest.h>
#include <QFile>
#include <QFontInfo>
#include <QPainter>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The source is 100 by 50, so a reduction to 20 by 10 folds each 5 by 5 block into one pixel. The
// red pixel at (57, 11) lands at (11, 2), and doubling turns it into the block from (114, 22) to
// (115, 23).
TEST(Stretch, ReductionKeepsOnePixelLinesAndTheSameSizeIsACopy)
{
    QImage source(100, 50, QImage::Format_RGB32);
    source.fill(Qt::white);
    for (int x = 0; x < 100; ++x)
        source.setPixel(x, 23, qRgb(0, 0, 255));  // a one-pixel blue line
    source.setPixel(57, 11, qRgb(255, 0, 0));

    EXPECT_EQ(stretch_plot_image(source, 100, 50), source);
    const QImage reduced = stretch_plot_image(source, 20, 10);
    ASSERT_EQ(reduced.size(), QSize(20, 10));
    for (int x = 0; x < 20; ++x)
        EXPECT_EQ(QColor(reduced.pixel(x, 4)), QColor(0, 0, 255)) << x;  // rows 20..24 combined
    EXPECT_EQ(QColor(reduced.pixel(11, 2)), QColor(255, 0, 0));
    EXPECT_EQ(QColor(reduced.pixel(3, 8)), QColor(Qt::white));
    // Enlarging repeats pixels.
    const QImage enlarged = stretch_plot_image(source, 200, 100);
    EXPECT_EQ(QColor(enlarged.pixel(114, 22)), QColor(255, 0, 0));
    EXPECT_EQ(QColor(enlarged.pixel(115, 23)), QColor(255, 0, 0));
    EXPECT_EQ(QColor(enlarged.pixel(116, 22)), QColor(Qt::white));
    // A zero target size or an empty source gives a null image rather than a failure.
    EXPECT_TRUE(stretch_plot_image(source, 0, 10).isNull());
    EXPECT_TRUE(stretch_plot_image(QImage(), 10, 10).isNull());
}

// Light runs between dark ones down the middle column of the ink: the
// counters a reader sees in a glyph (one in "0", two in "8").
int counters_down_the_middle(const QImage& image)
{
    // Lightness runs from 0 to 255, so anything darker than its midpoint counts as ink, including
    // antialiased edge pixels.
    auto dark = [&](int x, int y) { return QColor(image.pixel(x, y)).lightness() < 128; };
    // The starting values make the box inverted, so `right < left` after the scan means no dark
    // pixel was found.
    int left = image.width(), right = -1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (dark(x, y)) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
    if (right < left)
        return 0;
    // The sampled column is the centre of the ink's bounding box, not of the image.
    const int x = (left + right) / 2;
    int counters = 0, dark_runs = 0;
    bool in_dark = false;
    // Counts separate dark runs down that column, where a run starts at a light-to-dark step.
    for (int y = 0; y < image.height(); ++y) {
        if (dark(x, y) && !in_dark) {
            ++dark_runs;
            in_dark = true;
        } else if (!dark(x, y) && in_dark) {
            in_dark = false;
        }
    }
    // Each counter lies between two dark strokes. A "0" gives two runs (top and bottom), hence 1,
    // and an "8" gives three runs, hence 2.
    counters = dark_runs - 1;
    return counters;
}

// The axis numbers' zero, drawn in the plot's axis font as the full-size
// plot draws it and reduced for a restored window (to 40 % and 30 %), keeps
// one counter: it reads "0", not "8" (a zero with a dot inside would).
TEST(Stretch, TheAxisFontsZeroStaysAZeroInTheReducedView)
{
    const QFont font = plot_qfont(default_plot_fonts().axis_font);
    QImage glyph(120, 120, QImage::Format_RGB32);
    glyph.fill(Qt::white);
    {
        QPainter painter(&glyph);
        // Antialiasing leaves grey edge pixels, as the real plot does, and the reduction has to
        // cope with them.
        painter.setRenderHint(QPainter::TextAntialiasing, true);
        painter.setFont(font);
        painter.setPen(Qt::black);
        // The baseline at y = 80 of a 120-pixel image leaves room above and below for the glyph's
        // full height.
        painter.drawText(QPoint(30, 80), "0");
    }
    EXPECT_EQ(counters_down_the_middle(glyph), 1);
    // 48 and 36 are 40 % and 30 % of the 120-pixel glyph.
    for (int side : {48, 36}) {
        const QImage reduced = stretch_plot_image(glyph, side, side);
        EXPECT_EQ(counters_down_the_middle(reduced), 1) << "reduced to " << side << " pixels";
    }
    // The test tells: a dotted zero reduced reads as an eight.
    QFont dotted("DejaVu Sans Mono");
    dotted.setPixelSize(34);
    // `QFontInfo` reports the font actually matched. When this family is missing, the substituted
    // font may draw an undotted zero, so the check is skipped.
    if (QFontInfo(dotted).family() == "DejaVu Sans Mono") {
        glyph.fill(Qt::white);
        {
            QPainter painter(&glyph);
            painter.setFont(dotted);
            painter.setPen(Qt::black);
            painter.drawText(QPoint(30, 80), "0");
        }
        // The dot inside the zero adds a third dark run between top and bottom, so after reduction
        // it reads as two counters.
        EXPECT_EQ(counters_down_the_middle(stretch_plot_image(glyph, 48, 48)), 2);
    }
}

TEST(BmpBoxes, IntegersAreWrittenI8AndLeftJustified)
{
    // Eight characters wide, digits first and spaces after. The nine digits of 123456789 do not
    // fit, so the field is filled with eight asterisks.
    EXPECT_EQ(format_integer_left_justified(2400), "2400    ");
    EXPECT_EQ(format_integer_left_justified(-5), "-5      ");
    EXPECT_EQ(format_integer_left_justified(123456789), "********");
}

class BmpTest : public PlotTest {
protected:
    void SetUp() override
    {
        // The base fixture's setup runs before `start()`, which relies on it.
        PlotTest::SetUp();
        start();
    }
    // Sets the full plot size as an Open would.
    void set_full_size(int w, int h)
    {
        // The fields are set directly, so no data file is needed for the dialog tests.
        view_state().full_width = w;
        view_state().full_height = h;
    }
};

TEST_F(BmpTest, TypingOneSizeSetsTheOtherInTheAspectOfThePlot)
{
    // A 2400 by 1600 plot has a 3:2 aspect. Width 1200 gives 1200 × 1600 / 2400 = 800, and height
    // 400 gives 400 × 2400 / 1600 = 600.
    set_full_size(2400, 1600);
    int width = 0, height = 0;
    when_open([](Dialog& d) {
        // The boxes open holding the full plot size in the same eight-character, left-justified
        // form.
        EXPECT_EQ(d.get_text(IDC_BMP_WIDTH), "2400    ");
        EXPECT_EQ(d.get_text(IDC_BMP_HEIGHT), "1600    ");
        ASSERT_TRUE(d.user_set_text(IDC_BMP_WIDTH, "1200"));
        EXPECT_EQ(d.get_text(IDC_BMP_HEIGHT), "800     ");
        // A cleared or unreadable box changes nothing.
        ASSERT_TRUE(d.user_set_text(IDC_BMP_WIDTH, ""));
        EXPECT_EQ(d.get_text(IDC_BMP_HEIGHT), "800     ");
        ASSERT_TRUE(d.user_set_text(IDC_BMP_WIDTH, "12x"));
        EXPECT_EQ(d.get_text(IDC_BMP_HEIGHT), "800     ");
        ASSERT_TRUE(d.user_set_text(IDC_BMP_HEIGHT, "400"));
        EXPECT_EQ(d.get_text(IDC_BMP_WIDTH), "600     ");
        d.user_click(1);
    });
    // On acceptance the outputs take the last values in the boxes, here 600 by 400, not the full
    // size.
    ASSERT_TRUE(run_bmp_parameters_dialog(width, height, 32));
    EXPECT_EQ(width, 600);
    EXPECT_EQ(height, 400);
}

TEST_F(BmpTest, UnreadableOrImpossibleSizesAreRefusedAndCancelGivesNoBitmap)
{
    set_full_size(2400, 1600);
    // Covers non-numeric text, zero, a negative number and one past 10000, each refused with the
    // same range message.
    for (const char* text : {"abc", "0", "-10", "10001"}) {
        int width = 7, height = 7;
        bool open_after = false;
        // Messages are cleared each round so that exactly one message per rejected text can be
        // checked.
        ui_->answers.messages.clear();
        when_open([text, &open_after](Dialog& d) {
            d.set_text(IDC_BMP_WIDTH, text);
            d.user_click(1);
            // Clicking 1 with a bad width must leave the dialog open. The later click of 2 closes
            // it, and the run then reports no size.
            open_after = d.is_open();
            d.user_click(2);
        });
        EXPECT_FALSE(run_bmp_parameters_dialog(width, height, 32)) << text;
        EXPECT_TRUE(open_after) << text;
        ASSERT_EQ(ui_->answers.messages.size(), 1u) << text;
        EXPECT_EQ(ui_->answers.messages[0].text, "\"Width\" takes a whole number of pixels from 1 to 10000.");
        // A refused or closed dialog leaves the caller's width untouched.
        EXPECT_EQ(width, 7);
    }
    int width = 7, height = 7;
    when_open([](Dialog& d) { d.user_click(2); });
    EXPECT_FALSE(run_bmp_parameters_dialog(width, height, 32));
}

TEST_F(BmpTest, SaveAsBmpAtTheFullSizeWritesThePlotPixelForPixel)
{
    open_data(trajectory_fixture("map.dat"));
    const std::string name = (directory_ / "plot.bmp").string();
    ui_->answers.file_answers.push_back(name);
    when_open([](Dialog& d) { d.user_click(1); });
    program_->window->handle_command(CMD_SAVE_AS);
    ASSERT_TRUE(fs::exists(name)) << ui_->answers.message_log();

    QFile file(QString::fromStdString(name));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // File header, a 40-byte information header, no colour table.
    const QByteArray header = file.read(54);
    ASSERT_EQ(header.size(), 54);
    // Reads a little-endian 32-bit value starting at byte `at` of the header.
    auto word = [&header](int at) {
        return static_cast<quint32>(static_cast<unsigned char>(header[at])) |
               static_cast<quint32>(static_cast<unsigned char>(header[at + 1])) << 8 |
               static_cast<quint32>(static_cast<unsigned char>(header[at + 2])) << 16 |
               static_cast<quint32>(static_cast<unsigned char>(header[at + 3])) << 24;
    };
    EXPECT_EQ(header.left(2), QByteArray("BM"));
    // Offset 2 holds the whole file's size, offset 10 the start of the pixel data, and offset 14
    // the information header's size. A pixel offset of 54 = 14 + 40 leaves no room for a colour
    // table.
    EXPECT_EQ(word(2), static_cast<quint32>(fs::file_size(name)));
    EXPECT_EQ(word(10), 54u);
    EXPECT_EQ(word(14), 40u);
    file.close();
    QImage written(QString::fromStdString(name), "BMP");
    const QImage& plot = plot_window_handles().plot_bitmap;
    ASSERT_EQ(written.size(), plot.size());
    // The file is compared against the full-size plot bitmap after conversion to 32-bit RGB, so
    // every pixel must match.
    EXPECT_EQ(written.convertToFormat(QImage::Format_RGB32), plot);
    // The view shows the view-sized bitmap again.
    EXPECT_EQ(plot_window_handles().view_bitmap.width(), view_state().view_width);
}

TEST_F(BmpTest, SaveAsBmpAtAChosenSizeAndCancel)
{
    open_data(trajectory_fixture("map.dat"));
    const std::string name = (directory_ / "small.bmp").string();
    ui_->answers.file_answers.push_back(name);
    when_open([](Dialog& d) {
        d.user_set_text(IDC_BMP_WIDTH, "480");
        d.user_click(1);
    });
    program_->window->handle_command(CMD_SAVE_AS);
    QImage written(QString::fromStdString(name), "BMP");
    // Only the width is typed. The 360 comes from the plot's own aspect, so this fixture's plot is
    // 4:3 (480 × 3 / 4).
    EXPECT_EQ(written.size(), QSize(480, 360));

    const QImage view_before = plot_window_handles().view_bitmap;
    const std::string cancelled = (directory_ / "cancelled.bmp").string();
    ui_->answers.file_answers.push_back(cancelled);
    when_open([](Dialog& d) { d.user_click(2); });
    program_->window->handle_command(CMD_SAVE_AS);
    EXPECT_FALSE(fs::exists(cancelled));
    // A cancelled parameters dialog writes no file and leaves the view bitmap as it was.
    EXPECT_EQ(plot_window_handles().view_bitmap, view_before);
}

TEST_F(BmpTest, SavingOverAnExistingFileAsksFirst)
{
    open_data(trajectory_fixture("map.dat"));
    const std::string name = (directory_ / "plot.bmp").string();
    {
        std::ofstream(name) << "kept\n";
    }
    // No: the dialog goes back to the name and is cancelled there; no
    // parameters asked, nothing written.
    ui_->answers.file_answers = {name, std::nullopt};
    ui_->answers.overwrite_answers = {false};
    program_->window->handle_command(CMD_SAVE_AS);
    EXPECT_EQ(ui_->answers.overwrite_questions, std::vector<std::string>{name});
    // The 5 bytes are the "kept\n" written above, so the existing file is untouched.
    EXPECT_EQ(fs::file_size(name), 5u);

    // Yes: the plot replaces the file.
    ui_->answers.file_answers = {name};
    ui_->answers.overwrite_answers = {true};
    when_open([](Dialog& d) { d.user_click(1); });
    program_->window->handle_command(CMD_SAVE_AS);
    // The question list is not cleared between rounds, so the second save's question makes two.
    EXPECT_EQ(ui_->answers.overwrite_questions.size(), 2u);
    EXPECT_FALSE(QImage(QString::fromStdString(name), "BMP").isNull());
}

TEST_F(BmpTest, AFileThatCannotBeWrittenIsReported)
{
    QImage image(10, 10, QImage::Format_RGB32);
    image.fill(Qt::white);
    const std::string name = (directory_ / "no" / "such" / "folder.bmp").string();
    // The parent folders do not exist, so opening the file fails. The failure is reported in a
    // message whose text names the path.
    EXPECT_FALSE(write_bmp_file(image, name));
    ASSERT_EQ(ui_->answers.messages.size(), 1u);
    EXPECT_EQ(ui_->answers.messages[0].caption, "Error!");
    EXPECT_NE(ui_->answers.messages[0].text.find(name), std::string::npos) << ui_->answers.messages[0].text;
}

TEST_F(BmpTest, AFailedSaveKeepsTheOldBitmapAndLeavesNoTemporary)
{
    open_data(trajectory_fixture("map.dat"));
    const std::string name = (directory_ / "plot.bmp").string();
    const std::string old_bytes = "BM not really a bitmap, but the user's file";
    std::ofstream(name, std::ios::binary) << old_bytes;
    // A full-size bitmap has megabytes: the disk fills half-way.
    set_safe_write_failure_after(1 << 20);
    ui_->answers.file_answers.push_back(name);
    when_open([](Dialog& d) { d.user_click(1); });
    program_->window->handle_command(CMD_SAVE_AS);
    set_safe_write_failure_after(-1);

    std::ifstream in(name, std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), old_bytes);
    // Only the original file may remain in the scratch directory, so no partial or temporary file
    // is left by the failed write.
    for (const auto& entry : fs::directory_iterator(directory_))
        EXPECT_EQ(entry.path().filename(), "plot.bmp") << "left behind: " << entry.path();
    ASSERT_EQ(ui_->answers.messages.size(), 1u);
    EXPECT_NE(ui_->answers.messages[0].text.find(name), std::string::npos) << ui_->answers.messages[0].text;
    // The view shows the view-sized bitmap again.
    EXPECT_EQ(plot_window_handles().view_bitmap.width(), view_state().view_width);
}

}  // namespace
