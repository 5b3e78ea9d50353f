// Writes the statistics benchmark's frame times to a file as raw native floats,
// for compare_statistics.sh's peer.
#include "random_frames.hpp"

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: fps_frames OUTPUT\n", stderr);
        return 2;
    }
    using namespace lorvane::fps_monitor::bench;
    const auto frames = random_frames(static_cast<std::size_t>(statistics_frames));
    std::FILE* file = std::fopen(argv[1], "wb");
    if (file == nullptr) {
        std::perror(argv[1]);
        return 1;
    }
    const bool written = std::fwrite(frames.data(), sizeof(float), frames.size(), file) == frames.size();
    if (std::fclose(file) != 0 || !written) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
