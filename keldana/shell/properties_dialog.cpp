/*
 * Runs the Properties dialog, which picks the active property with radio buttons and, through a
 * nested kinetic-energy dialog, the kinetic model and its two coefficients.
 * prepare_properties_dialog checks the buttons from session().selection and wires the kinetic
 * button and OK. The kinetic choice is edited on a local copy and reaches the session only when
 * activate_checked_property succeeds. That function first builds what the property needs (the
 * spherical potential tables, the potential cell for lattice sums) and only then writes the
 * selection, adjusts the calculation settings and writes the active property to the listing. When
 * a build fails, OK leaves the dialog open.
 */
#include "keldana/shell/properties_dialog.h"
#include "keldana/loader/cluster_commands.h"
#include "keldana/loader/model_revision.h"

#include "common/fortran_format.h"
#include "common/qt/dialog.h"
#include "common/user_interface.h"
#include "keldana/density/electrostatic_potential.h"
#include "keldana/density/property_selection.h"
#include "keldana/density/property_table.h"
#include "keldana/density/spherical_potential_tables.h"
#include "keldana/loader/job_inputs.h"
#include "keldana/loader/report_output.h"
#include "keldana/loader/session.h"
#include "keldana/model/covariance_matrix.h"
#include "keldana/model/model_store.h"
#include "keldana/model/run_settings.h"
#include "keldana/model/symmetry_cluster.h"
#include "keldana/properties/centre_of_mass.h"
#include "keldana/resources/settings_dialogs.h"
#include "keldana/shell/setting_boxes.h"

#include <QDialog>

#include <array>
#include <charconv>
#include <tuple>
#include <utility>

namespace {

// The dialog's radio buttons and the properties they choose: every name a
// row of the property table, each chosen by one button.
using enum PropertyCode;
// Order matters only when more than one button is checked: checked_property_code takes the first
// checked entry in this order.
constexpr std::pair<int, PropertyCode> PROPERTY_BUTTONS[] = {
    {IDC_PROP_RHO, rho},
    {IDC_PROP_CORE, core},
    {IDC_PROP_VALENCE, valence},
    {IDC_PROP_DD, deformation},
    {IDC_PROP_LAPLACIAN, laplacian},
    {IDC_PROP_GRADIENT, gradient_norm},
    {IDC_PROP_SIGRHO, rho_esd},
    {IDC_PROP_SIGLAPL, laplacian_esd},
    {IDC_PROP_NPOT, nuclear_potential},
    {IDC_PROP_EPOT, epot},
    {IDC_PROP_EXCHANGE, exchange},
    {IDC_PROP_OEP, oep},
    {IDC_PROP_DIRAC, dirac},
    {IDC_PROP_LEE_ZHOU, lee_zhou},
    {IDC_PROP_BECKE, becke},
    {IDC_PROP_KINET, kinetic},
    {IDC_PROP_SHROE, schroedinger},
    {IDC_PROP_ELECTRON, electronic},
    {IDC_PROP_POTEN, potential_energy},
    {IDC_PROP_ELF, elf},
    {IDC_PROP_LOL, lol},
    {IDC_PROP_ESFED, esfed},
    {IDC_PROP_FERMI, fermi},
};

// Compares every pair i < j at compile time and rejects a repeated control id or a repeated
// property code, so a lookup in either direction finds at most one entry.
constexpr bool one_button_a_property()
{
    for (std::size_t i = 0; i < std::size(PROPERTY_BUTTONS); ++i)
        for (std::size_t j = i + 1; j < std::size(PROPERTY_BUTTONS); ++j)
            if (PROPERTY_BUTTONS[i].first == PROPERTY_BUTTONS[j].first ||
                PROPERTY_BUTTONS[i].second == PROPERTY_BUTTONS[j].second)
                return false;
    return true;
}
static_assert(one_button_a_property(), "each property has one button, each button one property");

// Turns each code into its number with code_number at compile time, so PROPERTY_RADIOS compares
// directly with the int held in selection.property_code.
constexpr std::array<std::pair<int, int>, std::size(PROPERTY_BUTTONS)> radios()
{
    std::array<std::pair<int, int>, std::size(PROPERTY_BUTTONS)> out{};
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = {PROPERTY_BUTTONS[i].first, code_number(PROPERTY_BUTTONS[i].second)};
    return out;
}
constexpr auto PROPERTY_RADIOS = radios();

// The combo lists; lambda_text and k_text map a stored coefficient onto one of these texts so that
// the box shows the matching list item.
const std::array<const char*, 3> LAMBDA_ITEMS = {"0.0138889", "0.125", "0"};
const std::array<const char*, 3> K_ITEMS = {"0.1666667", "0.0833333", "0"};
// The most characters read_setting_box takes from a combo's text; "0.0138889" has 9, so it fits.
constexpr std::size_t COMBO_TEXT_LENGTH = 10;

// Both ends are excluded, so a value equal to an endpoint is outside. Used to match a value near a
// listed item without needing exact equality, e.g. 0.0138889 lies in (0.0138, 0.0139).
bool between(double value, double low, double high)
{
    return low < value && value < high;
}

// The shortest text that reads back as the number.
std::string number_text(double value)
{
    std::array<char, 64> buffer{};
    // to_chars with no format gives the shortest round-trip form, e.g. 0.125 gives "0.125"; on an
    // error the empty string is returned.
    auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    return error == std::errc() ? std::string(buffer.data(), end) : std::string();
}

// Values in (0.0138, 0.0139) show as the first list item and exactly 0.125 as the second; anything
// else shows as its shortest text, e.g. 0 gives "0" (the third item) and 0.02 gives "0.02".
std::string lambda_text(double lambda)
{
    if (between(lambda, 0.0138, 0.0139))
        return LAMBDA_ITEMS[0];
    if (lambda == 0.125)
        return LAMBDA_ITEMS[1];
    return number_text(lambda);
}

// Both listed coefficients are matched by windows, not equality; 0 falls through to "0", which
// equals the third item.
std::string k_text(double k)
{
    if (between(k, 0.1666, 0.1667))
        return K_ITEMS[0];
    if (between(k, 0.0833, 0.0834))
        return K_ITEMS[1];
    return number_text(k);
}

// Works on a copy, so a refused box leaves `selection` untouched and the dialog open. Becke and
// Lee-Zhou keep the old coefficients, and with no radio checked the model stays as it was. Ending
// with IDC_SETTINGS_OK is what run_kinetic_energy_dialog counts as accepted.
void on_kinetic_energy_ok(Dialog& dialog, PropertySelection& selection)
{
    PropertySelection chosen = selection;
    if (dialog.get_checked(IDC_KINETIC_APPROXIMATION)) {
        chosen.kinetic_model = 0;
        // Lambda is read before k, and the loop returns at the first refused box, after
        // read_setting_box has shown the message and focused that box.
        for (auto [id, value, setting] : {std::tuple{IDC_KINETIC_LAMBDA, &chosen.elambda, Setting::kinetic_lambda},
                                          std::tuple{IDC_KINETIC_K, &chosen.coeff, Setting::kinetic_k}})
            if (!read_setting_box(dialog, id, setting, *value, UNREADABLE_BOX_TEXT, COMBO_TEXT_LENGTH))
                return;
    } else if (dialog.get_checked(IDC_KINETIC_BECKE)) {
        chosen.kinetic_model = 1;
    } else if (dialog.get_checked(IDC_KINETIC_LEE_ZHOU)) {
        chosen.kinetic_model = 2;
    }
    // Reached only when every box read within limits.
    selection = chosen;
    dialog.end(IDC_SETTINGS_OK);
}

// Returns the code of the first checked button in table order; with none checked it returns
// `current`, so the property does not change.
int checked_property_code(const Dialog& dialog, int current)
{
    for (const auto& [id, code] : PROPERTY_RADIOS)
        if (dialog.get_checked(id))
            return code;
    return current;
}

// Makes the unit-cell cluster that EPOT sums, on a copy of the model: the
// working atoms keep their own cluster and weights.  The default file (or
// the generation dialog) gives the list, which the cell keeps to follow
// later edits.  False, with nothing changed, when the builder refused.
bool build_potential_cell()
{
    // A copy, so that setting unit_cell_mode and building the cluster leave session().model as it
    // was.
    auto cell = std::make_unique<StructureModel>(session().model);
    cell->translations.unit_cell_mode = 1;
    // The && skips set_potential_cell when the builder refuses, so no cell is stored.
    return build_symmetry_cluster(CLUSTER_FROM_DEFAULT_FILE, *cell) && set_potential_cell(cell->applications);
}

// OK of the Properties dialog: what the property needs first, then the
// property itself.  False when something it needs could not be made.
bool activate_checked_property(const Dialog& dialog, const PropertySelection& kinetic)
{
    // A reference into the session, but nothing is written through it until every build step below
    // has succeeded.
    PropertySelection& selection = session().selection;
    const int code = checked_property_code(dialog, selection.property_code);

    // The tables hold the independent atoms only, so they do not depend on
    // the cluster; made first, a refused cluster leaves nothing half done.
    const PropertyFacts& facts = property_facts(code);
    // The tables are needed for the electrostatic family or for any non-zero kinetic model (1 or
    // 2). They are built only when not already ready, and the centre of mass is recomputed only on
    // that build path; if the tables were ready, the earlier centre stays.
    const bool needs_potentials = facts.family == PropertyFamily::electrostatic || kinetic.kinetic_model != 0;
    if (needs_potentials && session().esp_tables.esp_tables_ready == 0) {
        if (!build_spherical_potential_tables())
            return false;
        if (kinetic.kinetic_model != 0)
            session().centre_of_mass = compute_centre_of_mass(session().model);
    }
    // A lattice-sum property reuses an existing cell or builds one; any other property drops the
    // cell here.
    if (facts.lattice_sum) {
        if (!has_potential_cell() && !build_potential_cell())
            return false;
    } else {
        session().potential_cell.reset();
    }

    // Nothing below can fail, so the session changes only once everything the property needs
    // exists.
    selection.property_code = code;
    selection.kinetic_model = kinetic.kinetic_model;
    selection.elambda = kinetic.elambda;
    selection.coeff = kinetic.coeff;
    // A sign is -1 only when the chosen property has that sign kind and its box is checked, e.g.
    // laplacian with IDC_LAPLACIAN_NEGATIVE checked gives -1; any other property gives 1 even with
    // the box checked.
    selection.laplacian_sign =
        facts.sign == PropertySign::laplacian && dialog.get_checked(IDC_LAPLACIAN_NEGATIVE) ? -1 : 1;
    selection.potential_energy_sign =
        facts.sign == PropertySign::potential_energy && dialog.get_checked(IDC_POTEN_NEGATIVE) ? -1 : 1;
    // These flags are set to 1 for their families and are not set back to 0 when another property
    // is chosen later.
    CalculationSettings& settings = session().settings.calculation;
    if (facts.family == PropertyFamily::nuclear_potential)
        settings.global_frame = 1;
    if (facts.family == PropertyFamily::density_esd)
        settings.numerical_derivatives = 1;
    note_model_change();

    // The leading '/' in the Fortran format gives an empty record before the text; the label fills
    // an A9 field, and each record becomes one listing line.
    for (const std::string& record :
         format_records("(/,' The active property is f = ',A9)", {property_label(code, session().selection)}))
        write_listing_line(record);
    if (facts.computation == PropertyComputation::field_energy_density)
        write_listing_line(" f = |grad EPOT|^2 / (8 pi), the energy density of the field, in hartree/bohr^3");
    return true;
}

// The ESD buttons are enabled only when covariance.esd_available is 1, and are not touched
// otherwise. Both sign boxes are cleared, then one is checked again only if the current property
// has that sign kind and a stored sign of -1. The callbacks capture `kinetic` by reference, so it
// must outlive run_modal.
void prepare_properties_dialog(Dialog& dialog, PropertySelection& kinetic)
{
    const PropertySelection& selection = session().selection;
    if (session().covariance.esd_available == 1) {
        dialog.set_enabled(IDC_PROP_SIGRHO, true);
        dialog.set_enabled(IDC_PROP_SIGLAPL, true);
    }
    dialog.set_text(IDC_APPROXIMATION_TEXT, kinetic_approximation_text(kinetic));
    dialog.set_checked(IDC_LAPLACIAN_NEGATIVE, false);
    dialog.set_checked(IDC_POTEN_NEGATIVE, false);
    for (const auto& [id, code] : PROPERTY_RADIOS)
        if (code == selection.property_code)
            dialog.set_checked(id, true);
    const PropertySign sign = property_facts(selection.property_code).sign;
    if (sign == PropertySign::laplacian && selection.laplacian_sign == -1)
        dialog.set_checked(IDC_LAPLACIAN_NEGATIVE, true);
    if (sign == PropertySign::potential_energy && selection.potential_energy_sign == -1)
        dialog.set_checked(IDC_POTEN_NEGATIVE, true);

    // The nested dialog edits the local copy; the label is refreshed only when that dialog is
    // accepted.
    dialog.set_callback(IDC_CHOOSE_KINETIC, [&kinetic](Dialog& d, int, ControlEvent) {
        if (run_kinetic_energy_dialog(kinetic, d.window()))
            d.set_text(IDC_APPROXIMATION_TEXT, kinetic_approximation_text(kinetic));
    });
    // The dialog closes only when activation succeeds; after a failed build it stays open with the
    // choices as they are.
    dialog.set_callback(IDC_SETTINGS_OK, [&kinetic](Dialog& d, int, ControlEvent) {
        if (activate_checked_property(d, kinetic))
            d.end(IDC_SETTINGS_OK);
    });
}

}  // namespace

// Model 0 is named by which coefficient windows both values fall in, e.g. elambda 0.0138889 with
// coeff 0.0833333 gives the mean-path label. Weizsacker needs exactly 0.125 and 0. A model other
// than 0, 1 or 2 gives an empty text.
std::string kinetic_approximation_text(const PropertySelection& selection)
{
    switch (selection.kinetic_model) {
    case 0:
        if (between(selection.elambda, 0.0138, 0.0139) && between(selection.coeff, 0.1666, 0.1667))
            return "Kinetic gradient energy  (Kirzhnits,1957)";
        if (between(selection.elambda, 0.0138, 0.0139) && between(selection.coeff, 0.0833, 0.0834))
            return "Kinetic mean-path energy  (Yang,1986)";
        if (selection.elambda == 0.125 && selection.coeff == 0)
            return "Kinetic energy (Weizsacker,1935)";
        return "User defined approximation";
    case 1: return "DFT with local exchange energy";
    case 2: return "DFT with local MP-exchange energy";
    default: return std::string();
    }
}

// Called once at setup with the initially checked radio, then by each radio's callback; only the
// approximation radio enables the coefficient boxes.
void on_kinetic_energy_radio(Dialog& dialog, int control_id)
{
    const bool coefficients = control_id == IDC_KINETIC_APPROXIMATION;
    dialog.set_enabled(IDC_KINETIC_LAMBDA, coefficients);
    dialog.set_enabled(IDC_KINETIC_K, coefficients);
}

// The combos are filled before their texts are set, so a matching value shows as a list item.
// Model 1 checks Becke, model 2 Lee-Zhou, and any other value the approximation radio.
bool run_kinetic_energy_dialog(PropertySelection& selection, QWidget* owner)
{
    Dialog dialog(kinetic_energy_dialog_resource(), owner);
    for (const char* item : LAMBDA_ITEMS)
        dialog.add_item(IDC_KINETIC_LAMBDA, item);
    for (const char* item : K_ITEMS)
        dialog.add_item(IDC_KINETIC_K, item);
    dialog.set_text(IDC_KINETIC_LAMBDA, lambda_text(selection.elambda));
    dialog.set_text(IDC_KINETIC_K, k_text(selection.coeff));
    const int radio = selection.kinetic_model == 1   ? IDC_KINETIC_BECKE
                      : selection.kinetic_model == 2 ? IDC_KINETIC_LEE_ZHOU
                                                     : IDC_KINETIC_APPROXIMATION;
    dialog.set_checked(radio, true);
    on_kinetic_energy_radio(dialog, radio);
    for (int id : {IDC_KINETIC_APPROXIMATION, IDC_KINETIC_BECKE, IDC_KINETIC_LEE_ZHOU})
        dialog.set_callback(id, [](Dialog& d, int control, ControlEvent) { on_kinetic_energy_radio(d, control); });
    dialog.set_callback(IDC_SETTINGS_OK,
                        [&selection](Dialog& d, int, ControlEvent) { on_kinetic_energy_ok(d, selection); });
    // IDC_SETTINGS_OK comes only from on_kinetic_energy_ok, which has already written `selection`;
    // any other way of closing returns false and leaves it unchanged.
    const bool ok = dialog.run_modal() == IDC_SETTINGS_OK;
    dialog.release();
    return ok;
}

void run_property_selection_dialog(QWidget* owner)
{
    // The kinetic-energy choice waits for OK with the property.
    PropertySelection kinetic = session().selection;
    Dialog dialog(properties_dialog_resource(), owner);
    prepare_properties_dialog(dialog, kinetic);
    // The result is not needed: OK has already updated the session, and Cancel just drops the
    // copy.
    dialog.run_modal();
    dialog.release();
}
