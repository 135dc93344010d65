// Attributes, paths, polygons, bands and shapes as PostScript lines.
#include <algorithm>
#include <sstream>

#include "ps_test_support.h"

namespace {

// Adds nothing to PsFileTest; it only groups the drawing tests.
class PsDrawingTest : public PsFileTest {};

// Splits a line on whitespace, so tests can compare single numbers or words regardless of padding.
std::vector<std::string> words(const std::string& line)
{
    std::istringstream in(line);
    std::vector<std::string> out;
    for (std::string w; in >> w;)
        out.push_back(w);
    return out;
}

TEST_F(PsDrawingTest, AttributesAreClampedWrittenAndRemembered)
{
    // Colour and grey are clamped into 0 to 1 before writing (1.5 becomes 1.000, -0.2 becomes
    // 0.000). Widths of 0 and 0.000005 are written as Slw0, while 0.01 and even -0.02 are written
    // as given. Font 29 selects Symbol at size 12.
    const Lines lines = lines_of([] {
        set_ps_rgb_color(1.5f, -0.2f, 0.5f);
        set_ps_gray(2.0f);
        set_ps_line_width(0.0f);
        set_ps_line_width(0.000005f);
        set_ps_line_width(0.01f);
        set_ps_line_width(-0.02f);
        setfnt(29);
    });
    EXPECT_EQ(lines, (Lines{" 1.000 0.000 0.500 Sc", " 1.000 Sg", "Slw0", "Slw0", " 0.010 Slw", " -0.020 Slw",
                            "/Curfnt /Symbol findfont def", " 12 Setf"}));
    // drawn_lines() closed the file; the records keep the last values.
    const PsGraphicsState& g = ps_graphics_state();
    EXPECT_FLOAT_EQ(g.red, 1.0f);
    EXPECT_FLOAT_EQ(g.green, 0.0f);
    EXPECT_FLOAT_EQ(g.blue, 0.5f);
    EXPECT_FLOAT_EQ(g.grey, 1.0f);
    EXPECT_FLOAT_EQ(g.line_width, -0.02f);
    EXPECT_EQ(g.font_number, 29);
}

TEST_F(PsDrawingTest, InvalidFontNumbersFallBackToHelvetica)
{
    // Font numbers 0 and 36 both print the two-line warning and select Helvetica, recorded as font
    // 20. Each pass opens a new plot because drawn_lines() closes the file.
    for (int bad : {0, 36}) {
        open_plot();
        testing::internal::CaptureStdout();
        setfnt(bad);
        const std::string console = testing::internal::GetCapturedStdout();
        EXPECT_EQ(console, " Invalid font number encountered in **setfnt**\n Using Helvetica default\n");
        EXPECT_EQ(drawn_lines(), (Lines{"/Curfnt /Helvetica findfont def", " 12 Setf"}));
        EXPECT_EQ(ps_graphics_state().font_number, 20);
    }
}

TEST_F(PsDrawingTest, SaveAndRestoreFont)
{
    // grestore brings back the state saved by gsave, and the font is then selected again as it was
    // at the save, Courier at 12, even though the size record was set to 20 in between.
    const Lines lines = lines_of([] {
        setfnt(12);
        save_ps_state_and_font();
        ps_graphics_state().font_size = 20;
        setfnt(30);
        restore_ps_state_and_font();
    });
    EXPECT_EQ(lines, (Lines{"/Curfnt /Courier findfont def", " 12 Setf", "gsave", "/Curfnt /Times-Bold findfont def",
                            " 20 Setf", "grestore", "/Curfnt /Courier findfont def", " 12 Setf"}));
}

TEST_F(PsDrawingTest, PolylineWidthAndPathRestarts)
{
    const std::vector<float> x = {0.0f, 1.0f, 1.0f};
    const std::vector<float> y = {0.0f, 0.0f, 1.0f};
    // A closed polyline ends with Cs and an open one with S. A nonzero width is set before the
    // points and reset to Slw0 after the stroke.
    EXPECT_EQ(lines_of([&] { draw_ps_polyline(x, y, 3, 0.0f, true); }),
              (Lines{"Np", " 0.00 0.00 M", " 71.00 0.00 L", " 71.00 71.00 L", "Cs"}));
    EXPECT_EQ(lines_of([&] { draw_ps_polyline(x, y, 3, 0.02f, false); }),
              (Lines{"Np", " 0.020 Slw", " 0.00 0.00 M", " 71.00 0.00 L", " 71.00 71.00 L", "S", "Slw0"}));

    std::vector<float> lx(250), ly(250, 0.0f);
    for (int k = 0; k < 250; ++k)
        lx[static_cast<std::size_t>(k)] = static_cast<float>(k) * 0.01f;
    // The path is stroked and restarted after every 100 points, and each restart adds a stroke and
    // a move: 1 Np, 250 points, 2 × 2 restart lines and the final S.
    const Lines long_line = lines_of([&] { draw_ps_open_polyline(lx, ly, 250, 0.0f); });
    ASSERT_EQ(long_line.size(), 1u + 250u + 2u * 2u + 1u);
    // After points 100 and 200: stroke, then a move to the same point.
    EXPECT_EQ(long_line[101], "stroke");
    EXPECT_EQ(long_line[102], " 70.29 0.00 M");
    // Index 100 holds the 100th point, x = 0.99 inch = 70.29, and the move after the stroke
    // repeats it, so the line has no gap.
    EXPECT_EQ(long_line[100], " 70.29 0.00 L");
    EXPECT_EQ(long_line[203], "stroke");
    EXPECT_EQ(long_line.back(), "S");
}

TEST_F(PsDrawingTest, DashedLines)
{
    // Count 4 gives pieces of 1/8 inch, drawn and skipped in turn. The third line, where the
    // second dash starts, is 0.25 inch = 17.75 units along.
    const Lines along = lines_of([] { draw_ps_dashed_line(0.0f, 0.0f, 1.0f, 0.0f, 4, 0.0f); });
    ASSERT_EQ(along.size(), 10u);  // four dashes, then the last one ending at the end point
    EXPECT_EQ(along[0], " 0.00 0.00 SM");
    EXPECT_EQ(along[2], " 17.75 0.00 SM");
    EXPECT_EQ(along[9], " 71.00 0.00 LSM");

    // Count 2 gives pieces of 0.25 inch. The width is set first and reset last.
    const Lines down = lines_of([] { draw_ps_dashed_line(0.0f, 0.0f, 0.0f, -1.0f, 2, 0.02f); });
    EXPECT_EQ(down.front(), " 0.020 Slw");
    EXPECT_EQ(words(down[2]).at(1), "-17.75");  // the first dash goes down
    EXPECT_EQ(down.back(), "Slw0");

    // A dash count below 1 draws the line solid.
    EXPECT_EQ(lines_of([] { draw_ps_dashed_line(0.0f, 0.0f, 1.0f, 0.0f, 0, 0.0f); }),
              (Lines{" 0.00 0.00 SM", " 71.00 0.00 LSM"}));
}

TEST_F(PsDrawingTest, DashedPolylineCarriesThePatternRoundCorners)
{
    // Dash length 0.25 along an L of legs 0.35.
    const std::vector<float> x = {0.0f, 0.35f, 0.35f};
    const std::vector<float> y = {0.0f, 0.0f, 0.35f};
    // With count 2 the pieces are 0.25 inch, and the pattern's position carries over the corner
    // instead of restarting on each leg.
    const Lines lines = lines_of([&] { draw_ps_dashed_polyline(x, y, 3, 2, 0.0f); });
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], " 0.00 0.00 SM");
    EXPECT_EQ(lines[1], " 17.75 0.00 LSM");     // dash to 0.25
    EXPECT_EQ(lines[2], " 24.85 0.00 SM");      // the gap reaches the corner ...
    EXPECT_EQ(words(lines[3]).at(1), "10.65");  // ... and goes on 0.15 up the second leg
    EXPECT_EQ(words(lines[3]).at(2), "SM");
    EXPECT_EQ(lines[4], " 24.85 24.85 LSM");  // the last dash ends at the last vertex
}

TEST_F(PsDrawingTest, PackedPolygons)
{
    std::vector<float> x(10), y(10, 1.0f);
    for (int k = 0; k < 10; ++k)
        x[static_cast<std::size_t>(k)] = static_cast<float>(k);
    // Points are written seven pairs to a line. The number before Fbn is one less than the point
    // count: 10 points give 9, and 2 give 1.
    EXPECT_EQ(lines_of([&] { fill_ps_polygon_rgb(x, y, 10, 0.0f, 0.0f, 0.0f); }),
              (Lines{" 0.00 71.00 71.00 71.00 142.00 71.00 213.00 71.00 284.00 71.00 355.00 71.00 426.00 71.00",
                     " 497.00 71.00 568.00 71.00 639.00 71.00 9 Fbn"}));
    // The grey 1.5 is clamped to 1.000 both in the file and in the record.
    EXPECT_EQ(lines_of([&] { fill_ps_polygon_gray(x, y, 2, 1.5f); }),
              (Lines{" 1.000 Sg", " 0.00 71.00 71.00 71.00 1 Fbn"}));
    EXPECT_FLOAT_EQ(ps_graphics_state().grey, 1.0f);
    EXPECT_EQ(lines_of([&] { clip_ps_polygon(x, y, 2); }), (Lines{" 0.00 71.00 71.00 71.00", " 1 Cln"}));
    EXPECT_EQ(lines_of([&] { fill_ps_polygon(x, y, 2); }),
              (Lines{" 0.00 71.00 M", " 71.00 71.00 L", "closepath fill"}));
    EXPECT_EQ(lines_of([&] { fill_ps_polygon_rgb(x, y, 0, 1.0f, 0.0f, 0.0f); }), Lines{});  // nothing to fill

    // With cells 0.5 by 0.25 inches, the expected points come out at 1.0 and 1.5 inches across and
    // 1.0 inch up.
    contour_state().cell_width = 0.5f;
    contour_state().cell_height = 0.25f;
    EXPECT_EQ(lines_of([&] { fill_ps_cell_polygon_gray(x, y, 2, 2, 3, 0.0f); }),
              (Lines{" 71.00 71.00 106.50 71.00 1 Fbnc"}));
}

TEST_F(PsDrawingTest, Bands)
{
    // The band from (0,0) up to (0,1), 0.1 inch wide, lies left of the direction of travel (x =
    // -0.1 inch = -7.10). The colour goes back to black after the fill.
    EXPECT_EQ(lines_of([] { fill_ps_wide_line_rgb(0.0f, 0.0f, 0.0f, 1.0f, 0.1f, 0.0f, 1.0f, 0.0f); }),
              (Lines{" 0.000 1.000 0.000 Sc", " 0.00 0.00 M", " 0.00 71.00 L", " -7.10 71.00 L", " -7.10 0.00 L",
                     "closepath fill", " 0.000 0.000 0.000 Sc"}));
    // Along +x the left side is +y, so the outline's far corners are at y = 0.1 inch = 7.10.
    const Lines flat = lines_of([] { draw_ps_wide_line_outline(0.0f, 0.0f, 1.0f, 0.0f, 0.1f); });
    ASSERT_EQ(flat.size(), 6u);
    EXPECT_EQ(words(flat[3]), (std::vector<std::string>{"71.00", "7.10", "L"}));
    EXPECT_EQ(words(flat[4]).at(1), "7.10");
    EXPECT_EQ(flat[5], "Cs");
}

TEST_F(PsDrawingTest, Shapes)
{
    // The radius of 0.05 inch is written as 3.55 units.
    EXPECT_EQ(lines_of([] { draw_ps_circle(1.0f, 1.0f, 0.05f, true); }), (Lines{"Np 71.00 71.00 3.55 C fill"}));
    EXPECT_EQ(lines_of([] { draw_ps_arc(1.0f, 1.0f, 0.5f, 0.0f, 90.0f); }),
              (Lines{" 71.00 71.00 35.50 0.00 90.00 arcit"}));

    const Lines triangle = lines_of([] { draw_ps_triangle(1.0f, 1.0f, 0.5f, 0.0f); });
    ASSERT_EQ(triangle.size(), 4u);
    EXPECT_EQ(words(triangle[0]).back(), "SM");
    for (int k = 1; k < 4; ++k)
        EXPECT_EQ(words(triangle[static_cast<std::size_t>(k)]).back(), "LSM");

    const Lines check = lines_of([] { fill_ps_check_mark(1.0f, 1.0f, 0.3f, 0.1f); });
    EXPECT_TRUE(std::none_of(check.begin(), check.end(),
                             [](const std::string& l) { return l.find("Sg") != std::string::npos; }));

    // The box is drawn about a moved origin that the closing translate undoes. With an angle of 0,
    // no rotate is written.
    const Lines box = lines_of([] { draw_ps_rounded_box(1.0f, 1.0f, 2.0f, 1.0f, 0.1f, 0.0f, false); });
    EXPECT_EQ(box.front(), " 71.00 71.00 SM");
    EXPECT_EQ(box[2], "Np");  // the moved origin's point is dropped
    EXPECT_EQ(box[3], "newpath");
    EXPECT_EQ(box[4], " 71.00 0.00 M");
    EXPECT_EQ(box[box.size() - 4], "closepath stroke");
    EXPECT_EQ(box[box.size() - 2], " -71.00 -71.00 translate");
    EXPECT_EQ(box.back(), "Np");
    EXPECT_TRUE(std::none_of(box.begin(), box.end(),
                             [](const std::string& l) { return l.find("rotate") != std::string::npos; }));
}

TEST_F(PsDrawingTest, ArrowHeadsPointAlongTheArrow)
{
    // Arrow along +x: the apex is at the end point for position 0, one head length beyond for 2.
    const auto apex = [](const Lines& lines) {
        // The apex is read from the fifth and sixth words of the arrow's first line.
        const std::vector<std::string> w = words(lines.at(0));
        return std::pair<std::string, std::string>(w.at(4), w.at(5));
    };
    EXPECT_EQ(apex(lines_of([] { draw_ps_arrow(0.0f, 0.0f, 1.0f, 0.0f, 0.2f, 30.0f, 0); })),
              std::make_pair(std::string("71.00"), std::string("0.00")));
    // u = 0.2 cos 30 = 0.1732: apex x = 1.1732 inches = 83.30 units.
    EXPECT_EQ(apex(lines_of([] { draw_ps_arrow(0.0f, 0.0f, 1.0f, 0.0f, 0.2f, 30.0f, 2); })).first, "83.30");
    // Bearing 0 points up: with position 1 the apex lies above the point.
    const std::vector<std::string> head =
        words(lines_of([] { draw_ps_arrow_head(1.0f, 1.0f, 0.0f, 0.2f, 30.0f, 1); }).at(0));
    EXPECT_EQ(head.at(2), "71.00");
    EXPECT_EQ(head.at(3), "77.15");  // 71 + 71 * 0.5 * 0.1732
}

TEST_F(PsDrawingTest, FrameTicks)
{
    const Lines all = lines_of([] { draw_ps_frame_ticks(5.0f, 4.0f, 1111, 1111, 5, 2, 4, 2); });
    // Edges: 4 x 2 lines; ticks: 9 + 11 + 9 + 11, two lines each.
    EXPECT_EQ(all.size(), 8u + 2u * 40u);
    // Code 1000 draws only the left edge's ticks and no edge lines: 9 ticks of two lines each,
    // from the top (4 inches = 284.00) downward.
    const Lines left_ticks_only = lines_of([] { draw_ps_frame_ticks(5.0f, 4.0f, 1000, 0, 5, 2, 4, 2); });
    ASSERT_EQ(left_ticks_only.size(), 18u);
    EXPECT_EQ(left_ticks_only[0], " 0.00 284.00 SM");
    EXPECT_EQ(left_ticks_only[1], " 7.10 284.00 LSM");  // major tick 0.1 inward
    EXPECT_EQ(left_ticks_only[3], " 3.55 248.50 LSM");  // minor tick 0.05
    // A negative code turns the ticks outward, to x = -0.1 inch.
    const Lines outward = lines_of([] { draw_ps_frame_ticks(5.0f, 4.0f, -1000, 0, 5, 2, 4, 2); });
    EXPECT_EQ(outward[1], " -7.10 284.00 LSM");
    // No divisions: no ticks, no division by zero.
    EXPECT_EQ(lines_of([] { draw_ps_frame_ticks(5.0f, 4.0f, 1111, 0, 0, 0, 0, 0); }), Lines{});
}

}  // namespace
