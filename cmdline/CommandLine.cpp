#include "cmdline/CommandLine.h"

#include <getopt.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "cmdline/ProjectVersion.h"

namespace cmdline {

namespace {

// getopt_long's value for the option at index i; above every character value.
constexpr int FirstOptionId = 1000;
constexpr int HelpId = 'h';
constexpr int VersionId = 999;

std::string Range(long long min, long long max) { return std::to_string(min) + " to " + std::to_string(max); }

std::string Range(double min, double max)
{
    char text[64];
    std::snprintf(text, sizeof text, "%g to %g", min, max);
    return text;
}

bool IsWholeNumber(const std::string& text)
{
    size_t at = (!text.empty() && (text[0] == '+' || text[0] == '-')) ? 1 : 0;
    return at < text.size() && std::all_of(text.begin() + at, text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Plain decimal notation only: no hexadecimal, no "inf" or "nan", no blanks.
bool IsDecimalNumber(const std::string& text)
{
    if (text.empty())
        return false;
    for (char c : text) {
        if (!((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' || c == 'e' || c == 'E'))
            return false;
    }
    return true;
}

}  // namespace

CommandLine::CommandLine(std::string program, std::string operands, std::string about)
    : program_(std::move(program)), operandSynopsis_(std::move(operands)), about_(std::move(about))
{
}

CommandLine::Option& CommandLine::Add(const std::string& name, const std::string& value, const std::string& help,
                                      bool required)
{
    Option option;
    option.name = name;
    option.value = value;
    option.help = help;
    option.required = required;
    options_.push_back(option);
    return options_.back();
}

void CommandLine::Flag(const std::string& name, const std::string& help, bool* target)
{
    Add(name, "", help, false).take = [target](const std::string&, std::string*) {
        *target = true;
        return true;
    };
}

void CommandLine::Text(const std::string& name, const std::string& value, const std::string& help,
                       std::string* target, bool required)
{
    Add(name, value, help, required).take = [target](const std::string& text, std::string*) {
        *target = text;
        return true;
    };
}

void CommandLine::Integer(const std::string& name, const std::string& value, const std::string& help,
                          long long* target, long long min, long long max, bool required)
{
    Add(name, value, help, required).take = [target, min, max](const std::string& text, std::string* error) {
        if (!IsWholeNumber(text)) {
            *error = "'" + text + "' is not a whole number";
            return false;
        }
        errno = 0;
        long long number = std::strtoll(text.c_str(), nullptr, 10);
        if (errno == ERANGE || number < min || number > max) {
            *error = text + " is out of range (" + Range(min, max) + ")";
            return false;
        }
        *target = number;
        return true;
    };
}

void CommandLine::Number(const std::string& name, const std::string& value, const std::string& help, double* target,
                         double min, double max, bool required)
{
    Add(name, value, help, required).take = [target, min, max](const std::string& text, std::string* error) {
        char* end = nullptr;
        double number = IsDecimalNumber(text) ? std::strtod(text.c_str(), &end) : 0.0;
        if (end == nullptr || *end != '\0') {
            *error = "'" + text + "' is not a number";
            return false;
        }
        if (!std::isfinite(number) || number < min || number > max) {
            *error = text + " is out of range (" + Range(min, max) + ")";
            return false;
        }
        *target = number;
        return true;
    };
}

void CommandLine::Operands(size_t min, size_t max)
{
    minOperands_ = min;
    maxOperands_ = max;
}

void CommandLine::Epilogue(const std::string& text) { epilogue_ = text; }

void CommandLine::AlsoVersion(const std::string& label, const std::string& version)
{
    otherVersions_ += " (" + label + " " + version + ")";
}

bool CommandLine::Given(const std::string& name) const
{
    for (const Option& option : options_)
        if (option.name == name)
            return option.given;
    return false;
}

bool CommandLine::Fail(const std::string& message)
{
    exitCode_ = UsageError(message);
    return false;
}

std::vector<char*> CommandLine::OperandArgv(char* program) const
{
    std::vector<char*> argv{program};
    for (const std::string& operand : operands_)
        argv.push_back(const_cast<char*>(operand.c_str()));
    argv.push_back(nullptr);
    return argv;
}

int CommandLine::UsageError(const std::string& message) const
{
    std::fprintf(err_, "%s: %s\nTry '%s --help' for more information.\n", program_.c_str(), message.c_str(),
                 program_.c_str());
    std::fflush(err_);
    return UsageErrorExit;
}

// One line: "<program> <project version>", then "(<label> <version>)" for each other version.
std::string CommandLine::VersionText() const { return program_ + " " + ProjectVersion() + otherVersions_ + "\n"; }

std::string CommandLine::HelpText() const
{
    std::string usage = "Usage: " + program_;
    for (const Option& option : options_)
        if (option.required)
            usage += " --" + option.name + " " + option.value;
    usage += " [options]";
    if (!operandSynopsis_.empty())
        usage += " " + operandSynopsis_;

    struct Row {
        std::string left;
        std::string right;
    };
    std::vector<Row> rows;
    for (const Option& option : options_) {
        std::string right = option.help;
        if (option.required)
            right += " (required)";
        rows.push_back({"--" + option.name + (option.value.empty() ? "" : " " + option.value), right});
    }
    rows.push_back({"-h, --help", "show this help and exit"});
    rows.push_back({"--version", "show the version and exit"});
    size_t width = 0;
    for (const Row& row : rows)
        width = std::max(width, row.left.size());

    std::string text = usage + "\n";
    if (!about_.empty())
        text += "\n" + about_ + (about_.back() == '\n' ? "" : "\n");
    text += "\nOptions:\n";
    for (const Row& row : rows)
        text += "  " + row.left + std::string(width - row.left.size() + 2, ' ') + row.right + "\n";
    if (!epilogue_.empty())
        text += "\n" + epilogue_ + (epilogue_.back() == '\n' ? "" : "\n");
    return text;
}

bool CommandLine::Parse(int argc, char** argv)
{
    exitCode_ = 0;
    operands_.clear();
    for (Option& option : options_)
        option.given = false;

    std::vector<option> table;
    for (size_t i = 0; i < options_.size(); ++i)
        table.push_back({options_[i].name.c_str(), options_[i].value.empty() ? no_argument : required_argument,
                         nullptr, FirstOptionId + static_cast<int>(i)});
    table.push_back({"help", no_argument, nullptr, HelpId});
    table.push_back({"version", no_argument, nullptr, VersionId});
    table.push_back({nullptr, 0, nullptr, 0});

    // Messages are ours; 0 also resets getopt's state, so a second Parse starts afresh.
    opterr = 0;
    optind = 0;
    for (;;) {
        int id = getopt_long(argc, argv, ":h", table.data(), nullptr);
        if (id == -1)
            break;
        if (id == HelpId) {
            std::fputs(HelpText().c_str(), out_);
            std::fflush(out_);
            return false;
        }
        if (id == VersionId) {
            std::fputs(VersionText().c_str(), out_);
            std::fflush(out_);
            return false;
        }
        if (id == '?' || id == ':') {
            const int known = optopt - FirstOptionId;
            if (known >= 0 && known < static_cast<int>(options_.size())) {
                const Option& option = options_[static_cast<size_t>(known)];
                return Fail(id == ':' ? "option '--" + option.name + "' needs a value (" + option.value + ")"
                                      : "option '--" + option.name + "' takes no value");
            }
            if (optopt == VersionId || optopt == HelpId)
                return Fail(std::string("option '--") + (optopt == HelpId ? "help" : "version") + "' takes no value");
            std::string given = optopt != 0 ? std::string("-") + static_cast<char>(optopt) : argv[optind - 1];
            return Fail("unknown option '" + given.substr(0, given.find('=')) + "'");
        }
        Option& option = options_[static_cast<size_t>(id - FirstOptionId)];
        std::string error;
        if (!option.take(optarg != nullptr ? optarg : "", &error))
            return Fail("--" + option.name + ": " + error);
        option.given = true;
    }
    for (const Option& option : options_)
        if (option.required && !option.given)
            return Fail("option '--" + option.name + "' is required");
    for (int i = optind; i < argc; ++i)
        operands_.push_back(argv[i]);
    if (operands_.size() < minOperands_ || operands_.size() > maxOperands_) {
        if (maxOperands_ == 0)
            return Fail("unexpected argument '" + operands_.front() + "'");
        return Fail(operands_.size() < minOperands_ ? "too few arguments" : "too many arguments");
    }
    return true;
}

}  // namespace cmdline
