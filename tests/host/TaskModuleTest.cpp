#include "host/nexlet/CTaskModule.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "LoopbackHttpServer.h"
#include "host/nexlet/CNetRequest.h"
#include "host/nexlet/CResourceArg.h"
#include "host/nexlet/IResourceCallback.h"
#include "host/nexlet/NexletError.h"

using testing_support::LoopbackHttpServer;

namespace {

class Completions : public IResourceCallback {
public:
    int OnResource(int32_t error, CResourceArg* arg) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        errors.push_back(error);
        bodies.emplace_back(reinterpret_cast<const char*>(arg->Data()), arg->Length());
        types.push_back(arg->Type());
        extras.push_back(arg->Extra());
        delete arg;
        done_.notify_all();
        return 0;
    }
    bool Wait(size_t count)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return done_.wait_for(lock, std::chrono::seconds(20), [&] { return errors.size() >= count; });
    }

    std::vector<int32_t> errors;
    std::vector<std::string> bodies;
    std::vector<int32_t> types;
    std::vector<int32_t> extras;

private:
    std::mutex mutex_;
    std::condition_variable done_;
};

// A module whose completions are recorded; the module goes first, so no completion outlives them.
struct RecordingFetcher {
    RecordingFetcher() { module.SetCallback(&completions); }
    Completions completions;
    CTaskModule module{nullptr, false};
};

struct FetchCase {
    const char* name;
    std::string response;
    int32_t error;
    std::string body;
};

TEST(TaskModuleTest, EachFetchEndsInOneCompletion)
{
    const std::string chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4;x=1\r\nabcd\r\n2\r\nef\r\n0\r\n\r\n";
    FetchCase cases[] = {
        {"ContentLength", LoopbackHttpServer::Ok(std::string("pb\0body", 7)), NEXLET_OK, std::string("pb\0body", 7)},
        {"Chunked", chunked, NEXLET_OK, "abcdef"},
        {"UntilClose", "HTTP/1.0 200 OK\r\n\r\nto the end", NEXLET_OK, "to the end"},
        {"EmptyBody", LoopbackHttpServer::Ok(""), NEXLET_OK, ""},
        {"NotFound", "HTTP/1.1 404 Not Found\r\nContent-Length: 3\r\n\r\nno!", NEXLET_HTTP_STATUS, ""},
        {"Redirect", "HTTP/1.1 302 Found\r\nLocation: http://127.0.0.1:1/\r\nContent-Length: 0\r\n\r\n", NEXLET_HTTP_STATUS, ""},
        {"DeclaredTooLarge", "HTTP/1.1 200 OK\r\nContent-Length: 1025\r\n\r\n", NEXLET_TOO_LARGE, ""},
        {"ChunkedTooLarge", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n401\r\n" + std::string(1025, 'x') + "\r\n0\r\n\r\n",
         NEXLET_TOO_LARGE, ""},
        {"UntilCloseTooLarge", "HTTP/1.0 200 OK\r\n\r\n" + std::string(1025, 'x'), NEXLET_TOO_LARGE, ""},
        {"AtTheCap", LoopbackHttpServer::Ok(std::string(1024, 'y')), NEXLET_OK, std::string(1024, 'y')},
        {"ShortBody", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc", NEXLET_BAD_RESPONSE, ""},
        {"BadLength", "HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n", NEXLET_BAD_RESPONSE, ""},
        {"BadChunkSize", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", NEXLET_BAD_RESPONSE, ""},
        {"HugeChunkSize", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nFFFFFFFFFF\r\n", NEXLET_BAD_RESPONSE, ""},
        {"NotHttp", "SSH-2.0-x\r\n\r\n", NEXLET_BAD_RESPONSE, ""},
        {"ClosedAtOnce", "", NEXLET_BAD_RESPONSE, ""},
    };
    for (const FetchCase& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackHttpServer server([&](const std::string&) { return c.response; });
        RecordingFetcher fetcher;
        Completions& completions = fetcher.completions;
        CNetRequest request(server.BaseUrl() + "/popup/index?x=1");
        request.maxBodyBytes = 1024;
        fetcher.module.GetRes(request, new CResourceArg(100, 2, 0, 9));
        ASSERT_TRUE(completions.Wait(1));
        EXPECT_EQ(c.error, completions.errors[0]);
        EXPECT_EQ(c.body, completions.bodies[0]);
        EXPECT_EQ(100, completions.types[0]);
        EXPECT_EQ(9, completions.extras[0]);
        EXPECT_EQ((std::vector<std::string>{"/popup/index?x=1"}), server.Targets());
    }
}

TEST(TaskModuleTest, AddressesItCannotUse)
{
    struct Case {
        const char* name;
        std::string url;
        int32_t error;
    } cases[] = {
        {"Https", "https://127.0.0.1/", NEXLET_BAD_URL},
        {"NoScheme", "127.0.0.1/x", NEXLET_BAD_URL},
        {"HeaderInjection", "http://127.0.0.1:1/x\r\nHost: evil", NEXLET_BAD_URL},
        {"Blank", "http://127.0.0.1:1/a b", NEXLET_BAD_URL},
        {"UserInfo", "http://user@127.0.0.1:1/", NEXLET_BAD_URL},
        {"BadPort", "http://127.0.0.1:99999999/", NEXLET_BAD_URL},
        {"Refused", "http://127.0.0.1:1/", NEXLET_CONNECT_FAILED},
    };
    RecordingFetcher fetcher;
    Completions& completions = fetcher.completions;
    for (const Case& c : cases)
        fetcher.module.GetRes(CNetRequest(c.url), new CResourceArg(1, 2, 0, 0));
    ASSERT_TRUE(completions.Wait(std::size(cases)));
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(cases[i].error, completions.errors[i]);
    }
}

TEST(TaskModuleTest, AHostNameIsLookedUp)
{
    LoopbackHttpServer server([](const std::string&) { return LoopbackHttpServer::Ok("named"); });
    RecordingFetcher fetcher;
    Completions& completions = fetcher.completions;
    fetcher.module.GetRes(CNetRequest("http://localhost:" + std::to_string(server.Port()) + "/n"), new CResourceArg(1, 2, 0, 0));
    ASSERT_TRUE(completions.Wait(1));
    EXPECT_EQ(NEXLET_OK, completions.errors[0]);
    EXPECT_EQ("named", completions.bodies[0]);
}

TEST(TaskModuleTest, AStalledServerRunsIntoTheTimeLimit)
{
    LoopbackHttpServer server([](const std::string&) { return LoopbackHttpServer::kHold; });
    RecordingFetcher fetcher;
    Completions& completions = fetcher.completions;
    CNetRequest request(server.BaseUrl() + "/");
    request.timeoutMs = 200;
    fetcher.module.GetRes(request, new CResourceArg(1, 2, 0, 0));
    ASSERT_TRUE(completions.Wait(1));
    EXPECT_EQ(NEXLET_TIMEOUT, completions.errors[0]);
}

TEST(TaskModuleTest, DestroyingTheModuleEndsItsFetchesWithoutCompletions)
{
    LoopbackHttpServer server([](const std::string&) { return LoopbackHttpServer::kHold; });
    Completions completions;
    {
        CTaskModule fetcher(nullptr, false);
        fetcher.SetCallback(&completions);
        fetcher.GetRes(CNetRequest(server.BaseUrl() + "/running"), new CResourceArg(1, 2, 0, 0));
        fetcher.GetRes(CNetRequest(server.BaseUrl() + "/queued"), new CResourceArg(1, 2, 0, 0));
        ASSERT_TRUE(server.WaitForRequests(1, 10000));
    }
    EXPECT_TRUE(completions.errors.empty());
}

class SlowCompletion : public IResourceCallback {
public:
    int OnResource(int32_t, CResourceArg* arg) override
    {
        {
            std::unique_lock<std::mutex> lock(mutex);
            entered = true;
            changed.notify_all();
            changed.wait(lock, [&] { return release; });
        }
        delete arg;
        finished = true;
        return 0;
    }
    std::mutex mutex;
    std::condition_variable changed;
    bool entered = false;
    bool release = false;
    std::atomic<bool> finished{false};
};

TEST(TaskModuleTest, DestroyingTheModuleWaitsForARunningCompletion)
{
    LoopbackHttpServer server([](const std::string&) { return LoopbackHttpServer::Ok("x"); });
    SlowCompletion completion;
    auto fetcher = std::make_unique<CTaskModule>(nullptr, false);
    fetcher->SetCallback(&completion);
    fetcher->GetRes(CNetRequest(server.BaseUrl() + "/"), new CResourceArg(1, 2, 0, 0));
    {
        std::unique_lock<std::mutex> lock(completion.mutex);
        ASSERT_TRUE(completion.changed.wait_for(lock, std::chrono::seconds(20), [&] { return completion.entered; }));
    }
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::lock_guard<std::mutex> lock(completion.mutex);
        completion.release = true;
        completion.changed.notify_all();
    });
    fetcher.reset();
    EXPECT_TRUE(completion.finished);
    releaser.join();
}

}  // namespace
