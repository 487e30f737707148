// Sends the push request through the client's fetcher and turns the protobuf answer into an
// sPushInfo for the handler, reporting every answer as "type=91" and "rt=10".
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "IAsycResourceHandler.h"
#include "IParserForResource.h"
#include "host/nexlet/IResourceCallback.h"

class CTaskModule;

class CPushMessageParser final : public IResourceCallback, public IParserForResource {
public:
    static constexpr char kSuccessCode[] = "A00000";

    // Any thread. handler receives the parsed answers; not owned.
    explicit CPushMessageParser(IAsycResourceHandler* handler);
    // Any thread but the fetcher's. The handler hears nothing more; waits for a running completion.
    ~CPushMessageParser();
    CPushMessageParser(const CPushMessageParser&) = delete;
    CPushMessageParser& operator=(const CPushMessageParser&) = delete;

    // The timer tick's thread. Asks the push server for the push after id; the answer comes back
    // through OnResource with type and extra.
    void SendRequest(std::string uid, int64_t id, int32_t type, int32_t extra);
    // The fetcher's thread. Parses, hands over, reports, then deletes the arg. Returns 0.
    int OnResource(int32_t error, CResourceArg* arg) override;
    // The fetcher's thread. record must be an sPushInfo.
    bool Parse(CResourceArg* arg, CResourceObj* record, int32_t extra) override;

    // Any thread. <base>/popup/index?rltfmt=pb&uid=<uid, percent-encoded>&id=<id>.
    static std::string MakeRequestUrl(const std::string& base, const std::string& uid, int64_t id);

private:
    std::atomic<IAsycResourceHandler*> handler_;
    CTaskModule* fetcher_;
};
