#pragma once

// Frees memory that was handed to the host after allocation with calloc.
extern "C" void utFree(void* memory) noexcept;
