// A private X display for tests and benchmarks that show real windows: an Xvfb server on the first
// free display number (it picks one itself), with a 1280 x 1024 screen and no window manager, ended
// with the object. Xvfb and the X tools come from tools/setup/deps.sh; without them the display
// tests fail and say so, unless VEXA_SKIP_DISPLAY_TESTS=1 asks to skip them (a developer machine
// without Xvfb).
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace testing_support {

class XvfbDisplay {
public:
    static constexpr int kWidth = 1280;
    static constexpr int kHeight = 1024;

    XvfbDisplay();
    ~XvfbDisplay();
    XvfbDisplay(const XvfbDisplay&) = delete;
    XvfbDisplay& operator=(const XvfbDisplay&) = delete;

    bool Ok() const { return !name_.empty(); }
    // Why the display could not be had.
    const std::string& Error() const { return error_; }
    // ":<number>"
    const std::string& Name() const { return name_; }
    // The Xvfb process; -1 when there is none.
    pid_t Pid() const { return pid_; }
    // Whether VEXA_SKIP_DISPLAY_TESTS=1 is set.
    static bool SkipWanted();

    // Runs an X tool (found on the PATH) on this display; its standard output, or false when it
    // could not run, failed or ran longer than 10 s.
    bool Run(const std::vector<std::string>& arguments, std::string* output = nullptr) const;

private:
    pid_t pid_ = -1;
    std::string name_;
    std::string error_;
};

}  // namespace testing_support
