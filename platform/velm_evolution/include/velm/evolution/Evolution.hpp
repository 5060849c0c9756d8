#pragma once

// Model evolution: a model stored under one metamodel (the source) is carried over into a model of
// another (the target) by a list of actions. An action names a native operation, registered with the
// framework under its name, and gives it arguments as JSON values; the operation reads the source
// model and writes the target model.

#include <velm/Model.hpp>
#include <velm/meta/Meta.hpp>

#include <nlohmann/json.hpp>

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace velm::evolution {

class AbstractNativeImplementation {
public:
    AbstractNativeImplementation() = default;
    AbstractNativeImplementation(AbstractNativeImplementation const&) = delete;
    AbstractNativeImplementation& operator=(AbstractNativeImplementation const&) = delete;
    virtual ~AbstractNativeImplementation();
};

class ActionParameters;

// An operation that runs after the target model has been built: it reads `source` and may write
// `target`, inside the transaction that the engine holds open on the target.
class OperationNativeImplementation : public AbstractNativeImplementation {
public:
    virtual std::u16string getName() const = 0;
    virtual void postProcess(ActionParameters const& parameters, Model const& source,
                             Model const& target) const = 0;
};

// What one action hands its operation: its arguments and the two metamodels in which the operation
// looks up classes by name.
class ActionParameters {
public:
    class Impl;

    explicit ActionParameters(std::unique_ptr<Impl> impl) noexcept;
    ActionParameters(ActionParameters&&) noexcept;
    ActionParameters& operator=(ActionParameters&&) noexcept;
    ~ActionParameters();

    Impl* impl() const noexcept { return m_impl.get(); }

private:
    std::unique_ptr<Impl> m_impl;
};

class ActionParameters::Impl {
public:
    // The kinds of class that getClass is asked for.
    static constexpr int SOURCE_CLASS = 1;
    static constexpr int TARGET_CLASS = 2;

    Impl(std::vector<nlohmann::json> arguments, meta::Package sourceMetamodel, meta::Package targetMetamodel);

    // The action's arguments by position, as given.
    std::vector<nlohmann::json> const& getArgs() const noexcept { return m_arguments; }
    // The class named `name` in the source metamodel (kind 1) or the target metamodel (kind 2): the
    // class whose dotted name is `name`, else the only class of that metamodel whose simple name it
    // is. Empty when there is none, or several; "InvalidValue" for another kind.
    meta::Class getClass(std::u16string const& name, int const& kind) const;

private:
    std::vector<nlohmann::json> m_arguments;
    meta::Package m_sourceMetamodel;
    meta::Package m_targetMetamodel;
};

// The native operations known to the framework, by name. It owns what is registered.
class NativeImplementationRegistry {
public:
    static NativeImplementationRegistry& getInstance();

    // Raises "InvalidValue" for a null operation or a name that is already taken.
    void registerImplementation(std::unique_ptr<OperationNativeImplementation> implementation);
    // Hands back the operation registered under `name`; null when there is none.
    std::unique_ptr<OperationNativeImplementation> unregisterImplementation(std::u16string const& name);
    // The operation registered under `name`, or null. It stays valid until it is unregistered.
    OperationNativeImplementation const* find(std::u16string const& name) const;

private:
    NativeImplementationRegistry() = default;

    mutable std::mutex m_mutex;
    std::unordered_map<std::u16string, std::unique_ptr<OperationNativeImplementation>> m_implementations;
};

// Runs actions described in JSON:
//     {"actions": [{"operation": "<name>", "arguments": [<JSON value>, ...]}, ...]}
// "arguments" may be left out (no arguments). The whole description is checked before anything runs:
// a description of another shape raises "InvalidValue", an operation that the registry does not know
// raises "NoSuchType" naming it. The actions then run in order inside one transaction on the target
// model, committed after the last one; when an action fails, its error passes to the caller and the
// target model is rolled back to what it was before the first action.
class Engine {
public:
    Engine(meta::Package sourceMetamodel, meta::Package targetMetamodel,
           NativeImplementationRegistry const& registry = NativeImplementationRegistry::getInstance());

    void run(nlohmann::json const& description, Model const& source, Model const& target) const;
    // The same from the description's text; a text that is not JSON raises the JSON library's
    // parse error.
    void runText(std::string_view description, Model const& source, Model const& target) const;

private:
    meta::Package m_sourceMetamodel;
    meta::Package m_targetMetamodel;
    NativeImplementationRegistry const* m_registry;
};

} // namespace velm::evolution
