#include "model/anatomy/Builders.hpp"

namespace sequencediagram::lang::syntax::anatomy {

void requireBuilderOf(velm::ModelElement::Builder const& builder, velm::meta::Class const& base) {
    velm::meta::Class const& made = builder.getMetaClass();
    if (!made->conformsTo(base))
        boxes::refuseCast(made);
}

} // namespace sequencediagram::lang::syntax::anatomy
