#include "model/anatomy/Anatomy.hpp"

#include <stdexcept>
#include <string>

namespace sequencediagram::lang::syntax::anatomy {

void notYetAvailable(char const* operation) {
    throw std::logic_error(std::string(operation) + " is not available in this build of the library");
}

} // namespace sequencediagram::lang::syntax::anatomy
