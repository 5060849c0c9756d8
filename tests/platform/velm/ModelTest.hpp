#pragma once

// What the framework's model tests share: the names they use, the check of a raised message, and a
// fresh model with the test metamodel built.

#include "TestMetamodel.hpp"

#include <gtest/gtest.h>

namespace testmm {

template <class K>
using Raised = foundation::core::except::Exception<K, std::exception, void>;

class ModelTest : public ::testing::Test {
protected:
    void SetUp() override { (void)meta(); }
    velm::Model model = velm::Model::create();
};

} // namespace testmm

using testmm::ChangeLog;
using testmm::Item;
using testmm::meta;
using testmm::Node;
using testmm::Raised;
using velm::Model;
using velm::ModelElement;
