// history_writer DB FIRST COUNT FRAMES: saves captures FIRST .. FIRST+COUNT-1
// (each of FRAMES frames, rebuilt by sample_capture) into the store at DB,
// printing "saved NUMBER ID" after each. COUNT 0 means until killed. On an
// error it prints "error: TEXT" and exits 1.
#include "history/store.hpp"
#include "unit/history/sample_captures.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fputs("usage: history_writer DB FIRST COUNT FRAMES\n", stderr);
        return 2;
    }
    const auto first = static_cast<std::uint32_t>(std::stoul(argv[2]));
    const auto count = std::stoul(argv[3]);
    const auto frames = std::stoul(argv[4]);
    auto store = lorvane::history::CaptureStore::open(argv[1]);
    if (!store) {
        std::printf("error: %s\n", store.error().c_str());
        return 1;
    }
    for (std::uint32_t number = first; count == 0 || number < first + count; ++number) {
        const auto id = store->save(lorvane::test::sample_capture(number, frames));
        if (!id) {
            std::printf("error: %s\n", id.error().c_str());
            return 1;
        }
        std::printf("saved %u %lld\n", number, static_cast<long long>(*id));
        std::fflush(stdout);
    }
    return 0;
}
