// Shared set-up of the map tests: a fresh working directory with an open
// listing, the program's default calculation settings, models loaded through
// the real loader (written as "*.kdn" text or copied from examples/), and
// readers of the files the map commands write.
#pragma once

#include "common/fortran_format.h"
#include "common/job_control.h"
#include "common/scripted_ui.h"
#include "keldana/density/map_areas.h"
#include "keldana/loader/model_loader.h"
#include "keldana/loader/report_output.h"
#include "keldana/loader/session.h"
#include "keldana/model/load_defaults.h"
#include "keldana/model/run_settings.h"
#include "keldana/properties/map_grid.h"
#include "support/map_job.h"
#include "support/text_files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace map_tests {

// The Bohr radius in Angstrom as the program converts with it.
constexpr double BOHR = 0.529177249;

// Binary mode writes the text byte for byte, with no newline translation on any platform.
inline void write_file(const std::filesystem::path& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
}

inline std::string right_trimmed(std::string text)
{
    // Only trailing spaces are removed: "ab  " becomes "ab", and an empty or all-space line
    // becomes empty, because npos maps to length 0.
    const size_t end = text.find_last_not_of(' ');
    text.resize(end == std::string::npos ? 0 : end + 1);
    return text;
}

// A model of neutral spherical atoms (l_max 0) of the elements H, C, N in an
// orthogonal cell, space group P1; coordinates Cartesian (Angstrom).
struct ModelAtom {
    std::string label;  // element symbol first
    double x, y, z;
};

// Builds the text of a "*.kdn" model with the title, the cell line, the atom count with a 0, one
// coordinate line per atom, one population block per atom and the P1 trailer. Each block follows
// its atom in the order the vector gives.
inline std::string spherical_model(const std::vector<ModelAtom>& atoms, double a, double b, double c)
{
    std::string text = "Spherical atoms\n";
    text += format_line("(6F9.4)", {a, b, c, 90.0, 90.0, 90.0}) + "\n";
    text += " " + std::to_string(atoms.size()) + " 0\n";
    for (const ModelAtom& atom : atoms)
        text += format_line("(A8,3F12.6,5X,F8.6)", {atom.label, atom.x / a, atom.y / b, atom.z / c, 1.0}) + "\n";
    for (const ModelAtom& atom : atoms) {
        // The element is taken from the label's first character, so labels must start with the
        // symbol. H and C are recognised, and any other letter gets nitrogen's core 2, valence 5
        // and configuration.
        const char element = atom.label[0];
        const int core = element == 'H' ? 0 : 2;
        const double valence = element == 'H' ? 1.0 : element == 'C' ? 4.0 : 5.0;
        const char* configuration = element == 'H' ? "1s1" : element == 'C' ? "[He]2s2 2p2" : "[He]2s2 2p3";
        text +=
            format_line("(3I6,3X,A1,2I6,3X,A1,10X,'/* atom: ',A6,' */')", {0, core, 0, "X", 0, 0, "Y", atom.label}) +
            "\n";
        text += std::string(configuration) + "\n     2\n  3.0000\n 1.000000 1.000000\n";
        text += format_line("(32X,F8.4,32X)", {valence}) + "\n";
        text += format_line("(32X,F8.4,32X)", {0.0}) + "\n";
    }
    text += "Space group P1\nNON                  /P\n     X         Y         Z\nEND\n";
    return text;
}

// SetUp and TearDown bracket each test: a private temporary working directory, reset calculation
// settings and map state, and an open listing file that the readers below look for in that
// directory.
class MapTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The old directory is saved before the change so that TearDown can return to it.
        previous_directory_ = std::filesystem::current_path();
        std::string pattern = (std::filesystem::temp_directory_path() / "kd_map_XXXXXX").string();
        // mkdtemp replaces the XXXXXX in place, so `pattern` then names the created directory.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        directory_ = pattern;
        std::filesystem::current_path(directory_);
        RunSettings& settings = session().settings;
        // The settings are reset to a default object and then the program defaults are applied, so
        // nothing from an earlier test in the same process leaks in.
        settings.calculation = CalculationSettings{};
        apply_default_calculation_settings(settings.calculation);
        settings.file_dialog.start_directory = KD_RUNTIME_DIR;
        settings.file_dialog.working_directory = directory_.string();
        settings.paths.wavefun_bank_path.clear();
        settings.output_files.map_file_name = "map.dat";
        settings.output_files.post_file_name = "map.pos";
        // The job control and the three map stores are global session state, and so they are
        // cleared here and again in TearDown.
        job_control() = JobControl{};
        session().map_definition = MapDefinition{};
        session().map_frame = MapFrame{};
        session().map_post_atoms = MapPostAtoms{};
        // The listing is opened after the directory change, which is the directory that
        // listing_lines reads from.
        ASSERT_TRUE(open_report_output());
    }

    void TearDown() override
    {
        ui_->on_pump = nullptr;
        close_report_output();
        session().map_definition = MapDefinition{};
        session().map_frame = MapFrame{};
        session().map_post_atoms = MapPostAtoms{};
        // The old directory is restored before remove_all, so the removed directory is no longer
        // the current one.
        std::filesystem::current_path(previous_directory_);
        std::filesystem::remove_all(directory_);
    }

    // Writes `text` as NAME and loads it (the cluster question answered No
    // when no "gspace.cls" is beside it).
    bool load_model(const std::string& name, const std::string& text)
    {
        write_file(directory_ / name, text);
        return load_file(name);
    }

    // Copies a model of examples/ (and its cluster file, if any) and loads it.
    bool load_example(const std::string& relative_path)
    {
        const std::filesystem::path source = std::filesystem::path(KD_SOURCE_DIR) / "examples" / relative_path;
        std::filesystem::copy_file(source, directory_ / source.filename(),
                                   std::filesystem::copy_options::overwrite_existing);
        const std::filesystem::path cluster = source.parent_path() / "gspace.cls";
        // The cluster file is copied only when the example has one, and it keeps the name
        // "gspace.cls" that load_file checks for.
        if (std::filesystem::exists(cluster))
            std::filesystem::copy_file(cluster, directory_ / "gspace.cls",
                                       std::filesystem::copy_options::overwrite_existing);
        return load_file(source.filename().string());
    }

    std::vector<std::string> listing_lines() const
    {
        std::vector<std::string> lines;
        // Lines are right-trimmed so that expected lines need not carry the listing's trailing
        // padding.
        for (const std::string& line : file_lines(directory_ / listing_file_name()))
            lines.push_back(right_trimmed(line));
        return lines;
    }

    std::vector<std::string> pane_lines(int from = 1) const
    {
        std::vector<std::string> lines;
        // Pane lines are numbered from 1 up to the pane's line count; `from` skips the earlier
        // ones.
        for (int k = from; k <= text_pane_state().line_count; ++k)
            lines.push_back(right_trimmed(read_pane_line(k)));
        return lines;
    }

    ScopedScriptedUi ui_;
    std::filesystem::path previous_directory_;
    std::filesystem::path directory_;

private:
    bool load_file(const std::string& name)
    {
        RunSettings& settings = session().settings;
        settings.output_files.input_type = "kdn";
        settings.output_files.input_file_path = (directory_ / name).string();
        settings.file_dialog.dialog_path = (directory_ / name).string();
        settings.file_dialog.file_title = name;
        // Without "gspace.cls" the loader's cluster question is answered No in advance through the
        // scripted answer queue.
        if (!std::filesystem::exists(directory_ / "gspace.cls"))
            ui_->answers.message_answers.push_back(MessageAnswer::no);
        const bool loaded = load_structure_file();
        // On success the loader's own messages are dropped, so a test sees only the messages its
        // own steps produce.
        if (loaded)
            ui_->answers.messages.clear();
        // The defaults are applied again after every load, whether it succeeded or not, overriding
        // any settings the loaded file brought in.
        apply_default_calculation_settings(settings.calculation);
        return loaded;
    }
};

}  // namespace map_tests
