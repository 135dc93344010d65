// The arithmetic that moves the structure viewer's scene (kept by the
// session: viewer_stores.h): mouse drags, the Move menu, the first centring,
// the square viewport.
#pragma once

#include "keldana/loader/viewer_stores.h"
#include "keldana/model/model_store.h"

#include <cstdint>
#include <string>
#include <vector>

class StructureViewer;

// Mode 1 moves (0.01 scene units a pixel, y up), mode 2 turns (0.36 degrees a
// pixel: dy about x, dx about y, dz about z), mode 3 zooms (0.02 (dx - dy)).
void apply_viewer_mouse_drag(ViewerSceneState& state, int mode, int old_x, int new_x, int old_y, int new_y, int old_z,
                             int new_z);

// Buttons and keys held during a mouse event.
struct ViewerMouseKeys {
    bool left = false, right = false, control = false, shift = false;
};

// A button went down (left_button: which one) at (x, y).  Ctrl with the left
// button alone drives z by x; both buttons zoom, the left turns, the right
// moves.
void press_viewer_mouse(ViewerSceneState& state, bool left_button, const ViewerMouseKeys& keys, int x, int y);
void release_viewer_mouse(ViewerSceneState& state);
// True when the move changed the scene (a drag is on).
bool move_viewer_mouse(ViewerSceneState& state, const ViewerMouseKeys& keys, int x, int y);

// The Rotation, Move and Zoom commands of the Move menu; false for any other
// command id.
bool step_viewer_view(ViewerSceneState& state, int command);

// How far an atom reaches from its centre in the view: its sphere, and its
// upright label beside it (to the right and up, scene units).
struct AtomReach {
    double radius = 0;
    double label_right = 0;
    double label_top = 0;
};

// The first view of a structure: the scene turns about the middle of the
// box around the subset atoms; seen in the current rotation, the atoms with
// their reach (reach[i] for atom i) are centred in the view and moved back
// until they fit a width x height window with a margin.  The rotation is
// kept.  False, nothing changed, when no atom is in the subset.
bool fit_viewer_scene(ViewerSceneState& state, const WorkingAtomSet& atoms, const std::vector<AtomReach>& reach,
                      int width, int height);

// The viewport is the square of the larger side, centred on the window.
struct ViewerViewport {
    int x0 = 0, y0 = 0, side = 0;
};
ViewerViewport compute_viewer_viewport(int width, int height);

// Field width of atom numbers: 1 up to 9, 2 up to 99, ... 5 above 9999.
int count_decimal_digits(int n);

// A packed colour split into bytes / 255, highest of the low three first
// (atom-type colours give red, green, blue; a COLORREF gives blue, green, red).
void convert_colour_to_rgb(unsigned colour, float& first, float& second, float& third);
