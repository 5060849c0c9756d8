// A lifeline's absolute path: the names of its chain of parent lifelines.

#include "sequencediagram/lang/syntax/Lifeline.hpp"

#include "model/anatomy/Anatomy.hpp"

#include <string>

namespace sequencediagram::lang::syntax {

std::u16string Lifeline::Impl::getAbsolutePath() const {
    anatomy::notYetAvailable("Lifeline::Impl::getAbsolutePath");
}

} // namespace sequencediagram::lang::syntax
