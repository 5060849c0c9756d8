#pragma once

// What every fuzz target does with an exception: a framework exception (one with a message
// identifier, or the foundation's out-of-memory error) and the library's fixed runtime texts are
// answers to bad input; anything else is a fault, and the target stops on it so that libFuzzer
// keeps the input.

#include <foundation/core/except/IException.hpp>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <stdexcept>
#include <string_view>

namespace fuzzing {

// The texts of the standard exceptions that the library raises for misuse of its hand-written
// operations.
inline constexpr std::array<std::string_view, 8> fixedTexts{
    "New fragment in list must be valid",
    "New fragment must not already be in a linked list",
    "this fragment must be in a linked list already",
    "New fragment must not be this fragment",
    "New fragment must not follow the tail fragment",
    "New fragment must not precede the head fragment",
    "Initialize must only be called once",
    "Linked list should be correct",
};

inline bool isFixedText(std::string_view text) {
    for (std::string_view const fixed : fixedTexts)
        if (text == fixed)
            return true;
    return false;
}

[[noreturn]] inline void fault(char const* kind, char const* text) {
    std::fprintf(stderr, "fuzzing: unexpected %s: %s\n", kind, text);
    std::abort();
}

// Runs `call`; an exception that bad input may give is swallowed, any other stops the program.
// `Accepted` names one further exception type the entry point documents (void for none).
template <class Accepted = void, class F>
void guarded(F&& call) {
    try {
        call();
    } catch (foundation::core::except::IException const&) {
    } catch (std::runtime_error const& error) {
        if (!isFixedText(error.what()))
            fault("runtime_error", error.what());
    } catch (std::exception const& error) {
        if constexpr (!std::is_void_v<Accepted>) {
            if (dynamic_cast<Accepted const*>(&error) != nullptr)
                return;
        }
        fault("exception", error.what());
    } catch (...) {
        fault("exception", "(not a std::exception)");
    }
}

// Runs up to `limit` guarded steps while the input lasts; `remaining` tells how much is left.
template <class Accepted = void, class R, class F>
void steps(int limit, R&& remaining, F&& step) {
    for (int i = 0; i < limit && remaining() > 0; ++i)
        guarded<Accepted>(step);
}

} // namespace fuzzing
