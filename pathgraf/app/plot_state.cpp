/*
 * Keeps each data area of the plot as a function-local static behind its accessor, so every caller
 * shares one instance that is built on first use and lives for the run. reset_plot_state closes
 * both file units and assigns every area its start value, the fonts through default_plot_fonts.
 * The remaining helpers only read these areas: path styles come from StyleSettings, font heights
 * are scaled by the ViewState widths, and label slots are resolved through the counts and arrays
 * of PostData.
 */
#include "pathgraf/app/plot_state.h"

#include "common/file_units.h"
#include "pathgraf/postscript/ps_output.h"

#include <algorithm>
#include <cmath>

// Every accessor hands out a reference to the same static, so a reference taken once stays valid
// and sees later assignments, including those of reset_plot_state.
PlotExtents& plot_extents()
{
    static PlotExtents area;
    return area;
}
AxisSettings& axis_settings()
{
    static AxisSettings area;
    return area;
}
PostData& post_data()
{
    static PostData area;
    return area;
}
StyleSettings& style_settings()
{
    static StyleSettings area;
    return area;
}
PlotFonts& plot_fonts()
{
    // Unlike the other areas, the fonts do not start from their type's default; they start from
    // the same value that reset_plot_state assigns.
    static PlotFonts area = default_plot_fonts();
    return area;
}
PlotTransform& plot_transform()
{
    static PlotTransform area;
    return area;
}
ViewState& view_state()
{
    static ViewState area;
    return area;
}
UserLines& user_lines()
{
    static UserLines area;
    return area;
}
DisplayOptions& display_options()
{
    static DisplayOptions area;
    return area;
}
PlotFileDialogState& plot_file_dialog_state()
{
    static PlotFileDialogState area;
    return area;
}
PostScriptPageSettings& postscript_page_settings()
{
    static PostScriptPageSettings area;
    return area;
}
BmpExportSize& bmp_export_size()
{
    static BmpExportSize area;
    return area;
}

PlotFonts default_plot_fonts()
{
    PlotFonts fonts;
    for (FontChoice* font : {&fonts.text_font, &fonts.label_font, &fonts.axis_font}) {
        *font = FontChoice{};
        font->face_name = "Courier New";
        font->weight = 0;
    }
    fonts.text_font.height = -48;
    fonts.label_font.height = -48;
    fonts.axis_font.height = -34;
    return fonts;
}

PathKindsShown shown_path_kinds()
{
    const StyleSettings& style = style_settings();
    return {style.surface_paths_shown, style.bond_paths_shown, style.trajectory_paths_shown};
}

PathStyle path_style(PathKind kind)
{
    const StyleSettings& style = style_settings();
    switch (kind) {
    case PathKind::surface: return {style.surface_path_width, style.surface_path_colour};
    case PathKind::bond: return {style.bond_path_width, style.bond_path_colour};
    // The trajectory case breaks out of the switch, so the return after it also covers any value
    // outside the three enumerators.
    case PathKind::trajectory: break;
    }
    return {style.trajectory_path_width, style.trajectory_path_colour};
}

FontChoice font_at_view_size(FontChoice font)
{
    const ViewState& view = view_state();
    // std::max keeps the divisor at least 1 before a render has set full_width. Example: height
    // -48, view width 600, full width 2400 gives -12; adding 0.5 gives -11.5, which truncates
    // toward zero to -11.
    const double quotient = static_cast<double>(font.height) * view.view_width / std::max(view.full_width, 1);
    font.height = static_cast<int>(std::trunc(quotient + 0.5));
    // Example: height -1 at a quarter scale gives -0.25 + 0.5 = 0.25, which truncates to 0 and is
    // held at -1 here.
    if (font.height == 0)
        font.height = -1;
    return font;
}

void reset_plot_state()
{
    close_unit(DATA_UNIT);
    close_unit(POST_UNIT);
    plot_extents() = {};
    axis_settings() = {};
    post_data() = {};
    style_settings() = {};
    plot_fonts() = default_plot_fonts();
    plot_transform() = {};
    view_state() = {};
    user_lines() = {};
    display_options() = {};
    plot_file_dialog_state() = {};
    postscript_page_settings() = {};
    bmp_export_size() = {};
}

std::string trimmed_item_text(int slot)
{
    // A slot outside 1..MAX_ITEM_SLOTS gives an empty string instead of indexing past the array.
    if (slot < 1 || slot > MAX_ITEM_SLOTS)
        return {};
    const std::string& text = post_data().item_text[slot];
    // The value of find_last_nonblank serves as the count of leading characters kept.
    return text.substr(0, static_cast<std::size_t>(find_last_nonblank(text)));
}

PlanePointF label_marker(int slot)
{
    const PostData& post = post_data();
    // Slots 1..atom_count are atoms and the next cp_count slots are critical points, renumbered
    // from 1. Example: with 3 atoms, slot 5 reads cp_marker[2]. Any other slot gives (0, 0).
    if (slot >= 1 && slot <= post.atom_count)
        return post.atom_marker[slot];
    if (slot > post.atom_count && slot <= post.atom_count + post.cp_count)
        return post.cp_marker[slot - post.atom_count];
    return {};
}

bool label_moved(int slot)
{
    const PlanePointF marker = label_marker(slot);
    // item_position is indexed without a range check, so the slot must lie in 0..MAX_ITEM_SLOTS.
    // The comparison with the marker is exact on the floats.
    const PlanePointF at = post_data().item_position[slot];
    return at.x != marker.x || at.y != marker.y;
}

int next_free_text_slot()
{
    const PostData& post = post_data();
    // Example: with 2 free texts, the new one would be text 3 in slot 298; it is offered only if
    // that slot lies above every atom and critical-point slot.
    const int slot = free_text_slot(post.text_count + 1);
    return slot > post.atom_count + post.cp_count ? slot : 0;
}
