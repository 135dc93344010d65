// Where the PostScript export puts the plot on the page: everything it
// draws (frame, ticks and their labels, user lines, symbols, labels and free
// texts) is measured first, and the drawing scale is chosen so that at a
// size of 100 % it fills the page from the offsets to a quarter inch before
// the far edges; a smaller size shrinks it toward its top left corner, so
// every size fits.  The page is the part that Letter and A4 share.
#pragma once

#include "pathgraf/app/label_placement.h"
#include "pathgraf/app/plot_files.h"

#include <vector>

// Lowest and highest offsets of the page dialog's boxes, in millimetres: the
// far limits leave an inch of page for the plot.
struct PsOffsetLimits {
    int max_left = 0, max_top = 0;
};
PsOffsetLimits ps_offset_limits(bool portrait);

struct PsPlotLayout {
    float s = 0.0f;                          // library inches per plane unit before the drawing scale
    LabelRect box;                           // all that is drawn, plane point (x, y) at (x s, y s)
    std::vector<LabelPlace> labels;          // baseline starts of the labels of slots 1.. (index slot - 1)
    float drawing_scale = 0.0f;              // the size factor times the fit of 100 % to the page
    float origin_x = 0.0f, origin_y = 0.0f;  // where the frame's top left corner goes, from the library's origin
    LabelRect page_box;                      // the ink of all that is drawn, points of the page (its bounding box)
};

// The layout for the window with the page settings in force (orientation,
// offsets, size, fonts) and the styles and items of the plot.
PsPlotLayout lay_out_postscript_plot(const PlotWindowF& window);

// The height of a font's text in the export, in library inches.
float postscript_text_height(int font_height);
