#include "evolution/Frame.hpp"

#include <fl/i18n/convert.hpp>
#include <velm/Errors.hpp>

#include <boost/uuid/nil_generator.hpp>

#include <algorithm>

namespace sequencediagram::lang::syntax::evolution::frame {

std::vector<std::u16string> readNames(velm::evolution::ActionParameters const& parameters,
                                      std::size_t count) {
    auto const* const impl = parameters.impl();
    if (impl == nullptr || impl->getArgs().size() < count)
        velm::reportException(velm::messages::InvalidValue());
    std::vector<std::u16string> names;
    names.reserve(count);
    for (std::size_t position = 0; position < count; ++position)
        names.push_back(fl::i18n::to_ustring(impl->getArgs()[position].get<std::string>()));
    return names;
}

velm::meta::Class lookupClass(velm::evolution::ActionParameters const& parameters, std::u16string const& name,
                              int kind) {
    velm::meta::Class found = parameters.impl()->getClass(name, kind);
    if (!found)
        velm::reportException(velm::messages::NoSuchType(name));
    return found;
}

velm::meta::Property lookupProperty(velm::meta::Class const& owner, std::u16string const& name) {
    velm::meta::Property found = owner->getPropertyByName(name);
    if (!found)
        velm::reportException(velm::messages::NoSuchType(name));
    return found;
}

InstanceTest::InstanceTest(std::initializer_list<velm::meta::Class const*> classes)
    : m_classes(classes) {}

bool InstanceTest::operator()(velm::ModelElement const& element) {
    velm::meta::Class const& metaClass = element->getMetaClass();
    if (!metaClass)
        return false;
    auto const [known, added] = m_known.try_emplace(metaClass.elementImpl(), false);
    if (added)
        known->second =
            std::any_of(m_classes.begin(), m_classes.end(), [&](velm::meta::Class const* candidate) {
                return metaClass->conformsTo(*candidate);
            });
    return known->second;
}

velm::ModelElement createElement(velm::Model const& model, velm::meta::Class const& metaClass) {
    return velm::ModelElement::createReflective(model, metaClass, boost::uuids::nil_uuid());
}

} // namespace sequencediagram::lang::syntax::evolution::frame
