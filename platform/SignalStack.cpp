#include "SignalStack.h"

#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>

namespace platform {

namespace {

// Where each live scope's alternate stack begins and where its thread's normal stack ends, so
// that the handler finds them without thread-local storage, a lock or an allocation.
struct StackSlot {
    std::atomic<uintptr_t> altStack{0};
    std::atomic<uintptr_t> stackLow{0};
};
constexpr int SlotCount = 512;
StackSlot slots[SlotCount];

// A faulting access this far below the stack's low end is still an overflow: a large frame can
// step over the guard page.
constexpr uintptr_t OverflowReach = 1024 * 1024;

uintptr_t PageSize() { return static_cast<uintptr_t>(sysconf(_SC_PAGESIZE)); }

uintptr_t ThreadStackLow()
{
    uintptr_t result = 0;
    pthread_attr_t attributes;
    if (pthread_getattr_np(pthread_self(), &attributes) != 0)
        return 0;
    void* low = nullptr;
    std::size_t size = 0;
    if (pthread_attr_getstack(&attributes, &low, &size) == 0)
        result = reinterpret_cast<uintptr_t>(low);
    pthread_attr_destroy(&attributes);
    return result;
}

}  // namespace

SignalStackScope::SignalStackScope()
{
    const uintptr_t page = PageSize();
    // A guard page below the stack, so that a runaway handler faults instead of writing elsewhere.
    regionBytes_ = page + StackBytes;
    void* region = mmap(nullptr, regionBytes_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (region == MAP_FAILED)
        return;
    mprotect(region, page, PROT_NONE);
    stack_t stack{};
    stack.ss_sp = static_cast<char*>(region) + page;
    stack.ss_size = StackBytes;
    if (sigaltstack(&stack, &previous_) != 0) {
        munmap(region, regionBytes_);
        return;
    }
    region_ = region;
    uintptr_t low = ThreadStackLow();
    for (int i = 0; low != 0 && i < SlotCount; ++i) {
        uintptr_t expected = 0;
        if (slots[i].altStack.load() == 0 && slots[i].stackLow.compare_exchange_strong(expected, low)) {
            slots[i].altStack.store(reinterpret_cast<uintptr_t>(stack.ss_sp));
            slot_ = i;
            break;
        }
    }
}

SignalStackScope::~SignalStackScope()
{
    if (region_ == nullptr)
        return;
    if (slot_ >= 0) {
        slots[slot_].altStack.store(0);
        slots[slot_].stackLow.store(0);
    }
    if ((previous_.ss_flags & SS_DISABLE) != 0 || previous_.ss_sp == nullptr) {
        stack_t off{};
        off.ss_flags = SS_DISABLE;
        sigaltstack(&off, nullptr);
    } else {
        sigaltstack(&previous_, nullptr);
    }
    munmap(region_, regionBytes_);
}

bool IsStackOverflowAddress(const void* address)
{
    stack_t current{};
    if (sigaltstack(nullptr, &current) != 0 || current.ss_sp == nullptr)
        return false;
    const uintptr_t alt = reinterpret_cast<uintptr_t>(current.ss_sp);
    for (int i = 0; i < SlotCount; ++i) {
        if (slots[i].altStack.load() != alt)
            continue;
        const uintptr_t low = slots[i].stackLow.load();
        const uintptr_t at = reinterpret_cast<uintptr_t>(address);
        const uintptr_t reach = low > OverflowReach ? low - OverflowReach : 0;
        return at >= reach && at < low + PageSize();
    }
    return false;
}

}  // namespace platform
