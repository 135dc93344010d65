/*
 * Chooses where each label's text goes. A label whose point and text match an earlier one is
 * folded onto that earlier label. The user's fixed labels are reserved first. Every other label
 * then tries eight sides of its symbol in a set order. Each side is scored by the area that falls
 * outside the frame, over other symbols or over labels already placed. Placement is greedy in
 * input order, so an earlier label wins a side that a later one also wants.
 */
#include "pathgraf/app/label_placement.h"

#include <algorithm>
#include <array>
#include <limits>

// The box runs from the baseline start across the text width, descent below and ascent above, with
// y upward. For example, place (10, 20) with width 30, ascent 8 and descent 2 gives left 10, right
// 40, bottom 18, top 28.
LabelRect label_rect(const LabelRequest& label, const LabelPlace& place)
{
    return {place.x, place.x + label.width, place.y - label.descent, place.y + label.ascent};
}

namespace {

// A non-positive width or height means the boxes only touch or are apart, so their shared area
// counts as zero.
float overlap(const LabelRect& a, const LabelRect& b)
{
    const float w = std::min(a.right, b.right) - std::max(a.left, b.left);
    const float h = std::min(a.top, b.top) - std::max(a.bottom, b.bottom);
    return w > 0.0f && h > 0.0f ? w * h : 0.0f;
}

// The part of r outside area.
float outside(const LabelRect& r, const LabelRect& area)
{
    const float whole = (r.right - r.left) * (r.top - r.bottom);
    return std::max(whole - overlap(r, area), 0.0f);
}

// The beside sides put the baseline half a cap height below the centre. The above sides lift the
// descent clear of reach plus gap, and the below sides drop the ascent clear of it. The last two
// centre the text across the point.
std::array<LabelPlace, 8> candidate_places(const LabelRequest& l)
{
    const float beside = l.reach + l.gap;
    const float level = l.y - 0.5f * l.cap_height;
    const float above = l.y + beside + l.descent;
    const float below = l.y - beside - l.ascent;
    return {{
        {l.x + beside, level},
        {l.x - beside - l.width, level},
        {l.x + beside, above},
        {l.x + beside, below},
        {l.x - beside - l.width, above},
        {l.x - beside - l.width, below},
        {l.x - 0.5f * l.width, above},
        {l.x - 0.5f * l.width, below},
    }};
}

// The symbol is matched by exact float equality of its box centre with the label's point. A box
// whose centre differs by any rounding counts as another symbol.
bool own_symbol(const LabelRequest& label, const LabelRect& symbol)
{
    return 0.5f * (symbol.left + symbol.right) == label.x && 0.5f * (symbol.bottom + symbol.top) == label.y;
}

}  // namespace

std::vector<LabelPlace> place_labels(const std::vector<LabelRequest>& labels, const std::vector<LabelRect>& symbols,
                                     const LabelRect& area)
{
    std::vector<LabelPlace> places(labels.size());
    // A point listed twice (a critical point found twice) has one label:
    // the first of its text there, wherever it stands; the others are it.
    std::vector<std::size_t> first(labels.size());
    // A quadratic scan: each label points to the earliest label with equal point and text, or to
    // itself.
    for (std::size_t i = 0; i < labels.size(); ++i) {
        first[i] = i;
        for (std::size_t k = 0; k < i; ++k)
            if (labels[k].x == labels[i].x && labels[k].y == labels[i].y && labels[k].text == labels[i].text) {
                first[i] = k;
                break;
            }
    }
    std::vector<LabelRect> taken;
    // Fixed labels enter taken before any side is chosen, so free labels avoid them whatever the
    // order.
    for (std::size_t i = 0; i < labels.size(); ++i)
        if (labels[i].fixed && first[i] == i) {
            places[i] = {labels[i].fixed_x, labels[i].fixed_y};
            taken.push_back(label_rect(labels[i], places[i]));
        }
    for (std::size_t i = 0; i < labels.size(); ++i) {
        const LabelRequest& label = labels[i];
        if (label.fixed || first[i] != i)
            continue;
        // The strict comparison keeps the earliest side on ties. A side with zero cover ends the
        // search; otherwise the least covered side wins.
        float least = std::numeric_limits<float>::max();
        for (const LabelPlace& place : candidate_places(label)) {
            const LabelRect r = label_rect(label, place);
            float covered = outside(r, area);
            for (const LabelRect& symbol : symbols)
                if (!own_symbol(label, symbol))
                    covered += overlap(r, symbol);
            for (const LabelRect& other : taken)
                covered += overlap(r, other);
            if (covered < least) {
                least = covered;
                places[i] = place;
                if (covered == 0.0f)
                    break;
            }
        }
        // The chosen box joins taken, so every later label scores against it.
        taken.push_back(label_rect(label, places[i]));
    }
    // Copies take their first label's place but are hidden. A copy's own fixed position is
    // ignored.
    for (std::size_t i = 0; i < labels.size(); ++i)
        if (first[i] != i) {
            places[i] = places[first[i]];
            places[i].shown = false;
        }
    return places;
}
