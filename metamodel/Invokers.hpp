#pragma once

// The invokers through which the framework carries out an operation of the package on an element:
// each holds the operation and a pointer to the virtual member function of the model class's `Impl`
// that implements it, checks the number of argument values and the class of the target, unboxes the
// typed arguments, calls the member function and boxes its result.

#include "sequencediagram/lang/syntax/Values.hpp"

#include <velm/Errors.hpp>
#include <velm/ModelElement.hpp>
#include <velm/Value.hpp>
#include <velm/meta/Meta.hpp>
#include <velm/meta/Registry.hpp>

#include <boost/optional.hpp>

#include <cstddef>
#include <memory>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace velm::meta {

template <class R, class I, bool Const, class... Args>
class InvokerImpl : public AbstractMethodInvoker {
    static_assert(std::is_void_v<R> || sequencediagram::lang::syntax::boxes::isEnumeration<R> ||
                      (sequencediagram::lang::syntax::boxes::isBoxedPayload<R> &&
                       !sequencediagram::lang::syntax::boxes::isElementHandle<R>),
                  "an operation returns nothing, an enumeration value or a boxed scalar");
    static_assert(std::is_base_of_v<ModelElement::Impl, I>, "the target is an element implementation");

public:
    using MemberFunction = std::conditional_t<Const, R (I::*)(Args...) const, R (I::*)(Args...)>;

    // Keeps a counted copy of `operation`. An empty operation or a null member function is refused
    // with "InvalidValue": the invoker could neither type its result nor call anything.
    InvokerImpl(Operation const& operation, MemberFunction memberFunction)
        : m_operation(operation)
        , m_memberFunction(memberFunction) {
        if (!m_operation || m_memberFunction == nullptr)
            reportException(messages::InvalidValue());
    }

    boost::optional<Value> invoke(ModelElement::Impl* target,
                                  std::vector<Value> const& arguments) const override {
        if (arguments.size() != sizeof...(Args))
            reportException(messages::InvalidValue());

        // A counted handle on the target, empty when the target is null or of another class; it
        // tests false as well when the element no longer lives in its model.
        I* const impl = target != nullptr ? dynamic_cast<I*>(target) : nullptr;
        ModelElement const held(impl);
        if (!held)
            reportException(messages::InvalidValue());

        return call(*impl, arguments, std::index_sequence_for<Args...>());
    }

    Operation const& getOperation() const noexcept { return m_operation; }

private:
    // Unboxes every argument (each checked before its payload is read), calls, and boxes the
    // result. The unboxed handles die before the caller's target handle.
    template <std::size_t... N>
    boost::optional<Value> call(I& impl, [[maybe_unused]] std::vector<Value> const& arguments,
                                std::index_sequence<N...>) const {
        [[maybe_unused]] std::tuple<std::decay_t<Args>...> const unboxed{
            arguments[N].template getValue<std::decay_t<Args>>()...};
        if constexpr (std::is_void_v<R>) {
            (impl.*m_memberFunction)(std::get<N>(unboxed)...);
            return boost::none;
        } else {
            return boxResult((impl.*m_memberFunction)(std::get<N>(unboxed)...));
        }
    }

    // A single value typed with the operation's declared type, checked for the result's type.
    template <class Result>
    boost::optional<Value> boxResult(Result const& result) const {
        namespace boxes = sequencediagram::lang::syntax::boxes;
        if constexpr (boxes::isEnumeration<Result>)
            return boost::optional<Value>(boxes::makeEnumerationValue(m_operation->getType(), result));
        else
            return boost::optional<Value>(boxes::makeSingleValue(m_operation->getType(), result));
    }

    Operation m_operation;
    MemberFunction m_memberFunction;
};

// The invoker of a non-const operation of the model class X.
template <class R, class X, class... Args>
class Invoker : public InvokerImpl<R, typename X::Impl, false, Args...> {
public:
    Invoker(Operation const& operation, R (X::Impl::*memberFunction)(Args...))
        : InvokerImpl<R, typename X::Impl, false, Args...>(operation, memberFunction) {}
};

// The invoker of a const operation of the model class X without arguments.
template <class R, class X>
class ConstInvoker : public InvokerImpl<R, typename X::Impl, true> {
public:
    ConstInvoker(Operation const& operation, R (X::Impl::*memberFunction)() const)
        : InvokerImpl<R, typename X::Impl, true>(operation, memberFunction) {}
};

} // namespace velm::meta
