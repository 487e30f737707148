#include "kernel/process/KernelStartLine.h"

#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "appfolders/AppFolders.h"
#include "cmdline/ProjectVersion.h"
#include "kernel/player/ListenerPair.h"
#include "kernel/process/KernelLog.h"
#include "platform/PrefixPaths.h"
#include "update/UpdateSettings.h"

namespace {

// strerror's text starting in lower case, to sit inside a sentence.
std::string ErrorText(int error)
{
    std::string text = std::strerror(error);
    if (!text.empty())
        text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
    return text;
}

bool IsAbsoluteWindowsPath(const std::string& path)
{
    if (!path.empty() && (path[0] == '\\' || path[0] == '/'))
        return true;
    return path.size() >= 3 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':' &&
           (path[2] == '\\' || path[2] == '/');
}

}  // namespace

std::string KernelStartLine(const KernelStartFacts& facts)
{
    std::string line = "VexaKernel " + facts.version + ": prefix " + facts.prefix + ", kernel folder " +
                       facts.kernelDir + " (" + facts.kernelDirNative + ")";
    // The folders follow the recorded install root; without one they silently land elsewhere.
    if (facts.installRoot.empty())
        line += " [no install root recorded: run VexaInstall]";
    else if (!IsAbsoluteWindowsPath(facts.installRoot))
        line += " [install root \"" + facts.installRoot + "\" is not an absolute path]";
    line += ", policy port " + std::to_string(facts.policyPort);
    if (facts.policyError != 0)
        line += " not bound: " + ErrorText(facts.policyError);
    if (facts.policyError == EACCES)
        line += " (ports below 1024 need a privilege: see the README)";
    if (facts.sessionPort != 0)
        line += ", session port " + std::to_string(facts.sessionPort);
    else
        line += ", session port not bound: " + ErrorText(facts.sessionError);
    line += ", engine port " + std::to_string(facts.enginePort);
    if (!facts.engineAnnounced)
        line += " (none announced; the default)";
    line += ", log " + facts.logNative;
    if (facts.logError != 0)
        line += " not written: " + ErrorText(facts.logError);
    return line;
}

void WriteKernelStartLine(ListenerPair* listeners)
{
    KernelStartFacts facts;
    facts.version = std::string(cmdline::ProjectVersion()) + " (file version " + ProgramVersion + ")";
    facts.prefix = platform::GetPrefixDir();
    facts.installRoot = GetKernelRootPath();
    facts.kernelDir = GetKernelDir();
    facts.kernelDirNative = platform::WinToNative(facts.kernelDir);
    facts.policyPort = listeners->policyPort;
    facts.policyError = listeners->policyListener.GetPort() != 0 ? 0 : listeners->policyListener.BindError();
    facts.sessionPort = SessionPort;
    facts.sessionError = listeners->sessionListener.BindError();
    int enginePort = EnginePort;
    facts.engineAnnounced = ReadEnginePort(enginePort);
    facts.enginePort = EnginePort;
    facts.logNative = platform::WinToNative(KernelLogPath);
    if (access(facts.logNative.c_str(), W_OK) != 0)
        facts.logError = errno;
    std::fprintf(stderr, "%s\n", KernelStartLine(facts).c_str());
    std::fflush(stderr);
}

void WriteKernelStopLine(int exitCode, const std::string& reason)
{
    if (exitCode == 0)
        KernelLog::Info("%s (exit code %d)", reason.c_str(), exitCode & 0xFF);
    else
        KernelLog::Error("%s (exit code %d)", reason.c_str(), exitCode & 0xFF);
    std::fprintf(stderr, "VexaKernel: %s (exit code %d)\n", reason.c_str(), exitCode & 0xFF);
    std::fflush(stderr);
}

void WriteKernelExitReason(int exitCode, const std::string& reason) { WriteKernelStopLine(exitCode, reason); }
