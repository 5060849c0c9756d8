/*
 * Runs lists of named operations that carry a source model over into a target model. The engine
 * first turns the JSON description into a plan, looking up each operation in the registry, and
 * only then opens a transaction on the target and runs the plan in order. Each operation gets its
 * own parameters object, through which it reads its arguments and finds classes in the two
 * metamodels. The plan holds plain pointers into the registry, so its operations must stay
 * registered until the run ends.
 */
#include "velm/evolution/Evolution.hpp"

#include <velm/Errors.hpp>
#include <velm/meta/Registry.hpp>

#include <fl/i18n/convert.hpp>

#include <utility>

namespace velm::evolution {

AbstractNativeImplementation::~AbstractNativeImplementation() = default;

// --- action parameters ----------------------------------------------------------------------------

ActionParameters::ActionParameters(std::unique_ptr<Impl> impl) noexcept
    : m_impl(std::move(impl)) {}
// Moving hands over the Impl, so impl() of the moved-from object returns null.
ActionParameters::ActionParameters(ActionParameters&&) noexcept = default;
ActionParameters& ActionParameters::operator=(ActionParameters&&) noexcept = default;
ActionParameters::~ActionParameters() = default;

ActionParameters::Impl::Impl(std::vector<nlohmann::json> arguments, meta::Package sourceMetamodel,
                             meta::Package targetMetamodel)
    : m_arguments(std::move(arguments))
    , m_sourceMetamodel(std::move(sourceMetamodel))
    , m_targetMetamodel(std::move(targetMetamodel)) {}

namespace {

// Whether `package` is `root` or lies inside it.
bool liesWithin(meta::Package package, meta::Package const& root) {
    // Climbs from the package to its parents: for a.b.c and root a it tests c, b and then a. A
    // class without a package fails at once.
    for (; package; package = package->getParentPackage())
        if (package == root)
            return true;
    return false;
}

} // namespace

meta::Class ActionParameters::Impl::getClass(std::u16string const& name, int const& kind) const {
    // Tested before the metamodel, so a wrong kind raises even when both metamodels are empty.
    if (kind != SOURCE_CLASS && kind != TARGET_CLASS)
        reportException(messages::InvalidValue());
    meta::Package const& metamodel = kind == SOURCE_CLASS ? m_sourceMetamodel : m_targetMetamodel;
    if (!metamodel)
        return meta::Class();
    auto& registry = meta::MetaRegistry::getInstance();
    // Held for the whole walk, so code that takes this mutex to change the registered types waits
    // until the search is done.
    std::lock_guard const lock(registry.mutex());
    std::string const dotted = fl::i18n::ustring_to_utf8(name);
    meta::Class bySimpleName;
    std::size_t simpleMatches = 0;
    for (meta::Type const& type : registry.getRegisteredTypes()) {
        auto* const cls = dynamic_cast<meta::ClassImpl*>(type.get());
        if (cls == nullptr || !liesWithin(cls->getOwningPackage(), metamodel))
            continue;
        // A dotted match wins at once, even after simple matches were counted. Simple names have
        // to wait for the end of the loop, because a later type may match too: with a.Node and
        // a.b.Node in the metamodel, "Node" counts 2 and gives an empty class, while "a.b.Node"
        // finds its class.
        if (cls->getDottedName() == dotted)
            return meta::Class(cls);
        if (cls->getName() == name) {
            bySimpleName = meta::Class(cls);
            ++simpleMatches;
        }
    }
    return simpleMatches == 1 ? bySimpleName : meta::Class();
}

// --- registry ---------------------------------------------------------------------------------------

NativeImplementationRegistry& NativeImplementationRegistry::getInstance() {
    // Never deleted, so the registry and the operations left in it can still be used while other
    // static objects are destroyed at exit.
    static NativeImplementationRegistry* const instance = new NativeImplementationRegistry();
    return *instance;
}

void NativeImplementationRegistry::registerImplementation(
    std::unique_ptr<OperationNativeImplementation> implementation) {
    if (!implementation)
        reportException(messages::InvalidValue());
    std::u16string name = implementation->getName();
    std::lock_guard const lock(m_mutex);
    // Checked under the same lock as the insertion, so two threads cannot both take one name. A
    // refused operation is destroyed with the parameter.
    if (m_implementations.contains(name))
        reportException(messages::InvalidValue());
    m_implementations.emplace(std::move(name), std::move(implementation));
}

std::unique_ptr<OperationNativeImplementation>
NativeImplementationRegistry::unregisterImplementation(std::u16string const& name) {
    std::lock_guard const lock(m_mutex);
    auto const found = m_implementations.find(name);
    if (found == m_implementations.end())
        return nullptr;
    // Moved out before the erase, which would otherwise destroy the operation together with its
    // entry.
    std::unique_ptr<OperationNativeImplementation> implementation = std::move(found->second);
    m_implementations.erase(found);
    return implementation;
}

// The lock covers the lookup only; the caller uses the returned pointer without it.
OperationNativeImplementation const* NativeImplementationRegistry::find(std::u16string const& name) const {
    std::lock_guard const lock(m_mutex);
    auto const found = m_implementations.find(name);
    return found == m_implementations.end() ? nullptr : found->second.get();
}

// --- engine -----------------------------------------------------------------------------------------

Engine::Engine(meta::Package sourceMetamodel, meta::Package targetMetamodel,
               NativeImplementationRegistry const& registry)
    : m_sourceMetamodel(std::move(sourceMetamodel))
    , m_targetMetamodel(std::move(targetMetamodel))
    , m_registry(&registry) {}

namespace {

struct PlannedAction {
    OperationNativeImplementation const* operation;
    std::vector<nlohmann::json> arguments;
};

// Every action of the description with its operation, or the refusal of the description.
std::vector<PlannedAction> plan(nlohmann::json const& description,
                                NativeImplementationRegistry const& registry) {
    // The order of the tests matters: the const operator[] of the JSON library must not be asked
    // for a missing key, so contains comes first. An empty list of actions passes and gives an
    // empty plan.
    if (!description.is_object() || !description.contains("actions") || !description["actions"].is_array())
        reportException(messages::InvalidValue());
    std::vector<PlannedAction> actions;
    for (nlohmann::json const& action : description["actions"]) {
        if (!action.is_object() || !action.contains("operation") || !action["operation"].is_string())
            reportException(messages::InvalidValue());
        std::vector<nlohmann::json> arguments;
        if (action.contains("arguments")) {
            if (!action["arguments"].is_array())
                reportException(messages::InvalidValue());
            arguments.assign(action["arguments"].begin(), action["arguments"].end());
        }
        std::u16string const name = fl::i18n::to_ustring(action["operation"].get<std::string>());
        OperationNativeImplementation const* const operation = registry.find(name);
        // An unknown name in the third action is thus refused before the first one has run.
        if (operation == nullptr)
            reportException(messages::NoSuchType(name));
        actions.push_back({operation, std::move(arguments)});
    }
    return actions;
}

} // namespace

// Planning comes before beginTransaction, so a refused description leaves the target without even
// an opened transaction.
void Engine::run(nlohmann::json const& description, Model const& source, Model const& target) const {
    if (!source || !target)
        reportException(messages::InvalidValue());
    std::vector<PlannedAction> actions = plan(description, *m_registry);
    // Destroyed uncommitted when an action fails, the transaction takes back what the earlier actions
    // and the failed one wrote.
    Transaction transaction = target->beginTransaction(false);
    for (PlannedAction& action : actions) {
        // The arguments can be moved because each planned action runs once. The parameters live
        // only for this one call, so an operation must not keep a reference to them.
        ActionParameters const parameters(std::make_unique<ActionParameters::Impl>(
            std::move(action.arguments), m_sourceMetamodel, m_targetMetamodel));
        action.operation->postProcess(parameters, source, target);
    }
    transaction.commit();
}

// Parsing comes first, so malformed text raises the parse error even when a model handle is empty.
void Engine::runText(std::string_view description, Model const& source, Model const& target) const {
    run(nlohmann::json::parse(description), source, target);
}

} // namespace velm::evolution
