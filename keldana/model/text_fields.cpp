/*
 * Handles fixed-length, blank-padded character fields in place: trimming, cutting to a first word,
 * case changes, blanking non-numeric characters and reading one number out of mixed text. Each
 * function takes the field as a span and touches no state outside it. A blank is any byte of code
 * 32 or below, so tabs and control codes are trimmed like spaces. set_text_field and
 * text_field_string convert between std::string values and these fields.
 */
#include "keldana/model/text_fields.h"

#include "common/fortran_format.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>

namespace {

bool is_blank(char c)
{
    // The cast to unsigned char keeps bytes above 127 from turning negative and counting as
    // blanks.
    return static_cast<unsigned char>(c) <= 32;
}
bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

// The scratch length through which a word is left-adjusted.
constexpr std::size_t WORD_SCRATCH_LENGTH = 80;

// Walks back from the end while the character is a blank; the result is the count of characters
// kept, 0 for an all-blank or empty field.
std::size_t trimmed_size(std::span<const char> text)
{
    std::size_t k = text.size();
    while (k > 0 && is_blank(text[k - 1]))
        --k;
    return k;
}

}  // namespace

int get_trimmed_length(std::span<char> text)
{
    // Example: "AB  " of size 4 gives k = 2, then text[2] becomes '\0', text[3] stays ' ', and 2
    // is returned.
    const std::size_t k = trimmed_size(text);
    // The terminator is written only when there is room after the text: a full field (k equal to
    // the size) and an all-blank field are left as they are.
    if (k > 0 && k < text.size()) {
        text[k] = '\0';
        std::fill(text.begin() + static_cast<std::ptrdiff_t>(k) + 1, text.end(), ' ');
    }
    return static_cast<int>(k);
}

bool parse_real_ignoring_letters(std::span<char> text, double& value)
{
    // The minus sign is blanked too, so "-1.5" is read as 1.5.
    for (char& c : text)
        if (!is_digit(c) && c != '.')
            c = ' ';
    // Only digits, "." and blanks are left: the first run of them is the
    // number a free-format read takes.
    auto first = std::find_if(text.begin(), text.end(), [](char c) { return c != ' '; });
    if (first == text.end())
        return false;
    // The number ends at the first blank after it; what lies beyond is ignored.
    auto last = std::find(first, text.end(), ' ');
    const char* begin = &*first;
    const char* end = begin + (last - first);
    double number = 0;
    // With chars_format::fixed, a lone "." is refused, and the stop check refuses "1.2.3" because
    // parsing stops at the second dot.
    auto [stop, error] = std::from_chars(begin, end, number, std::chars_format::fixed);
    if (error != std::errc() || stop != end)
        return false;
    value = number;
    return true;
}

void count_nonzero_digits(std::span<const char> text, int& count, int& offset)
{
    count = 0;
    offset = 0;
    // Example: "a07b9" gives count 2 and offset 2; zeros are not counted.
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] >= '1' && text[i] <= '9') {
            if (count == 0)
                offset = static_cast<int>(i);
            ++count;
        }
    }
}

void left_adjust_first_word(std::span<char> text, int& word_length)
{
    const auto scratch = text.first(std::min(text.size(), WORD_SCRATCH_LENGTH));
    // A blank field makes first and last both the scratch end, so the word is empty and the whole
    // field is blanked.
    auto first = std::find_if(scratch.begin(), scratch.end(), [](char c) { return !is_blank(c); });
    auto last = std::find_if(first, scratch.end(), is_blank);
    // The word is copied out first so that writing it at the field start and blanking the rest
    // cannot overwrite characters still to be copied.
    const std::string word(first, last);
    std::copy(word.begin(), word.end(), text.begin());
    std::fill(text.begin() + static_cast<std::ptrdiff_t>(word.size()), text.end(), ' ');
    word_length = static_cast<int>(word.size());
}

void convert_to_upper_case(std::span<char> text)
{
    for (char& c : text)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
}

void convert_to_lower_case(std::span<char> text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
}

void blank_non_numeric_characters(std::span<char> text)
{
    for (char& c : text)
        if (!is_digit(c) && c != '-' && c != '.' && c != CUT_LINE_MARK)  // a cut stays a cut
            c = ' ';
}

void set_text_field(std::span<char> field, std::string_view text)
{
    // Text longer than the field is cut at the field length, and shorter text is blank-padded.
    const std::size_t n = std::min(field.size(), text.size());
    std::copy_n(text.begin(), n, field.begin());
    std::fill(field.begin() + static_cast<std::ptrdiff_t>(n), field.end(), ' ');
}

std::string text_field_string(std::span<const char> field)
{
    return std::string(field.begin(), field.begin() + static_cast<std::ptrdiff_t>(trimmed_size(field)));
}

bool model_field_value_in_range(double value)
{
    constexpr double MAX_FIELD_MAGNITUDE = 1.0e6;
    // isfinite rejects NaN and infinities; 1e6 itself still passes.
    return std::isfinite(value) && std::abs(value) <= MAX_FIELD_MAGNITUDE;
}
