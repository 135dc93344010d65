// The line writer and the text utilities of the output core.
#include "ps_test_support.h"

namespace {

// One case for the line writer: the text put into the command buffer, and the line the drawn file
// must hold for it.
struct WriterCase {
    std::string buffer;
    std::string written;
};

class LineWriterTest : public PsFileTest {};

TEST_F(LineWriterTest, SqueezesBlanksOutsideStringsOnly)
{
    // Runs of blanks shrink to one only outside parentheses. A tab and the byte 200 are dropped
    // while 127 stays, and trailing blanks go. A line of 132 blanks comes out empty, while 131
    // blanks and an x keep one blank.
    const std::vector<WriterCase> cases = {
        {"(a  b)  show", "(a  b) show"},
        {"   71.00  142.00 L", " 71.00 142.00 L"},
        {"\\(  x", "\\( x"},              // an escaped parenthesis opens no string
        {"(a\\)  b)  c", "(a\\)  b) c"},  // nor does an escaped one close it
        {"a)  b  c", "a)  b  c"},         // unbalanced: blanks kept to the line's end
        {"x  y", "x y"},                  // ... and the next line starts afresh
        {"a\tb" + std::string(1, static_cast<char>(200)) + "c", "abc"},
        {std::string("a") + static_cast<char>(127), std::string("a") + static_cast<char>(127)},
        {std::string(132, ' '), ""},
        {std::string(131, ' ') + "x", " x"},
        {std::string(132, 'x'), std::string(132, 'x')},
        {"text   ", "text"},
    };
    open_plot();
    for (const WriterCase& c : cases) {
        // Each case replaces the whole buffer line and is written at once, so an unbalanced
        // parenthesis can affect only its own line, as the case after it checks.
        ps_command_buffer().line = c.buffer;
        write_ps_command_line();
    }
    const Lines lines = drawn_lines();
    // Every case, the all-blank one included, must give exactly one drawn line, so lines[k] pairs
    // with cases[k].
    ASSERT_EQ(lines.size(), cases.size());
    for (std::size_t k = 0; k < cases.size(); ++k)
        EXPECT_EQ(lines[k], cases[k].written) << "case " << k;
}

TEST(PsTextUtilities, FindLastNonblankCountsOnlyTheBlank)
{
    EXPECT_EQ(find_last_nonblank("", 0), 0);
    EXPECT_EQ(find_last_nonblank("    ", 4), 0);
    EXPECT_EQ(find_last_nonblank("ab  ", 4), 2);
    // With n = 4 only "ab  " is scanned, so the c at index 4 is ignored and the result is 2.
    EXPECT_EQ(find_last_nonblank("ab  c", 4), 2);              // only the first n characters
    EXPECT_EQ(find_last_nonblank(std::string("a\0 ", 3)), 2);  // NUL counts as text
    // An n past the end of "ab" is bounded by the string, still giving 2.
    EXPECT_EQ(find_last_nonblank("ab", 10), 2);
}

TEST(PsTextUtilities, SqueezeBlanksInPlace)
{
    std::string text = "     12";
    int count = 0;
    // Source and destination may be one string: "     12" loses its five blanks, the count is 2,
    // and the string keeps its 7 characters with blanks after the digits.
    squeeze_blanks(text, 7, text, count);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(text, "12     ");
    std::string dst;
    // Only the first 3 characters, "a b", are squeezed: two nonblank characters, padded with one
    // blank back to length 3.
    squeeze_blanks("a b c", 3, dst, count);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(dst, "ab ");
}

TEST(PsTextUtilities, FileNameIsTrimmedAndCut)
{
    reset_postscript_library();
    // An all-blank name sets name_flag to 999 and leaves an 80-blank name. Longer names are cut to
    // 80 characters, and shorter ones are padded with blanks to 80.
    set_ps_file_name("  ");
    EXPECT_EQ(ps_output_state().name_flag, 999);
    EXPECT_EQ(ps_output_state().file_name, std::string(80, ' '));
    set_ps_file_name(std::string(90, 'n'));
    EXPECT_EQ(ps_output_state().file_name, std::string(80, 'n'));
    set_ps_file_name("out.ps   ");
    EXPECT_EQ(ps_output_state().file_name, "out.ps" + std::string(74, ' '));
    reset_postscript_library();
}

TEST(PsTextUtilities, WritingWithoutAnOpenFileDoesNothing)
{
    reset_postscript_library();
    // With no file open, a text line and a pen move are both dropped without marking the output
    // failed.
    ps_line("lost");  // no file, no crash
    plot_ps_pen(1.0f, 1.0f, 2);
    EXPECT_FALSE(ps_output_state().file_open);
    EXPECT_FALSE(ps_output_state().failed);
}

TEST(PsTextUtilities, CharacterCodeWordRoundTrips)
{
    // Encoding a code into a first word and reading it back gives the same number, negative ones
    // included.
    EXPECT_EQ(ps_first_word(ps_character_code(245)), 245);
    EXPECT_EQ(ps_first_word(ps_character_code(-7)), -7);
}

}  // namespace
