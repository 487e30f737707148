// A delegate that a plug-in asks the client to run on its user-interface thread. A client that keeps
// the delegate to run it later sets pDelegate to null and then owns it.
#pragma once

#include <cstdint>

namespace DuiLib {
class CDelegateBase;
}

struct sDelegateTask {
    DuiLib::CDelegateBase* pDelegate = nullptr;
    int32_t nParam = 0;
};
