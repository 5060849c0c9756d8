#pragma once

// Collects the change sets that a model's listeners receive, for as long as it lives.

#include <velm/velm.hpp>

#include <cstddef>
#include <vector>

namespace testsupport {

class ChangeLog {
public:
    explicit ChangeLog(velm::Model const& model)
        : m_model(model)
        , m_id(model->addListener([this](velm::ChangeSet const& set) { sets.push_back(set); })) {}
    ChangeLog(ChangeLog const&) = delete;
    ChangeLog& operator=(ChangeLog const&) = delete;
    ~ChangeLog() { m_model->removeListener(m_id); }

    std::vector<velm::ChangeSet> sets;

private:
    velm::Model m_model;
    std::size_t m_id;
};

} // namespace testsupport
