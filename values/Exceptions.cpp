#include "values/Exceptions.hpp"

// The library holds one instance of each exception and raising function. The header stays usable
// on its own (the framework layer raises the same messages), so no extern declarations go with these.

#define SDL_DEFINE_MESSAGE_EXCEPTION(K)                                                                      \
    template class foundation::core::except::Exception<K, std::exception, void>;                             \
    template void velm::reportException<K>(K const&);
SDL_VELM_MESSAGE_CLASSES(SDL_DEFINE_MESSAGE_EXCEPTION)
#undef SDL_DEFINE_MESSAGE_EXCEPTION

template class foundation::core::except::Exception<component_KORVA::catalog_class::key_InvalidHandle,
                                                   std::exception, void>;
template void kvaErrMsgId<component_KORVA::catalog_class::key_InvalidHandle>(
    component_KORVA::catalog_class::key_InvalidHandle const&);
