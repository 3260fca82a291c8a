// Program entry of Quorvel.exe.
#include <windows.h>

int runQuorvel(HINSTANCE instance);

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    // The command line and the requested show state are ignored.
    return runQuorvel(instance);
}
