// The one command-line parser: what each kind of command line leads to, and what it says.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cmdline/CommandLine.h"
#include "cmdline/ProjectVersion.h"

using cmdline::CommandLine;
using testing::HasSubstr;
using testing::StartsWith;

namespace {

// What the program under test sees after parsing.
struct Parsed {
    bool goesOn = false;
    int exitCode = -1;
    std::string out;
    std::string err;
    bool verbose = false;
    std::string name = "unset";
    long long port = 0;
    double rate = 1;
    std::vector<std::string> operands;
};

// A capture stream for the parser's two outputs.
class Capture {
public:
    Capture() : file_(open_memstream(&data_, &size_)) {}
    ~Capture()
    {
        std::fclose(file_);
        std::free(data_);
    }
    FILE* file() { return file_; }
    std::string Text()
    {
        std::fflush(file_);
        return std::string(data_, size_);
    }

private:
    char* data_ = nullptr;
    size_t size_ = 0;
    FILE* file_;
};

// The test program: a flag, a text, a required whole number in 1..65535, a number in 0..1000,
// and up to two operands.
Parsed Parse(std::vector<std::string> arguments, bool portRequired = true)
{
    Parsed parsed;
    CommandLine line("prog", "[A [B]]", "What prog does.");
    line.Flag("verbose", "say more", &parsed.verbose);
    line.Text("name", "TEXT", "a name", &parsed.name);
    line.Integer("port", "N", "a port", &parsed.port, 1, 65535, portRequired);
    line.Number("rate", "R", "a rate", &parsed.rate, 0, 1000);
    line.Operands(0, 2);
    Capture out;
    Capture err;
    line.SetStreams(out.file(), err.file());
    arguments.insert(arguments.begin(), "prog");
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(&argument[0]);
    argv.push_back(nullptr);
    parsed.goesOn = line.Parse(static_cast<int>(arguments.size()), argv.data());
    parsed.exitCode = line.ExitCode();
    parsed.out = out.Text();
    parsed.err = err.Text();
    parsed.operands = line.OperandList();
    return parsed;
}

struct ErrorCase {
    const char* name;
    std::vector<std::string> arguments;
    const char* message;
};

void PrintTo(const ErrorCase& c, std::ostream* out) { *out << c.name; }

class CommandLineErrorTest : public ::testing::TestWithParam<ErrorCase> {};

// Every usage error: exit 2, one message and the hint on standard error, nothing on standard output.
TEST_P(CommandLineErrorTest, ExitsTwoWithAMessage)
{
    const ErrorCase& c = GetParam();
    Parsed parsed = Parse(c.arguments);
    EXPECT_FALSE(parsed.goesOn);
    EXPECT_EQ(2, parsed.exitCode);
    EXPECT_EQ("", parsed.out);
    EXPECT_THAT(parsed.err, StartsWith(std::string("prog: ") + c.message + "\n"));
    EXPECT_THAT(parsed.err, HasSubstr("Try 'prog --help' for more information.\n"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLineErrorTest,
    ::testing::Values(
        ErrorCase{"UnknownOption", {"--port", "1", "--bogus"}, "unknown option '--bogus'"},
        ErrorCase{"UnknownOptionWithValue", {"--port", "1", "--bogus=3"}, "unknown option '--bogus'"},
        ErrorCase{"UnknownShortOption", {"--port", "1", "-x"}, "unknown option '-x'"},
        ErrorCase{"MissingValueAtTheEnd", {"--port"}, "option '--port' needs a value (N)"},
        ErrorCase{"ValueForAFlag", {"--port", "1", "--verbose=yes"}, "option '--verbose' takes no value"},
        ErrorCase{"ValueForHelp", {"--help=1"}, "option '--help' takes no value"},
        ErrorCase{"NotAWholeNumber", {"--port", "abc"}, "--port: 'abc' is not a whole number"},
        ErrorCase{"TrailingGarbage", {"--port", "80x"}, "--port: '80x' is not a whole number"},
        ErrorCase{"LeadingBlank", {"--port", " 80"}, "--port: ' 80' is not a whole number"},
        ErrorCase{"EmptyNumber", {"--port="}, "--port: '' is not a whole number"},
        ErrorCase{"AboveTheRange", {"--port", "65536"}, "--port: 65536 is out of range (1 to 65535)"},
        ErrorCase{"BelowTheRange", {"--port", "0"}, "--port: 0 is out of range (1 to 65535)"},
        ErrorCase{"Beyond64Bits", {"--port", "99999999999999999999"},
                  "--port: 99999999999999999999 is out of range (1 to 65535)"},
        ErrorCase{"NumberNotFinite", {"--port", "1", "--rate", "inf"}, "--rate: 'inf' is not a number"},
        ErrorCase{"NumberHexadecimal", {"--port", "1", "--rate", "0x10"}, "--rate: '0x10' is not a number"},
        ErrorCase{"NumberTooLarge", {"--port", "1", "--rate", "1e300"}, "--rate: 1e300 is out of range (0 to 1000)"},
        ErrorCase{"NumberNegative", {"--port", "1", "--rate", "-0.5"}, "--rate: -0.5 is out of range (0 to 1000)"},
        ErrorCase{"RequiredMissing", {"--name", "x"}, "option '--port' is required"},
        ErrorCase{"TooManyOperands", {"--port", "1", "a", "b", "c"}, "too many arguments"},
        ErrorCase{"ErrorBeforeHelp", {"--bogus", "--help"}, "unknown option '--bogus'"}),
    [](const ::testing::TestParamInfo<ErrorCase>& info) { return std::string(info.param.name); });

TEST(CommandLineTest, HelpPrintsTheUsageAndExitsZeroEvenWithoutTheRequiredOptions)
{
    Parsed parsed = Parse({"--name", "x", "--help", "--bogus"});
    EXPECT_FALSE(parsed.goesOn);
    EXPECT_EQ(0, parsed.exitCode);
    EXPECT_EQ("", parsed.err);
    EXPECT_THAT(parsed.out, StartsWith("Usage: prog --port N [options] [A [B]]\n\nWhat prog does.\n"));
    EXPECT_THAT(parsed.out, HasSubstr("\n  --port N     a port (required)\n"));
    EXPECT_THAT(parsed.out, HasSubstr("\n  --verbose    say more\n"));
    EXPECT_THAT(parsed.out, HasSubstr("\n  -h, --help   show this help and exit\n"));
    EXPECT_EQ(parsed.out, Parse({"-h"}).out);
}

TEST(CommandLineTest, VersionPrintsTheProjectVersion)
{
    Parsed parsed = Parse({"--version"});
    EXPECT_FALSE(parsed.goesOn);
    EXPECT_EQ(0, parsed.exitCode);
    EXPECT_EQ(std::string("prog ") + cmdline::ProjectVersion() + "\n", parsed.out);
    EXPECT_EQ("", parsed.err);
    EXPECT_THAT(cmdline::ProjectVersion(), testing::MatchesRegex("[0-9]+\\.[0-9]+\\.[0-9]+"));
}

TEST(CommandLineTest, VersionLabelsEveryOtherVersionAfterTheProjects)
{
    CommandLine line("prog", "", "");
    line.AlsoVersion("file version", "1.0.25.56");
    EXPECT_EQ(std::string("prog ") + cmdline::ProjectVersion() + " (file version 1.0.25.56)\n", line.VersionText());
}

TEST(CommandLineTest, ValuesInBothFormsAndOperandsAnywhere)
{
    Parsed parsed = Parse({"a", "--port=8080", "--name", "-dash", "--verbose", "--rate", "2.5e1", "--", "--b"});
    ASSERT_TRUE(parsed.goesOn) << parsed.err;
    EXPECT_EQ(8080, parsed.port);
    EXPECT_EQ("-dash", parsed.name);  // a value may begin with a dash
    EXPECT_TRUE(parsed.verbose);
    EXPECT_EQ(25.0, parsed.rate);
    EXPECT_EQ((std::vector<std::string>{"a", "--b"}), parsed.operands);
    EXPECT_EQ("", parsed.out);
    EXPECT_EQ("", parsed.err);
}

TEST(CommandLineTest, AbsentOptionsKeepTheirDefaultsAndALaterValueWins)
{
    Parsed parsed = Parse({"--port", "1", "--port", "+2"});
    ASSERT_TRUE(parsed.goesOn) << parsed.err;
    EXPECT_EQ(2, parsed.port);
    EXPECT_EQ("unset", parsed.name);
    EXPECT_FALSE(parsed.verbose);
    EXPECT_EQ(1.0, parsed.rate);
    EXPECT_TRUE(parsed.operands.empty());
}

TEST(CommandLineTest, EachParseStartsAfresh)
{
    // getopt keeps state between calls; a second command line must not see the first one's.
    EXPECT_EQ(2, Parse({"--port", "1", "--bogus"}).exitCode);
    Parsed parsed = Parse({"x", "--port", "7"});
    EXPECT_TRUE(parsed.goesOn) << parsed.err;
    EXPECT_EQ(7, parsed.port);
    EXPECT_EQ((std::vector<std::string>{"x"}), parsed.operands);
}

TEST(CommandLineTest, AProgramWithoutOperandsNamesTheStrayArgument)
{
    CommandLine line("prog", "", "");
    Capture out;
    Capture err;
    line.SetStreams(out.file(), err.file());
    char program[] = "prog";
    char stray[] = "stray";
    char* argv[] = {program, stray, nullptr};
    EXPECT_FALSE(line.Parse(2, argv));
    EXPECT_EQ(2, line.ExitCode());
    EXPECT_THAT(err.Text(), StartsWith("prog: unexpected argument 'stray'\n"));
}

}  // namespace
