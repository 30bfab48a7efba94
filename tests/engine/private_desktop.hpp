// A private X server and fresh XDG folders for the engine tests, set up before GTK starts.
#pragma once

#include <string>

namespace engine_test {

class PrivateDesktop {
public:
    // Starts Xvfb on a display it picks itself and points DISPLAY and the XDG folders
    // at it and at a new temporary folder; `error()` tells what failed.
    PrivateDesktop();
    // Stops the server and removes the folder.
    ~PrivateDesktop();
    PrivateDesktop(const PrivateDesktop&) = delete;
    PrivateDesktop& operator=(const PrivateDesktop&) = delete;

    const std::string& error() const { return error_; }

private:
    int server_ = -1;  // the X server's process id
    std::string root_;
    std::string error_;
};

}  // namespace engine_test
