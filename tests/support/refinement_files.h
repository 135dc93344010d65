// The formaldehyde model of the XD and MOLLY fixtures, loaded through the
// program's loader from a folder of its own, with any population moved in
// the parameter file's own text: what a covariance matrix of the refinement
// is about.  A population's place in its atom's record is its kind code - 12
// (Pv, P00, the dipoles as the file lists them, then P(l,0), P(l,+1),
// P(l,-1), ... for l = 2..4).
#pragma once

#include "common/scripted_ui.h"
#include "keldana/loader/model_loader.h"
#include "keldana/loader/session.h"
#include "keldana/model/model_store.h"
#include "keldana/model/run_settings.h"
#include "support/random_covariance.h"
#include "support/text_files.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace refinement_files {

namespace fs = std::filesystem;

struct RefinementFixture {
    const char* name;
    const char* folder;                     // under tests/fixtures
    const char* parameter;                  // the file the user opens
    const char* companion;                  // read with it
    const char* type;                       // the loader's input type
    std::array<const char*, 4> atom_cards;  // how each atom's card begins, in the file's order
};

// XD: H(2) has site divisor 0.5.  MOLLY: P(3,-3) and P(4,-3) of C1 and O1
// with MOLLY's sign, atom 2 with divisor 0.25 and multiplier 0.5.
inline const std::array<RefinementFixture, 2> FORMALDEHYDE = {{
    {"XD", "xd", "ch2o.inp", "ch2o.mas", "xdi", {"C(1) ", "O(1) ", "H(1) ", "H(2) "}},
    {"MOLLY", "molly", "ch2o.par", "ch2o.tab", "mol", {"C1 ", "O1 ", "H1 ", "2      ZY"}},
}};

// The population kinds of an atom with multipoles up to l_max: 12 .. 12 + (l_max + 1)^2.
inline int last_population_kind(int l_max)
{
    return 12 + (l_max + 1) * (l_max + 1);
}

// Every population parameter of the loaded model's independent atoms.
inline std::vector<CovarianceParameter> population_parameters(const StructureModel& model)
{
    std::vector<CovarianceParameter> parameters;
    for (int atom = 1; atom <= model.atoms.independent_atom_count; ++atom)
        for (int kind = 12; kind <= last_population_kind(model.pseudoatoms.l_max[atom]); ++kind)
            parameters.push_back({atom, kind});
    return parameters;
}

inline std::vector<std::string> fixture_lines(const RefinementFixture& fixture, const char* file)
{
    return file_lines(fs::path(KD_TEST_DATA_DIR) / "fixtures" / fixture.folder / file);
}

// The parameter file with population `kind` of atom `atom` (1..4) moved by
// `delta`: the populations follow the atom's card and one further line, in
// free format.
inline std::vector<std::string> move_population(const RefinementFixture& fixture, std::vector<std::string> lines,
                                                int atom, int kind, double delta)
{
    const std::string card = fixture.atom_cards.at(static_cast<std::size_t>(atom - 1));
    std::size_t line = 0;
    while (line < lines.size() && lines[line].rfind(card, 0) != 0)
        ++line;
    int place = kind - 12;
    for (line += 2; line < lines.size(); ++line) {
        std::string& text = lines[line];
        for (std::size_t start = text.find_first_not_of(" ,"); start != std::string::npos;) {
            const std::size_t end = std::min(text.find_first_of(" ,", start), text.size());
            if (place-- == 0) {
                const double value = std::strtod(text.substr(start, end - start).c_str(), nullptr);
                char moved[32];
                std::snprintf(moved, sizeof moved, "%.6f", value + delta);
                text.replace(start, end - start, moved);
                return lines;
            }
            start = text.find_first_not_of(" ,", end);
        }
    }
    ADD_FAILURE() << "no population " << kind << " of atom " << atom << " in " << fixture.parameter;
    return lines;
}

// A fresh folder for the files of one test, removed with it.
class ScratchFolder {
public:
    ScratchFolder()
    {
        std::string pattern = (fs::temp_directory_path() / "kd_refinement_XXXXXX").string();
        if (mkdtemp(pattern.data()) != nullptr)
            path_ = pattern;
    }
    ~ScratchFolder()
    {
        std::error_code ignored;
        fs::current_path(fs::temp_directory_path(), ignored);
        if (!path_.empty())
            fs::remove_all(path_, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// Writes the parameter file `lines` and the fixture's companion into
// `folder` and loads them as the user does, without a cluster file (the
// question to make one is answered No).
inline bool load_refinement_file(const RefinementFixture& fixture, const std::vector<std::string>& lines,
                                 const fs::path& folder, ScopedScriptedUi& ui)
{
    const fs::path file = folder / fixture.parameter;
    std::ofstream(file, std::ios::trunc) << join_lines(lines);
    std::ofstream(folder / fixture.companion, std::ios::trunc) << join_lines(fixture_lines(fixture, fixture.companion));
    fs::current_path(folder);
    ui->answers.message_answers.clear();
    ui->answers.message_answers.push_back(MessageAnswer::no);
    RunSettings& settings = session().settings;
    settings.file_dialog.start_directory = KD_RUNTIME_DIR;
    settings.file_dialog.working_directory = folder.string();
    settings.file_dialog.dialog_path = file.string();
    settings.file_dialog.file_title = fixture.parameter;
    settings.output_files.input_type = fixture.type;
    settings.output_files.input_file_path = file.string();
    settings.paths.wavefun_bank_path.clear();
    settings.calculation = CalculationSettings{};
    apply_default_calculation_settings(settings.calculation);
    return load_structure_file();
}

// The fixture's parameter file as shipped, loaded from a scratch folder,
// and the derivatives of what a test measures of the loaded model with
// respect to its populations.
class RefinementFileModel {
public:
    explicit RefinementFileModel(const RefinementFixture& fixture)
        : fixture_(fixture), file_(fixture_lines(fixture, fixture.parameter))
    {}

    bool load() { return load_refinement_file(fixture_, file_, folder_.path(), ui_); }
    std::string messages() { return ui_->answers.message_log(); }

    // [parameter][quantity]: d measure / d population by central
    // differences, the population moved by +-step in the file's text and the
    // file loaded again; at the end the file as shipped is loaded again.
    // Empty when a load fails.
    std::vector<std::vector<double>> file_derivatives(const std::vector<CovarianceParameter>& parameters, double step,
                                                      const std::function<std::vector<double>()>& measure)
    {
        std::vector<std::vector<double>> derivatives;
        for (const CovarianceParameter& p : parameters) {
            std::vector<double> up, down;
            if (!load_refinement_file(fixture_, move_population(fixture_, file_, p.atom, p.kind, step), folder_.path(),
                                      ui_))
                return {};
            up = measure();
            if (!load_refinement_file(fixture_, move_population(fixture_, file_, p.atom, p.kind, -step), folder_.path(),
                                      ui_))
                return {};
            down = measure();
            std::vector<double> d;
            for (std::size_t q = 0; q < up.size(); ++q)
                d.push_back((up[q] - down[q]) / (2 * step));
            derivatives.push_back(d);
        }
        if (!load())
            return {};
        return derivatives;
    }

private:
    const RefinementFixture& fixture_;
    std::vector<std::string> file_;
    ScopedScriptedUi ui_;
    ScratchFolder folder_;
};

}  // namespace refinement_files
