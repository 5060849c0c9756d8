# Compiler settings shared by every target of the project: warnings are errors in our own code,
# and the sanitizer build instruments everything it compiles.

set(SDL_WARNING_FLAGS
    -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast -Wcast-align
    -Woverloaded-virtual -Wconversion -Wsign-conversion -Wnull-dereference -Wdouble-promotion
    -Wformat=2 -Wimplicit-fallthrough -Werror)

if(SDL_SANITIZE)
    set(SDL_SANITIZER_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
    add_compile_options(${SDL_SANITIZER_FLAGS})
    add_link_options(${SDL_SANITIZER_FLAGS})
endif()

# Debug information is written compressed: the test programs each link the whole library, and
# uncompressed they take gigabytes of disk in a build with debug information.
add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-gz>)
add_link_options(-gz)

# Clang leaves sized deallocation off by default; the framework's pooled records free by size.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    add_compile_options(-fsized-deallocation)
endif()

# The fuzzing build (clang only): everything is compiled with libFuzzer's coverage and the address
# and undefined-behaviour sanitizers, and the fuzz targets under fuzz/ link libFuzzer's driver.
option(SDL_FUZZ "Build the fuzz targets with libFuzzer (needs clang++)" OFF)
if(SDL_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        message(FATAL_ERROR "SDL_FUZZ needs clang++ (CMAKE_CXX_COMPILER=clang++)")
    endif()
    set(SDL_FUZZ_FLAGS -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
    add_compile_options(${SDL_FUZZ_FLAGS})
    add_link_options(-fsanitize=address,undefined)
endif()

# Applies the project's warning policy to a target built from our own sources.
function(sdl_project_target target)
    target_compile_options(${target} PRIVATE ${SDL_WARNING_FLAGS})
endfunction()
