/*
 * Turns a configuration text into electron counts per part (core or valence), l and n, and lists
 * them. fill_occupation checks the brackets and adds each noble-gas core named inside them
 * together with every lighter core. It then reads explicit entries inside the brackets as core and
 * those after the closing bracket as valence. check_subshells then tests the summed counts, and
 * list_configuration writes the tables. Positions are 1-based throughout, and a position outside
 * the text reads as a blank, so a digit looked up there is -1.
 */
#include "keldana/model/electron_configuration.h"

#include "common/fortran_format.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::string_view INCORRECT_DESCRIPTION = "Description of electron shell is incorrect";
constexpr std::string_view SUBSHELL_LETTERS = "spdf";
// Indexed by l: the 2(2l+1) electrons a subshell of that l holds.
constexpr std::array<int, 4> SUBSHELL_CAPACITY = {2, 6, 10, 14};

struct CoreShell {
    int n, l, count;
};

// Each noble gas adds its own shells on top of the previous one's.
struct NobleGasCore {
    std::string_view symbol;
    std::vector<CoreShell> added;
};

// Ordered lightest to heaviest, which add_noble_gas_core relies on. "Ar" sums He 1s2, Ne 2s2 2p6
// and Ar 3s2 3p6, 18 electrons, and "Kr" reaches 36.
const std::array<NobleGasCore, 6>& noble_gas_cores()
{
    static const std::array<NobleGasCore, 6> cores = {{
        {"He", {{1, 0, 2}}},
        {"Ne", {{2, 0, 2}, {2, 1, 6}}},
        {"Ar", {{3, 0, 2}, {3, 1, 6}}},
        {"Kr", {{3, 2, 10}, {4, 0, 2}, {4, 1, 6}}},
        {"Xe", {{4, 2, 10}, {5, 0, 2}, {5, 1, 6}}},
        {"Rn", {{4, 3, 14}, {5, 2, 10}, {6, 0, 2}, {6, 1, 6}}},
    }};
    return cores;
}

void show_incorrect_description(JobReport& report)
{
    report.message(std::string(INCORRECT_DESCRIPTION));
}

// Subshell letter (either case) at position, as l = 0..3, or -1.
int subshell_l_at(std::span<const char> text, int position)
{
    if (position < 1 || position > static_cast<int>(text.size()))
        return -1;
    const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(text[position - 1])));
    const auto found = SUBSHELL_LETTERS.find(c);
    return found == std::string_view::npos ? -1 : static_cast<int>(found);
}

char character_at(std::span<const char> text, int position)
{
    return position >= 1 && position <= static_cast<int>(text.size()) ? text[position - 1] : ' ';
}

void add_noble_gas_core(const NobleGasCore& core, ShellOccupation& occupation)
{
    // The stop test compares addresses, so `core` must be an element of the noble_gas_cores()
    // array itself, as fill_occupation passes it; a copy would add all six cores.
    for (const NobleGasCore& lighter : noble_gas_cores()) {
        for (const CoreShell& shell : lighter.added)
            occupation[shell_occupation_index(CORE_ELECTRONS, shell.l, shell.n)] += shell.count;
        if (&lighter == &core)
            break;
    }
}

// Reads the entry whose letter is at position into part; false for an entry
// that does not name a shell 1..7.
bool add_subshell_entry(std::span<const char> text, int position, int part, ShellOccupation& occupation)
{
    // error must start at 0, because parse_subshell_entry only ever sets it. n is one digit, so
    // the range test refuses 0, 8 and 9.
    int n = 0, count = 0, error = 0;
    parse_subshell_entry(text, position, n, count, error);
    if (error != 0 || n < 1 || n > MAX_PRINCIPAL_QUANTUM_NUMBER)
        return false;
    occupation[shell_occupation_index(part, subshell_l_at(text, position), n)] += count;
    return true;
}

std::string format_counts(std::string_view format, const ShellOccupation& occupation, int part, int l)
{
    std::vector<FortranValue> values;
    // For subshell l the shells run from n = l + 1 to 7. That gives 7 values for s, 6 for p, 5 for
    // d and 4 for f, matching the formats in list_part, whose growing indents put each value under
    // its n.
    for (int n = l + 1; n <= MAX_PRINCIPAL_QUANTUM_NUMBER; ++n)
        values.emplace_back(occupation[shell_occupation_index(part, l, n)]);
    return format_line(format, values);
}

void list_part(std::string_view heading, const ShellOccupation& occupation, int part, JobReport& report)
{
    report.listing(format_line("*", {heading}));
    report.listing(format_line("*", {"n=  1  2  3  4  5  6  7"}));
    report.listing(format_line("*", {"-----------------------"}));
    report.listing(format_counts("(2X,'s',1X,7I3)", occupation, part, 0));
    report.listing(format_counts("(2X,'p',4X,6I3)", occupation, part, 1));
    report.listing(format_counts("(2X,'d',7X,5I3)", occupation, part, 2));
    report.listing(format_counts("(2X,'f',10X,4I3)", occupation, part, 3));
    report.listing("");
}

void list_configuration(std::span<const char> configuration, const ShellOccupation& occupation, JobReport& report)
{
    report.listing(format_line("(1X,A80)", {std::string(configuration.begin(), configuration.end())}));
    report.listing("");
    list_part("Core electrons", occupation, CORE_ELECTRONS, report);
    list_part("Valence electrons", occupation, VALENCE_ELECTRONS, report);
    report.listing(format_line("*", {"Electron shells"}));
    report.listing(format_line("*", {"n=  1  2  3  4  5  6  7"}));
    report.listing(format_line("*", {"-----------------------"}));
    std::vector<FortranValue> totals;
    // The last row sums both parts and all four l per n. For example, [Ar]3d10 4s2 gives 2, 8, 18,
    // 2, 0, 0, 0.
    for (int n = 1; n <= MAX_PRINCIPAL_QUANTUM_NUMBER; ++n) {
        int total = 0;
        for (int part = CORE_ELECTRONS; part <= VALENCE_ELECTRONS; ++part)
            for (int l = 0; l <= 3; ++l)
                total += occupation[shell_occupation_index(part, l, n)];
        totals.emplace_back(total);
    }
    report.listing(format_line("(4X,7I3)", totals));
}

// Over-filled subshells and subshells that do not exist (1p, 2d, 3f ...):
// one message per shell, core and valence counted together.
bool check_subshells(const ShellOccupation& occupation, JobReport& report)
{
    bool clean = true;
    for (int n = 1; n <= MAX_PRINCIPAL_QUANTUM_NUMBER; ++n) {
        for (int l = 0; l <= 3; ++l) {
            const int count = occupation[shell_occupation_index(CORE_ELECTRONS, l, n)] +
                              occupation[shell_occupation_index(VALENCE_ELECTRONS, l, n)];
            // l >= n catches subshells that do not exist (1p, 2d, 3f). The loop goes on after a
            // fault, so each offending (n, l) gives its own message.
            if (count > SUBSHELL_CAPACITY[l] || (count != 0 && l >= n)) {
                report_subshell_error(SUBSHELL_LETTERS[l], report);
                clean = false;
            }
        }
    }
    return clean;
}

// The counts without the listing; false after a message that stops the
// analysis.
bool fill_occupation(std::span<const char> text, ShellOccupation& occupation, JobReport& report)
{
    const int length = static_cast<int>(text.size());
    const int opening = static_cast<int>(std::count(text.begin(), text.end(), '['));
    const int closing = static_cast<int>(std::count(text.begin(), text.end(), ']'));
    // Only counts are compared here. A ']' placed before the '[' passes this test and is caught
    // below by b < a + 3, which also demands at least two characters between the brackets, as in
    // "[Ar]".
    if (opening != closing || opening > 1) {
        show_incorrect_description(report);
        return false;
    }

    int valence_start = 1;
    if (opening == 1) {
        const int a = static_cast<int>(std::find(text.begin(), text.end(), '[') - text.begin()) + 1;
        const int b = static_cast<int>(std::find(text.begin(), text.end(), ']') - text.begin()) + 1;
        if (b < a + 3) {
            show_incorrect_description(report);
            return false;
        }
        // Every two-character window inside the brackets is compared with the core symbols. A pair
        // that matches no symbol adds nothing and is not refused.
        for (int m = a + 1; m <= b - 2; ++m) {
            const std::string_view pair(text.data() + m - 1, 2);
            for (const NobleGasCore& core : noble_gas_cores())
                if (pair == core.symbol)
                    add_noble_gas_core(core, occupation);
        }
        // The scan starts at a + 2, so the first letter of a core symbol is never read as a
        // subshell. It ends at b - 2, leaving room for a count before ']'.
        for (int p = a + 2; p <= b - 2; ++p) {
            if (subshell_l_at(text, p) >= 0 && !add_subshell_entry(text, p, CORE_ELECTRONS, occupation)) {
                show_incorrect_description(report);
                return false;
            }
        }
        valence_start = b + 1;
    }
    // Every s, p, d or f after the bracket, in either case, is taken as an entry, so any other
    // word holding one is refused. A letter in the last position is not read. For "[Ar]3d10 4s2",
    // the 'd' at 6 gives n 3, count 10, and the 's' at 11 gives n 4, count 2.
    for (int p = valence_start; p <= length - 1; ++p) {
        if (subshell_l_at(text, p) >= 0 && !add_subshell_entry(text, p, VALENCE_ELECTRONS, occupation)) {
            show_incorrect_description(report);
            return false;
        }
    }
    return true;
}

}  // namespace

int shell_occupation_index(int part, int l, int n)
{
    // Core 1s is slot 1, valence 3d is 1 + 28 + 14 + 2 = 45, and valence 7f is the highest at 56.
    return 1 + 28 * (part - 1) + 7 * l + (n - 1);
}

int get_configuration_digit_at(std::span<const char> configuration, int position)
{
    const char c = character_at(configuration, position);
    return c >= '0' && c <= '9' ? c - '0' : -1;
}

void parse_subshell_entry(std::span<const char> configuration, int position, int& n, int& count, int& error)
{
    n = get_configuration_digit_at(configuration, position - 1);
    // A digit two places after the letter makes a two-digit count, so entries need a separator.
    // "4s23d10" reads 4s as 23, which check_subshells then reports.
    if (get_configuration_digit_at(configuration, position + 2) >= 0)
        count = 10 * get_configuration_digit_at(configuration, position + 1) +
                get_configuration_digit_at(configuration, position + 2);
    else
        count = get_configuration_digit_at(configuration, position + 1);
    // Without a digit right after the letter, the count is -1 even if a digit follows. Otherwise
    // "4s 2" would give 10 × (-1) + 2.
    if (get_configuration_digit_at(configuration, position + 1) < 0)
        count = -1;
    if (n == -1 || count == -1)
        error = 1;
}

void report_subshell_error(char letter, JobReport& report)
{
    report.message(format_line("('Check carefully ',A1,'-subshells!!!')", {std::string(1, letter)}));
    report.listing(format_line("*", {"Check carefully ", std::string(1, letter), "-subshells!!!"}));
}

bool analyse_electron_configuration(std::span<const char> configuration, ShellOccupation& occupation, JobReport& report)
{
    occupation.fill(0);
    const std::span<const char> text =
        configuration.first(std::min<std::size_t>(configuration.size(), CONFIGURATION_LENGTH));
    // Clearing first means a refused text keeps only the counts read before the fault, and it
    // skips the check and the listing. Subshell faults still get listed.
    if (!fill_occupation(text, occupation, report))
        return false;
    const bool clean = check_subshells(occupation, report);
    list_configuration(text, occupation, report);
    return clean;
}

bool analyse_electron_configuration(StructureModel& model, int atom, JobReport& report)
{
    // Readers fill configurations for the independent atoms only; an image
    // shares its parent's.
    int source = atom;
    // An image whose parent is a valid independent atom reads its parent's configuration. Any
    // other atom keeps its own number for the range test, and if it fails that test the model's
    // counts are left cleared.
    if (atom > model.atoms.independent_atom_count && atom <= MAX_WORKING_ATOMS) {
        const int parent = model.images.parent_atom[atom];
        if (parent >= 1 && parent <= model.atoms.independent_atom_count)
            source = parent;
    }
    if (source < 1 || source > MAX_INDEPENDENT_ATOMS) {
        model.atom_types.shell_occupation.fill(0);
        show_incorrect_description(report);
        return false;
    }
    return analyse_electron_configuration(model.pseudoatoms.electron_configuration[source],
                                          model.atom_types.shell_occupation, report);
}
