#include <foundation/utFree.hpp>

#include <cstdlib>

extern "C" void utFree(void* memory) noexcept {
    std::free(memory);
}
