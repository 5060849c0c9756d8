/*
 * Routes warnings through a chain of collectors kept per thread, linked from the innermost
 * outwards by m_outer. Constructing a collector puts it at the head, reporting copies into the
 * head, and destruction unlinks it. With an empty chain the warning is formatted by describe and
 * printed.
 */
#include "tqnsv/Diagnostics.hpp"

#include <fl/i18n/convert.hpp>

#include <cstdio>
#include <utility>
#include <variant>

namespace {
thread_local tqnsv::WarningCollector* innermost = nullptr;

std::string argumentText(resource_core::BaseMsgID::Argument const& argument) {
    return std::visit(
        [](auto const& held) -> std::string {
            using T = std::decay_t<decltype(held)>;
            if constexpr (std::is_same_v<T, std::string>)
                return held;
            else if constexpr (std::is_same_v<T, std::u16string>)
                return fl::i18n::ustring_to_utf8(held);
            else
                return std::to_string(held);
        },
        argument);
}
} // namespace

tqnsvDiagnosticImpl tqnsvCreateDiagnostic(resource_core::BaseMsgID const& message, std::string const& text) {
    return tqnsvDiagnosticImpl(message, text);
}

void tqnsvReportAsWarning(tqnsvDiagnosticImpl const& diagnostic) {
    if (innermost != nullptr) {
        innermost->m_warnings.push_back(diagnostic);
        return;
    }
    std::fprintf(stderr, "%s\n", tqnsv::describe(diagnostic).c_str());
}

namespace tqnsv {

WarningCollector::WarningCollector()
    : m_outer(innermost) {
    innermost = this;
}

// Walks links, not collectors, so the head and inner links are handled alike: if C hides B and B
// hides A, ending B first makes C point to A.
WarningCollector::~WarningCollector() {
    // Taken out of the chain wherever it stands, so that one ended out of order leaves no dangling link.
    for (WarningCollector** link = &innermost; *link != nullptr; link = &(*link)->m_outer)
        if (*link == this) {
            *link = m_outer;
            break;
        }
}

std::vector<tqnsvDiagnosticImpl> WarningCollector::take() noexcept {
    // The exchange leaves the member definitely empty, which a plain move would not promise.
    return std::exchange(m_warnings, {});
}

// Arguments "x" and 3 with the text "late" give "Warning: catalog/key (x, 3): late"; without
// arguments the brackets go, without text the colon.
std::string describe(tqnsvDiagnosticImpl const& diagnostic) {
    std::string result = "Warning: " + diagnostic.message().catalog() + "/" + diagnostic.message().key();
    auto const& arguments = diagnostic.message().arguments();
    if (!arguments.empty()) {
        result += " (";
        for (std::size_t i = 0; i < arguments.size(); ++i)
            result += (i == 0 ? "" : ", ") + argumentText(arguments[i]);
        result += ")";
    }
    if (!diagnostic.text().empty())
        result += ": " + diagnostic.text();
    return result;
}

} // namespace tqnsv
