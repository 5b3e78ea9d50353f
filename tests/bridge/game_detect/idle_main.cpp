// A stand-in game for the live tests: does nothing until a signal ends it,
// whatever its name and arguments.
#include <unistd.h>

int main() {
    for (;;) {
        pause();
    }
}
