/*
 * Runs the viewer's small dialogs: the bond-delta box, the colour picker and the label-font
 * picker. It converts between stored settings and dialog values. on_ok checks the box, stores the
 * text and rebuilds the bonds before closing with 1. run_bond_parameter_dialog returns true only
 * then.
 */
#include "keldana/viewer/viewer_dialogs.h"

#include "common/qt/dialog.h"
#include "common/user_interface.h"
#include "keldana/loader/cluster_commands.h"
#include "keldana/loader/session.h"
#include "keldana/model/model_store.h"
#include "keldana/model/text_fields.h"
#include "keldana/resources/viewer_resources.h"
#include "keldana/viewer/bond_list.h"
#include "keldana/viewer/viewer_settings.h"

#include <charconv>
#include <cmath>

namespace {

void on_ok(Dialog& dialog)
{
    const std::string text = trimmed(dialog.get_text(IDC_BOND_DELTA));
    std::string number = text;
    double value = 0;
    // A blank box keeps the delta; anything else must hold a number that
    // fits the stored text whole.
    if (!text.empty() && (text.size() > MAX_BOND_DELTA_TEXT || !parse_real_ignoring_letters(number, value))) {
        report_refused_box(dialog, IDC_BOND_DELTA);
        return;
    }
    // The bonds follow the delta only within these limits: refused beyond.
    if (!text.empty() && std::abs(value) > MAX_BOND_DELTA) {
        report_refused_box(dialog, IDC_BOND_DELTA, "Can not read data. Please, check data in boxes",
                           "a number from -10 to 10 (Angstrom)");
        return;
    }
    // The trimmed text is stored, not the parsed value; a blank text is stored too. The bond list
    // is rebuilt only after the text is written.
    write_bond_delta_text(text);
    build_bond_list(session().model.atoms.atom_count);
    // Reached only with valid input; each refusal above returns with the dialog still open.
    dialog.end(1);
}

}  // namespace

bool run_bond_parameter_dialog(QWidget* owner)
{
    Dialog dialog(bond_parameter_dialog_resource(), owner);
    dialog.set_text(IDC_BOND_DELTA, shown_bond_delta_text(read_bond_delta_text(), session().bonds.bond_delta));
    dialog.set_callback(1, [](Dialog& d, int, ControlEvent) { on_ok(d); });
    return dialog.run_modal() == 1;
}

int choose_colour(int colour, const std::string& caption)
{
    // Only the low 24 bits are used. The result is never negative, so -1 can only mean cancel.
    unsigned chosen = static_cast<unsigned>(colour) & 0xFFFFFF;
    if (!ui().choose_colour(chosen, caption))
        return -1;
    return static_cast<int>(chosen & 0xFFFFFF);
}

// A blank stored text shows the current delta in the shortest form to_chars gives, e.g. 0.4 as
// "0.4". If conversion fails, the box is empty.
std::string shown_bond_delta_text(const std::string& stored, double delta)
{
    if (!trimmed(stored).empty())
        return stored;
    char text[32];
    auto [end, error] = std::to_chars(text, text + sizeof text, delta);
    return error == std::errc() ? std::string(text, end) : std::string();
}

FontChoice font_choice_of(const ViewerLabelFont& font)
{
    FontChoice choice;
    choice.face_name = font.face_name;
    choice.style_name = font.style_name;
    choice.height = font.height;
    choice.width = font.width;
    // A stored weight of 0 opens the picker at 400, the normal weight.
    choice.weight = font.weight == 0 ? 400 : font.weight;
    choice.italic = font.italic != 0;
    choice.underline = font.underline != 0;
    choice.strike_out = font.strike_out != 0;
    return choice;
}

void take_font_choice(const FontChoice& choice, ViewerLabelFont& font)
{
    // The face name is cut to MAX_FACE_NAME_LENGTH characters.
    font.face_name = choice.face_name.substr(0, MAX_FACE_NAME_LENGTH);
    font.style_name = choice.style_name;
    font.height = choice.height;
    font.width = choice.width;
    font.weight = choice.weight;
    font.italic = choice.italic ? 1 : 0;
    font.underline = choice.underline ? 1 : 0;
    font.strike_out = choice.strike_out ? 1 : 0;
}

bool choose_viewer_font(ViewerLabelFont& font, unsigned& colour)
{
    FontChoice choice = font_choice_of(font);
    choice.colour = colour;
    if (!ui().choose_font(choice, "Colour of the atom and critical-point labels"))
        return false;
    take_font_choice(choice, font);
    // Only the 24 colour bits are kept from the picker's result.
    colour = choice.colour & 0xFFFFFF;
    return true;
}
