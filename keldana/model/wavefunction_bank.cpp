/*
 * Reads a wavefunction bank text file into a WavefunctionBank for the atom types of a model.
 * BankLines feeds the file one line at a time and counts line numbers; the ListReader free-format
 * reads pull their lines through it too, so every message names the right line. BankReader scans
 * for "ATOM" header lines, reads each block of a model type into a fresh bank on the heap, and
 * stops at the first fault with a ReadRefusal. read_bank_stream then checks that every independent
 * atom's type got a block. Only after that check does it copy the result over the caller's bank
 * and set bank_loaded. read_bank picks the file, trying the given path first and then the default
 * bank in the start directory.
 */
#include "keldana/model/wavefunction_bank.h"

#include "common/file_units.h"
#include "common/fortran_format.h"
#include "keldana/model/text_fields.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

namespace {

// The power n enters the normalisation through (2n)!, tabulated up to 20!.
constexpr int MAX_FUNCTION_N = 10;

// Number of orbitals per symmetry l = 0..3 (6 s, 5 p, 4 d, 2 f); it caps a block's orbital count.
constexpr std::array<int, 4> ORBITAL_LIMIT = {6, 5, 4, 2};
// Orbital number of (n, l), [n][l]; 0 for the orbitals the bank does not know.
constexpr std::array<std::array<int, 4>, BANK_SHELL_COUNT + 1> ORBITAL_NUMBER = {{
    {0, 0, 0, 0},
    {1, 0, 0, 0},
    {2, 3, 0, 0},
    {4, 5, 6, 0},
    {7, 8, 9, 10},
    {11, 12, 13, 14},
    {15, 16, 17, 0},
}};

// Fills the refusal and returns false so that a caller can return its result directly.
bool refuse_bank(ReadRefusal& refusal, const std::string& file, int line, const std::string& text,
                 const std::string& caption)
{
    refusal = {file, line, text, caption};
    return false;
}

// Lines of the bank with their numbers, shared by the text reads and the
// free-format reads of block headers and records.
class BankLines {
public:
    explicit BankLines(std::istream& input) : input_(input) {}

    // Returns -1 at end of file without counting a line, 0 for a good line, or the read status
    // unchanged after counting, so a read failure is reported at the line where it happened.
    int next(std::string& line)
    {
        const int status = read_record_line(input_, line);
        if (status == IO_END_OF_FILE)
            return -1;
        ++number_;
        if (status != IO_OK)
            return status;
        // Strips a carriage return so that files with CR LF line ends compare and parse like LF
        // files.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        return 0;
    }
    int number() const { return number_; }

private:
    std::istream& input_;
    int number_ = 0;
};

class BankReader {
public:
    // The ListReader pulls its lines through lines_, so lines_ must be constructed before list_,
    // which the member order guarantees.
    BankReader(std::istream& input, const std::string& file_name, const AtomTypeTable& types)
        : lines_(input),
          list_([this](std::string& line) { return lines_.next(line); }),
          file_name_(file_name),
          types_(types),
          bank_(std::make_unique<WavefunctionBank>())
    {}

    // Reads the whole file into a fresh bank; false after a message.
    bool read()
    {
        std::string line;
        int status = 0;
        // Lines outside a block, and the blocks of types the model lacks, are passed over here as
        // plain text.
        while ((status = lines_.next(line)) == 0) {
            // Column 2-5 test: line.compare(1, 4, ...) needs at least five characters, hence the
            // size guard.
            if (line.size() < 5 || line.compare(1, 4, "ATOM") != 0)
                continue;
            // The symbol starts blank, so a header shorter than 7 characters gives a blank symbol,
            // which type_of never matches.
            FixedText<4> symbol = blank_text<4>();
            if (line.size() > 6)
                set_text_field(symbol, std::string_view(line).substr(6, 4));
            const int t = type_of(symbol);
            if (t != 0 && !read_block(t, symbol))
                return false;
        }
        // A status of -1 (end of file) ends the scan normally, while a positive one means the file
        // could not be read.
        if (status > 0)
            return fail("the file can not be read");
        return true;
    }

    std::unique_ptr<WavefunctionBank> take() { return std::move(bank_); }
    const ReadRefusal& refusal() const { return refusal_; }

private:
    int type_of(const FixedText<4>& symbol) const
    {
        // A blank symbol is rejected before the loop, so it never matches even a type whose symbol
        // is blank.
        if (symbol == blank_text<4>())
            return 0;
        for (int t = 1; t <= MAX_ATOM_TYPES; ++t)
            if (types_.type_symbol[t] == symbol)
                return t;
        return 0;
    }

    bool fail(const std::string& what)
    {
        return refuse_bank(
            refusal_, file_name_, lines_.number(),
            "Wavefunctions file " + file_name_ + ", line " + std::to_string(lines_.number()) + ": " + what + ".",
            "Wavefunctions!");
    }

    bool fail_read(const std::string& expected)
    {
        // Tells apart a file that runs out inside a block from a value that does not parse.
        if (list_.end_of_file())
            return fail("the file ends where " + expected + " is expected");
        return fail(expected + " expected (" + list_.error() + ")");
    }

    bool read_block(int t, const FixedText<4>& symbol)
    {
        WavefunctionBank& bank = *bank_;
        // The flag is set before the block is checked, but any failure refuses the whole read, so
        // a bad block never reaches the caller's bank.
        bank.type_in_bank[t] = true;
        const std::string block = "block ATOM " + text_field_string(symbol);
        int l = 0, nb = 0, norb = 0;
        if (!list_.read({&l, &nb, &norb}))
            return fail_read("the header (l, functions, orbitals) of " + block);
        if (l < 0 || l > 3)
            return fail("symmetry l = " + std::to_string(l) + " of " + block + " is not 0..3");
        if (nb < 0)
            return fail("negative function count in " + block);
        // Because norb is at most ORBITAL_LIMIT[l], the orbital l + k below always stays within
        // shells 1..6 and within the known orbitals of that symmetry.
        if (norb < 1 || norb > ORBITAL_LIMIT[l])
            return fail("orbital count " + std::to_string(norb) + " of " + block + " is not 1.." +
                        std::to_string(ORBITAL_LIMIT[l]));

        // Functions are numbered on from the count of the type's earlier blocks, so a second block
        // for the same type appends to the first.
        const int first = bank.function_count[t] + 1;
        // Checked before adding: with 35 functions already, a block of nb = 6 would reach 41 > 40
        // and is refused.
        if (bank.function_count[t] + nb > MAX_BANK_FUNCTIONS)
            return refuse_bank(
                refusal_, file_name_, lines_.number(),
                format_line("('More than ',I3,' basis functions - adjust dimensions.')", {MAX_BANK_FUNCTIONS}) +
                    "\nWavefunctions file " + file_name_ + ", line " + std::to_string(lines_.number()) + ".",
                "Wavefunctions!");
        bank.function_count[t] += nb;
        // Example: l = 1 with norb = 3 covers 2p, 3p and 4p, so the type's shell count becomes at
        // least 4.
        bank.shell_count[t] = std::max(bank.shell_count[t], l + norb);

        std::vector<double> pairs(2 * static_cast<std::size_t>(norb));
        for (int j = first; j < first + nb; ++j) {
            // A "/" ends a record early: the values it leaves out are 0.
            std::fill(pairs.begin(), pairs.end(), 0.0);
            int n = 0;
            // The record is read as the power n followed by norb pairs of coefficient and zeta,
            // all in one list.
            std::vector<FortranTarget> targets{&n};
            for (double& value : pairs)
                targets.emplace_back(&value);
            if (!list_.read(targets.data(), targets.size()))
                return fail_read("function " + std::to_string(j - first + 1) + " of " + block);
            if (n < 1 || n > MAX_FUNCTION_N)
                return fail("n = " + std::to_string(n) + " of function " + std::to_string(j - first + 1) + " of " +
                            block + " is not 1.." + std::to_string(MAX_FUNCTION_N));
            bank.function_n[t][j] = n;
            for (int k = 1; k <= norb; ++k) {
                const double coefficient = pairs[2 * (k - 1)];
                const double zeta = pairs[2 * (k - 1) + 1];
                if (!model_field_value_in_range(coefficient) || !model_field_value_in_range(zeta))
                    return fail("a coefficient or exponent of function " + std::to_string(j - first + 1) + " of " +
                                block + " is out of range");
                if (zeta < 0)
                    return fail("negative exponent in function " + std::to_string(j - first + 1) + " of " + block);
                // Example: l = 1, k = 1 gives the orbital for (2, 1), number 3 (2p).
                bank.orbital_coefficient[bank_orbital_number(l + k, l)][t][j] = coefficient;
                // Zeta is stored in 1/Angstrom, so 1.0 per bohr becomes about 1.8897.
                bank.orbital_exponent[t][j][l + k] = zeta * INVERSE_BOHR_TO_INVERSE_ANGSTROM;
            }
        }
        return true;
    }

    BankLines lines_;
    ListReader list_;
    std::string file_name_;
    const AtomTypeTable& types_;
    std::unique_ptr<WavefunctionBank> bank_;
    ReadRefusal refusal_;
};

// The first independent atom whose type has no block, 0 when there is none.
int first_atom_missing_from_bank(const WavefunctionBank& bank, const StructureModel& model)
{
    // The count is capped at the working-atom limit. A type index outside 1..MAX_ATOM_TYPES counts
    // as missing, the same as a type with no block.
    const int count = std::min(model.atoms.independent_atom_count, MAX_WORKING_ATOMS);
    for (int i = 1; i <= count; ++i) {
        const int t = model.atoms.atom_type_index[i];
        if (t < 1 || t > MAX_ATOM_TYPES || !bank.type_in_bank[t])
            return i;
    }
    return 0;
}

// False when the bank cannot be opened; `refused` when it exists but is not
// to be read (not a regular file, or over-size), with the message shown.
bool open_bank(std::ifstream& input, const std::string& path, ReadRefusal& refused)
{
    // A blank path returns false with no refusal, which sends read_bank on to the default file.
    if (text_field_string(path).empty())
        return false;
    std::string refusal;
    if (open_input_file(path, input, refusal, std::ios::in))
        return true;
    // A failed open with an empty message leaves refused empty, so the caller treats the file as
    // absent rather than refused.
    if (!refusal.empty())
        refuse_bank(refused, path, 0,
                    refusal +
                        "\nNo model can be loaded without a wavefunctions bank: please, choose a bank "
                        "file (*.bnk) in <Options>, Wavefunctions Bank.",
                    "Wavefunctions!");
    return false;
}

}  // namespace

int bank_orbital_number(int n, int l)
{
    // Any (n, l) outside the table gives 0, never an out-of-range index.
    if (n < 1 || n > BANK_SHELL_COUNT || l < 0 || l > 3)
        return 0;
    return ORBITAL_NUMBER[n][l];
}

int bank_orbital_limit(int l)
{
    return l >= 0 && l <= 3 ? ORBITAL_LIMIT[l] : 0;
}

ReadRefusal read_bank_stream(std::istream& input, const std::string& file_name, const StructureModel& model,
                             WavefunctionBank& bank)
{
    // Cleared first so that every refusal below leaves the flag at 0.
    bank.bank_loaded = 0;
    BankReader reader(input, file_name, model.atom_types);
    if (!reader.read())
        return reader.refusal();
    // The bank is read into a separate object, so the caller's tables stay as they were until
    // every check has passed.
    std::unique_ptr<WavefunctionBank> read = reader.take();
    if (const int atom = first_atom_missing_from_bank(*read, model)) {
        const int t = model.atoms.atom_type_index[atom];
        // The symbol is shown in full with its blanks in the first sentence and trimmed in the
        // second.
        const FixedText<4> symbol = t >= 1 && t <= MAX_ATOM_TYPES ? model.atom_types.type_symbol[t] : blank_text<4>();
        ReadRefusal refusal;
        refuse_bank(refusal, file_name, 0,
                    "No atomic number for atom type " + std::string(symbol.begin(), symbol.end()) +
                        ". Please, check WAVEFUNCTIONS BANK!\nWavefunctions file " + file_name + " has no block ATOM " +
                        text_field_string(symbol) + ".",
                    "Error!");
        return refusal;
    }
    bank = *read;
    bank.bank_loaded = 1;
    bank.file_path = file_name;
    return {};
}

ReadRefusal read_bank(WavefunctionBank& bank, const StructureModel& model, const std::string& bank_path,
                      const std::string& start_directory)
{
    bank.bank_loaded = 0;
    std::string path = text_field_string(bank_path);
    std::ifstream input;
    ReadRefusal refused;
    if (!open_bank(input, path, refused)) {
        // A file that exists but is refused is reported as it is; only a file that does not open
        // leads to the default bank.
        if (refused)
            return refused;
        path = (std::filesystem::path(text_field_string(start_directory)) / DEFAULT_BANK_FILE_NAME).string();
        if (!open_bank(input, path, refused)) {
            // When the default bank gives no message of its own, the general not-found message is
            // used.
            if (!refused)
                refuse_bank(refused, path, 0, "Not found wavefunctions file. Please, check <Options>.",
                            "Wavefunctions!");
            return refused;
        }
    }
    return read_bank_stream(input, path, model, bank);
}
