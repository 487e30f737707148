#include <cstdio>
#include <string>

#include "cmdline/CommandLine.h"
#include "kernel/process/KernelProcess.h"
#include "kernel/process/KernelServer.h"
#include "kernel/process/KernelSettings.h"
#include "kernel/process/KernelStartLine.h"
#include "platform/DescriptorLimit.h"
#include "platform/Settings.h"
#include "platform/Window.h"
#include "update/UpdateRequestLimits.h"
#include "update/UpdateSettings.h"

namespace {

// A setting the kernel refuses to run with.
constexpr int BadSettingExitCode = 2;

const char* const About =
    "Serves the Flash video player over loopback TCP (the policy port and a session port on\n"
    "127.0.0.1), fetching media from the acceleration engine (libVexaKernelX.so in its own folder);\n"
    "publishes its session port in the Flash shared objects, keeps its files up to date and logs.\n"
    "It runs until it is asked to stop; at most one copy runs per prefix. Run VexaInstall once\n"
    "first. On start it writes one line on standard error: prefix, folders, ports and log.";

const char* const Epilogue =
    "Environment:\n"
    "  VEXA_PREFIX        the simulated Windows machine (default ~/.vexa)\n"
    "  VEXA_SITE_DOMAIN, VEXA_UPDATE_*, VEXA_REPORT_BASE_URL, VEXA_MAX_PACKET_BYTES: see the README\n"
    "Signals:\n"
    "  SIGUSR1            quit when no player is being served\n"
    "  SIGTERM, SIGINT, SIGHUP  stop now, in order\n"
    "Exit codes (the last line on standard error says why it stopped):\n"
    "  0                  stopped as asked\n"
    "  2                  bad command line, VEXA_SITE_DOMAIN is not a host name, or a numeric\n"
    "                     setting (VEXA_MAX_PACKET_BYTES, VEXA_UPDATE_MAX_PAYLOAD_BYTES) is refused\n"
    "  255                another copy runs, or the single-instance lock cannot be taken\n"
    "  254                the engine, the window or the kernel thread did not start, or the\n"
    "                     engine could not announce its port on a full disk\n"
    "  253                the shut-down did not end within 10 s";

}  // namespace

int main(int argc, char** argv)
{
    // The program itself takes no command line; these options are for the people who run it.
    cmdline::CommandLine line("VexaKernel", "", About);
    line.Epilogue(Epilogue);
    line.AlsoVersion("file version", ProgramVersion);
    if (!line.Parse(argc, argv))
        return line.ExitCode();
    platform::HoldQuitSignals();
    // The engine shares the process's descriptors with the listeners and the player connections.
    platform::RaiseDescriptorLimit();
    const std::string site = SiteDomain();
    if (!IsHostName(site)) {
        std::fprintf(stderr, "VexaKernel: VEXA_SITE_DOMAIN \"%s\" is not a host name; not starting\n", site.c_str());
        return BadSettingExitCode;
    }
    for (const platform::NumberSetting* setting : {&MaxPacketBytesSetting, &MaxPayloadBytesSetting}) {
        long long value = 0;
        std::string problem;
        if (!platform::ReadNumberSetting(*setting, &value, &problem)) {
            std::fprintf(stderr, "VexaKernel: %s; not starting\n", problem.c_str());
            return BadSettingExitCode;
        }
    }
    SetKernelStartedHook(WriteKernelStartLine);
    return WinMain(nullptr, nullptr, nullptr, 1);
}
