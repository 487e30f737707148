// A delegate bound to a member function bool (T::*)(void*) of an object. The guarded form holds a
// liveness token of the object: once the object has dropped the token, Invoke no longer reaches it.
#pragma once

#include <memory>

#include "host/brix/CDelegateBase.h"

namespace DuiLib {

template <class O, class T>
class CDelegate : public CDelegateBase {
public:
    typedef bool (T::*Fn)(void*);

    CDelegate(O* object, Fn fn) : object_(object), fn_(fn) {}
    CDelegate(O* object, Fn fn, std::weak_ptr<void> liveness)
        : object_(object), fn_(fn), liveness_(std::move(liveness)), guarded_(true)
    {
    }

    CDelegateBase* Copy() const override { return new CDelegate(*this); }

    bool Invoke(void* param) override
    {
        if (!guarded_)
            return (static_cast<T*>(object_)->*fn_)(param);
        std::shared_ptr<void> alive = liveness_.lock();
        if (!alive)
            return false;
        return (static_cast<T*>(object_)->*fn_)(param);
    }

private:
    CDelegate(const CDelegate&) = default;

    O* object_;
    Fn fn_;
    std::weak_ptr<void> liveness_;
    bool guarded_ = false;
};

}  // namespace DuiLib
