#pragma once

// A canonical text of a whole model, one line per element, and a hash of it: two digests of a model
// are equal exactly when every element the model holds alive has the same class, proxy id, container
// and containing property, and every property the same value, in the same order where the property is
// ordered. Elements and unordered members are sorted by UUID, so the text does not depend on hash
// orders. The properties are read through the reflective interface without resolving proxies, so that
// taking a digest changes nothing and covers every class without a list of them.
//
// A reference to a proxy is shown as stored (the proxy element's UUID) or, seen through, as the
// element the proxy denotes (the UUID its id names, with the model when that is another one), which
// is how a reference to that element itself is shown; seen through, the proxies' own lines are left
// out. Resolution, which puts the element in the proxy's place without announcing a change, leaves a
// digest seen through as it was; a digest as stored tells the two apart, so that a rollback is seen
// to give the proxy back.

#include "sequencediagram/lang/syntax/Values.hpp"

#include <velm/velm.hpp>

#include <boost/uuid/uuid_io.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace testsupport {

class ModelDigest {
public:
    using Tag = velm::ModelElement::Impl::ReflectionPrivateTag;

    enum class Proxies { AsStored, SeenThrough };

    explicit ModelDigest(velm::Model const& model, Proxies proxies = Proxies::AsStored)
        : m_model(model.operator->())
        , m_seenThrough(proxies == Proxies::SeenThrough) {
        for (velm::ModelElement const& element : model->doFetchAllElements()) {
            // Seen through, a proxy is a name of another element, and what it holds itself is left out.
            if (m_seenThrough && element->isProxy()) {
                m_proxies.insert(uuidText(*element.impl()));
                continue;
            }
            std::string const uuid = uuidText(*element.impl());
            m_lines[uuid] = line(*element.impl(), m_containers[uuid]);
        }
        // Dead elements that a live one still refers to are listed, with what is left of them.
        for (auto const* dead : m_dead)
            m_lines.try_emplace(uuidText(*dead), "dead " + className(*dead));
        m_dead.clear();
        m_uuids.clear();
        m_properties.clear();
    }

    // The text: "<uuid> <line>" per element, in UUID order.
    std::string text() const {
        std::string all;
        for (auto const& [uuid, line] : m_lines)
            all += uuid + ' ' + line + '\n';
        return all;
    }
    // A 64-bit FNV-1a hash of the text.
    std::uint64_t hash() const {
        std::uint64_t h = 0xcbf29ce484222325ULL;
        for (char const c : text())
            h = (h ^ static_cast<unsigned char>(c)) * 0x100000001b3ULL;
        return h;
    }
    std::map<std::string, std::string> const& lines() const noexcept { return m_lines; }
    // The live proxies that a digest seen through leaves out.
    std::set<std::string> const& proxies() const noexcept { return m_proxies; }
    // Each live element's container and containing property as its line shows them ("" for none).
    std::map<std::string, std::string> const& containers() const noexcept { return m_containers; }
    // Whether the element's line differs between the digests in its container alone.
    static bool onlyContainerChanged(ModelDigest const& a, ModelDigest const& b, std::string const& uuid) {
        auto const lineA = a.m_lines.find(uuid), lineB = b.m_lines.find(uuid);
        if (lineA == a.m_lines.end() || lineB == b.m_lines.end())
            return false;
        auto const strip = [&](ModelDigest const& d, std::string line) {
            auto const c = d.m_containers.find(uuid);
            if (c != d.m_containers.end() && !c->second.empty())
                line.erase(line.find(" in " + c->second), 4 + c->second.size());
            return line;
        };
        return strip(a, lineA->second) == strip(b, lineB->second);
    }

    // The UUIDs whose line differs between the two digests, or that only one of them has.
    static std::set<std::string> changed(ModelDigest const& a, ModelDigest const& b) {
        std::set<std::string> uuids;
        for (auto const& [uuid, line] : a.m_lines) {
            auto const other = b.m_lines.find(uuid);
            if (other == b.m_lines.end() || other->second != line)
                uuids.insert(uuid);
        }
        for (auto const& [uuid, line] : b.m_lines)
            if (!a.m_lines.count(uuid))
                uuids.insert(uuid);
        return uuids;
    }
    // The differing lines, "-" for `a`'s and "+" for `b`'s, for a failure message.
    static std::string difference(ModelDigest const& a, ModelDigest const& b) {
        std::string out;
        for (std::string const& uuid : changed(a, b)) {
            auto const before = a.m_lines.find(uuid);
            auto const after = b.m_lines.find(uuid);
            if (before != a.m_lines.end())
                out += "- " + uuid + ' ' + before->second + '\n';
            if (after != b.m_lines.end())
                out += "+ " + uuid + ' ' + after->second + '\n';
        }
        return out;
    }

    friend bool operator==(ModelDigest const& a, ModelDigest const& b) { return a.m_lines == b.m_lines; }

    static std::string uuidText(velm::ModelElement::Impl const& element) {
        return boost::uuids::to_string(element.uuid());
    }

private:
    static std::string className(velm::ModelElement::Impl const& element) {
        velm::meta::Class const& c = element.getMetaClass();
        return c ? c->getDottedName() : std::string("?");
    }

    static std::string utf8(std::u16string const& text) {
        std::string out;
        for (char16_t const unit : text) {
            if (unit >= 0x20 && unit < 0x7f && unit != '"' && unit != '\\') {
                out += static_cast<char>(unit);
            } else {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(unit));
                out += escaped;
            }
        }
        return out;
    }

    static std::string quoted(std::u16string const& text) { return '"' + utf8(text) + '"'; }

    // An element as a reference target: its UUID, marked when it lives in another model. A dead one is
    // named alike and gets a line of its own, so that its death shows on its line alone.
    std::string token(velm::ModelElement::Impl const* element) {
        if (!element)
            return "-";
        if (m_seenThrough && element->isProxy())
            return denoted(*element->getProxyId());
        auto [known, fresh] = m_uuids.try_emplace(element);
        if (fresh)
            known->second = uuidText(*element);
        std::string text = known->second;
        if (!element->m_alive) {
            m_dead.insert(element);
            return text;
        }
        if (element->m_model != m_model)
            return text + "@" + utf8(element->m_model ? element->m_model->identity() : u"?");
        return text;
    }

    // What a proxy id names, in the form of a reference to that element.
    std::string denoted(velm::ProxyId const& id) const {
        std::string text = utf8(id.first);
        if (id.third && (!m_model || *id.third != m_model->identity()))
            text += "@" + utf8(*id.third);
        return text;
    }

    static std::string number(double value) {
        if (std::isnan(value))
            return "nan";
        char text[32];
        std::snprintf(text, sizeof text, "%.17g", value);
        return text;
    }

    // A single attribute value by the property's type.
    static std::string attribute(velm::Value const& value) {
        if (!value.m_payload)
            return "none";
        velm::meta::Type const& type = value.m_type;
        if (type && dynamic_cast<velm::meta::EnumImpl const*>(type.elementImpl()))
            return "#" + std::to_string(static_cast<std::int64_t>(value.getValue<unsigned long>()));
        std::u16string const name = type ? type->getName() : std::u16string();
        if (name == u"String")
            return quoted(value.getValue<std::u16string>());
        if (name == u"UInteger64")
            return std::to_string(value.getValue<unsigned long>());
        if (name == u"UnlimitedNatural")
            return std::to_string(value.getValue<unsigned int>());
        if (name == u"Real")
            return number(value.getValue<double>());
        return "?" + utf8(name) + ":" + std::to_string(value.hash());
    }

    std::string property(velm::ModelElement::Impl const& element, velm::meta::Property const& p) {
        velm::Value const value = element.getPropertyValue(p, Tag::NO_PROXY_RESOLVE);
        bool const ofElements =
            p->getType() && dynamic_cast<velm::meta::ClassImpl const*>(p->getType().elementImpl());
        if (p->isSingleValued()) {
            if (!ofElements)
                return attribute(value);
            auto const* held = static_cast<velm::ModelElement const*>(value.m_payload);
            return token(held ? held->impl() : nullptr);
        }
        if (!value.m_payload)
            return "none";
        std::vector<std::string> entries;
        if (ofElements) {
            for (velm::ModelElement const& member :
                 static_cast<velm::ReferenceCollection const*>(value.m_payload)->getAllValuesAndProxies())
                entries.push_back(token(member.impl()));
        } else {
            for (velm::Value const& entry :
                 static_cast<velm::AbstractPrimitiveCollection const*>(value.m_payload)->getAllValues())
                entries.push_back(attribute(entry));
        }
        if (!p->isOrdered())
            std::sort(entries.begin(), entries.end());
        std::string text = p->isOrdered() ? "[" : "{";
        for (std::size_t i = 0; i < entries.size(); ++i)
            text += (i ? "," : "") + entries[i];
        return text + (p->isOrdered() ? "]" : "}");
    }

    std::string line(velm::ModelElement::Impl const& element, std::string& containedIn) {
        std::string text = className(element);
        if (velm::ProxyId const* id = element.getProxyId())
            text += " proxy(" + utf8(id->first) + "|" + utf8(id->second) + "|" +
                    (id->third ? utf8(*id->third) : std::string("-")) + ")";
        if (velm::ModelElement const container = element.container(); container.impl()) {
            velm::meta::Property const feature = element.containmentFeature();
            containedIn = token(container.impl()) + "." + (feature ? utf8(feature->getName()) : "?");
            text += " in " + containedIn;
        }
        velm::meta::Class const& c = element.getMetaClass();
        if (!c)
            return text;
        auto [properties, fresh] = m_properties.try_emplace(c.elementImpl());
        if (fresh)
            properties->second = c->getAllProperties();
        for (velm::meta::Property const& p : properties->second) {
            if (p->isDerived())
                continue;
            text += " " + utf8(p->getName()) + "=";
            // A proxy refuses some reads; what it holds all the same (through upkeep) is shown.
            if (!element.isProxy()) {
                text += property(element, p);
                continue;
            }
            try {
                text += property(element, p);
            } catch (std::exception const&) {
                text += "unread";
            }
        }
        return text;
    }

    velm::Model::Impl const* m_model;
    bool m_seenThrough;
    std::map<std::string, std::string> m_lines;
    std::map<std::string, std::string> m_containers;
    std::set<std::string> m_proxies;
    std::set<velm::ModelElement::Impl const*> m_dead;
    // What one digest reads many times: the UUID texts of the elements, the property lists of the classes.
    std::unordered_map<velm::ModelElement::Impl const*, std::string> m_uuids;
    std::unordered_map<velm::ModelElement::Impl const*, std::vector<velm::meta::Property>> m_properties;
};

} // namespace testsupport
