// Fixed-column and list-directed input, checked case by case against what
// gfortran read from the same records (gfortran_cases/read_cases.txt and
// list_cases.txt -> read_expected.txt and list_expected.txt).
#include "common/fortran_format.h"

#include <gtest/gtest.h>

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The case table and capture files are read from this folder, which needs KD_TEST_DATA_DIR at
// compile time.
const std::string CASE_DIR = std::string(KD_TEST_DATA_DIR) + "/common/gfortran_cases/";

std::string trim(const std::string& s)
{
    const auto first = s.find_first_not_of(" \t");
    if (first == std::string::npos)
        return "";
    const auto last = s.find_last_not_of(" \t");
    return s.substr(first, last - first + 1);
}

// An "@@ name" line opens a case, and a bare "@@" closes it. Each record line between them loses
// its first and last character, so a record of "[ab  ]" keeps the brackets while "|x|" gives "x".
std::map<std::string, std::vector<std::string>> load_capture(const std::string& path)
{
    std::map<std::string, std::vector<std::string>> cases;
    std::ifstream in(path);
    std::string line, name;
    while (std::getline(in, line)) {
        if (line.rfind("@@ ", 0) == 0) {
            name = line.substr(3);
            cases[name];
        } else if (line == "@@") {
            name.clear();
        } else if (!name.empty() && line.size() >= 2) {
            cases[name].push_back(line.substr(1, line.size() - 2));
        }
    }
    return cases;
}

// Splits at every separator and trims each piece, so a line with n separators always gives n+1
// fields.
std::vector<std::string> split(const std::string& line, char separator)
{
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;) {
        const std::size_t at = line.find(separator, start);
        fields.push_back(trim(line.substr(start, at == std::string::npos ? std::string::npos : at - start)));
        if (at == std::string::npos)
            return fields;
        start = at + 1;
    }
}

// Whitespace-separated words, read with >>; blank text gives an empty vector.
std::vector<std::string> words(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string w;
    while (in >> w)
        out.push_back(w);
    return out;
}

// The "[...]" lines of a case, with <TAB> standing for a tab.
std::vector<std::string> bracketed(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t p = 0;
    // Each "[...]" becomes one line, and text outside the brackets is ignored. "<TAB>" (5
    // characters) is replaced with a tab, so "[a<TAB>b]" gives "a\tb".
    while ((p = text.find('[', p)) != std::string::npos) {
        const std::size_t close = text.find(']', p);
        std::string line = text.substr(p + 1, close - p - 1);
        for (std::size_t tab; (tab = line.find("<TAB>")) != std::string::npos;)
            line.replace(tab, 5, "\t");
        lines.push_back(line);
        p = close + 1;
    }
    return lines;
}

double parse_real(const std::string& text)
{
    const std::string t = trim(text);
    // The capture spells infinities as "Infinity" and "-Infinity", which from_chars would not
    // take.
    if (t == "Infinity")
        return std::numeric_limits<double>::infinity();
    if (t == "-Infinity")
        return -std::numeric_limits<double>::infinity();
    double v = 0;
    // The sign is applied after parsing, so "-0.0" yields negative zero, which expect_matches
    // tells apart through signbit.
    const bool negative = t[0] == '-';
    std::from_chars(t.data() + (negative ? 1 : 0), t.data() + t.size(), v);
    return negative ? -v : v;
}

// Variables of the kinds the case tables name, holding their initial
// values (-99, -99.0, '#'), and how each prints in the capture.
struct Variables {
    // Kinds are "i" (int), "l" (long long), "r" (double); any other kind is a text whose length is
    // the number after its first character, so a kind with "4" there gives four '#'.
    std::vector<std::string> kinds;
    std::vector<int> ints;
    std::vector<long long> longs;
    std::vector<double> reals;
    std::vector<std::vector<char>> texts;
    // The targets point into the vectors above, so those vectors must never be resized once the
    // constructor has run.
    std::vector<FortranTarget> targets;

    explicit Variables(const std::vector<std::string>& k) : kinds(k)
    {
        // Every vector gets one slot per kind, used or not, so index i means the same variable in
        // all of them.
        ints.assign(kinds.size(), -99);
        longs.assign(kinds.size(), -99);
        reals.assign(kinds.size(), -99.0);
        texts.resize(kinds.size());
        for (std::size_t i = 0; i < kinds.size(); ++i) {
            const std::string& kind = kinds[i];
            if (kind == "i")
                targets.emplace_back(&ints[i]);
            else if (kind == "l")
                targets.emplace_back(&longs[i]);
            else if (kind == "r")
                targets.emplace_back(&reals[i]);
            else {
                // stoi throws for a text kind that carries no number.
                texts[i].assign(static_cast<std::size_t>(std::stoi(kind.substr(1))), '#');
                targets.emplace_back(texts[i].data(), texts[i].size());
            }
        }
    }

    // Compares variable i with its printed form in the capture.
    void expect_matches(std::size_t i, const std::string& printed) const
    {
        const std::string& kind = kinds[i];
        if (kind == "i")
            EXPECT_EQ(std::to_string(ints[i]), printed) << "item " << i + 1;
        else if (kind == "l")
            EXPECT_EQ(std::to_string(longs[i]), printed) << "item " << i + 1;
        else if (kind == "r") {
            // Reals must match exactly and in sign, so 0.0 read where -0.0 was captured fails.
            const double expected = parse_real(printed);
            EXPECT_EQ(reals[i], expected) << "item " << i + 1;
            EXPECT_EQ(std::signbit(reals[i]), std::signbit(expected)) << "item " << i + 1;
        } else {
            // The text is bracketed as in the capture, which keeps trailing blanks visible: "[ab
            // ]".
            EXPECT_EQ("[" + std::string(texts[i].begin(), texts[i].end()) + "]", printed) << "item " << i + 1;
        }
    }
};

TEST(FortranReadTest, FixedColumnReadsAgreeWithGfortran)
{
    const auto expected = load_capture(CASE_DIR + "read_expected.txt");
    std::ifstream table(CASE_DIR + "read_cases.txt");
    ASSERT_TRUE(table.good());
    std::string line;
    int checked = 0;
    while (std::getline(table, line)) {
        if (trim(line).empty() || trim(line)[0] == '#')
            continue;
        const auto fields = split(line, '|');
        // The four fields are name | format | bracketed record | variable kinds.
        ASSERT_EQ(fields.size(), 4u) << line;
        const std::string& name = fields[0];
        SCOPED_TRACE("case " + name);
        const auto found = expected.find(name);
        ASSERT_NE(found, expected.end()) << "no gfortran capture for " << name;
        Variables vars(words(fields[3]));
        // Only the first bracketed line is read; at(0) throws if there is none.
        const std::string record = bracketed(fields[2]).at(0);
        std::string error;
        const bool ok = read_record(record, fields[1], vars.targets, &error);
        // A capture holding only "ERROR" means gfortran refused the read: only the failure and its
        // message are checked, not the variables.
        if (found->second == std::vector<std::string>{"ERROR"}) {
            EXPECT_FALSE(ok);
            EXPECT_FALSE(error.empty());
        } else {
            ASSERT_TRUE(ok) << error;
            // One printed line per variable, in order.
            ASSERT_EQ(found->second.size(), vars.kinds.size());
            for (std::size_t i = 0; i < vars.kinds.size(); ++i)
                vars.expect_matches(i, found->second[i]);
        }
        ++checked;
    }
    EXPECT_EQ(checked, static_cast<int>(expected.size()));
}

TEST(FortranReadTest, ListDirectedReadsAgreeWithGfortran)
{
    const auto expected = load_capture(CASE_DIR + "list_expected.txt");
    std::ifstream table(CASE_DIR + "list_cases.txt");
    ASSERT_TRUE(table.good());
    std::string line;
    int checked = 0;
    while (std::getline(table, line)) {
        if (trim(line).empty() || trim(line)[0] == '#')
            continue;
        const auto fields = split(line, '|');
        ASSERT_EQ(fields.size(), 3u) << line;
        const std::string& name = fields[0];
        SCOPED_TRACE("case " + name);
        const auto found = expected.find(name);
        ASSERT_NE(found, expected.end()) << "no gfortran capture for " << name;

        std::string text;
        for (const std::string& l : bracketed(fields[1]))
            text += l + "\n";
        std::istringstream input(text);
        ListReader reader(input);
        std::size_t printed = 0;
        const auto& out = found->second;
        // Groups split by ';' are successive reads on one reader, so a later group starts where
        // the earlier left off.
        for (const std::string& group : split(fields[2], ';')) {
            std::vector<std::string> kinds = words(group);
            // A group of "-" is a read with no variables.
            if (kinds == std::vector<std::string>{"-"})
                kinds.clear();
            Variables vars(kinds);
            const bool ok = reader.read(vars.targets.data(), vars.targets.size());
            // Status 0 is success, -1 end of file and 1 any other fault, matching the "status N"
            // line of the capture.
            const int status = ok ? 0 : reader.end_of_file() ? -1 : 1;
            ASSERT_LT(printed, out.size());
            EXPECT_EQ("status " + std::to_string(status), out[printed++]) << reader.error();
            // At end of file the variables are still compared with what gfortran printed for them;
            // on any other fault only the message is checked.
            if (status <= 0) {
                for (std::size_t i = 0; i < kinds.size(); ++i) {
                    ASSERT_LT(printed, out.size());
                    vars.expect_matches(i, out[printed++]);
                }
            } else {
                EXPECT_FALSE(reader.error().empty());
            }
        }
        // Every captured line must have been used.
        EXPECT_EQ(printed, out.size());
        ++checked;
    }
    EXPECT_EQ(checked, static_cast<int>(expected.size()));
}

TEST(FortranReadTest, TextTargetsOfEveryKind)
{
    std::string whole;
    std::string field;
    std::array<char, 4> fixed{};
    // A3 takes three characters, and a bare A into a std::string takes the rest of the record.
    ASSERT_TRUE(read_record("abcdefgh", "(A3,A)", {&field, &whole}));
    EXPECT_EQ(field, "abc");
    EXPECT_EQ(whole, "defgh");
    ASSERT_TRUE(read_record("ab", "(A5,A)", {&field, &whole}));
    EXPECT_EQ(field, "ab   ");  // a short record is blank-padded
    EXPECT_EQ(whole, "");
    // The array's four characters fix the field's length, and the missing two are blanks.
    ASSERT_TRUE(read_record("xy", "(A)", {&fixed}));
    EXPECT_EQ(std::string(fixed.data(), 4), "xy  ");
    // A quoted value keeps its blank, and a bare one ends at the next blank.
    ASSERT_TRUE(read_list("'quoted text' bare", {&whole, &field}));
    EXPECT_EQ(whole, "quoted text");
    EXPECT_EQ(field, "bare");
}

TEST(FortranReadTest, FormattedReadFaultsAreReported)
{
    int i = 0;
    double x = 0;
    std::string s;
    std::string error;
    EXPECT_FALSE(read_record("12", "(I", {&i}, &error));
    EXPECT_FALSE(error.empty());
    // These lines cover a real field into an integer, an integer field into a real or a string, a
    // logical into an int, and "*", which read_record refuses.
    EXPECT_FALSE(read_record("12", "(F5.2)", {&i}, &error));  // a real field into an integer
    EXPECT_FALSE(read_record("12", "(I5)", {&x}, &error));
    EXPECT_FALSE(read_record("12", "(I5)", {&s}, &error));
    EXPECT_FALSE(read_record("T", "(L1)", {&i}, &error));
    EXPECT_FALSE(read_record("12", "*", {&i}, &error));
    // The '/' asks for a second record that is not there.
    EXPECT_FALSE(read_record("1", "(I1/I1)", {&i, &i}, &error));
    // A '/' after the last value asks for no further record.
    EXPECT_TRUE(read_record("7", "(I1/)", {&i}, &error));
    EXPECT_EQ(i, 7);
}

TEST(FortranReadTest, FormattedReadOverSeveralRecords)
{
    const std::vector<std::string> more{" 20", " 30", " 40"};
    std::size_t next = 0;
    // Hands out the next of "more", returning 0, and returns -1 once all are used.
    auto next_record = [&](std::string& r) {
        if (next == more.size())
            return -1;
        r = more[next++];
        return 0;
    };
    int a = 0, b = 0, c = 0, d = 0;
    const FortranTarget targets[] = {&a, &b, &c};
    // I3 reads 10 from " 10", '/' takes " 20", and for c the format reverts and takes " 30"; next
    // ends at 2.
    ASSERT_TRUE(read_records(next_record, " 10", "(I3/I3)", targets, 3, nullptr));  // reversion takes " 30"
    EXPECT_EQ(a, 10);
    EXPECT_EQ(b, 20);
    EXPECT_EQ(c, 30);
    std::string error;
    const FortranTarget four[] = {&a, &b, &c, &d};
    // With only " 40" left, a gets 10 and b gets 40, and the third value finds the source at -1.
    next = 2;
    EXPECT_FALSE(read_records(next_record, " 10", "(I3)", four, 4, &error));
    EXPECT_EQ(error, "End of file");
}

TEST(FortranReadTest, ListReaderLinesPositionsAndEnd)
{
    // The input mixes a CRLF end, a quoted text that runs over a line break, and an empty line.
    std::istringstream input("1 2 3\r\n'text that\ngoes on' 4\n\n5\n");
    ListReader reader(input);
    int a = 0, b = 0;
    std::string s;
    EXPECT_FALSE(reader.at_end());
    // A list read drops the rest of its record, so the next read starts on the following line.
    ASSERT_TRUE(reader.read({&a}));
    EXPECT_EQ(a, 1);  // 2 and 3 are surplus
    ASSERT_TRUE(reader.read({&s, &b}));
    EXPECT_EQ(s, "text thatgoes on");  // a quoted text may go on in the next line
    EXPECT_EQ(b, 4);
    // A read with no variables still takes one record, here the empty line.
    ASSERT_TRUE(reader.read({}));  // skips the empty line
    ASSERT_TRUE(reader.read({&a}));
    EXPECT_EQ(a, 5);
    // at_end is already true after the last line is used, before any read has failed.
    EXPECT_TRUE(reader.at_end());
    EXPECT_FALSE(reader.read({&a}));
    EXPECT_TRUE(reader.end_of_file());
    EXPECT_EQ(reader.status(), -1);
    EXPECT_EQ(reader.error(), "End of file");
}

TEST(FortranReadTest, ListReaderOverACallbackReportsItsErrors)
{
    int calls = 0;
    // The callback fills the line and returns 0, or returns a nonzero status; 5 here must come
    // back through status().
    ListReader reader([&calls](std::string& line) {
        if (++calls == 1) {
            line = "7";
            return 0;
        }
        return 5;  // a read error of the source
    });
    int a = 0, b = 0;
    EXPECT_FALSE(reader.read({&a, &b}));
    EXPECT_EQ(a, 7);
    // A status other than -1 is a fault, not end of file, and a keeps the 7 from the first line.
    EXPECT_FALSE(reader.end_of_file());
    EXPECT_EQ(reader.status(), 5);
    EXPECT_FALSE(reader.error().empty());
}

TEST(FortranReadTest, ReadListFromOneString)
{
    double x = 0, y = 0;
    int n = 0;
    std::string error;
    // Commas and line ends both separate values, and the D exponent of "1.5d0" is accepted.
    ASSERT_TRUE(read_list("3, 1.5d0\n-2.5e-1", {&n, &x, &y}, &error)) << error;
    EXPECT_EQ(n, 3);
    EXPECT_EQ(x, 1.5);
    EXPECT_EQ(y, -0.25);
    EXPECT_FALSE(read_list("x", {&x}, &error));
    EXPECT_FALSE(error.empty());
    // An empty string is end of file, not a fault of the value.
    EXPECT_FALSE(read_list("", {&x}, &error));
    EXPECT_EQ(error, "End of file");
}

}  // namespace
