// The demonstration host: prints what the library knows of the package sequencediagram.lang.syntax.

#include "metamodel/PackageTables.hpp"

#include <fl/i18n/convert.hpp>

#include <algorithm>
#include <cstdio>
#include <string>

namespace tables = sequencediagram::lang::syntax::metamodel;

namespace {

std::string utf8(std::u16string_view text) { return fl::i18n::ustring_to_utf8(text); }

template <class Rows, class Predicate>
std::size_t countIf(Rows const& rows, Predicate predicate) {
    return static_cast<std::size_t>(std::count_if(rows.begin(), rows.end(), predicate));
}

} // namespace

int main() {
    std::printf("package sequencediagram.lang.syntax\n");
    std::printf("  root URI     %s\n", utf8(tables::rootUri).c_str());
    std::printf("  packages     %zu\n", tables::packages.size());
    std::printf("  classes      %zu (%zu abstract)\n", tables::classes.size(),
                countIf(tables::classes, [](auto const& c) { return c.isAbstract; }));
    std::printf("  properties   %zu (%zu with an index, %zu with a default)\n", tables::properties.size(),
                countIf(tables::properties, [](auto const& p) { return p.index != 0; }),
                countIf(tables::properties, [](auto const& p) { return p.defaultKind != tables::DefaultKind::None; }));
    std::printf("  operations   %zu (%zu argument)\n", tables::operations.size(), tables::arguments.size());
    std::printf("  enumerations %zu (%zu literals)\n", tables::enumerations.size(), tables::literals.size());
    for (auto const& e : tables::enumerations) {
        std::string names;
        for (std::size_t i = 0; i < e.literalCount; ++i) {
            auto const& literal = tables::literals[e.firstLiteral + i];
            names += (i == 0 ? "" : ", ") + utf8(literal.name) + "=" + std::to_string(literal.value);
        }
        std::printf("    %s: %s\n", utf8(e.name).c_str(), names.c_str());
    }
    std::printf("  positions    %zu\n", sequencediagram::lang::syntax::position::count);
    return 0;
}
