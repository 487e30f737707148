// Helpers shared by the updater's tests: environment settings restored afterwards, and the
// kernel's folders under a temporary prefix.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/PrefixPaths.h"
#include "platform/Registry.h"
#include "support/TempPrefix.h"
#include "tools/LoopbackHttpServer.h"
#include "update/HttpManager.h"

namespace update_testing {

// Sets environment variables for one test and restores them afterwards.
class ScopedEnv {
public:
    ScopedEnv() = default;
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;
    ~ScopedEnv()
    {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->second.first)
                setenv(it->first.c_str(), it->second.second.c_str(), 1);
            else
                unsetenv(it->first.c_str());
        }
    }
    void Set(const std::string& name, const std::string& value)
    {
        const char* old = std::getenv(name.c_str());
        saved_.push_back({name, {old != nullptr, old != nullptr ? old : ""}});
        setenv(name.c_str(), value.c_str(), 1);
    }

private:
    std::vector<std::pair<std::string, std::pair<bool, std::string>>> saved_;
};

// Installs the kernel under C:\Vexa of the prefix and creates its usual folders.
inline void InstallKernel(const testing_support::TempPrefix& prefix)
{
    platform::WriteRegistryString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Vexa\\Tavro\\", "HKernelPath", "C:\\Vexa");
    for (const char* folder : {"App\\bin\\", "Config\\", "Data\\"})
        platform::MakeNativeDirs(prefix.Native(std::string("C:\\Vexa\\VexaKernel\\") + folder));
}

// An update server with files, a status-report receiver, a kernel installed under a prefix, and an
// agent that knows the manifest's address.
class UpdateServerTest : public ::testing::Test {
protected:
    UpdateServerTest()
        : files(std::make_shared<test_peers::ServedFiles>()),
          server(test_peers::LoopbackHttpServer::Files(files)),
          reports([](const test_peers::HttpRequestRecord&) { return test_peers::HttpAnswer{200, "GIF89a"}; })
    {
        InstallKernel(prefix);
        env.Set("VEXA_REPORT_BASE_URL", reports.BaseUrl() + "/vod.gif?");
        manager = std::make_shared<HttpManager>("");
        manager->InitMemeber(server.BaseUrl() + "/update/version.ini");
    }

    testing_support::TempPrefix prefix;
    ScopedEnv env;
    std::shared_ptr<test_peers::ServedFiles> files;
    test_peers::LoopbackHttpServer server;
    test_peers::LoopbackHttpServer reports;
    std::shared_ptr<HttpManager> manager;
};

}  // namespace update_testing
