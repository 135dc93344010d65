/*
 * Checks the reading and writing of .kdn model files. Such a file holds the title, cell, atom and
 * dummy counts, atom and dummy lines, per-atom local frames, radial functions and populations, and
 * symmetry cards up to END. read_kdn_input_file reads from a path or stream and, on failure, shows
 * one warning titled "Input file reading error"; read_kdn_file returns the same refusal as a value
 * and shows nothing. The writer works on a model in its loaded form, which make_loaded produces
 * from a freshly read one. Its text is compared with a reference file and read back to the printed
 * precision. Failure tests edit, cut or extend the ethyne.kdn and free_atom.kdn texts and check
 * the one message the reader gives.
 */
#include "keldana/model/kdn_file.h"

#include "common/scripted_ui.h"
#include "keldana/loader/model_commands.h"
#include "keldana/model/text_fields.h"
#include "support/cut_files.h"
#include "support/text_files.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

const std::string FIXTURES = std::string(KD_TEST_DATA_DIR) + "/fixtures/kdn/";
// The caption every reading failure must carry.
const std::string READING_ERROR = "Input file reading error";

std::string field(std::span<const char> text)
{
    return text_field_string(text);
}

// Joins the three 3-column fields of one row of a symmetry card into that row's 9 columns, e.g. "
// X   "; cards and rows are numbered from 1.
std::string card_row(const SpaceGroupSymmetry& symmetry, int card, int row)
{
    std::string text;
    for (int f = 1; f <= 3; ++f)
        text += std::string(symmetry.symmetry_card_text[card][row][f].data(), 3);
    return text;
}

class KdnFileTest : public ::testing::Test {
protected:
    // The default title "test.kdn" is the name expect_one_reading_error looks for at the start of
    // the message.
    bool read_text(const std::string& text, StructureModel& model, const std::string& title = "test.kdn")
    {
        std::istringstream in(text);
        return read_kdn_input_file(in, title, model);
    }

    // A fixture must read with no message at all; EXPECT is used because ASSERT cannot be used in
    // a function that returns a value.
    std::unique_ptr<StructureModel> read_fixture(const std::string& name)
    {
        auto model = std::make_unique<StructureModel>();
        EXPECT_TRUE(read_kdn_input_file(FIXTURES + name, name, *model));
        EXPECT_EQ(ui_->answers.message_log(), "");
        return model;
    }

    // The model as a load leaves it: exponents in 1/Angstrom, and with N
    // working atoms the dummy references moved past them.
    static void make_loaded(StructureModel& model, int working_atoms)
    {
        // For ethyne with 4 working atoms, n_ind is 2 and shift is 2, so the file's dummy
        // references 3 and -4 become 5 and -6.
        const int n_ind = model.atoms.atom_count;
        model.atoms.independent_atom_count = n_ind;
        model.atoms.atom_count = working_atoms;
        LocalAxisDefinitions& axes = model.local_axes;
        for (int i = 1; i <= n_ind; ++i) {
            for (int l = 0; l <= 4; ++l)
                model.pseudoatoms.radial_zeta[i][l] /= BOHR_ANGSTROM;
            const int shift = working_atoms - n_ind;
            // The first frame atom may be negative for a left-handed frame, so its size is
            // compared and the shift applied away from zero; the other two are only positive.
            if (std::abs(axes.frame_atom_1[i]) > n_ind)
                axes.frame_atom_1[i] += axes.frame_atom_1[i] > 0 ? shift : -shift;
            if (axes.frame_atom_2[i] > n_ind)
                axes.frame_atom_2[i] += shift;
            if (axes.frame_atom_3[i] > n_ind)
                axes.frame_atom_3[i] += shift;
        }
        // Images carry copies of their parents' parameters; the file leaves them out.
        for (int i = n_ind + 1; i <= working_atoms; ++i) {
            // Values no parent here has; if the writer emitted the images, the read-back count of
            // two atoms would fail.
            set_text_field(model.atoms.atom_label[i], "IMAGE");
            model.pseudoatoms.l_max[i] = 4;
            model.pseudoatoms.kappa[i] = 7.0;
        }
    }

    // An empty fragment matches any text, since find("") returns 0.
    void expect_one_reading_error(const std::string& fragment)
    {
        ASSERT_EQ(ui_->answers.messages.size(), 1u) << ui_->answers.message_log();
        const ShownMessage& message = ui_->answers.messages.front();
        EXPECT_EQ(message.caption, READING_ERROR);
        EXPECT_EQ(message.icon, MessageIcon::warning);
        // rfind with start 0 checks that the text begins with the prefix naming the title.
        EXPECT_EQ(message.text.rfind("Please, check input file -    test.kdn\n", 0), 0u) << message.text;
        EXPECT_NE(message.text.find(fragment), std::string::npos) << message.text;
    }

    // Each test gets its own UI, so messages do not carry between tests; tests that loop clear the
    // list themselves.
    ScopedScriptedUi ui_;
};

}  // namespace

TEST_F(KdnFileTest, ReadsAFreeAtomInALargeCell)
{
    const auto model = read_fixture("free_atom.kdn");
    EXPECT_EQ(field(model->space_group.input_title), "Free neon atom in a large cell");
    EXPECT_EQ(model->cell.cell_a, 20.0);
    EXPECT_EQ(model->cell.cell_b, 20.0);
    EXPECT_EQ(model->cell.cell_c, 20.0);
    EXPECT_EQ(model->cell.cell_alpha, 90.0);
    EXPECT_EQ(model->cell.cell_beta, 90.0);
    EXPECT_EQ(model->cell.cell_gamma, 90.0);

    // The atom line starts with blanks and gives no occupancy.
    ASSERT_EQ(model->atoms.atom_count, 1);
    // The label is compared over all eight columns, the blanks after the text included.
    EXPECT_EQ(model->atoms.atom_label[1], (AtomLabel{'N', 'e', '1', ' ', ' ', ' ', ' ', ' '}));
    EXPECT_EQ(model->atoms.frac_x[1], 0.0);
    EXPECT_EQ(model->atoms.frac_y[1], 0.0);
    EXPECT_EQ(model->atoms.frac_z[1], 0.0);
    // The atom line gives no occupancy, so it reads as 1.
    EXPECT_EQ(model->pseudoatoms.occupancy[1], 1.0);
    EXPECT_EQ(model->dummies.dummy_count, 0);

    const PseudoatomParameters& p = model->pseudoatoms;
    EXPECT_EQ(p.l_max[1], 0);
    EXPECT_EQ(p.core_electron_count[1], 2);
    EXPECT_EQ(model->local_axes.frame_atom_1[1], 0);
    EXPECT_EQ(model->local_axes.frame_axis_letter_1[1], 'X');
    EXPECT_EQ(model->local_axes.frame_atom_2[1], 0);
    EXPECT_EQ(model->local_axes.frame_atom_3[1], 0);
    EXPECT_EQ(model->local_axes.frame_axis_letter_2[1], 'Y');
    EXPECT_EQ(field(p.electron_configuration[1]), "[He]2s2 2p6");
    EXPECT_EQ(p.radial_n[1][0], 2);
    EXPECT_DOUBLE_EQ(p.radial_zeta[1][0], 4.3555);  // 1/bohr as in the file
    EXPECT_EQ(p.kappa[1], 1.0);
    EXPECT_EQ(p.kappa_prime[1], 1.0);
    EXPECT_EQ(p.valence_population[1], 8.0);
    EXPECT_EQ(p.multipole_population[1](0, 0), 0.0);

    const SpaceGroupSymmetry& s = model->space_group;
    EXPECT_EQ(field(s.symmetry_header_line), "Space group P1");
    EXPECT_EQ(field(s.centring_word), "NON");
    EXPECT_EQ(s.lattice_letter, 'P');
    EXPECT_EQ(s.symmetry_card_count, 1);  // the lower-case "end" is not a card
    // Each row keeps its 9 columns, blanks included.
    EXPECT_EQ(card_row(s, 1, 1), "     X   ");
    EXPECT_EQ(card_row(s, 1, 2), "     Y   ");
    EXPECT_EQ(card_row(s, 1, 3), "     Z   ");
}

TEST_F(KdnFileTest, ReadsACentrosymmetricMoleculeWithDummyFrames)
{
    const auto model = read_fixture("ethyne.kdn");
    EXPECT_EQ(field(model->space_group.input_title), "Ethyne C2H2 about a centre of symmetry, multipole model");
    EXPECT_EQ(model->cell.cell_b, 6.3);
    EXPECT_EQ(model->cell.cell_beta, 108.5);

    const WorkingAtomSet& atoms = model->atoms;
    ASSERT_EQ(atoms.atom_count, 2);
    EXPECT_EQ(field(atoms.atom_label[1]), "C1");
    EXPECT_EQ(field(atoms.atom_label[2]), "H1");
    EXPECT_EQ(atoms.frac_x[2], 0.15);
    EXPECT_EQ(atoms.frac_y[2], 0.18);
    EXPECT_EQ(atoms.frac_z[2], 0.21);
    EXPECT_EQ(model->pseudoatoms.occupancy[1], 1.0);
    EXPECT_EQ(model->pseudoatoms.occupancy[2], 0.5);

    // Both dummy atoms stand on one line.
    const DummyAtoms& d = model->dummies;
    // In frame references dummy atoms are numbered after the atoms: with 2 atoms, dummy 1 is 3 and
    // dummy 2 is 4.
    ASSERT_EQ(d.dummy_count, 2);
    EXPECT_EQ(field(d.dummy_label[1]), "DUM1");
    EXPECT_EQ(d.dummy_x[1], 0.5);
    EXPECT_EQ(field(d.dummy_label[2]), "DUM2");
    EXPECT_EQ(d.dummy_x[2], 0.25);
    EXPECT_EQ(d.dummy_y[2], 0.75);
    EXPECT_EQ(d.dummy_z[2], 0.0);

    const LocalAxisDefinitions& axes = model->local_axes;
    EXPECT_EQ(axes.frame_atom_1[1], 3);  // dummy 1
    EXPECT_EQ(axes.frame_axis_letter_1[1], 'Z');
    EXPECT_EQ(axes.frame_atom_2[1], 1);
    EXPECT_EQ(axes.frame_atom_3[1], 4);  // dummy 2
    EXPECT_EQ(axes.frame_axis_letter_2[1], 'X');
    EXPECT_EQ(axes.frame_atom_1[2], -4);  // left-handed, towards dummy 2
    EXPECT_EQ(axes.frame_axis_letter_1[2], 'z');
    EXPECT_EQ(axes.frame_atom_2[2], 2);
    EXPECT_EQ(axes.frame_atom_3[2], 3);
    EXPECT_EQ(axes.frame_axis_letter_2[2], 'x');

    const PseudoatomParameters& p = model->pseudoatoms;
    EXPECT_EQ(p.l_max[1], 4);
    EXPECT_EQ(p.core_electron_count[1], 2);
    EXPECT_EQ(field(p.electron_configuration[1]), "[He]2s2 2p2");
    // One radial power for each order l = 0 to 4.
    EXPECT_EQ(p.radial_n[1], (PerOrder<int>{2, 2, 2, 3, 4}));
    for (int l = 0; l <= 4; ++l)
        EXPECT_EQ(p.radial_zeta[1][l], 3.1765);
    EXPECT_EQ(p.kappa[1], 0.99);
    EXPECT_EQ(p.kappa_prime[1], 0.85);
    EXPECT_EQ(p.valence_population[1], 4.1);
    // Populations are indexed (l, m) with m from -l to l.
    const MultipolePopulations& c = p.multipole_population[1];
    EXPECT_EQ(c(0, 0), 0.0);
    EXPECT_EQ(c(1, -1), 0.01);
    EXPECT_EQ(c(1, 1), 0.03);
    EXPECT_EQ(c(2, -2), 0.11);
    EXPECT_EQ(c(2, 2), 0.15);
    EXPECT_EQ(c(3, -3), 0.21);
    EXPECT_EQ(c(3, 3), 0.27);
    EXPECT_EQ(c(4, -4), 0.31);
    EXPECT_EQ(c(4, 0), 0.35);
    EXPECT_EQ(c(4, 4), 0.39);

    EXPECT_EQ(p.l_max[2], 1);
    EXPECT_EQ(p.core_electron_count[2], 0);
    // Hydrogen's orders above its l_max hold zeros in both n and zeta.
    EXPECT_EQ(p.radial_n[2], (PerOrder<int>{1, 1, 0, 0, 0}));
    EXPECT_EQ(p.radial_zeta[2][1], 2.2);
    EXPECT_EQ(p.radial_zeta[2][2], 0.0);
    EXPECT_EQ(p.kappa[2], 1.2);
    EXPECT_EQ(p.valence_population[2], 0.9);
    EXPECT_EQ(p.multipole_population[2](0, 0), 0.05);
    EXPECT_EQ(p.multipole_population[2](1, -1), 0.1);
    EXPECT_EQ(p.multipole_population[2](1, 1), -0.1);
    EXPECT_EQ(p.multipole_population[2](2, 0), 0.0);

    EXPECT_EQ(field(model->space_group.centring_word), "CEN");
    EXPECT_EQ(model->space_group.lattice_letter, 'P');
    EXPECT_EQ(model->space_group.symmetry_card_count, 1);
}

TEST_F(KdnFileTest, WriterKeepsTheColumnsOfTheFile)
{
    // Two symmetry images make N = 4: the dummy references 5 and 6 in memory
    // are 3 and 4 in the file.  The expected text was written by gfortran
    // (ethyne_written.f90).
    auto model = read_fixture("ethyne.kdn");
    // The asserts confirm that the dummy references were shifted, so the writer really has to map
    // them back to 3 and 4.
    make_loaded(*model, 4);
    ASSERT_EQ(model->local_axes.frame_atom_1[1], 5);
    ASSERT_EQ(model->local_axes.frame_atom_1[2], -6);

    std::ostringstream out;
    ASSERT_TRUE(write_kdn_input_file(out, *model));
    // Compared byte for byte, so any change to column widths or number formats shows here.
    EXPECT_EQ(out.str(), file_text(FIXTURES + "ethyne_written.kdn"));
}

TEST_F(KdnFileTest, WriteThenReadGivesTheSameModelToThePrintedPrecision)
{
    auto model = read_fixture("ethyne.kdn");
    // Values with more digits than the file keeps.
    model->atoms.frac_x[1] = 0.123456789;
    model->pseudoatoms.occupancy[2] = 0.333333333;
    model->cell.cell_a = 5.123456789;
    model->pseudoatoms.kappa[1] = 0.987654321;
    model->pseudoatoms.multipole_population[1](3, -1) = -0.123456789;
    model->pseudoatoms.radial_zeta[2][0] = 2.345678901;
    model->dummies.dummy_y[2] = 0.987654321;
    // The copy is taken before make_loaded, whose zeta units and frame references would no longer
    // match what is read back.
    const auto original = std::make_unique<StructureModel>(*model);
    make_loaded(*model, 4);

    std::ostringstream out;
    ASSERT_TRUE(write_kdn_input_file(out, *model));
    auto back = std::make_unique<StructureModel>();
    ASSERT_TRUE(read_text(out.str(), *back)) << ui_->answers.message_log();

    const StructureModel& a = *original;
    const StructureModel& b = *back;
    EXPECT_EQ(b.space_group.input_title, a.space_group.input_title);
    // Each tolerance is half a unit in the last printed digit: 0.5e-4 for four decimals, 0.5e-6
    // for six. kappa 0.987654321 written as 0.987654 is 3.21e-7 off, inside its bound.
    EXPECT_NEAR(b.cell.cell_a, a.cell.cell_a, 0.5e-4);
    // 108.5 needs no rounding, so it reads back exactly.
    EXPECT_EQ(b.cell.cell_beta, a.cell.cell_beta);
    ASSERT_EQ(b.atoms.atom_count, 2);  // the images are not saved
    ASSERT_EQ(b.dummies.dummy_count, 2);
    for (int i = 1; i <= 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(b.atoms.atom_label[i], a.atoms.atom_label[i]);
        EXPECT_NEAR(b.atoms.frac_x[i], a.atoms.frac_x[i], 0.5e-6);
        EXPECT_NEAR(b.atoms.frac_y[i], a.atoms.frac_y[i], 0.5e-6);
        EXPECT_NEAR(b.atoms.frac_z[i], a.atoms.frac_z[i], 0.5e-6);
        EXPECT_NEAR(b.pseudoatoms.occupancy[i], a.pseudoatoms.occupancy[i], 0.5e-6);
        EXPECT_NEAR(b.dummies.dummy_x[i], a.dummies.dummy_x[i], 0.5e-6);
        EXPECT_NEAR(b.dummies.dummy_y[i], a.dummies.dummy_y[i], 0.5e-6);
        EXPECT_EQ(b.dummies.dummy_label[i], a.dummies.dummy_label[i]);
        EXPECT_EQ(b.local_axes.frame_atom_1[i], a.local_axes.frame_atom_1[i]);
        EXPECT_EQ(b.local_axes.frame_atom_2[i], a.local_axes.frame_atom_2[i]);
        EXPECT_EQ(b.local_axes.frame_atom_3[i], a.local_axes.frame_atom_3[i]);
        EXPECT_EQ(b.local_axes.frame_axis_letter_1[i], a.local_axes.frame_axis_letter_1[i]);
        EXPECT_EQ(b.local_axes.frame_axis_letter_2[i], a.local_axes.frame_axis_letter_2[i]);
        const PseudoatomParameters& pa = a.pseudoatoms;
        const PseudoatomParameters& pb = b.pseudoatoms;
        EXPECT_EQ(pb.l_max[i], pa.l_max[i]);
        EXPECT_EQ(pb.core_electron_count[i], pa.core_electron_count[i]);
        // Configuration texts and labels must return unchanged, blanks included.
        EXPECT_EQ(pb.electron_configuration[i], pa.electron_configuration[i]);
        EXPECT_EQ(pb.radial_n[i], pa.radial_n[i]);
        for (int l = 0; l <= 4; ++l)
            EXPECT_NEAR(pb.radial_zeta[i][l], pa.radial_zeta[i][l], 0.5e-4) << "l = " << l;
        EXPECT_NEAR(pb.kappa[i], pa.kappa[i], 0.5e-6);
        EXPECT_NEAR(pb.kappa_prime[i], pa.kappa_prime[i], 0.5e-6);
        EXPECT_NEAR(pb.valence_population[i], pa.valence_population[i], 0.5e-4);
        for (int l = 0; l <= 4; ++l)
            for (int m = -l; m <= l; ++m)
                EXPECT_NEAR(pb.multipole_population[i](l, m), pa.multipole_population[i](l, m), 0.5e-4)
                    << "P(" << l << "," << m << ")";
    }
    EXPECT_EQ(b.space_group.symmetry_header_line, a.space_group.symmetry_header_line);
    EXPECT_EQ(b.space_group.centring_word, a.space_group.centring_word);
    EXPECT_EQ(b.space_group.lattice_letter, a.space_group.lattice_letter);
    EXPECT_EQ(b.space_group.symmetry_card_count, a.space_group.symmetry_card_count);
    // The whole symmetry card tables are compared, blank fields included.
    EXPECT_EQ(b.space_group.symmetry_card_text, a.space_group.symmetry_card_text);
}

TEST_F(KdnFileTest, EditorTextWithTwoI10CountsTrimmedLinesAndCrLfReadsBack)
{
    auto model = read_fixture("ethyne.kdn");
    // With no images make_loaded only converts units, since shift is 0.
    make_loaded(*model, 2);
    // The fixed_2i10 layout writes the counts as two right-aligned 10-column integers, the third
    // record here.
    std::vector<std::string> records = format_kdn_input_records(*model, KdnCountLayout::fixed_2i10);
    ASSERT_GT(records.size(), 3u);
    EXPECT_EQ(records[2], "         2         2");
    // The editor drops trailing blanks; a file with CR LF line ends (from
    // Windows) reads as well.
    for (std::string& record : records)
        record.erase(record.find_last_not_of(' ') + 1);

    auto back = std::make_unique<StructureModel>();
    // Joined with CR LF, so the reader has to drop each CR before the fields are read.
    ASSERT_TRUE(read_text(join_lines(records, "\r\n"), *back)) << ui_->answers.message_log();
    EXPECT_EQ(back->atoms.atom_count, 2);
    EXPECT_EQ(back->dummies.dummy_count, 2);
    EXPECT_EQ(back->pseudoatoms.multipole_population[1](4, 4), 0.39);
    EXPECT_EQ(back->space_group.input_title, model->space_group.input_title);
    EXPECT_EQ(back->space_group.symmetry_card_count, 1);
    EXPECT_EQ(card_row(back->space_group, 1, 3), "     Z   ");
}

TEST_F(KdnFileTest, FileCutShortAnywhereIsRefused)
{
    const std::vector<std::string> lines = split_lines(file_text(FIXTURES + "ethyne.kdn"));
    // Pins the fixture's length, so the cuts below cover every line.
    ASSERT_EQ(lines.size(), 29u);
    // kept runs from 0, an empty text, to 28 lines, one short of the whole file, so no text that
    // stops before the last record may read.
    for (std::size_t kept = 0; kept < lines.size(); ++kept) {
        // Whole records, and the next record cut in the middle.
        std::vector<std::string> head(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(kept));
        std::vector<std::string> half = head;
        // Half of the next line; for an empty line this adds an empty line.
        half.push_back(lines[kept].substr(0, lines[kept].size() / 2));
        for (const std::string& text : {join_lines(head), join_lines(half)}) {
            SCOPED_TRACE("lines kept: " + std::to_string(kept) + "\n" + text);
            // ui_ spans the whole loop, so the messages are cleared before each read.
            ui_->answers.messages.clear();
            auto model = std::make_unique<StructureModel>();
            EXPECT_FALSE(read_text(text, *model));
            // The empty fragment accepts any wording; only the single message and its prefix are
            // checked.
            expect_one_reading_error("");
        }
    }
}

TEST_F(KdnFileTest, FilesCutAtAnyByteAreRefusedOrReadWhole)
{
    // For each cut text the lambda gives nullopt when the reader refuses it, and otherwise the
    // read model written back as .kdn text.
    for (const char* name : {"ethyne.kdn", "benzoquinone_free.kdn", "urea_basin_promolecule.kdn"})
        expect_every_cut_refused_or_whole(name, file_text(FIXTURES + name),
                                          [&](const std::string& text) -> std::optional<std::string> {
                                              ui_->answers.messages.clear();
                                              auto model = std::make_unique<StructureModel>();
                                              if (!read_text(text, *model))
                                                  return std::nullopt;
                                              return model_as_kdn_text(*model);
                                          });
}

TEST_F(KdnFileTest, MalformedAndOverSizeRecordsAreRefused)
{
    struct Case {
        const char* name;
        std::size_t line;  // 1-based line of ethyne.kdn replaced
        const char* replacement;
        const char* fragment;  // in the message
    };
    // Each case replaces one whole line. The fragment shows that messages name the line and the
    // record and give the accepted range: 1 to 120 atoms, 0 to 120 dummy atoms, l_max 0 to 4, and
    // frame atoms 1 to atoms plus dummies, here 2 + 2 = 4. 1e400 overflows a double, and
    // 99999999999 is finite but still too large; both are named value 3. "0.l8" and "0.25OO" hide
    // letters among the digits.
    const Case cases[] = {
        {"cell value not a number", 2, "5.2 6.3 five 90 108.5 90", "Line 2, the cell parameters: "},
        {"cell value out of range", 2, "5.2 6.3 1e400 90 108.5 90",
         "Line 2, the cell parameters: value 3 is out of range"},
        {"cell value beyond any cell", 2, "5.2 6.3 99999999999 90 108.5 90",
         "Line 2, the cell parameters: value 3 is out of range"},
        {"coordinate infinite", 5, "H1 0.15 inf 0.21 0.5", "Line 5, atom line 2: "},
        {"count not an integer", 3, " 2.5 2", "Line 3, the numbers of atoms and dummy atoms: "},
        {"no atoms", 3, " 0 2", "0 atoms; 1 to 120 can be read"},
        {"over 120 atoms", 3, " 121 2", "121 atoms; 1 to 120 can be read"},
        {"negative dummy count", 3, " 2 -1", "-1 dummy atoms; 0 to 120 can be read"},
        {"over 120 dummy atoms", 3, " 2 121", "121 dummy atoms; 0 to 120 can be read"},
        {"first atom line with 2 numbers", 4, "C1 0.05 0.06", "Line 4, the first atom line: "},
        {"first atom line with 5 numbers", 4, "C1 0.05 0.06 0.07 1.0 9.0", "5 values follow the label"},
        {"coordinate not a number", 5, "H1 0.15 0.l8 0.21 0.5", "Line 5, atom line 2: "},
        {"dummy coordinate not a number", 6, "DUM1 0.5 0.5 0.5   DUM2 x 0.75 0.0", "Line 6, the dummy atoms: "},
        {"l_max above 4", 7, "     5     2     3   Z     1     4   X", "l_max 5 is outside 0 to 4"},
        {"negative l_max", 7, "    -1     2     3   Z     1     4   X", "l_max -1 is outside 0 to 4"},
        {"frame atom past the dummy atoms", 7, "     4     2     5   Z     1     4   X",
         "the frame atoms must be atoms or dummy atoms, 1 to 4"},
        {"frame atom 0", 18, "     1     0    -4   z     0     3   x", "Line 18, the local frame of atom 2 (H1)"},
        {"radial power not an integer", 9, "     2       2.5     2       3       4", "Line 9, the radial powers"},
        {"population not a number", 16, "0.2100 -0.2200 0.2300 -0.2400 0.25OO -0.2600 0.2700",
         "Line 16, the kappas and populations of atom 1 (C1)"},
    };
    const std::vector<std::string> lines = split_lines(file_text(FIXTURES + "ethyne.kdn"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ui_->answers.messages.clear();
        std::vector<std::string> edited = lines;
        // at() turns the 1-based line into an index and throws if the fixture is shorter than the
        // case expects.
        edited.at(c.line - 1) = c.replacement;
        auto model = std::make_unique<StructureModel>();
        EXPECT_FALSE(read_text(join_lines(edited), *model));
        expect_one_reading_error(c.fragment);
    }
}

TEST_F(KdnFileTest, FiftySymmetryCardsAreReadAndTheFiftyFirstIsRefused)
{
    // free_atom.kdn holds one card before its end card.
    std::vector<std::string> lines = split_lines(file_text(FIXTURES + "free_atom.kdn"));
    lines.pop_back();  // "end"
    // Each row sits in 10 columns of which card_row shows the first 9; the third row ends the
    // card.
    const std::string card = std::string("1/2 -X    ") + "    -Y    " + "1/2 +Z   ";
    // k from 2 to 50 adds 49 cards to the fixture's one, exactly 50.
    for (int k = 2; k <= 50; ++k)
        lines.push_back(card);
    auto model = std::make_unique<StructureModel>();
    // An upper-case END closes the list of cards.
    ASSERT_TRUE(read_text(join_lines(lines) + "END\n", *model)) << ui_->answers.message_log();
    EXPECT_EQ(model->space_group.symmetry_card_count, 50);
    EXPECT_EQ(card_row(model->space_group, 50, 1), "1/2 -X   ");
    EXPECT_EQ(card_row(model->space_group, 50, 3), "1/2 +Z   ");

    lines.push_back(card);
    model = std::make_unique<StructureModel>();
    EXPECT_FALSE(read_text(join_lines(lines) + "END\n", *model));
    expect_one_reading_error("Line 64, symmetry card 51 or the \"END\" card: more than 50 symmetry cards");
}

TEST_F(KdnFileTest, FullTablesOfAtomsAndDummyAtomsAreRead)
{
    auto model = std::make_unique<StructureModel>();
    // Both tables filled to their limit, built in memory and written out, so the reader must take
    // back every atom and dummy atom.
    model->atoms.atom_count = model->atoms.independent_atom_count = MAX_INDEPENDENT_ATOMS;
    model->dummies.dummy_count = MAX_DUMMY_ATOMS;
    model->cell = {10.0, 10.0, 10.0, 90.0, 90.0, 90.0, 0.0};  // the reader refuses no cell at all
    for (int i = 1; i <= MAX_INDEPENDENT_ATOMS; ++i) {
        model->pseudoatoms.radial_zeta[i][0] = 2.0;
        set_text_field(model->atoms.atom_label[i], "C" + std::to_string(i));
        // i / 1000.0 gives 0.12 for atom 120; written and parsed back it is the same double, so
        // the exact comparison holds.
        model->atoms.frac_x[i] = i / 1000.0;
        model->pseudoatoms.occupancy[i] = 1.0;
        model->local_axes.frame_axis_letter_1[i] = 'Z';
        model->local_axes.frame_axis_letter_2[i] = 'X';
    }
    for (int d = 1; d <= MAX_DUMMY_ATOMS; ++d) {
        set_text_field(model->dummies.dummy_label[d], "DUM" + std::to_string(d));
        model->dummies.dummy_z[d] = d / 1000.0;
    }
    std::ostringstream out;
    ASSERT_TRUE(write_kdn_input_file(out, *model));

    auto back = std::make_unique<StructureModel>();
    ASSERT_TRUE(read_text(out.str(), *back)) << ui_->answers.message_log();
    EXPECT_EQ(back->atoms.atom_count, MAX_INDEPENDENT_ATOMS);
    EXPECT_EQ(field(back->atoms.atom_label[120]), "C120");
    EXPECT_EQ(back->atoms.frac_x[120], 0.12);
    EXPECT_EQ(back->dummies.dummy_count, MAX_DUMMY_ATOMS);
    EXPECT_EQ(field(back->dummies.dummy_label[120]), "DUM120");
    EXPECT_EQ(back->dummies.dummy_z[120], 0.12);
}

TEST_F(KdnFileTest, LatticeLetterFollowsTheLastSlash)
{
    struct Case {
        const char* centring_line;
        const char* word;
        char letter;
    };
    const Case cases[] = {
        {"CEN                  /P", "CEN", 'P'},
        {"CEN /A  /I", "CEN /A  /I", 'I'},
        {"NON", "NON", ' '},
        {"NON                 /", "NON", ' '},
    };
    std::vector<std::string> lines = split_lines(file_text(FIXTURES + "free_atom.kdn"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.centring_line);
        // Index 12 is the 13th line, the centring line of free_atom.kdn.
        lines.at(12) = c.centring_line;
        auto model = std::make_unique<StructureModel>();
        ASSERT_TRUE(read_text(join_lines(lines), *model)) << ui_->answers.message_log();
        EXPECT_EQ(field(model->space_group.centring_word), c.word);
        EXPECT_EQ(model->space_group.lattice_letter, c.letter);
    }
}

TEST_F(KdnFileTest, NothingCarriesOverFromAnEarlierRead)
{
    auto model = read_fixture("ethyne.kdn");
    // Dirties a second symmetry card that the next file does not have.
    model->space_group.symmetry_card_count = 2;
    set_text_field(model->space_group.symmetry_card_text[2][1][2], " -X");
    // free_atom.kdn is read into the same model, so whatever ethyne left in the second atom, the
    // dummy atoms and the second card must be cleared.
    ASSERT_TRUE(read_kdn_input_file(FIXTURES + "free_atom.kdn", "free_atom.kdn", *model));

    EXPECT_EQ(model->atoms.atom_count, 1);
    EXPECT_EQ(field(model->atoms.atom_label[2]), "");
    EXPECT_EQ(model->atoms.frac_x[2], 0.0);
    EXPECT_EQ(model->pseudoatoms.occupancy[2], 0.0);
    EXPECT_EQ(model->dummies.dummy_count, 0);
    EXPECT_EQ(field(model->dummies.dummy_label[1]), "");
    EXPECT_EQ(model->pseudoatoms.l_max[2], 0);
    EXPECT_EQ(model->pseudoatoms.radial_n[1][1], 0);
    EXPECT_EQ(model->pseudoatoms.multipole_population[2](1, 1), 0.0);
    EXPECT_EQ(model->local_axes.frame_atom_1[2], 0);
    EXPECT_EQ(field(model->pseudoatoms.electron_configuration[2]), "");
    EXPECT_EQ(model->space_group.symmetry_card_count, 1);
    // Card 2, row 1, is back to nine blanks.
    EXPECT_EQ(card_row(model->space_group, 2, 1), "         ");
}

TEST_F(KdnFileTest, FileThatCannotBeOpenedIsReported)
{
    auto model = std::make_unique<StructureModel>();
    // The path does not exist; the message carries the title "test.kdn", which the helper checks.
    EXPECT_FALSE(read_kdn_input_file(FIXTURES + "no_such_model.kdn", "test.kdn", *model));
    expect_one_reading_error("could not be opened");
}

// The reader stops at the first bad record: what follows it is never read,
// however much there is; a line longer than any record is refused at once.
TEST_F(KdnFileTest, ReadingStopsAtTheFirstBadRecord)
{
    // 8u << 20 is 8,388,608 characters.
    const std::string tail(8u << 20, 'x');  // 8 MB more, on one line
    std::istringstream bad_cell("title\n5.2 6.3 five 90 108.5 90\n" + tail + "\n");
    auto model = std::make_unique<StructureModel>();
    EXPECT_FALSE(read_kdn_input_file(bad_cell, "test.kdn", *model));
    // The stream position shows that the reader stopped near the bad cell line instead of
    // consuming the tail.
    EXPECT_LT(bad_cell.tellg(), 1000);
    EXPECT_NE(ui_->answers.message_log().find("Line 2, the cell parameters"), std::string::npos)
        << ui_->answers.message_log();

    ui_->answers.messages.clear();
    std::istringstream endless("title\n" + tail + tail);
    EXPECT_FALSE(read_kdn_input_file(endless, "test.kdn", *model));
    EXPECT_NE(ui_->answers.message_log().find("Line 2, the cell parameters: the line does not read"), std::string::npos)
        << ui_->answers.message_log();
}

// The reader returns its refusal as a value, the file and the line the
// editor shows, and shows nothing itself; the line is the one its message
// names, or the last line read when the file ends too soon.
TEST_F(KdnFileTest, TheRefusalIsAValueNamingTheFileAndTheLine)
{
    const std::string whole = file_text(FIXTURES + "ethyne.kdn");
    struct Case {
        const char* name;
        std::string text;
        int line;
    };
    // The title and cell lines only: the text up to and including the second newline.
    const std::string first_two = whole.substr(0, whole.find('\n', whole.find('\n') + 1) + 1);
    const Case cases[] = {
        {"a letter in the cell", "title\n5.2 6.3 five 90 108.5 90\n", 2},
        {"a cell length of -0", "title\n5.2 -0 5.9 90 108.5 90\n", 2},
        {"the file ends after the cell", first_two, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::istringstream in(c.text);
        auto model = std::make_unique<StructureModel>();
        const ReadRefusal refusal = read_kdn_file(in, "cut.kdn", *model);
        // A refusal is true when the read failed, and it names the file by the title given.
        ASSERT_TRUE(refusal);
        EXPECT_EQ(refusal.file, "cut.kdn");
        EXPECT_EQ(refusal.line, c.line);
        EXPECT_EQ(refusal.message.rfind("Please, check input file -    cut.kdn\n", 0), 0u) << refusal.message;
    }
    std::istringstream in(whole);
    auto model = std::make_unique<StructureModel>();
    // The whole fixture reads, so the refusal is false, and neither the cases nor this read showed
    // anything.
    EXPECT_FALSE(read_kdn_file(in, "ethyne.kdn", *model));
    EXPECT_TRUE(ui_->answers.messages.empty()) << ui_->answers.message_log();
}
