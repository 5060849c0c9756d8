#include "evolution/Frame.hpp"
#include "sequencediagram/lang/syntax/TypeNames.hpp"
#include "sequencediagram/lang/syntax/Values.hpp"
#include "sequencediagram/lang/syntax/evolution/Operations.hpp"

#include <resource_core/BaseMsgID.hpp>
#include <tqnsv/Diagnostics.hpp>
#include <velm/Collections.hpp>

#include <algorithm>

namespace sequencediagram::lang::syntax::evolution {

namespace {

using Tag = velm::ModelElement::Impl::ReflectionPrivateTag;
using velm::evolution::ActionParameters;

// The members that the collection would hand out once its proxies are resolved, counted without
// resolving any: a proxy counts when it stands for a live element that the collection does not
// already hold.
std::size_t countResolvedMembers(velm::ReferenceCollection const& collection) {
    std::vector<velm::ModelElement> const entries = collection.getAllValuesAndProxies();
    std::size_t count = 0;
    for (velm::ModelElement const& entry : entries) {
        if (!entry.impl())
            continue;
        if (!entry->isProxy()) {
            ++count;
            continue;
        }
        velm::ModelElement const resolved = collection.peekResolveProxy(entry);
        if (!resolved || resolved->isProxy())
            continue;
        if (std::find(entries.begin(), entries.end(), resolved) == entries.end())
            ++count;
    }
    return count;
}

} // namespace

std::u16string WarnWhenSeqAndStrictHaveMultipleOperandsOperation::getName() const {
    return u"WarnWhenSeqAndStrictHaveMultipleOperandsOperation";
}

void WarnWhenSeqAndStrictHaveMultipleOperandsOperation::postProcess(ActionParameters const& parameters,
                                                                    velm::Model const& source,
                                                                    velm::Model const&) const {
    std::vector<std::u16string> const names = frame::readNames(parameters, 4);
    velm::meta::Class const declaring =
        frame::lookupClass(parameters, names[0], ActionParameters::Impl::SOURCE_CLASS);
    velm::meta::Class const first =
        frame::lookupClass(parameters, names[1], ActionParameters::Impl::SOURCE_CLASS);
    velm::meta::Class const second =
        frame::lookupClass(parameters, names[2], ActionParameters::Impl::SOURCE_CLASS);
    velm::meta::Property const collectionProperty = frame::lookupProperty(declaring, names[3]);
    // Read without resolution below, the collection is refused here when public access could not
    // read it either.
    if (collectionProperty->isSingleValued() || !collectionProperty->isPublicAccessor() ||
        !boxes::isClassType(collectionProperty->getType()))
        boxes::refuseCast(collectionProperty->getType());
    if (!source)
        velm::reportException(velm::messages::InvalidValue());

    frame::forEachInstance(source, {&first, &second}, [&](velm::ModelElement const& element) {
        // The value holds the collection's owner while the members are counted; read without
        // resolution, it leaves the source model as it was.
        velm::Value const value = element->getPropertyValue(collectionProperty, Tag::NO_PROXY_RESOLVE);
        value.checkCompatible<velm::ReferenceCollection&>();
        if (value.m_payload == nullptr)
            boxes::refuseCast(value.m_type);
        auto const& collection = *static_cast<velm::ReferenceCollection const*>(value.m_payload);
        if (countResolvedMembers(collection) > 1) {
            resource_core::BaseMsgID const message("sequencediagram:SequenceDiagramMain",
                                                   "SeqAndStrictCompositeFragmentsMultipleOperands", 0);
            tqnsvDiagnosticImpl const diagnostic = tqnsvCreateDiagnostic(message, "");
            tqnsvReportAsWarning(diagnostic);
        }
    });
}

} // namespace sequencediagram::lang::syntax::evolution
