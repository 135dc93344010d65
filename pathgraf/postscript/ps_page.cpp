/*
 * Writes the PostScript file's opening and closing and its page-level commands.
 * open_ps_file_and_write_prolog first closes any plot still open, then opens the target through
 * SafeWrite and writes the header comments and the procedure prolog. It then writes the first
 * page's set-up: font, unit scale, thin line, black, the landscape turn when asked, and two origin
 * moves. plot_ps_pen, chopit and the scale and rotation calls append commands whose bookkeeping
 * lives in the shared PsOutputState and PsGraphicsState. Pen code 999, end_ps_plot or
 * discard_ps_plot end the plot through close_ps_file.
 */
#include "pathgraf/postscript/ps_page.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string_view>

#include "common/file_units.h"
#include "common/safe_write.h"
#include "pathgraf/postscript/ps_attributes.h"
#include "pathgraf/postscript/ps_compose.h"
#include "pathgraf/postscript/ps_contour_levels.h"
#include "pathgraf/postscript/ps_output.h"
#include "pathgraf/postscript/ps_text_variants.h"

namespace {

// Points per library inch: the same 71 as the prolog's inch procedure, and written into the Slw
// procedure, which multiplies its width by it.
constexpr float PAGE_FACTOR = 71.0f;
// Divided by the page factor this gives 0.254 library inches per move (18.034 / 71), so the first
// origin lies at (0.508, 0.254) in portrait or (0.254, 0.508) in landscape.
constexpr float FIRST_ORIGIN_POINTS = 18.034f;  // each of the opening's two origin moves

// Prolog lines 8 to 50 and 52 to 107; line 51 carries the page factor.
constexpr std::array<std::string_view, 43> PROLOG_HEAD = {
    "%%BeginProlog",
    "/inch {71 mul} bind def",
    "/Ah {moveto lineto lineto stroke} def",
    "/Ar {moveto 2 copy lineto 4 -2 roll",
    "     moveto lineto lineto stroke } def",
    "/arcit {S /A2 exch def /A1 exch def /Rad exch def",
    "        /Yc exch def /Xc exch def",
    "        Xc Rad A1 cos mul add Yc Rad A1 sin mul add",
    "        moveto newpath",
    "        Xc Yc Rad A1 A2 arc stroke} def",
    "/C {/Rad exch def /Yc exch def /Xc exch def",
    "         Xc Yc Rad 0 360 arc closepath",
    "        } def",
    "/c0sf {closepath 0 setgray fill} def",
    "/cf {closepath fill} def",
    "/Cs {closepath stroke} def",
    "/Cln {newpath 3 1 roll",
    "      moveto {lineto} repeat clip newpath",
    "     } def",
    "/Cs {closepath stroke} def",
    "/Fb {newpath moveto ",
    " Dx 0 rlineto 0 Dy rlineto Dx neg 0 rlineto closepath",
    " fill } def",
    "/Fbn { newpath 3 1 roll moveto {lineto} repeat",
    "       closepath fill } def",
    "/Fbnc { newpath 3 1 roll moveto",
    "       {lineto} repeat closepath fill } def",
    "/L /lineto load def",
    "/Lend {/Strlen exch stringwidth pop def} def",
    "/Lendi {/Strlen exch stringwidth pop 1.5 mul def} def",
    "/Lends {/Strlen exch stringwidth pop 1.1 mul def} def",
    "/Lenssd {/Strlenss exch stringwidth pop 3 mul 4 div def} def",
    "/LSM {2 copy lineto stroke moveto} def",
    "/lsm {Xp Yp lineto stroke mover} def",
    "/M /moveto load def",
    "/mover {Xp Yp moveto} def",
    "/Np {newpath} def",
    "/S /stroke load def",
    "/Sc {setrgbcolor} def",
    "/Sg {setgray} def",
    "/Setf {Curfnt exch scalefont setfont} def",
    "/SM {stroke moveto} def",
    "/sm {stroke mover} def",
};

// Written after the Slw line. Xyprset sets Xpres and Ypres to Xpos and Ypos advanced by Strlen
// along the angle on the stack, Xyprset0 does the same from Xpos0 and Ypos0, and the text and
// script routines chain their positions through these.
constexpr std::array<std::string_view, 56> PROLOG_TAIL = {
    "/Slw0 {.24 setlinewidth} bind def",
    "%Line Breaking Procedure",
    "/TurnLineFL",
    "   { /T exch def /spacewidth space stringwidth pop def",
    "     /currentw 0 def /wordspace_count 0 def",
    "     /restart 0 def  /remainder T def",
    "     {remainder space search",
    "       {/nextword exch def pop",
    "        /remainder exch def",
    "        /nextwordwidth nextword stringwidth pop def",
    "        currentw nextwordwidth add lw gt",
    "        {T restart wordspace_count restart sub",
    "         getinterval showline",
    "         /restart wordspace_count def",
    "         /currentw nextwordwidth spacewidth add def",
    "        }",
    "        {/currentw currentw nextwordwidth add",
    "         spacewidth add def",
    "        } ",
    "        ifelse",
    "        /wordspace_count wordspace_count",
    "        nextword length add 1 add def",
    "       }",
    "       {pop exit}",
    "       ifelse",
    "     } loop",
    "     /lrem remainder stringwidth pop def",
    "     currentw lrem add lw gt",
    "     {T restart wordspace_count restart sub ",
    "      getinterval showline remainder showline}",
    "     {/lastchar T length def",
    "      T restart lastchar restart sub getinterval ",
    "      lm y moveto show}",
    "     ifelse",
    "   } def",
    " /parms {/y exch def /lm exch def /rm exch def",
    "         /leading exch def /pointsize exch def",
    "         /lw rm lm sub def",
    "         findfont pointsize scalefont setfont ",
    "         /showline {lm y moveto show",
    "         /y y leading sub def} def",
    "         lm y moveto } def",
    "/Xposd {/Xpos exch def} def",
    "/Xposjd  {/Xpos exch Xpos exch Strlen mul sub def} def",
    "/xydef {/Xp Xpos def /Yp Ypos def} def",
    "%/Xypd {/Yp exch def /Xp exch def} def",
    "/Xypos0d {/Xpos0 Xpres def /Ypos0 Ypres def} def",
    "/Xyprset {dup /Xpres exch cos Strlen mul Xpos add def",
    "              /Ypres exch sin Strlen mul Ypos add def} def",
    "/Xyprset0 {dup /Xpres exch cos Strlen mul Xpos0 add def",
    "               /Ypres exch sin Strlen mul Ypos0 add def} def",
    "/Yposd {/Ypos exch def} def",
    "/Yposjd  {/Ypos exch Ypos exch Strlen mul sub def} def",
    "/space ( ) def",
    "%%EndProlog",
    "%%Page: 1 1",
};

// Ends the open file: keep puts the lines written over the target (a file
// whose writes failed is not put: the old one stays), otherwise the new
// lines are dropped.  A lost file is reported over any earlier failure,
// since it is what the user must learn.
void close_ps_file(bool keep)
{
    // The file is moved out of the state before any check, so the state shows no open file even on
    // an early return, and a second close finds nothing to do.
    PsOutputState& state = ps_output_state();
    const std::shared_ptr<SafeWrite> file = std::move(state.file);
    const bool was_open = state.file_open;
    state.file_open = false;
    // Nothing open, as after an earlier close or before any opening: nothing is written or
    // reported.
    if (!was_open || !file)
        return;
    if (!keep) {
        file->discard();
        return;
    }
    if (!file->commit()) {
        state.failed = true;
        state.error_text = file->error();
        ps_console_line(" " + file->error());
    }
}

// A clock text: a blank first character (the clock gave nothing) becomes "0".
std::string clock_text(std::string text)
{
    if (!text.empty() && text[0] == ' ')
        text[0] = '0';
    return text;
}

void write_header_and_prolog()
{
    const PsOutputState& state = ps_output_state();
    ps_line("%!PS-Adobe-3.0");
    ps_begin_line();
    ps_put("%%Title: ");
    // file_name is stored padded with blanks by the opening, so the title keeps only as much as
    // find_last_nonblank reports.
    ps_put(std::string_view(state.file_name).substr(0, static_cast<std::size_t>(find_last_nonblank(state.file_name))));
    ps_end_line();

    const PsClockTime t = read_ps_clock();
    char date[32];
    char time[32];
    // The date is eight digits and a blank and the time is HHMMSS.mmm, so the substr calls below
    // keep exactly these 9 and 10 characters.
    std::snprintf(date, sizeof date, "%04d%02d%02d ", t.year, t.month, t.day);
    std::snprintf(time, sizeof time, "%02d%02d%02d.%03d", t.hour, t.minute, t.second, t.millisecond);
    ps_begin_line();
    ps_put("%%CreationDate: ");
    ps_put(clock_text(std::string(date).substr(0, 9)));
    ps_put(" ");
    ps_put(clock_text(std::string(time).substr(0, 10)));
    ps_end_line();

    ps_line("%%Creator: Pathgraf PostScript Plotting Library");
    if (state.bounding_box_set) {
        const float* box = state.bounding_box;
        char line[160];
        // Whole points outward, with room for an interpreter's rounding of
        // glyph edges at small sizes (a few hundredths of an em).
        constexpr float ROOM = 0.3f;
        // Example: a box running from 10.2 to 100.8 across is written as 9 and 102, that is
        // floor(9.9) and ceil(101.1); each doubled percent sign prints one.
        std::snprintf(line, sizeof line, "%%%%BoundingBox: %.0f %.0f %.0f %.0f", std::floor(box[0] - ROOM),
                      std::floor(box[1] - ROOM), std::ceil(box[2] + ROOM), std::ceil(box[3] + ROOM));
        ps_line(line);
        // The high-resolution line gives the box exactly as set, to two decimals, with no room
        // added.
        std::snprintf(line, sizeof line, "%%%%HiResBoundingBox: %.2f %.2f %.2f %.2f", box[0], box[1], box[2], box[3]);
        ps_line(line);
    }
    // (atend) defers the page count to the trailer, where finish_plot writes it once every page is
    // known.
    ps_line("%%Pages: (atend)");
    ps_line("%%EndComments");
    ps_line("% Pathgraf PostScript plotting library, written for the Pathgraf plot program");
    for (std::string_view line : PROLOG_HEAD)
        ps_line(line);
    ps_begin_line();
    // Slw is built here rather than in the tables because its factor comes from state.page_factor,
    // written as a 7-wide field with four decimals.
    ps_put("/Slw {");
    ps_put(ps_f(state.page_factor, 7, 4));
    ps_put(" mul setlinewidth} def");
    ps_end_line();
    for (std::string_view line : PROLOG_TAIL)
        ps_line(line);
}

// The grey line of a page's set-up.
void write_black_grey()
{
    ps_begin_line();
    ps_put(ps_f(0.0, 7, 3));
    ps_put(" Sg");
    ps_end_line();
    // The grey is recorded as 0 so that the graphics state matches what the file now has.
    ps_graphics_state().grey = 0.0f;
}

void write_landscape_turn()
{
    // After the quarter turn the new x axis runs up the page; translating by -8.5 inch along the
    // new y puts the origin at the lower right corner of a page 8.5 inches wide, so the turned
    // page lies in positive coordinates. chopit undoes both steps in reverse order.
    ps_line("90 rotate 0 -8.5 inch translate ");
}

void write_pen_line(float x, float y, std::string_view word)
{
    ps_begin_line();
    // Both coordinates go through ps_scaled and are written as 8-wide, 2-decimal fields ahead of
    // the PostScript word.
    ps_put(ps_f(ps_scaled(x), 8, 2));
    ps_put(ps_f(ps_scaled(y), 8, 2));
    ps_put(word);
    ps_end_line();
}

// The set-up's two origin moves.
void move_page_origin(float d, bool portrait)
{
    // Code -3 translates relative to the current origin, so the moves add up: portrait ends at
    // (2d, d) and landscape at (d, 2d), the values ps_first_page_origin reports.
    plot_ps_pen(d, d, -3);
    if (portrait)
        plot_ps_pen(d, 0.0f, -3);
    else
        plot_ps_pen(0.0f, d, -3);
}

void finish_plot()
{
    PsOutputState& state = ps_output_state();
    // stroke paints any path still open before the last showpage; the trailer then gives the page
    // count promised by %%Pages: (atend).
    ps_line("stroke showpage");
    ps_line("%%Trailer");
    ps_begin_line();
    ps_put("%%Pages: ");
    ps_put(ps_squeezed_i(state.page_number, 6));
    ps_end_line();
    ps_line("%%EOF");
    close_ps_file(true);
}

}  // namespace

bool open_ps_file_and_write_prolog(bool portrait)
{
    PsOutputState& state = ps_output_state();
    PsGraphicsState& graphics = ps_graphics_state();
    ContourState& contour = contour_state();
    // Contour missing-data settings start cleared in each new file.
    contour.missing_flag = 0;
    contour.missing_value = 0.0f;
    ps_text_box_counters() = PsTextBoxCounters{};  // the box routines define Fwidth in each file
    state.portrait = portrait;
    state.page_factor = PAGE_FACTOR;
    state.page_number = 1;
    // name_flag 0 means no name was set: the default is stored padded to PS_FILE_NAME_LENGTH, the
    // form the title line trims, while file_path keeps the bare name used for opening. 999 is
    // turned back into 1.
    if (state.name_flag == 0) {
        state.file_name = "plot.ps";
        state.file_name.resize(PS_FILE_NAME_LENGTH, ' ');
        state.file_path = "plot.ps";
        state.name_flag = 1;
    } else if (state.name_flag == 999) {
        state.name_flag = 1;
    }
    close_ps_file(true);  // a plot left unfinished: kept as it stands
    state.failed = false;
    state.error_text.clear();
    // The unit is the first at or after PS_FIRST_UNIT that is_unit_open reports free; the file
    // itself is opened through SafeWrite by its path.
    state.unit = PS_FIRST_UNIT;
    while (is_unit_open(state.unit))
        ++state.unit;

    // The file is opened by its whole name, however long; only the title
    // line is held to 80 characters.
    const std::string& name = state.file_path;
    std::string refusal;
    std::error_code ec;
    // Refusals are checked in order: no name, a folder, then SafeWrite failing to open. The first
    // one found is the one reported.
    if (name.empty())
        refusal = "No PostScript file name given";
    else if (std::filesystem::is_directory(name, ec))
        refusal = "Can not write file " + name + ": it is a folder";
    std::shared_ptr<SafeWrite> file;
    if (refusal.empty()) {
        file = std::make_shared<SafeWrite>(name);
        if (!file->is_open())
            refusal = file->error();
    }
    if (!refusal.empty()) {
        // On refusal the bounding box is forgotten so it is not carried to a later file, and no
        // file is left open.
        state.bounding_box_set = false;
        state.failed = true;
        state.error_text = refusal;
        ps_console_line(" " + refusal);
        return false;
    }
    state.file = std::move(file);
    state.file_open = true;

    write_header_and_prolog();
    // Cleared only after write_header_and_prolog has used it, so each set_ps_bounding_box call
    // serves one file.
    state.bounding_box_set = false;  // this file's own
    graphics.height_factor = 0.6f;
    graphics.font_size = 12;
    // The opening always starts with font 20 at size 12; a page change made through chopit keeps
    // the current font instead.
    setfnt(20);
    // state.scale is set to 1 before set_ps_scale, so its undo step writes 1 1 scale instead of
    // undoing a scale left by an earlier plot.
    state.scale = 1.0f;
    set_ps_scale(1.0f);
    ps_line("Slw0");
    graphics.line_width = 0.0f;
    write_black_grey();
    set_ps_rgb_color(0.0f, 0.0f, 0.0f);
    if (!portrait)
        write_landscape_turn();
    // The opening moves 0.254 library inches each time, while later pages move 0.25 (17.75 / 71)
    // in set_ps_orientation.
    move_page_origin(FIRST_ORIGIN_POINTS / state.page_factor, portrait);
    return true;
}

void ps_first_page_origin(bool portrait, float& x, float& y)
{
    // Computed without writing anything, from the same constants as the opening: d = 18.034 / 71 =
    // 0.254, so portrait gives (0.508, 0.254).
    const float d = FIRST_ORIGIN_POINTS / PAGE_FACTOR;
    x = portrait ? 2.0f * d : d;
    y = portrait ? d : 2.0f * d;
}

void plot_ps_pen(float x, float y, int code)
{
    // 999 ends the plot; x and y are then ignored.
    if (code == 999) {
        finish_plot();
        return;
    }
    const bool move = code == 3 || code == -3;
    // A line drawn first on a page starts at its origin.
    if (!move && ps_output_state().no_current_point)
        write_pen_line(0.0f, 0.0f, " SM");
    // SM strokes the path so far and moves. LSM draws to the point, strokes, and moves there, so
    // each segment is stroked on its own and the next one starts at its end.
    write_pen_line(x, y, move ? " SM" : " LSM");
    // Negative codes also translate the origin to the point. Translations add up, so returning
    // needs the negated point, as the rounded box in the shapes code does.
    if (code < 0)
        write_pen_line(x, y, " translate");
    // The point a move made the origin is dropped: stroked by the next
    // move, a lone point is a mark to some interpreters (a dot at a page's
    // corner, or at an origin outside the drawing).
    if (code == -3) {
        clear_ps_path();
        ps_output_state().no_current_point = true;
    }
}

void set_ps_bounding_box(float left, float bottom, float right, float top)
{
    PsOutputState& state = ps_output_state();
    // Only stored here: the box is written by the next open_ps_file_and_write_prolog, which then
    // clears it.
    state.bounding_box_set = true;
    state.bounding_box[0] = left;
    state.bounding_box[1] = bottom;
    state.bounding_box[2] = right;
    state.bounding_box[3] = top;
}

void clear_ps_path()
{
    ps_line("Np");
}

bool end_ps_plot()
{
    finish_plot();
    // finish_plot's commit can itself set failed, so the flag is read after it.
    return !ps_output_state().failed;
}

void discard_ps_plot()
{
    close_ps_file(false);
}

void chopit(float x, float y)
{
    PsOutputState& state = ps_output_state();
    // The landscape turn is undone in reverse order (translate, then rotate) before the page ends.
    if (!state.portrait)
        ps_line("0 8.5 inch translate -90 rotate");
    ps_line("%----------------chopit");
    ps_line("stroke showpage");
    // Counted here so that the trailer's %%Pages total matches the %%Page comments.
    state.page_number += 1;
    const std::string number = ps_squeezed_i(state.page_number, 4);
    ps_line("%%Page: " + number + " " + number);
    ps_line("newpath 0 0 moveto");
    state.name_flag += 1;
    // set_ps_orientation resets the scale to 1, so the caller's scale is saved. The new origin
    // move is therefore made at scale 1, and the saved scale is set again afterwards.
    const float kept_scale = state.scale;
    // 999 makes set_ps_orientation keep the current font number instead of font 20; it is not
    // reset here, so later orientation calls keep the font too.
    state.page_change_flag = 999;
    // showpage resets the graphics state, so the whole page set-up is written again for the new
    // page.
    set_ps_orientation(state.portrait);
    // Code -3 makes (x, y), measured from the set-up's origin, the new origin and leaves no path
    // behind.
    plot_ps_pen(x, y, -3);
    set_ps_scale(kept_scale);
}

void set_ps_orientation(bool portrait)
{
    PsOutputState& state = ps_output_state();
    PsGraphicsState& graphics = ps_graphics_state();
    graphics.height_factor = 0.6f;
    graphics.font_size = 12;
    setfnt(state.page_change_flag == 999 ? graphics.font_number : 20);
    state.scale = 1.0f;
    set_ps_scale(1.0f);
    ps_line("Slw0");
    graphics.line_width = 0.0f;
    write_black_grey();
    set_ps_rgb_color(0.0f, 0.0f, 0.0f);
    if (!portrait)
        write_landscape_turn();
    // Later pages move 17.75 / 71 = 0.25 library inches twice, so portrait ends at (0.5, 0.25).
    move_page_origin(17.75f / state.page_factor, portrait);
}

void set_ps_scale(float s)
{
    PsOutputState& state = ps_output_state();
    // PostScript scales compound, so the old scale is undone by its reciprocal before the new one
    // is applied, and a zero old scale counts as 1. Example: going from 2 to 0.5 writes 0.500
    // 0.500 scale twice, a net 0.5 from the unscaled page.
    const float undo = state.scale != 0.0f ? 1.0f / state.scale : 1.0f;
    ps_line(ps_f(undo, 7, 3) + ps_f(undo, 7, 3) + " scale");
    state.scale = s;
    ps_line(ps_f(s, 7, 3) + ps_f(s, 7, 3) + " scale");
}

void rotate_ps_axes(float angle)
{
    // Rotations add up in the file; undoing one needs the negated angle.
    ps_line(ps_f(angle, 8, 2) + " rotate");
}

void reset_postscript_library()
{
    // An open plot is kept, not dropped, before all library state returns to its defaults.
    close_ps_file(true);
    PsOutputState& state = ps_output_state();
    state = PsOutputState{};
    ps_command_buffer() = PsCommandBuffer{};
    ps_graphics_state() = PsGraphicsState{};
    ps_text_box_counters() = PsTextBoxCounters{};
    reset_contour_records();
}
