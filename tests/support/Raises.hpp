#pragma once

// Runs a call that must raise the framework message M and hands back the message's arguments; a call
// that raises nothing is a test failure.

#include <foundation/core/except/Exception.hpp>
#include <gtest/gtest.h>

#include <exception>
#include <vector>

namespace testsupport {

template <class M, class F>
std::vector<foundation::core::except::MsgArgument> expectRaises(F&& call) {
    try {
        call();
        ADD_FAILURE() << "nothing raised";
    } catch (foundation::core::except::Exception<M, std::exception, void> const& error) {
        return error.GetBaseMsgIDObj().arguments();
    }
    return {};
}

} // namespace testsupport
