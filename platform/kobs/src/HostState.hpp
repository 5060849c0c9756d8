/*
 * Gathers the registries behind class lookup, conversion and binding release in one object per
 * process. Construction and reset both end with the builtins registered. Packages, classes and
 * conversions are owned here; class infos and top-level packages are plain pointers.
 */
#pragma once

// The state of the class-object system. Private to it.

#include "kobs/Kobs.hpp"

#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kobs {

struct InternedPairHash {
    std::size_t operator()(std::pair<KOBInterned, KOBInterned> const& p) const noexcept {
        // The factor makes order count, so a conversion and its reverse normally hash differently.
        return std::hash<KOBInterned>()(p.first) * 31u + std::hash<KOBInterned>()(p.second);
    }
};

class HostState {
public:
    std::map<std::string, std::unique_ptr<KOBPackage>> packages;
    std::vector<KOBPackage*> topLevel;
    std::unordered_map<KOBInterned, KOBClassInfo*> classInfos;
    std::unordered_map<KOBInterned, std::unique_ptr<KOBClass>> classes;
    std::unordered_map<std::pair<KOBInterned, KOBInterned>, std::unique_ptr<KOBTypeConversion>,
                       InternedPairHash>
        conversions;
    std::vector<std::string> log;
    bool usm = false;

    HostState() { addBuiltins(); }

    void addBuiltins();

    void reset();
};

// The one state of the process.
HostState& state();

} // namespace kobs
