// The command line of every program of the project, parsed one way (getopt_long): long options
// only, values as "--name value" or "--name=value", operands anywhere ("--" ends the options).
// Every program answers --help (usage on standard output, exit 0) and --version (the project's
// version, and any other version the program reports, labelled; exit 0) before it does anything else; an unknown option, a missing or malformed value,
// a missing required option or a wrong number of operands is a usage error: one line on standard
// error, a hint to --help, exit 2. Main thread, before the program starts any work.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace cmdline {

// The exit code of a usage error.
constexpr int UsageErrorExit = 2;

class CommandLine {
public:
    // program: the name used in messages; operands: the synopsis of the operands after the
    // options ("" when the program takes none); about: what the program does, printed by --help
    // below the usage (several lines are fine).
    CommandLine(std::string program, std::string operands, std::string about);

    // Options. name is the long name without "--"; value names the value in the help ("N",
    // "FILE"). A required option must be given; the others keep the target's value when absent.
    void Flag(const std::string& name, const std::string& help, bool* target);
    void Text(const std::string& name, const std::string& value, const std::string& help, std::string* target,
              bool required = false);
    // A whole decimal number (optional sign, digits only) in [min, max].
    void Integer(const std::string& name, const std::string& value, const std::string& help, long long* target,
                 long long min, long long max, bool required = false);
    // A finite decimal number in [min, max].
    void Number(const std::string& name, const std::string& value, const std::string& help, double* target,
                double min, double max, bool required = false);
    // Between min and max operands (non-option arguments) are accepted.
    void Operands(size_t min, size_t max);
    // Lines printed by --help after the options (environment, exit codes, examples).
    void Epilogue(const std::string& text);
    // Another version of the program that --version shows after the project's, with its label
    // ("file version", the version the program reports to its servers).
    void AlsoVersion(const std::string& label, const std::string& version);

    // Parses the arguments. True: the program goes on. False: it exits now with ExitCode() (0
    // after --help or --version, 2 after a usage error, whose message is already written).
    bool Parse(int argc, char** argv);
    int ExitCode() const { return exitCode_; }
    const std::vector<std::string>& OperandList() const { return operands_; }
    // The program's name then the operands (options taken out) as an argv, ended by a null
    // pointer, for code that reads its operands as argv[1..]; valid while this object lives.
    std::vector<char*> OperandArgv(char* program) const;
    // Whether the option was on the command line.
    bool Given(const std::string& name) const;

    // A usage error found by the program after Parse (a value that only makes sense with
    // another): writes "<program>: <message>" and the hint to --help; returns 2.
    int UsageError(const std::string& message) const;
    // The text --help prints.
    std::string HelpText() const;
    std::string VersionText() const;

    // Where --help/--version and errors go (tests); standard output and error by default.
    void SetStreams(FILE* out, FILE* err)
    {
        out_ = out;
        err_ = err;
    }

private:
    struct Option {
        std::string name;
        std::string value;  // empty for a flag
        std::string help;
        bool required = false;
        bool given = false;
        // Takes the value; false with a message when it is not acceptable.
        std::function<bool(const std::string& text, std::string* error)> take;
    };

    Option& Add(const std::string& name, const std::string& value, const std::string& help, bool required);
    bool Fail(const std::string& message);

    std::string program_;
    std::string operandSynopsis_;
    std::string about_;
    std::string epilogue_;
    std::string otherVersions_;
    std::vector<Option> options_;
    size_t minOperands_ = 0;
    size_t maxOperands_ = 0;
    std::vector<std::string> operands_;
    int exitCode_ = 0;
    FILE* out_ = stdout;
    FILE* err_ = stderr;
};

}  // namespace cmdline
