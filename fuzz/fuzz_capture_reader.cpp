// The capture-file reader fed arbitrary bytes in arbitrary pieces: it never
// crashes, every frame time is positive and finite, and it never yields more
// frames than the complete lines it was given. fuzz/run.sh gives it inputs of
// several MiB under a memory limit, so a line the reader held whole would show.
#include "frames/capture_parser.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) {
        return 0;
    }
    // The first byte chooses the process filter, the second the piece size.
    const std::string_view names[] = {"", "FarCryNewDawn.exe", "dwm", "Presenter.EXE"};
    lorvane::fps_monitor::CaptureParser parser(names[data[0] % 4]);
    const std::size_t piece = 1 + data[1] % 64;
    const std::string_view bytes(reinterpret_cast<const char*>(data + 2), size - 2);

    std::vector<float> frames;
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
        parser.feed(bytes.substr(at, piece), frames);
    }
    const auto lines = static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), '\n'));
    if (frames.size() > lines) {
        std::abort();
    }
    for (const float ms : frames) {
        if (!(ms > 0.0F) || !std::isfinite(ms)) {
            std::abort();
        }
    }
    // Every byte is accounted for: in a complete line (parsed or skipped as too long) or in the unfinished one.
    if (parser.consumed() > bytes.size() || parser.fed() != bytes.size()) {
        std::abort();
    }
    return 0;
}
