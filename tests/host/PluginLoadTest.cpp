// The plug-in as the client sees it: loaded by name through the module loader, made through its
// one export and driven through IPlugin.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include "host/plugin/IPlugin.h"
#include "host/plugin/IPluginHost.h"
#include "platform/ModuleLoader.h"
#include "support/TempPrefix.h"

namespace {

class NoHost : public IPluginHost {
public:
    void Reserved0() override {}
    CNotifyInfoBase* GetNotifyInfo(int32_t) override { return nullptr; }
    HWND GetMainWindow() override { return nullptr; }
    int32_t RunDelegate(sDelegateTask*) override { return 0; }
};

class PluginLoadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("VEXA_PUSH_SERVER_BASE", "http://127.0.0.1:1", 1);
        module_ = LoadLibraryA("VXPush.dll");
        ASSERT_NE(nullptr, module_) << platform::LastLoadError();
        create_ = reinterpret_cast<CreatePluginFn>(GetProcAddress(module_, "CreatePlugin"));
        ASSERT_NE(nullptr, create_);
    }
    void TearDown() override
    {
        if (module_ != nullptr)
            FreeLibrary(module_);
    }

    testing_support::TempPrefix prefix_;
    HMODULE module_ = nullptr;
    CreatePluginFn create_ = nullptr;
};

TEST_F(PluginLoadTest, ExportsOnlyCreatePlugin)
{
    for (const char* name : {"CreatePlugin"})
        EXPECT_NE(nullptr, GetProcAddress(module_, name));
    for (const char* name : {"_ZN11CPushPlugin5StartEv", "_Z14CreatePluginP11IPluginHost", "GetHost"})
        EXPECT_EQ(nullptr, GetProcAddress(module_, name)) << name;
}

TEST_F(PluginLoadTest, GetInterfaceAnswersOnlyToIPlugin)
{
    NoHost host;
    IPlugin* plugin = create_(&host);
    ASSERT_NE(nullptr, plugin);
    struct Case {
        const char16_t* name;
        bool found;
    } cases[] = {{u"IPlugin", true}, {u"iplugin", true}, {u"IPLUGIN", true}, {u"", false},
                 {u"IPlugin2", false}, {u"IPlugi", false}, {u"Plugin", false}, {nullptr, false}};
    for (const Case& c : cases)
        EXPECT_EQ(c.found ? plugin : nullptr, plugin->GetInterface(c.name));
    EXPECT_EQ(0, plugin->Reserved14());
    plugin->Release();
}

TEST_F(PluginLoadTest, KeepsTheBlockValueInItsOrder)
{
    IPlugin* plugin = create_(nullptr);
    ASSERT_NE(nullptr, plugin);
    sBlockValue before = plugin->GetBlockValue();
    EXPECT_EQ(0u, before.words[0] | before.words[1] | before.words[2] | before.words[3]);
    sBlockValue value;
    value.words[0] = 1;
    value.words[1] = 0xFFFFFFFFu;
    value.words[2] = 3;
    value.words[3] = 0x80000000u;
    plugin->SetBlockValue(value);
    plugin->SetIntValue(-5);
    sBlockValue after = plugin->GetBlockValue();
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(value.words[i], after.words[i]);
    plugin->Release();
}

TEST_F(PluginLoadTest, LifecycleWithAndWithoutAHost)
{
    NoHost host;
    for (IPluginHost* given : {static_cast<IPluginHost*>(&host), static_cast<IPluginHost*>(nullptr)}) {
        IPlugin* plugin = create_(given);
        ASSERT_NE(nullptr, plugin);
        plugin->Stop();
        plugin->Stop();
        EXPECT_TRUE(plugin->Start());
        EXPECT_TRUE(plugin->Start());
        plugin->Reserved2(1);
        plugin->Reserved3();
        plugin->Reserved4();
        plugin->Reserved7(2);
        plugin->Reserved8();
        plugin->Reserved9();
        plugin->Reserved12(3, 4);
        plugin->Stop();
        EXPECT_TRUE(plugin->Start());
        // Released while started: the schedule stops first.
        plugin->Release();
    }
}

}  // namespace
