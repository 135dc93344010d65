// The walk through a parsed format that a formatted read and a formatted
// write share: groups and their repeats, the positioning items, the colon,
// the scale factor, the data descriptors taken one value at a time, and the
// reversion to the last top-level group while values remain.  What a
// literal, a slash and a data item do is the transfer's own.
#pragma once

#include "common/fortran_format.h"

#include <cstddef>
#include <string>
#include <vector>

enum class FormatFlow { go_on, stop, fail };

// Beyond these a format is refused rather than run: a huge repeat count of a
// positioning item would otherwise run for ever, or grow a record without
// bound.
inline constexpr long long MAX_FORMAT_STEPS = 5000000;
inline constexpr std::size_t MAX_RECORD_LENGTH = 10000000;

// `Run` holds steps, column, next (values transferred), count (values in
// all), scale, and provides fail(message), literal(item), slash(item),
// edit(item, index of the value) and start_record(): each returns a
// FormatFlow but literal.
template <typename Run>
FormatFlow walk_format_items(Run& run, const std::vector<FormatItem>& items, std::size_t from)
{
    for (std::size_t i = from; i < items.size(); ++i) {
        const FormatItem& item = items[i];
        if (++run.steps > MAX_FORMAT_STEPS || run.column > MAX_RECORD_LENGTH)
            return run.fail("Format too large to process");
        switch (item.code) {
        case FormatCode::group:
            for (int r = 0; r < item.repeat; ++r)
                if (const FormatFlow f = walk_format_items(run, item.items, 0); f != FormatFlow::go_on)
                    return f;
            break;
        case FormatCode::literal: run.literal(item); break;
        case FormatCode::skip:
        case FormatCode::tab_right: run.column += static_cast<std::size_t>(item.width); break;
        case FormatCode::tab: run.column = static_cast<std::size_t>(item.width - 1); break;
        case FormatCode::tab_left:
            run.column = run.column > static_cast<std::size_t>(item.width)
                             ? run.column - static_cast<std::size_t>(item.width)
                             : 0;
            break;
        case FormatCode::slash:
            if (const FormatFlow f = run.slash(item); f != FormatFlow::go_on)
                return f;
            break;
        case FormatCode::colon:
            if (run.next == run.count)
                return FormatFlow::stop;
            break;
        case FormatCode::scale: run.scale = item.width; break;
        default:  // data descriptors
            for (int r = 0; r < item.repeat; ++r) {
                if (run.next == run.count)
                    return FormatFlow::stop;
                ++run.next;
                if (const FormatFlow f = run.edit(item, run.next - 1); f != FormatFlow::go_on)
                    return f;
            }
            break;
        }
    }
    return FormatFlow::go_on;
}

// The whole format: its items, then, while values remain, a new record
// (run.start_record()) and the items again from the reversion point.
template <typename Run>
FormatFlow walk_format(Run& run, const ParsedFormat& parsed)
{
    FormatFlow flow = walk_format_items(run, parsed.items, 0);
    while (flow == FormatFlow::go_on && run.next < run.count) {
        if (!format_has_data(parsed.items, parsed.reversion_index))
            return run.fail("Insufficient data descriptors in format after reversion");
        flow = run.start_record();
        if (flow == FormatFlow::go_on)
            flow = walk_format_items(run, parsed.items, parsed.reversion_index);
    }
    return flow;
}
