// What the session keeps for the structure viewer, open or not: the bonds
// it draws and its scene (switches, transform, colours and label font), kept
// from one opening of the viewer to the next.  The viewer library fills and
// draws them; what lives with a window (its OpenGL lists) stays with it.
#pragma once

#include <array>
#include <cstdint>
#include <string>

inline constexpr int MAX_BONDS = 1000;

struct BondList {
    int bond_count = 0;
    std::array<int, MAX_BONDS + 1> bond_atom1{}, bond_atom2{};  // 1-based, atoms of WorkingAtomSet
    double bond_delta = 0;                                      // Angstrom; 0 until a stored delta is read
    std::uint64_t built_for_revision = 0;                       // model_revision() it was built for; 0: none
};

// The label font as the settings keep it (the LOGFONT fields the viewer uses).
struct ViewerLabelFont {
    std::string face_name;   // at most 32 characters
    std::string style_name;  // as last chosen in this run; empty: by weight and slant
    int height = 0;          // negative: character height in pixels
    int width = 0;
    int weight = 0;  // 0: normal
    uint8_t italic = 0, underline = 0, strike_out = 0, char_set = 0;
    uint8_t out_precision = 0, clip_precision = 0, quality = 0;
};

inline constexpr int ATOM_STYLE_BALL = 1;
inline constexpr int ATOM_STYLE_COVALENT = 2;
inline constexpr int ATOM_STYLE_VAN_DER_WAALS = 3;

inline constexpr int DRAG_NONE = 0;
inline constexpr int DRAG_TRANSLATE = 1;
inline constexpr int DRAG_ROTATE = 2;
inline constexpr int DRAG_ZOOM = 3;

struct ViewerSceneState {
    bool axis_shown = false;
    bool atoms_shown = false;
    bool bonds_shown = false;
    bool plane_shown = false;
    bool atom_labels_shown = false;
    bool atom_numbers_shown = false;
    bool cps_shown = false;
    bool cp_type_labels_shown = false;
    bool ias_shown = false;
    bool ias_as_points = false;
    bool ias_as_surface = false;
    int atom_style = 0;  // ATOM_STYLE_*
    // Scene units, and degrees within -360..360.
    float shift_x = 0, shift_y = 0, zoom = 0;
    float rot_x = 0, rot_y = 0, rot_z = 0;
    // The point of the structure the scene turns about and the view centres
    // on: the middle of its bounding sphere (Cartesian, Angstrom).
    float centre_x = 0, centre_y = 0, centre_z = 0;
    unsigned background_colour = 0;  // 0x00BBGGRR
    unsigned label_colour = 0;       // 0x00BBGGRR
    ViewerLabelFont label_font;
    int mouse_x = 0, mouse_y = 0, mouse_z = 0;  // last positions; z follows Ctrl+left drags
    int drag_mode = DRAG_NONE;
};
