// A reader given a file cut at every byte must refuse it or read the very
// model of the whole file: a value cut short (a kappa of 1.2 read as 1.) or
// a record missing at the end must never load.
#pragma once

#include "keldana/model/kdn_file.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

// `read` reads a text and gives what it loaded in a form two loads can be
// compared in (nullopt when it refused the text).  Returns the number of
// cuts that were read (the rest were refused).
inline std::size_t expect_every_cut_refused_or_whole(
    const std::string& name, const std::string& whole,
    const std::function<std::optional<std::string>(const std::string&)>& read)
{
    const std::optional<std::string> expected = read(whole);
    EXPECT_TRUE(expected.has_value()) << name << " whole is refused";
    std::size_t read_cuts = 0;
    for (std::size_t end = 0; end < whole.size(); ++end) {
        const std::optional<std::string> got = read(whole.substr(0, end));
        if (!got)
            continue;
        ++read_cuts;
        EXPECT_EQ(*got, *expected) << name << " cut after " << end << " bytes loads another model";
    }
    return read_cuts;
}

// A model as the program's own file writes it, all its atoms independent.
inline std::string model_as_kdn_text(const StructureModel& model)
{
    auto copy = std::make_unique<StructureModel>(model);
    copy->atoms.independent_atom_count = copy->atoms.atom_count;
    std::ostringstream text;
    write_kdn_input_file(text, *copy);
    return text.str();
}
