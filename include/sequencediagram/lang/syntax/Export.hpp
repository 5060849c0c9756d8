#pragma once

// The library is built with its symbols hidden; what this macro marks is its public interface,
// visible to the programs and libraries that link it.
#define SDL_API __attribute__((visibility("default")))
