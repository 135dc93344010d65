/*
 * Holds the main window's static tables: five drop-down menus, the toolbar row, and two lists of
 * command ids that are greyed and enabled as one set. Each accessor builds its vector on the first
 * call and returns a reference to it, which stays valid to program exit. Menu items and toolbar
 * buttons name their commands by the CMD_ ids from command_ids.h. A command can therefore sit in
 * the menu, on the toolbar and in both id lists at once, as CMD_OPEN does.
 */
#include "keldana/resources/main_menu.h"

#include "keldana/resources/command_ids.h"

const std::vector<MenuResource>& main_menu_resource()
{
    // The greyed flag is only the starting state. In File, Open, Read Molly, Read XD, Options and
    // Exit start live, and so do Map file operations in Tools and both Help items. Every other
    // item starts greyed. Each {0, nullptr, false} row is a separator, and it appears in File,
    // Tools and Help.
    static const std::vector<MenuResource> menus = {
        {"&File",
         {{CMD_OPEN, "&Open...", false},
          {CMD_READ_MOLLY, "Read &Molly...", false},
          {CMD_READ_XD, "Read XD...", false},
          {0, nullptr, false},
          {CMD_READ_COVARIANCE, "&Read COVARIANCE matrix...", true},
          {CMD_IMPORT_COVARIANCE, "Import &COVARIANCE matrix...", true},
          {0, nullptr, false},
          {CMD_SAVE_DATA_FILE, "&Save Data file as... ", true},
          {CMD_SAVE_COVARIANCE, "Save COVARIANCE matrix as...", true},
          {0, nullptr, false},
          {CMD_OPTIONS, "O&ptions...", false},
          {0, nullptr, false},
          {CMD_EXIT, "E&xit", false}}},
        {"&Edit", {{CMD_KDN_DATA, "&kdn data", true}, {CMD_CLUSTER, "&cluster", true}}},
        {"&View",
         {{CMD_PSEUDOATOM_PARAMETERS, "&Pseudoatom parameters", true},
          {CMD_LIST_POPULATIONS, "&List of pseudoatom populations", true},
          {CMD_STRUCTURE_VIEWER, "Structure", true}}},
        {"&Tools",
         {{CMD_ACTIVATE_PROPERTY, "Activating a &Property", true},
          {CMD_DEFAULT_PARAMETERS, "Change de&fault parameter values", true},
          {CMD_SUBSET_ATOMS, "Define subset of atoms", true},
          {CMD_WAVEFUNCTION_BANK, "Change &wavefunction's bank", true},
          {CMD_PROMOLECULE_MODEL, "Procrystal/Promolecule Model", true},
          {CMD_CP_SEARCH, "CP&Search", true},
          {CMD_BOND_PATH, "Bond Path in the total electron density", true},
          {CMD_PROPERTY_INTEGRATION, "Property Integration", true},
          {CMD_PROPERTY_ALONG_LINE, "Property along a &Line", true},
          {CMD_MAP_OF_PROPERTY, "&Map of property ", true},
          {CMD_DIPOLE_MOMENT, "&Dipole Moment", true},
          {CMD_QUADRUPOLE_MOMENT, "&Quadrupole Moment", true},
          {CMD_POTENTIAL_CHARGES, "&Generate potential-derived charges", true},
          {0, nullptr, false},
          {CMD_CHECK_POPULATIONS, "&Check atomic populations", true},
          {CMD_MAP_FILE_OPERATIONS, "Map file operations", false}}},
        {"&Help",
         {{CMD_HELP_CONTENTS, "&Contents", false}, {0, nullptr, false}, {CMD_ABOUT, "&About Keldana...", false}}},
    };
    return menus;
}

const std::vector<ToolbarButtonResource>& main_toolbar_resource()
{
    // Image numbers run 0 to 13 in table order and skip the separator rows. Button n therefore
    // uses image n, and inserting a button means renumbering every later image. Only Open, Help
    // Contents and Exit start enabled. STOP has an image here but no menu item, and it is in
    // neither id list below.
    static const std::vector<ToolbarButtonResource> buttons = {
        {-1, 0, false, nullptr},
        {0, CMD_OPEN, true, "Open"},
        {1, CMD_SAVE_DATA_FILE, false, "Save Data file as"},
        {2, CMD_KDN_DATA, false, "kdn data"},
        {3, CMD_STRUCTURE_VIEWER, false, "Structure"},
        {-1, 0, false, nullptr},
        {4, CMD_ACTIVATE_PROPERTY, false, "Activating a Property"},
        {5, CMD_DEFAULT_PARAMETERS, false, "Change default parameter values"},
        {6, CMD_CLUSTER, false, "cluster"},
        {-1, 0, false, nullptr},
        {7, CMD_PROPERTY_ALONG_LINE, false, "Property along a Line"},
        {8, CMD_MAP_OF_PROPERTY, false, "Map of property"},
        {9, CMD_CP_SEARCH, false, "CP Search"},
        {10, CMD_STOP, false, "STOP"},
        {11, CMD_PROPERTY_INTEGRATION, false, "Property Integration"},
        {-1, 0, false, nullptr},
        {12, CMD_HELP_CONTENTS, true, "Help Contents"},
        {-1, 0, false, nullptr},
        {13, CMD_EXIT, true, "Exit"},
        {-1, 0, false, nullptr},
    };
    return buttons;
}

const std::vector<int>& command_menu_items()
{
    // Five menu commands are left out of this set: Save COVARIANCE, Structure, Bond Path, Help
    // Contents and About. Switching this set on or off does not reach them. Open, Read Molly, Read
    // XD, Options, Exit and Map file operations start live, yet they are in the set, so greying it
    // greys them as well.
    static const std::vector<int> items = {CMD_OPEN,
                                           CMD_KDN_DATA,
                                           CMD_READ_MOLLY,
                                           CMD_READ_XD,
                                           CMD_OPTIONS,
                                           CMD_EXIT,
                                           CMD_MAP_FILE_OPERATIONS,
                                           CMD_READ_COVARIANCE,
                                           CMD_IMPORT_COVARIANCE,
                                           CMD_CLUSTER,
                                           CMD_SUBSET_ATOMS,
                                           CMD_PROMOLECULE_MODEL,
                                           CMD_DEFAULT_PARAMETERS,
                                           CMD_WAVEFUNCTION_BANK,
                                           CMD_CP_SEARCH,
                                           CMD_DIPOLE_MOMENT,
                                           CMD_PROPERTY_ALONG_LINE,
                                           CMD_MAP_OF_PROPERTY,
                                           CMD_PROPERTY_INTEGRATION,
                                           CMD_PSEUDOATOM_PARAMETERS,
                                           CMD_CHECK_POPULATIONS,
                                           CMD_LIST_POPULATIONS,
                                           CMD_UNUSED_30027,
                                           CMD_ACTIVATE_PROPERTY,
                                           CMD_POTENTIAL_CHARGES,
                                           CMD_QUADRUPOLE_MOMENT,
                                           CMD_SAVE_DATA_FILE};
    return items;
}

const std::vector<int>& command_toolbar_buttons()
{
    // The toolbar set holds eleven of the fourteen command buttons. Structure, STOP and Help
    // Contents are left out, so they keep their own state when this set is switched. Open and Exit
    // are in the set even though they start enabled, so greying the set greys them on the toolbar
    // too.
    static const std::vector<int> buttons = {CMD_SAVE_DATA_FILE,
                                             CMD_KDN_DATA,
                                             CMD_OPEN,
                                             CMD_EXIT,
                                             CMD_ACTIVATE_PROPERTY,
                                             CMD_DEFAULT_PARAMETERS,
                                             CMD_CLUSTER,
                                             CMD_CP_SEARCH,
                                             CMD_MAP_OF_PROPERTY,
                                             CMD_PROPERTY_INTEGRATION,
                                             CMD_PROPERTY_ALONG_LINE};
    return buttons;
}
