# One interface target carries the warning set; every project target links it.
add_library(lorvane_warnings INTERFACE)
target_compile_options(lorvane_warnings INTERFACE
    -Wall -Wextra -Wpedantic -Werror
    -Wshadow -Wconversion -Wsign-conversion -Wnon-virtual-dtor
    -Wold-style-cast -Wcast-align -Woverloaded-virtual
    -Wimplicit-fallthrough
    # Designated initializers that leave defaulted members out are intended.
    -Wno-missing-field-initializers)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # GCC 12 reports overlaps inside std::string's own copies when optimising (GCC bug 105329).
    target_compile_options(lorvane_warnings INTERFACE -Wno-restrict)
    # GCC 12 at -O1 with sanitizers takes std::regex's own moved-from
    # std::function for uninitialised, in every file that builds a regex.
    if(CMAKE_CXX_FLAGS MATCHES "-fsanitize=")
        target_compile_options(lorvane_warnings INTERFACE -Wno-maybe-uninitialized)
    endif()
endif()
