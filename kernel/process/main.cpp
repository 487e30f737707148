#include "kernel/process/KernelProcess.h"
#include "platform/Window.h"

int main()
{
    platform::HoldQuitSignals();
    return WinMain(nullptr, nullptr, nullptr, 1);
}
