// Where the labels of atoms and critical points go: beside their own symbol,
// on the first side where they cover no other symbol and no label placed
// before them and stay inside the plot's frame; where no side is free, on
// the side that covers least.  Plain geometry with y growing upward, in any
// unit (the screen render and the PostScript export each use their own).
#pragma once

#include <string>
#include <vector>

struct LabelRect {
    float left = 0.0f, right = 0.0f, bottom = 0.0f, top = 0.0f;
};

struct LabelRequest {
    float x = 0.0f, y = 0.0f;  // centre of its symbol
    float reach = 0.0f;        // half-size of the symbol with half its pen
    float gap = 0.0f;          // between symbol and text
    float width = 0.0f;        // of the text
    float ascent = 0.0f;       // above the baseline
    float descent = 0.0f;      // below it
    float cap_height = 0.0f;   // the beside sides put the capitals level with the centre
    bool fixed = false;        // placed by the user: kept at fixed_x, fixed_y
    float fixed_x = 0.0f, fixed_y = 0.0f;
    std::string text;  // the same text for the same point is one label
};

struct LabelPlace {
    float x = 0.0f, y = 0.0f;  // baseline start of the text
    bool shown = true;         // false: the same text at the same point is placed already
};

// The box a text takes with its baseline start at place.
LabelRect label_rect(const LabelRequest& label, const LabelPlace& place);

// One place per label, in order: a label whose point and text an earlier
// one has is that label (its place, not shown again); the fixed ones where
// they are; then each other on the first free side of right, left, above right, below right,
// above left, below left, above, below.  `symbols` are the boxes of every
// symbol drawn (a label never counts its own, the one centred on its point);
// `area` is the frame.
std::vector<LabelPlace> place_labels(const std::vector<LabelRequest>& labels, const std::vector<LabelRect>& symbols,
                                     const LabelRect& area);
