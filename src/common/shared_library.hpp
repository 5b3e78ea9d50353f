// A library loaded when first needed instead of at start-up (Linux), with its
// functions looked up by name. Used where binding a linked library at every start
// cost more than the command itself (libpci, SQLite).
#pragma once

#include <expected>
#include <string>

#include <dlfcn.h>

namespace lorvane {

// By soname, so the dynamic linker searches where it would have for a linked library,
// and bound lazily as a linked one is. Never closed: what the library hands out may
// outlive any one caller, and a second open is only a count. On failure, the reason.
inline std::expected<void*, std::string> open_shared_library(const char* soname) {
    void* handle = dlopen(soname, RTLD_LAZY | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* reason = dlerror();
        return std::unexpected(reason != nullptr ? std::string(reason) : std::string(soname));
    }
    return handle;
}

// The library's function of that name, nullptr when it lacks one. Its type comes from the
// library's own header, so a function of another type does not compile.
template <typename Function> Function* library_function(void* handle, const char* name) {
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): dlsym's answer is the function's address
    return reinterpret_cast<Function*>(dlsym(handle, name));
}

} // namespace lorvane
