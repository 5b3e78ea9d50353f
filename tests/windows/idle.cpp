// A stand-in game for the process tests: it waits until it is ended.
#include <windows.h>

int main() {
    Sleep(INFINITE);
    return 0;
}
