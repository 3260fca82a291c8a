// Program entry of Quorvel.exe.
#include <windows.h>

#include "app/startup.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    // The command line and the requested show state are ignored.
    const int exitCode = runQuorvel(instance);
    // A worker may still be running when the window closes: the program
    // ends without waiting for it. ExitProcess stops every other thread
    // before anything is torn down, so no static object is destroyed under
    // a running worker (returning would run the C++ destructors first).
    ExitProcess(static_cast<UINT>(exitCode));
}
