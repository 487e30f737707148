// Opens the kernel log in the test's temporary prefix and reads back what was written.
#pragma once

#include <string>

#include "kernel/process/KernelLog.h"
#include "support/TempPrefix.h"

class KernelLogCapture {
public:
    KernelLogCapture()
    {
        testing_support::TempPrefix::WriteFile(prefix_.Native("C:\\Kernel.log"), "");
        KernelLog::Init("C:\\Kernel.log");
    }
    ~KernelLogCapture() { KernelLog::Close(); }
    std::string Text() const { return testing_support::TempPrefix::ReadFile(prefix_.Native("C:\\Kernel.log")); }
    bool Contains(const std::string& piece) const { return Text().find(piece) != std::string::npos; }
    int Count(const std::string& piece) const
    {
        const std::string text = Text();
        int count = 0;
        for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1))
            ++count;
        return count;
    }

private:
    testing_support::TempPrefix prefix_;
};
