// Reads a whole capture file the way a capture's reader does and prints its
// figures as JSON: the "ours" side of compare.sh.
#include "analysis/fps_stats.hpp"
#include "capture/capture_tail.hpp"

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: fps_capture_stats CAPTURE.csv PROCESS\n", stderr);
        return 2;
    }
    using namespace lorvane::fps_monitor;
    CaptureTail tail(argv[1], argv[2]);
    std::vector<float> frames;
    while (tail.read_new_rows(frames)) {
        // a pass reads a bounded amount; the whole file takes as many as it needs
    }
    const auto text = lorvane::encode_json(to_json(compute_fps_stats(argv[2], frames, 0)));
    std::printf("%s\n", text.value_or("null").c_str());
    return frames.empty() ? 1 : 0;
}
