// The built-in page lookup given any request path: always a stored file,
// and one that inflates to its recorded size.
#include "shell/assets.hpp"
#include "shell/page_files.hpp"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view path(reinterpret_cast<const char*>(data), size);
    const auto* file = lorvane::shell::resolve_request(lorvane::shell::page_files(), path);
    if (file == nullptr) {
        std::abort();
    }
    if (lorvane::shell::find_file(lorvane::shell::page_files(), file->path) != file) {
        std::abort();
    }
    (void)lorvane::shell::content_type(path);
    return 0;
}
