/*
 * Builds, once, the layout table for the "Integration of the Property" dialog and returns it by
 * reference to a function-local static. The table holds the dialog's id, title, size, one row per
 * control and the font. Each control row gives an id, a kind, a caption, then four numbers read as
 * left, top, width and height (the stacked labels show this: "List of atoms" at top 6 with height
 * 9 is followed by "(asymmetric unit)" at top 15), and optional flags. The table only places
 * controls; nothing in this file fills the lists, reads the edits or answers the buttons.
 */
#include "keldana/resources/integration_dialog_resource.h"

// C++ builds the static on the first call, with thread-safe initialisation, and keeps it until
// program exit, so callers may hold the returned reference for as long as they need.
const DialogResource& integration_dialog_resource()
{
    // The dialog is 410 by 270, and its content runs from left 10 to right 400. The selected list
    // ends at 152 + 248 = 400, the right-column edits at 356 + 44 = 400 and the two status lines
    // at 10 + 390 = 400, which leaves a margin of 10 on each side. The arrow buttons span
    // 106..146, 6 from the atom list's right edge (10 + 90 = 100) and 6 from the selected list at
    // 152. Start (130..186) and Exit (224..280) are centred about 205, half of 410. IAS starts a
    // radio run flagged CONTROL_GROUP, and PROP is the member that starts checked.
    static const DialogResource resource = {
        IDD_INTEGRATION,
        "Integration of the Property",
        410,
        270,
        {
            {CONTROL_STATIC_ID, ControlKind::static_text, "List of atoms", 10, 6, 90, 9},
            {CONTROL_STATIC_ID, ControlKind::static_text, "(asymmetric unit)", 10, 15, 90, 9},
            {IDC_INTEGRATION_ATOMS, ControlKind::list_box, "", 10, 26, 90, 118, CONTROL_MULTI_SELECT},
            {IDC_INTEGRATION_ALL_RIGHT, ControlKind::button, "All >>", 106, 40, 40, 14},
            {IDC_INTEGRATION_RIGHT, ControlKind::button, ">>", 106, 60, 40, 14},
            {IDC_INTEGRATION_LEFT, ControlKind::button, "<<", 106, 80, 40, 14},
            {IDC_INTEGRATION_ALL_LEFT, ControlKind::button, "<< All", 106, 100, 40, 14},
            {CONTROL_STATIC_ID, ControlKind::static_text, "Selected atoms", 152, 15, 64, 9},
            // Over the value columns: the list's margin, then 20 characters of 4 units.
            {IDC_INTEGRATION_VALUES_HEADING, ControlKind::static_text, "", 230, 15, 104, 9},
            {IDC_INTEGRATION_SELECTED, ControlKind::list_box, "", 152, 26, 248, 118},
            {IDC_INTEGRATION_IAS, ControlKind::radio_button, "IAS", 10, 152, 34, 10, CONTROL_GROUP},
            {IDC_INTEGRATION_PROP, ControlKind::radio_button, "PROP", 46, 152, 62, 10, CONTROL_CHECKED},
            {IDC_INTEGRATION_VOLUME, ControlKind::radio_button, "Volume", 110, 152, 44, 10},
            {IDC_INTEGRATION_PROPERTY, ControlKind::button, "Property", 160, 150, 50, 14, CONTROL_GROUP},
            {CONTROL_STATIC_ID, ControlKind::static_text, "Theta points", 10, 170, 56, 9},
            {IDC_INTEGRATION_THETA, ControlKind::combo_box, "", 66, 168, 40, 100, CONTROL_EDITABLE},
            {CONTROL_STATIC_ID, ControlKind::static_text, "Phi points", 114, 170, 52, 9},
            {IDC_INTEGRATION_PHI, ControlKind::combo_box, "", 166, 168, 44, 100, CONTROL_EDITABLE},
            {CONTROL_STATIC_ID, ControlKind::static_text, "Save IAS as...", 10, 188, 66, 9},
            {IDC_IAS_FILE, ControlKind::edit, "", 78, 186, 88, 12},
            {IDC_IAS_SAVE, ControlKind::button, "Save...", 170, 185, 40, 14},
            {CONTROL_STATIC_ID, ControlKind::static_text, "Read IAS from...", 10, 206, 66, 9},
            {IDC_IAS_READ_LIST, ControlKind::list_box, "", 78, 203, 88, 14},
            {IDC_IAS_OPEN, ControlKind::button, "Open...", 170, 203, 40, 14},
            {CONTROL_STATIC_ID, ControlKind::static_text, "Tolerance IAS radius(Ang.) =", 214, 152, 140, 9},
            {IDC_IAS_TOLERANCE, ControlKind::edit, "", 356, 150, 44, 12},
            {CONTROL_STATIC_ID, ControlKind::static_text, "Integration tolerance =", 214, 170, 140, 9},
            {IDC_INTEGRATION_TOLERANCE, ControlKind::edit, "", 356, 168, 44, 12},
            {CONTROL_STATIC_ID, ControlKind::static_text, "Cluster radius around every atom", 214, 188, 140, 9},
            {IDC_CLUSTER_RADIUS, ControlKind::edit, "", 356, 186, 44, 12},
            {CONTROL_STATIC_ID, ControlKind::static_text, "Gradient trajectory increment factor", 214, 206, 140, 9},
            {IDC_STEP_FACTOR, ControlKind::edit, "", 356, 204, 44, 12},
            {IDC_INTEGRATION_SURFACES_HELD, ControlKind::static_text, "", 10, 222, 390, 9},
            {IDC_INTEGRATION_VALUES_GRID, ControlKind::static_text, "", 10, 233, 390, 9},
            {IDC_INTEGRATION_START, ControlKind::default_button, "Start", 130, 250, 56, 14},
            {IDC_INTEGRATION_EXIT, ControlKind::button, "Exit", 224, 250, 56, 14},
        },
        "Courier New",
        8};
    return resource;
}
