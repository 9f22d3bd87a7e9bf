// What a first start shows while the embedded runtime is unpacked: a bar on
// the bitmap splash when there is one, otherwise a small window with the
// application's name; the console stub writes a line on a terminal.
#pragma once

#include <cstdint>

#include "archive/runtime.h"

namespace veltrix {

class ProgressDisplay : public UnpackProgress {
public:
    /// `name`: the application's, for the window's title and text.
    explicit ProgressDisplay(const char* name) : name_(name) {}
    ~ProgressDisplay() override { Close(); }
    void Show(std::uint64_t done, std::uint64_t total) override;
    void Close() override;

private:
    const char* name_;
    void* window_ = nullptr;  ///< HWND of our own window, when shown
    bool console_ = false;    ///< a line is on the terminal
    bool splash_ = false;     ///< the bar is on the splash
    int last_ = -1;           ///< the percentage shown last
};

}  // namespace veltrix
