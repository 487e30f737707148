// A bound call that the client's user-interface library can keep, copy and run later.
#pragma once

namespace DuiLib {

class CDelegateBase {
public:
    CDelegateBase() = default;
    virtual ~CDelegateBase() = default;
    // Any thread. A new heap copy of this delegate; the caller owns it.
    virtual CDelegateBase* Copy() const = 0;
    // The thread the delegate's owner names. Runs the bound call; its result, or false when the
    // bound object is gone.
    virtual bool Invoke(void* param) = 0;

protected:
    CDelegateBase(const CDelegateBase&) = default;
    CDelegateBase& operator=(const CDelegateBase&) = default;
};

}  // namespace DuiLib
