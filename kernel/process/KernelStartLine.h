// What VexaKernel tells the people who run it, on standard error: one line once it serves (where
// its machine and files are, its ports, its log) and one line when it stops, with the reason and
// the exit code; the stop line also goes into the kernel log while that is open.
#pragma once

#include <string>

class ListenerPair;

// What the start line reports.
struct KernelStartFacts {
    std::string version;
    std::string prefix;       // native folder of the simulated machine
    std::string installRoot;  // as recorded in the registry; empty when none is
    std::string kernelDir;    // Windows path
    std::string kernelDirNative;
    int policyPort = 0;       // the port tried
    int policyError = 0;      // errno of its failed bind; 0 when bound
    int sessionPort = 0;      // the port bound; 0 when none
    int sessionError = 0;     // errno of the last failed bind when none is bound
    int enginePort = 0;
    bool engineAnnounced = false;  // false: the default, the engine announced none
    std::string logNative;
    int logError = 0;         // errno when the log file cannot be written; 0 when it can
};

// Any thread. "VexaKernel <version>: prefix ..., kernel folder ..., policy port ..., session port
// ..., engine port ..., log ..."; a port that is not bound says why ("policy port 843 not bound:
// permission denied").
std::string KernelStartLine(const KernelStartFacts& facts);

// Kernel thread, once the listeners are bound: gathers the facts and writes the start line.
void WriteKernelStartLine(ListenerPair* listeners);

// Main thread. "VexaKernel: <reason> (exit code <code as the shell sees it>)" on standard error,
// and "<reason> (exit code ...)" in the kernel log while it is open ([Error] unless the code is 0).
void WriteKernelStopLine(int exitCode, const std::string& reason);
// The same, for a start that fails.
void WriteKernelExitReason(int exitCode, const std::string& reason);
