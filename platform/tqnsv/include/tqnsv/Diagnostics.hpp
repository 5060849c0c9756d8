#pragma once

// The host diagnostics service. A diagnostic is made from a message identifier and a text; reporting
// it as a warning hands a copy to the innermost live collector of the calling thread, or, when no
// collector lives, writes it to the standard error stream.

#include <resource_core/BaseMsgID.hpp>

#include <string>
#include <vector>

class tqnsvDiagnosticImpl {
public:
    tqnsvDiagnosticImpl(resource_core::BaseMsgID message, std::string text)
        : m_message(std::move(message))
        , m_text(std::move(text)) {}

    resource_core::BaseMsgID const& message() const noexcept { return m_message; }
    std::string const& text() const noexcept { return m_text; }

private:
    resource_core::BaseMsgID m_message;
    std::string m_text;
};

// A diagnostic of `message`, with `text` beside it (may be empty).
tqnsvDiagnosticImpl tqnsvCreateDiagnostic(resource_core::BaseMsgID const& message, std::string const& text);

// Reports `diagnostic` as a warning.
void tqnsvReportAsWarning(tqnsvDiagnosticImpl const& diagnostic);

namespace tqnsv {

// Collects the warnings reported on its thread while it lives. Collectors nest: only the innermost
// one receives; when it ends, the one it hid receives again. One that ends before a collector made
// after it simply leaves the chain. A collector ends on the thread that made it.
class WarningCollector {
public:
    WarningCollector();
    WarningCollector(WarningCollector const&) = delete;
    WarningCollector& operator=(WarningCollector const&) = delete;
    ~WarningCollector();

    std::vector<tqnsvDiagnosticImpl> const& warnings() const noexcept { return m_warnings; }
    // Hands over what was collected so far and starts afresh.
    std::vector<tqnsvDiagnosticImpl> take() noexcept;

private:
    friend void ::tqnsvReportAsWarning(tqnsvDiagnosticImpl const&);

    WarningCollector* m_outer;
    std::vector<tqnsvDiagnosticImpl> m_warnings;
};

// The text of a warning as the service writes it: "Warning: catalog/key" followed by the arguments in
// brackets and the text, where there are any.
std::string describe(tqnsvDiagnosticImpl const& diagnostic);

} // namespace tqnsv
