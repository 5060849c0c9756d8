#include <kobs/Errors.hpp>
#include <velm/Errors.hpp>

// The library holds one instance of the exception and of the raising function for each message it
// raises. The platform's headers stay usable on their own, so no extern declarations go with these.

// Every message class the library raises through velm::reportException.
#define SDL_VELM_MESSAGE_CLASSES(X)                                                                          \
    X(velm::messages::InvalidValue)                                                                          \
    X(velm::messages::NoSuchType)                                                                            \
    X(velm::messages::CannotCastIncompatibleTypes)                                                           \
    X(velm::messages::CannotModifyProxy)                                                                     \
    X(velm::messages::CannotAddSecondObject)                                                                 \
    X(velm::messages::CannotAddNonExistentObject)                                                            \
    X(velm::messages::CannotAddIncompatibleTypes)                                                            \
    X(velm::messages::CannotCreateCrossModelAssociation)                                                     \
    X(velm::messages::CannotCreateWithoutModel)

#define SDL_DEFINE_MESSAGE_EXCEPTION(K)                                                                      \
    template class foundation::core::except::Exception<K, std::exception, void>;                             \
    template void velm::reportException<K>(K const&);
SDL_VELM_MESSAGE_CLASSES(SDL_DEFINE_MESSAGE_EXCEPTION)
#undef SDL_DEFINE_MESSAGE_EXCEPTION
#undef SDL_VELM_MESSAGE_CLASSES

// The host's message key the scripting classes raise through kvaErrMsgId.
template class foundation::core::except::Exception<component_KORVA::catalog_class::key_InvalidHandle,
                                                   std::exception, void>;
template void kvaErrMsgId<component_KORVA::catalog_class::key_InvalidHandle>(
    component_KORVA::catalog_class::key_InvalidHandle const&);
