/*
 * Turns the three-character fields of symmetry cards into operator rows. A translation table and a
 * variable table give each field's value. parse_symmetry_cards fills operator k from card k and
 * appends negated copies for a centrosymmetric group, and symmetry_card_reads lets a reader check
 * one card the same way first. Listing records and messages go to the JobReport in the order they
 * are made. Card, row, field and operator indices start at 1.
 */
#include "keldana/model/symmetry_cards.h"

#include "common/fortran_format.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string>

namespace {

struct TranslationField {
    std::string_view text;
    double value;
};

// The cards' fractions were single-precision constants: keep their values so
// that images land where they always did.
constexpr std::array<TranslationField, 8> TRANSLATION_FIELDS = {{
    {"   ", 0.0},
    {"1/2", 0.5},
    {"1/3", static_cast<double>(1.0f / 3.0f)},
    {"2/3", static_cast<double>(2.0f / 3.0f)},
    {"1/4", 0.25},
    {"3/4", 0.75},
    {"1/6", static_cast<double>(1.0f / 6.0f)},
    {"5/6", static_cast<double>(5.0f / 6.0f)},
}};

struct VariableField {
    std::string_view text;
    int code;
};

// Only these right-aligned upper-case forms are found; "x", "X  " or " x" match no entry and fail
// the card.
constexpr std::array<VariableField, 10> VARIABLE_FIELDS = {{
    {"   ", 0},
    {"  X", 1},
    {" +X", 1},
    {" -X", -1},
    {"  Y", 2},
    {" +Y", 2},
    {" -Y", -2},
    {"  Z", 3},
    {" +Z", 3},
    {" -Z", -3},
}};

// Formats the values with one Fortran format and hands each resulting record to the listing in
// order.
void write_listing_records(JobReport& report, std::string_view format, std::initializer_list<FortranValue> values)
{
    for (std::string& record : format_records(format, values))
        report.listing(std::move(record));
}

void write_error_heading(JobReport& report)
{
    write_listing_records(report, "(/,'ERRORMESSAGE/',1X,/,12('-'),/,/,' ')", {});
}

void show_error(JobReport& report, const std::string& text)
{
    report.message(text, "ERROR");
}

bool refuse_too_many_cards(JobReport& report)
{
    write_error_heading(report);
    write_listing_records(report, "('TOO MANY SYMMETRY CARDS./',/,' JOB TERMINATED.')", {});
    show_error(report, "Too many symmetry cards: the model is not loaded.");
    return false;
}

// Views all three characters, blanks included, so the text must match a table entry exactly.
std::string_view field_text(const FixedText<3>& field)
{
    return {field.data(), field.size()};
}

}  // namespace

bool look_up_card_translation(std::string_view field, double& value)
{
    for (const TranslationField& entry : TRANSLATION_FIELDS)
        if (entry.text == field) {
            value = entry.value;
            return true;
        }
    return false;
}

bool symmetry_card_reads(const std::array<std::array<FixedText<3>, 4>, 4>& card)
{
    // As parse_symmetry_cards builds the rotation: a card cut inside leaves
    // blank fields, each one valid alone, but a row without an axis.
    double rotation[3][3] = {};
    // Row r fills rotation row r-1: field 1 is the translation, and fields 2 and 3 put +1 or -1 in
    // the column of their axis, the later field winning on a shared axis.
    for (int row = 1; row <= 3; ++row) {
        double translation = 0.0;
        if (!look_up_card_translation(field_text(card[row][1]), translation))
            return false;
        for (int field = 2; field <= 3; ++field) {
            int code = 0;
            if (!look_up_card_variable(field_text(card[row][field]), code))
                return false;
            if (code != 0)
                rotation[row - 1][std::abs(code) - 1] = code > 0 ? 1.0 : -1.0;
        }
    }
    const double determinant = rotation[0][0] * (rotation[1][1] * rotation[2][2] - rotation[1][2] * rotation[2][1]) -
                               rotation[0][1] * (rotation[1][0] * rotation[2][2] - rotation[1][2] * rotation[2][0]) +
                               rotation[0][2] * (rotation[1][0] * rotation[2][1] - rotation[1][1] * rotation[2][0]);
    // Example: rows X, Y and a blank third row leave a zero row and determinant 0, so the card is
    // refused; rows X, -Y, Z give -1 and the card reads.
    return determinant != 0.0;
}

bool look_up_card_variable(std::string_view field, int& code)
{
    for (const VariableField& entry : VARIABLE_FIELDS)
        if (entry.text == field) {
            code = entry.code;
            return true;
        }
    return false;
}

bool parse_symmetry_cards(const SpaceGroupSymmetry& space_group, SymmetryOperators& operators, bool write_listing,
                          JobReport& report)
{
    if (write_listing)
        write_listing_records(report, "(A)", {space_group.symmetry_header_line});

    // Only the first three characters of the centring word are compared.
    const std::string_view word(space_group.centring_word.data(), 3);
    SymmetryOperators parsed;
    parsed.centrosymmetric = word == "CEN" ? 1 : 0;
    if (write_listing)
        write_listing_records(report, "('CENTROSYMMETRIE = ',A3)", {std::string(word)});

    // A negative card count reads as no cards.
    const int card_count = std::max(0, space_group.symmetry_card_count);
    for (int k = 1; k <= card_count; ++k) {
        // A count beyond the operator table is refused at the first card
        // that does not fit, so the card table is never read past its end.
        if (k > MAX_SYMMETRY_OPERATORS)
            return refuse_too_many_cards(report);
        const auto& card = space_group.symmetry_card_text[k];
        if (write_listing)
            write_listing_records(report, "(5X,3(3A3,1X),4X,I4,'. CARD')",
                                  {card[1][1], card[1][2], card[1][3], card[2][1], card[2][2], card[2][3], card[3][1],
                                   card[3][2], card[3][3], k});
        // Each row is cleared before it is read: index 4 takes the translation and indices 1 to 3
        // the rotation columns.
        for (int row = 1; row <= 3; ++row) {
            auto& op_row = parsed.symop[k][row];
            op_row.fill(0.0);
            // Variable fields are read only while every earlier field of the row was found, so the
            // first unknown field stops the job with this card's number.
            bool known = look_up_card_translation(field_text(card[row][1]), op_row[4]);
            for (int field = 2; field <= 3 && known; ++field) {
                int code = 0;
                known = look_up_card_variable(field_text(card[row][field]), code);
                // A second term on the same axis overwrites the first.
                if (known && code != 0)
                    op_row[std::abs(code)] = code > 0 ? 1.0 : -1.0;
            }
            if (!known) {
                write_error_heading(report);
                write_listing_records(report, "('0ERROR IN SYMMETRY OPERATOR NO.',I3,'.',/,/,' JOB TERMINATED.')", {k});
                show_error(report,
                           format_line("('Error in symmetry operator no.',I3,': the model is not loaded.')", {k}));
                return false;
            }
        }
    }

    // Example: 4 cards with CEN give operators 5 to 8 as copies of 1 to 4 with the rotation
    // columns negated and the translations kept, and symop_count becomes 8.
    parsed.symop_count = card_count;
    if (parsed.centrosymmetric == 1) {
        // The limit counts the negated copies, so a centrosymmetric group may hold at most half
        // the table in cards.
        if (2 * card_count > MAX_SYMMETRY_OPERATORS)
            return refuse_too_many_cards(report);
        for (int k = 1; k <= card_count; ++k) {
            parsed.symop[card_count + k] = parsed.symop[k];
            // 0.0 - x keeps the zero elements +0.0.
            for (int row = 1; row <= 3; ++row)
                for (int column = 1; column <= 3; ++column)
                    parsed.symop[card_count + k][row][column] = 0.0 - parsed.symop[k][row][column];
        }
        parsed.symop_count = 2 * card_count;
    }
    // `operators` is written only here, after every check has passed, so each refusal leaves it
    // unchanged.
    operators = parsed;
    return true;
}
