#pragma once

// What both evolution operations do alike: read their arguments, look up classes and properties by
// name, refusing what does not resolve, and walk the instances of some classes in a model.

#include <velm/Model.hpp>
#include <velm/ModelElement.hpp>
#include <velm/evolution/Evolution.hpp>
#include <velm/meta/Meta.hpp>

#include <boost/uuid/uuid.hpp>

#include <cstddef>
#include <initializer_list>
#include <string>
#include <unordered_map>
#include <vector>

namespace sequencediagram::lang::syntax::evolution::frame {

// The first `count` arguments, in position order, each a JSON string read as a UTF-16 name. Fewer
// arguments raise "InvalidValue" before any is read; one that is not a JSON string raises the JSON
// library's type error.
std::vector<std::u16string> readNames(velm::evolution::ActionParameters const& parameters, std::size_t count);

// The class `name` of the source (kind 1) or target (kind 2) metamodel; "NoSuchType" naming it when
// there is none.
velm::meta::Class lookupClass(velm::evolution::ActionParameters const& parameters, std::u16string const& name,
                              int kind);

// The property `name` of `owner` or one of its superclasses; "NoSuchType" naming it when there is none.
velm::meta::Property lookupProperty(velm::meta::Class const& owner, std::u16string const& name);

// Tells the instances of some classes (an instance of several is one instance). A model holds
// elements of few classes, so each class is tested for conformance once and then looked up.
class InstanceTest {
public:
    explicit InstanceTest(std::initializer_list<velm::meta::Class const*> classes);

    bool operator()(velm::ModelElement const& element);

private:
    std::vector<velm::meta::Class const*> m_classes;
    std::unordered_map<velm::ModelElement::Impl const*, bool> m_known;
};

// Calls `visit` once for each element of `model` that is an instance of one of `classes`, in the
// order of the model's element table. The elements are taken before the first visit, so that what
// a visit creates is never visited.
template <class F>
void forEachInstance(velm::Model const& model, std::initializer_list<velm::meta::Class const*> classes,
                     F&& visit) {
    InstanceTest isInstance(classes);
    for (velm::ModelElement const& element : model->doFetchAllElements())
        if (isInstance(element))
            visit(element);
}

// A new element of `metaClass` in `model`, made the framework's generic way.
velm::ModelElement createElement(velm::Model const& model, velm::meta::Class const& metaClass);

} // namespace sequencediagram::lang::syntax::evolution::frame
