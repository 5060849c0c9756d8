#pragma once

// The entry points that the scripting host calls by name after loading the library.

#include "sequencediagram/lang/syntax/Export.hpp"

extern "C" {
// Creates the scripting package "sequencediagram.lang.syntax" and registers it with the host's
// class-object system, with its missing parents, once per process.
SDL_API void KRVInitialize_sequencediagram_lang_syntax();
// Leaves every registration in place.
SDL_API void KRVTerminate_sequencediagram_lang_syntax();
// Does nothing; exported for hosts that look for it.
SDL_API void DummyFcnRequiredForWindowsLinkage_sequencediagram_lang_syntax();
}
