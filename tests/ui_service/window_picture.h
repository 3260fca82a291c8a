#pragma once
// Pictures of the service windows for docs/screenshots: what the screen
// shows of a window, as a 24-bit BMP in artifacts/ beside the test program.

#include <windows.h>

#include <chrono>
#include <string>
#include <thread>

#include "tests/support/window_picture.h"

// What the screen shows of a window, as a 24-bit BMP in artifacts/ (the
// window is repainted first: the driver thread may be ahead of its paint).
inline void savePicture(HWND window, const char* name) {
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    saveWindowPicture(window, directoryOfProgram() + "artifacts\\" + name + ".bmp");
}
