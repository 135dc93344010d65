/*
 * Checks the reading of the element table, a fixed-column text of one atom type per line, into the
 * numbered slots of an AtomTypeTable, from the shipped data folder or from a stream. Each line
 * gives the symbol, atomic number, mass, radii, colour and electron configuration. Tests cover
 * comments, blank lines and CR LF endings, the clearing of slots a shorter table leaves, and bad
 * tables. A bad table is refused with one message naming file and line, and the earlier table is
 * kept. Other tests derive element symbols from atom labels and look up types by them. The load
 * tests dirty the shared session and a model, then check that reset_session_for_load followed by
 * read_element_table restores the defaults, and that the promolecule switch gives neutral
 * spherical atoms.
 */
#include "keldana/model/element_table.h"

#include "common/scripted_ui.h"
#include "keldana/loader/model_commands.h"
#include "keldana/loader/report_output.h"
#include "keldana/loader/session.h"
#include "keldana/model/load_defaults.h"
#include "keldana/model/run_settings.h"
#include "keldana/model/text_fields.h"
#include "keldana/model/wavefunction_bank.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// KD_SOURCE_DIR comes from the build; the tests read the table kept in the source tree's data
// folder.
const std::string DATA_DIRECTORY = std::string(KD_SOURCE_DIR) + "/data";

std::string symbol_of(const AtomTypeTable& types, int t)
{
    return text_field_string(types.type_symbol[t]);
}

// Linear search over slots 1 to MAX_ATOM_TYPES; since slots start at 1, 0 means that no slot holds
// the symbol.
int type_named(const AtomTypeTable& types, const std::string& symbol)
{
    for (int t = 1; t <= MAX_ATOM_TYPES; ++t)
        if (symbol_of(types, t) == symbol)
            return t;
    return 0;
}

// A type table filled from the shipped "atoms.axp".
std::unique_ptr<AtomTypeTable> shipped_types()
{
    // EXPECT rather than ASSERT, because gtest's fatal assertions only compile in functions
    // returning void.
    auto types = std::make_unique<AtomTypeTable>();
    EXPECT_TRUE(read_element_table_file(DATA_DIRECTORY, *types));
    return types;
}

std::unique_ptr<AtomTypeTable> types_from(const std::string& text)
{
    // The stream is named "test.axp", the name the reader would put in its messages.
    auto types = std::make_unique<AtomTypeTable>();
    std::istringstream input(text);
    EXPECT_TRUE(read_element_table_stream(input, "test.axp", *types));
    return types;
}

// Element lines in the table's columns (I3,4X,A4,I3,F10.4,2F7.2,2X,I8,2X,A50).
const std::string HYDROGEN_LINE = "  1    H     1    1.0080   1.20   0.37  16777215  1s1";
const std::string OXYGEN_LINE = "  2    O     8   15.9990   1.55   0.73  16715021  [He]2s2 2p4";

// An 8-column blank-padded label, as atom labels are stored.
FixedText<8> label(const std::string& text)
{
    FixedText<8> field = blank_text<8>();
    set_text_field(field, text);
    return field;
}

}  // namespace

TEST(ElementTable, ShippedRowsReadBackWithTheirNumbers)
{
    // Rows checked against the shipped file; a charged type such as "Fe3+" is a slot of its own
    // with its own numbers.
    const auto types = shipped_types();
    struct Row {
        std::string symbol;
        int atomic_number;
        double mass, radius, covalent_radius;
        int colour;
        std::string configuration;
    };
    const std::vector<Row> rows = {
        {"C", 6, 12.0110, 1.70, 0.77, 8421504, "[He]2s2 2p2"},
        {"O", 8, 15.9990, 1.55, 0.73, 16715021, "[He]2s2 2p4"},
        {"Fe3+", 26, 55.8450, 2.05, 1.25, 8420039, "[Ar]3d5"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.symbol);
        const int t = type_named(*types, row.symbol);
        ASSERT_NE(t, 0);
        EXPECT_EQ(types->type_atomic_number[t], row.atomic_number);
        EXPECT_DOUBLE_EQ(types->type_mass[t], row.mass);
        EXPECT_DOUBLE_EQ(types->type_radius[t], row.radius);
        EXPECT_DOUBLE_EQ(types->type_covalent_radius[t], row.covalent_radius);
        EXPECT_EQ(types->type_colour[t], row.colour);
        EXPECT_EQ(text_field_string(types->type_text[t]), row.configuration);
    }
    // The shipped table fills every slot, from H in the first to Cs+ in the last.
    EXPECT_EQ(symbol_of(*types, 1), "H");
    EXPECT_EQ(symbol_of(*types, MAX_ATOM_TYPES), "Cs+");
}

TEST(ElementTable, CommentsBlankLinesAndCarriageReturnsAreSkipped)
{
    // Comment lines start with "/", and a line of blanks is skipped like an empty one. The "\r"
    // before a newline is dropped, so it cannot end up in a field.
    const auto types = types_from("/ comment line\n\n" + HYDROGEN_LINE + "\r\n   \n/ another\n" + OXYGEN_LINE + "\n");
    EXPECT_EQ(symbol_of(*types, 1), "H");
    EXPECT_EQ(symbol_of(*types, 2), "O");
    EXPECT_EQ(text_field_string(types->type_text[2]), "[He]2s2 2p4");
    // Only two rows were read, so slot 3 stays blank.
    EXPECT_EQ(symbol_of(*types, 3), "");
}

TEST(ElementTable, AShorterTableLeavesNoTypesOfTheEarlierOne)
{
    auto types = shipped_types();
    std::istringstream input(OXYGEN_LINE + "\n");
    // Reading into a table that held the shipped rows clears every slot past the new ones, numbers
    // included, so no old type survives.
    ASSERT_TRUE(read_element_table_stream(input, "short.axp", *types));
    EXPECT_EQ(symbol_of(*types, 1), "O");
    for (int t = 2; t <= MAX_ATOM_TYPES; ++t)
        ASSERT_EQ(symbol_of(*types, t), "") << "type " << t;
    EXPECT_EQ(types->type_atomic_number[2], 0);
}

TEST(ElementTable, MalformedTablesAreRefusedAndLeaveTheTypesAsTheyWere)
{
    std::string too_many;
    for (int i = 0; i <= MAX_ATOM_TYPES; ++i)
        too_many += HYDROGEN_LINE + "\n";
    struct BadTable {
        std::string name, text, line;
    };
    const std::vector<BadTable> cases = {
        {"letters in the atomic number", HYDROGEN_LINE + "\n  2    O     x   15.9990   1.55   0.73  16715021\n",
         "line 2"},
        {"letters in the mass", "  2    O     8   15.99x0   1.55   0.73  16715021\n", "line 1"},
        {"a line cut before the colour", "/ types\n  2    O     8   15.9990   1.55\n", "line 2"},
        {"a blank symbol", "  2          8   15.9990   1.55   0.73  16715021\n", "line 1"},
        {"121 types", too_many, "line 121"},
        {"atomic number 999", "  2    O   999   15.9990   1.55   0.73  16715021\n", "line 1"},
        {"atomic number -5", HYDROGEN_LINE + "\n  2    O    -5   15.9990   1.55   0.73  16715021\n", "line 2"},
        {"atomic number 0", "  2    O     0   15.9990   1.55   0.73  16715021\n", "line 1"},
        {"atomic number 104", "  2    O   104   15.9990   1.55   0.73  16715021\n", "line 1"},
        {"a radius of 1E+300", "  2    O     8   15.9990 1.E300   0.73  16715021\n", "line 1"},
        // The colour 16715021 cut to 167 would still read.
        {"a line cut inside its record", HYDROGEN_LINE + "\n  2    O     8   15.9990   1.55   0.73  167", "line 2"},
    };
    for (const BadTable& c : cases) {
        SCOPED_TRACE(c.name);
        // A full table is loaded before each bad read. The H and Cs+ checks after it show that no
        // row of the bad table was stored, not even the rows before the bad one.
        auto types = shipped_types();
        ScopedScriptedUi ui;
        std::istringstream input(c.text);
        EXPECT_FALSE(read_element_table_stream(input, "bad.axp", *types));
        ASSERT_EQ(ui->answers.messages.size(), 1u);
        // The message must name both the stream and the line, and it is shown once under the
        // "Error!" caption.
        EXPECT_NE(ui->answers.messages[0].text.find("bad.axp"), std::string::npos) << ui->answers.messages[0].text;
        EXPECT_NE(ui->answers.messages[0].text.find(c.line), std::string::npos) << ui->answers.messages[0].text;
        EXPECT_EQ(ui->answers.messages[0].caption, "Error!");
        EXPECT_EQ(symbol_of(*types, 1), "H");
        EXPECT_EQ(symbol_of(*types, MAX_ATOM_TYPES), "Cs+");
    }
}

TEST(ElementTable, AMissingTableIsReportedAndChangesNothing)
{
    auto types = shipped_types();
    ScopedScriptedUi ui;
    // The message names the table file but not the folder searched, and the earlier types stay.
    EXPECT_FALSE(read_element_table_file(DATA_DIRECTORY + "/no-such-folder", *types));
    ASSERT_EQ(ui->answers.messages.size(), 1u);
    EXPECT_EQ(ui->answers.messages[0].text, "File <Atoms.axp> not found");
    EXPECT_EQ(ui->answers.messages[0].caption, "Error!");
    EXPECT_EQ(symbol_of(*types, 1), "H");
}

TEST(ElementTable, LabelsGiveTheirElementSymbols)
{
    // Label and expected symbol; the results are not one simple cut. "C12" gives "C", "Fe3+A"
    // keeps "Fe3+", "O1A" stays whole and "123" gives a blank symbol, so these pairs fix the
    // behaviour any change must keep.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Cu(12)", "Cu"}, {"Cl1", "Cl"}, {"O1A", "O1A"},    {"H_1", "H"},  {"Na+", "Na+"}, {"C12", "C"},
        {"(C)1", "(C"},   {"123", ""},   {"Fe3+A", "Fe3+"}, {"O-1", "O-"}, {"", ""},       {"Sn4+long", "Sn4+"},
    };
    for (const auto& [text, symbol] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(text_field_string(element_symbol_from_label(label(text))), symbol);
    }
}

TEST(ElementTable, AtomTypesAreFoundBySymbolThenByTheLeadingElement)
{
    const auto types = shipped_types();
    // An exact symbol wins; otherwise the symbol's leading element is tried, so "O1A" finds O and
    // "O-1A" finds the O- type. Matching is case-sensitive, as "CL1A" finds nothing, and 0 means
    // that no type matched.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"O", "O"},     {"Cl", "Cl"},   {"Fe3+", "Fe3+"}, {"O1A", "O"}, {"H1A", "H"}, {"Cl1A", "Cl"},
        {"O-1A", "O-"}, {"Fe3A", "Fe"}, {"CL1A", ""},     {"Xx", ""},   {"", ""},     {"1A", ""},
    };
    for (const auto& [symbol, type] : cases) {
        SCOPED_TRACE(symbol);
        FixedText<4> field = blank_text<4>();
        set_text_field(field, symbol);
        const int t = find_atom_type(*types, field);
        EXPECT_EQ(t == 0 ? "" : symbol_of(*types, t), type);
    }
    // A symbol that is itself a type is never replaced by its element.
    auto own = types_from(HYDROGEN_LINE + "\n  2    H1A   1    1.0080   1.20   0.37  16777215  1s1\n");
    FixedText<4> h1a = blank_text<4>();
    set_text_field(h1a, "H1A");
    EXPECT_EQ(find_atom_type(*own, h1a), 2);
}

TEST(LoadDefaults, EveryLoadStartsFromTheDefaultsAndTheElementTable)
{
    ScopedScriptedUi ui;
    // The settings and the session parts below live in one shared session. Each is dirtied here
    // and must come back to its default.
    RunSettings& settings = session().settings;
    settings.calculation.numerical_derivatives = 0;
    settings.calculation.global_frame = 0;
    settings.paths.follow_dialog_directory = false;
    session().trajectory = {0.5, 0.5, 0.5, 3, 0.5};
    session().map_post_atoms.post_atom_count = 7;
    session().charge_groups.charge_group[5] = 1;
    session().viewer_view.view = {1, 2, 3};
    session().bank.bank_loaded = 1;
    session().covariance.esd_available = 1;
    session().covariance.cov_order = 3;
    session().selection.property_code = 17;
    session().selection.elambda = 0.5;
    session().critical_points.cp_count = 4;
    session().surface_critical_points.cp_count = 2;
    session().cp_search.search_hh = 1;
    session().surfaces.ias_present[3] = 1;
    session().surfaces.ias_atoms_read = 1;
    session().basin_results.basin_volume[2] = 1.5;
    session().basin_result_runs.runs = 2;
    // The ESP tables are changed through writable_esp_tables and checked through
    // session().esp_tables.
    writable_esp_tables(session()).esp_tables_ready = 1;

    auto model = std::make_unique<StructureModel>();
    // Dirtied model fields; only read_element_table is given the model, so that call must reset
    // them.
    model->atoms.subset_mask[250] = 0;
    model->atoms.cart_x[3] = 1.5;
    model->atoms.atom_label[0] = label("junk");
    model->images.image_count[9] = 4;
    model->translations = {2, 3, 4, 1};
    reset_session_for_load(session());
    // reset_session_for_load takes only the session, so the model's reset checked below comes from
    // read_element_table, which also fills the type table.
    const ReadRefusal refused = read_element_table(*model, DATA_DIRECTORY);

    // A ReadRefusal converts to true when the read failed; its message is printed on failure.
    ASSERT_FALSE(refused) << refused.message;
    EXPECT_EQ(symbol_of(model->atom_types, 6), "C");
    EXPECT_EQ(model->atoms.subset_mask[250], 1);
    EXPECT_EQ(model->atoms.cart_x[3], 0.0);
    EXPECT_EQ(model->atoms.atom_label[0], blank_text<8>());
    EXPECT_EQ(model->images.image_count[9], 1);
    EXPECT_EQ(model->translations.cluster_k, 1);
    EXPECT_EQ(model->translations.cluster_l, 1);
    EXPECT_EQ(model->translations.cluster_m, 1);
    EXPECT_EQ(model->translations.unit_cell_mode, 0);

    EXPECT_EQ(settings.calculation.numerical_derivatives, 1);
    EXPECT_EQ(settings.calculation.global_frame, 1);
    EXPECT_TRUE(settings.paths.follow_dialog_directory);
    const TrajectorySettings& trajectory = session().trajectory;
    EXPECT_EQ(trajectory.path_step, 0.01);
    EXPECT_EQ(trajectory.path_end_value, 1e-5);
    EXPECT_EQ(trajectory.out_of_plane_distance, 0.3);
    EXPECT_EQ(trajectory.path_start, 0.1);
    EXPECT_EQ(trajectory.path_count, 36);
    EXPECT_EQ(session().map_post_atoms.post_atom_count, 0);
    for (int i = 0; i <= MAX_WORKING_ATOMS; ++i)
        ASSERT_EQ(session().charge_groups.charge_group[i], i);
    EXPECT_EQ(session().viewer_view.view, (std::array<double, 3>{0, 0, 0}));
    EXPECT_EQ(session().bank.bank_loaded, 0);
    // The matrix's numbers stay for a matrix read again; its e.s.d.s go.
    EXPECT_EQ(session().covariance.esd_available, 0);
    EXPECT_EQ(session().covariance.cov_order, 3);
    EXPECT_EQ(session().selection.property_code, 3);
    // Compared with 1/72 computed by the same double division, so exact equality holds.
    EXPECT_EQ(session().selection.elambda, 1.0 / 72.0);
    EXPECT_EQ(session().critical_points.cp_count, 0);
    EXPECT_EQ(session().surface_critical_points.cp_count, 0);
    EXPECT_EQ(session().cp_search.search_hh, 0);
    EXPECT_EQ(session().surfaces.ias_present[3], 0);
    EXPECT_EQ(session().surfaces.ias_atoms_read, 0);
    EXPECT_EQ(session().basin_results.basin_volume[2], 0.0);
    EXPECT_EQ(session().basin_result_runs.runs, 0);
    EXPECT_EQ(session().esp_tables.esp_tables_ready, 0);
}

TEST(LoadDefaults, AMissingElementTableFailsTheLoad)
{
    ScopedScriptedUi ui;
    auto model = std::make_unique<StructureModel>();
    const ReadRefusal refused = read_element_table(*model, DATA_DIRECTORY + "/no-such-folder");
    EXPECT_TRUE(refused);
    // The refusal carries the same message and caption the missing-file test sees shown, and
    // leaves display to the caller.
    EXPECT_EQ(refused.message, "File <Atoms.axp> not found");
    EXPECT_EQ(refused.caption, "Error!");
    // A refusal is a value: the reader shows nothing.
    EXPECT_TRUE(ui->answers.messages.empty());
}

TEST(LoadDefaults, PromoleculeSwitchGivesNeutralSphericalAtoms)
{
    // The report listing is written as keldana0.out in the current directory, hence the temporary
    // working directory.
    const fs::path previous = fs::current_path();
    std::string pattern = (fs::temp_directory_path() / "kd_promolecule_XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    fs::current_path(pattern);
    ScopedScriptedUi ui;
    ASSERT_TRUE(open_report_output());

    auto model = std::make_unique<StructureModel>();
    model->atoms.atom_count = 2;
    PseudoatomParameters& p = model->pseudoatoms;
    // Atom 1 is oxygen with 2 core electrons, partial occupancy and a refined multipole model;
    // atom 2 is hydrogen with no core electrons.
    model->atoms.atomic_number[1] = 8;
    p.core_electron_count[1] = 2;
    p.occupancy[1] = 0.5;
    p.l_max[1] = 4;
    p.kappa[1] = 0.98;
    p.kappa_prime[1] = 0.9;
    p.valence_population[1] = 6.3;
    p.multipole_population[1](0, 0) = 0.1;
    p.multipole_population[1](4, -4) = 0.2;
    model->global_populations.population[1](2, 1) = 0.3;
    model->atoms.atomic_number[2] = 1;
    p.occupancy[2] = 1.0;
    p.valence_population[2] = 0.8;
    session().promolecule = false;

    // The expected 6.0 and 1.0 below equal atomic number less core electrons, 8 − 2 and 1 − 0.
    switch_to_promolecule_model(*model);
    const int pane_lines = text_pane_state().line_count;
    std::vector<std::string> pane;
    // Pane lines are read from 1 up to the pane's line count.
    for (int k = 1; k <= pane_lines; ++k)
        pane.push_back(text_field_string(read_pane_line(k)));
    // Closed before reading, so the listing is complete.
    close_report_output();
    std::ifstream listing("keldana0.out");
    std::vector<std::string> records;
    for (std::string line; std::getline(listing, line);)
        records.push_back(line);
    fs::current_path(previous);
    fs::remove_all(pattern);

    // The whole pseudoatom is scaled by its occupancy when evaluated, so the
    // neutral atom carries its full valence shell here.
    EXPECT_EQ(p.valence_population[1], 6.0);
    EXPECT_EQ(p.valence_population[2], 1.0);
    EXPECT_EQ(p.l_max[1], 0);
    EXPECT_EQ(p.kappa[1], 1.0);
    EXPECT_EQ(p.kappa_prime[1], 1.0);
    EXPECT_EQ(p.multipole_population[1](0, 0), 0.0);
    EXPECT_EQ(p.multipole_population[1](4, -4), 0.0);
    EXPECT_EQ(model->global_populations.population[1](2, 1), 0.0);
    EXPECT_TRUE(session().promolecule);
    EXPECT_EQ(pane, (std::vector<std::string>{"", "  ***** Procrystal/Promolecule Model has been selected *****", "",
                                              "***** Please, reload data for change this selection *****", ""}));
    EXPECT_EQ(records, (std::vector<std::string>{"", " Procrystal/Promolecule Model has been selected", ""}));
    // The flag is shared session state, so it is put back for later tests in the same process.
    session().promolecule = false;
}
