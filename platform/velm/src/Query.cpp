/*
 * Collects from a model the elements whose metaclass equals the given one or, in the subclass
 * mode, conforms to it, keeping the order in which the model hands them out.
 */
#include "velm/Query.hpp"

#include "velm/Errors.hpp"
#include "velm/Model.hpp"
#include "velm/meta/Meta.hpp"

namespace velm::query {

AbstractQuery::~AbstractQuery() = default;

std::vector<ModelElement> AbstractQuery::elementsOf(Model const& model, meta::Class const& metaClass,
                                                    SearchClassMatchMode mode) {
    // A null metaclass is reported before the model is looked at, whereas a null model just gives
    // an empty list.
    if (!metaClass)
        reportException(messages::InvalidValue());
    std::vector<ModelElement> found;
    if (!model)
        return found;
    for (auto& element : model->doFetchAllElements()) {
        if (!element)
            continue;
        meta::Class const& elementClass = element->getMetaClass();
        bool const matches = mode == SearchClassMatchMode::IncludeSubclasses
                                 ? elementClass && elementClass->conformsTo(metaClass)
                                 : elementClass == metaClass;
        if (matches)
            found.push_back(std::move(element));
    }
    return found;
}

} // namespace velm::query
