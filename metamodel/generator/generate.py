#!/usr/bin/env python3
"""Generates the C++ sources of the metamodel package from its description file.

The description (TOML) is the single source of truth for everything that varies from one class,
property, operation or enumeration to the next. This script checks it and then renders the Jinja2
templates under templates/ into the output folder, keeping each file's path relative to templates/
(minus the .j2 suffix). A file is rewritten only when its text changes, so that an unchanged
description rebuilds nothing.

Exit status 1 with a message naming the offending entry when the description is not consistent.
"""

import argparse
import os
import re
import sys
import tomllib

ROOT_SUPERCLASS = "velm::ModelElement"
PROPERTY_FLAGS = ("derived", "ordered", "unique", "transient", "accessor_not_public", "mutator_not_public")
VALUE_KINDS = {1: "single", 2: "sequence", 4: "set"}
INVOKERS = ("Invoker", "ConstInvoker")
OPERATION_BODIES = ("hand-written",)
CLASS_FOLDERS = ("interaction", "fragments")
# The framework's element hooks that a class may override by hand (class key "hooks"), with the
# declaration each is given in the class's Impl.
FRAMEWORK_HOOKS = {"notifyDestroying": "void notifyDestroying() override"}
UUID_RE = re.compile(r"^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$")
IDENT_RE = re.compile(r"^[A-Za-z_][A-Za-z0-9_]*$")


class DescriptionError(Exception):
    """The description is inconsistent; the text names the entry."""


def fail(message):
    raise DescriptionError(message)


def require(entry, key, kind, where):
    if key not in entry:
        fail(f"{where}: missing key '{key}'")
    value = entry[key]
    if kind is int and isinstance(value, bool) or not isinstance(value, kind):
        fail(f"{where}: '{key}' must be of type {kind.__name__}, not {value!r}")
    return value


def allow_only(entry, keys, where):
    for key in entry:
        if key not in keys:
            fail(f"{where}: unknown key '{key}'")


class Model:
    """The checked description, with cross references resolved."""

    def __init__(self, data):
        self.data = data
        self.uuids = {}      # canonical text -> entry name
        self.positions = {}  # position -> entry name
        self._load()

    # --- loading and local checks ------------------------------------------------------------

    def _uuid(self, entry, where):
        text = require(entry, "uuid", str, where)
        if not UUID_RE.match(text):
            fail(f"{where}: UUID '{text}' is not in canonical lower-case form")
        if text in self.uuids:
            fail(f"duplicated UUID {text}: {self.uuids[text]} and {where}")
        self.uuids[text] = where
        return text

    def _position(self, entry, where, key="position"):
        position = require(entry, key, int, where)
        if position in self.positions:
            fail(f"duplicated position {position}: {self.positions[position]} and {where}")
        self.positions[position] = where
        return position

    def _name(self, entry, where):
        name = require(entry, "name", str, where)
        if not IDENT_RE.match(name):
            fail(f"{where}: '{name}' is not an identifier")
        return name

    def _load(self):
        data = self.data
        allow_only(data, ("package", "primitive", "packages", "classes", "enums"), "description")
        package = require(data, "package", dict, "description")
        allow_only(package, ("root_uri", "uuid", "framework_primitive_types", "enum_underlying_type"), "package")
        self.root_uri = require(package, "root_uri", str, "package")
        if not re.match(r"^[a-z][a-z0-9+.-]*://[^/]+/", self.root_uri):
            fail(f"package: root_uri '{self.root_uri}' is not an absolute URI with a host")
        self.package_uuid = self._uuid(package, "root package")
        self.framework_primitives = require(package, "framework_primitive_types", list, "package")
        self.enum_underlying = require(package, "enum_underlying_type", str, "package")
        if self.enum_underlying not in self.framework_primitives:
            fail(f"package: enum_underlying_type '{self.enum_underlying}' names no framework primitive type")

        self._load_packages(require(data, "packages", list, "description"))

        primitive = require(data, "primitive", dict, "description")
        allow_only(primitive, ("name", "position"), "primitive")
        self.primitive = {"name": require(primitive, "name", str, "primitive"),
                          "position": self._position(primitive, "primitive type")}
        if self.primitive["name"] not in self.framework_primitives:
            fail(f"primitive type '{self.primitive['name']}' is not a framework primitive type")

        self._load_classes(require(data, "classes", list, "description"))
        self._load_enums(require(data, "enums", list, "description"))
        self._resolve()
        self._check_positions()

    def _load_packages(self, packages):
        self.packages = []
        names = {}
        for i, entry in enumerate(packages):
            where = f"package #{i}"
            allow_only(entry, ("position", "name", "uri_suffix", "parent"), where)
            name = require(entry, "name", str, where)
            where = f"package '{name}'"
            if name in names:
                fail(f"duplicated package name '{name}'")
            pkg = {"name": name, "position": self._position(entry, where),
                   "uri_suffix": require(entry, "uri_suffix", str, where),
                   "parent_name": entry.get("parent")}
            if i == 0:
                if "parent" in entry:
                    fail(f"{where}: the root package has no parent")
                if name != "" or pkg["uri_suffix"] != "":
                    fail(f"{where}: the root package has an empty name and URI suffix")
            elif pkg["parent_name"] is None:
                fail(f"{where}: missing key 'parent'")
            names[name] = pkg
            self.packages.append(pkg)
        for pkg in self.packages[1:]:
            parent = names.get(pkg["parent_name"])
            if parent is None:
                fail(f"package '{pkg['name']}': parent '{pkg['parent_name']}' names no package")
            pkg["parent"] = parent
        # Classes and enumerations live in the innermost package; its dotted path names them.
        self.owner_package = self.packages[-1]
        path = []
        pkg = self.owner_package
        while pkg is not self.packages[0]:
            path.append(pkg["name"])
            pkg = pkg["parent"]
            if len(path) > len(self.packages):
                fail("package parents form a cycle")
        path.reverse()
        self.dotted_prefix = ".".join(path) + "."
        self.scoped_prefix = "::".join(path) + "::"

    def _load_classes(self, classes):
        self.classes = []
        self.class_by_name = {}
        for i, entry in enumerate(classes):
            name = self._name(entry, f"class #{i}")
            where = f"class {name}"
            allow_only(entry, ("name", "position", "abstract", "folder", "superclass", "uuid", "properties",
                               "operations", "hooks"), where)
            if name in self.class_by_name:
                fail(f"duplicated class name {name}")
            cls = {"name": name, "position": self._position(entry, where),
                   "abstract": require(entry, "abstract", bool, where),
                   "superclass_name": require(entry, "superclass", str, where),
                   "uuid": self._uuid(entry, where),
                   "folder": require(entry, "folder", str, where),
                   "properties": [], "operations": [], "hooks": []}
            if cls["folder"] not in CLASS_FOLDERS:
                fail(f"{where}: folder '{cls['folder']}' is not one of {', '.join(CLASS_FOLDERS)}")
            cls["hooks_file"] = f"model/{cls['folder']}/{name}Operations.cpp"
            for hook in require(entry, "hooks", list, where) if "hooks" in entry else []:
                if hook not in FRAMEWORK_HOOKS:
                    fail(f"{where}: hook '{hook}' is not one of {', '.join(FRAMEWORK_HOOKS)}")
                if hook in cls["hooks"]:
                    fail(f"{where}: hook '{hook}' is listed twice")
                cls["hooks"].append(hook)
            for j, prop in enumerate(entry.get("properties", [])):
                cls["properties"].append(self._load_property(cls, prop, j))
            for j, op in enumerate(entry.get("operations", [])):
                cls["operations"].append(self._load_operation(cls, op, j))
            self.class_by_name[name] = cls
            self.classes.append(cls)

    def _load_property(self, cls, entry, j):
        where = f"property #{j} of class {cls['name']}"
        name = self._name(entry, where)
        where = f"property {cls['name']}.{name}"
        allow_only(entry, ("name", "position", "kind", "containment", "flags", "default", "index", "type",
                           "opposite", "uuid", "has"), where)
        if any(p["name"] == name for p in cls["properties"]):
            fail(f"duplicated property name {cls['name']}.{name}")
        flags = require(entry, "flags", list, where)
        for flag in flags:
            if flag not in PROPERTY_FLAGS:
                fail(f"{where}: unknown flag '{flag}'")
        if len(set(flags)) != len(flags):
            fail(f"{where}: a flag is listed twice")
        kind = require(entry, "kind", int, where)
        if kind not in VALUE_KINDS:
            fail(f"{where}: value kind {kind} is not 1, 2 or 4")
        prop = {"name": name, "owner": cls, "position": self._position(entry, where), "kind": kind,
                "containment": require(entry, "containment", bool, where),
                "flags": {flag: flag in flags for flag in PROPERTY_FLAGS},
                "type_name": require(entry, "type", str, where),
                "opposite_name": entry.get("opposite"), "uuid": self._uuid(entry, where),
                "index": None, "default": None, "has": True, "where": where}
        if "has" in entry:
            prop["has"] = require(entry, "has", bool, where)
            if prop["has"]:
                fail(f"{where}: 'has' is only written to take the has-operation away")
        if "index" in entry:
            prop["index"] = require(entry, "index", int, where)
        if "default" in entry:
            default = require(entry, "default", dict, where)
            allow_only(default, ("text",), f"default of {where}")
            prop["default"] = {"text": require(default, "text", str, f"default of {where}")
                               if "text" in default else None}
        f = prop["flags"]
        if f["derived"] and prop["index"] is not None:
            fail(f"{where}: a derived property has no index")
        if not f["derived"] and prop["index"] is None:
            fail(f"{where}: missing index")
        if kind == 1 and not (f["ordered"] and f["unique"]):
            fail(f"{where}: a single-valued property is ordered and unique")
        if kind == 4 and (f["ordered"] or not f["unique"]):
            fail(f"{where}: an unordered many-valued property is unique and not ordered")
        if kind == 2 and not f["ordered"]:
            fail(f"{where}: an ordered many-valued property is ordered")
        return prop

    def _load_operation(self, cls, entry, j):
        name = self._name(entry, f"operation #{j} of class {cls['name']}")
        where = f"operation {cls['name']}.{name}()"
        allow_only(entry, ("name", "position", "uuid", "invoker", "body", "result", "arguments"), where)
        invoker = require(entry, "invoker", str, where)
        if invoker not in INVOKERS:
            fail(f"{where}: invoker '{invoker}' is not one of {', '.join(INVOKERS)}")
        # The generator writes no operation bodies: each one is written by hand beside the class.
        body = require(entry, "body", str, where)
        if body not in OPERATION_BODIES:
            fail(f"{where}: body '{body}' is not one of {', '.join(OPERATION_BODIES)}")
        op = {"name": name, "owner": cls, "position": self._position(entry, where),
              "uuid": self._uuid(entry, where), "invoker": invoker, "body": body,
              "body_file": f"model/{cls['folder']}/{cls['name']}Operations.cpp", "result": None, "arguments": []}
        if "result" in entry:
            result = require(entry, "result", dict, where)
            allow_only(result, ("type", "lower", "upper"), f"result of {where}")
            op["result"] = self._typed(result, f"result of {where}")
        for k, arg in enumerate(entry.get("arguments", [])):
            aname = self._name(arg, f"argument #{k} of {where}")
            awhere = f"argument {aname} of {where}"
            allow_only(arg, ("name", "position", "uuid", "type", "lower", "upper"), awhere)
            typed = self._typed(arg, awhere)
            typed.update({"name": aname, "operation": op, "position": self._position(arg, awhere),
                          "uuid": self._uuid(arg, awhere)})
            op["arguments"].append(typed)
        return op

    def _typed(self, entry, where):
        typed = {"type_name": require(entry, "type", str, where),
                 "lower": require(entry, "lower", int, where),
                 "upper": require(entry, "upper", int, where), "where": where}
        if typed["lower"] < 0 or typed["upper"] < typed["lower"]:
            fail(f"{where}: bounds {typed['lower']}..{typed['upper']} are not ordered")
        return typed

    def _load_enums(self, enums):
        self.enums = []
        self.enum_by_name = {}
        for i, entry in enumerate(enums):
            name = self._name(entry, f"enumeration #{i}")
            where = f"enumeration {name}"
            allow_only(entry, ("name", "position", "uuid", "literals"), where)
            if name in self.enum_by_name or name in self.class_by_name:
                fail(f"duplicated type name {name}")
            enum = {"name": name, "position": self._position(entry, where), "uuid": self._uuid(entry, where),
                    "literals": []}
            for k, lit in enumerate(require(entry, "literals", list, where)):
                lname = self._name(lit, f"literal #{k} of {where}")
                lwhere = f"literal {name}.{lname}"
                allow_only(lit, ("name", "value", "position", "uuid"), lwhere)
                value = require(lit, "value", int, lwhere)
                if not -2**31 <= value < 2**31:
                    fail(f"{lwhere}: value {value} does not fit 32 bits")
                if any(l["name"] == lname for l in enum["literals"]):
                    fail(f"duplicated literal name {name}.{lname}")
                if any(l["value"] == value for l in enum["literals"]):
                    fail(f"{lwhere}: value {value} is already taken in {name}")
                enum["literals"].append({"name": lname, "value": value, "enum": enum,
                                         "position": self._position(lit, lwhere), "uuid": self._uuid(lit, lwhere)})
            if not enum["literals"]:
                fail(f"{where}: an enumeration has literals")
            self.enum_by_name[name] = enum
            self.enums.append(enum)

    # --- cross references --------------------------------------------------------------------

    def _type(self, name, where):
        if name in self.class_by_name:
            return {"kind": "Class", "target": self.class_by_name[name], "name": name}
        if name in self.enum_by_name:
            return {"kind": "Enum", "target": self.enum_by_name[name], "name": name}
        if name in self.framework_primitives:
            return {"kind": "Primitive", "target": None, "name": name}
        fail(f"{where}: type '{name}' names nothing")

    def _resolve(self):
        for cls in self.classes:
            sup = cls["superclass_name"]
            if sup == ROOT_SUPERCLASS:
                cls["superclass"] = None
            elif sup in self.class_by_name:
                cls["superclass"] = self.class_by_name[sup]
            else:
                fail(f"class {cls['name']}: superclass '{sup}' names nothing")
        for cls in self.classes:
            seen = set()
            c = cls
            while c is not None:
                if c["name"] in seen:
                    fail(f"class {cls['name']}: its superclass chain is a cycle")
                seen.add(c["name"])
                c = c["superclass"]
        for cls in self.classes:
            cls["chain"] = self.chain(cls)
            self._check_indexes(cls)
            names = {}
            for c in cls["chain"]:
                for p in c["properties"]:
                    if p["name"] in names:
                        fail(f"property {c['name']}.{p['name']}: hides {names[p['name']]}.{p['name']}")
                    names[p["name"]] = c["name"]
            for prop in cls["properties"]:
                self._resolve_property(prop)
            for op in cls["operations"]:
                if op["result"] is not None:
                    self._resolve_operation_type(op["result"], "result")
                for arg in op["arguments"]:
                    self._resolve_operation_type(arg, "argument")
        for cls in self.classes:
            for prop in cls["properties"]:
                self._check_opposite(prop)

    def chain(self, cls):
        """The class and its superclasses, root first."""
        chain = []
        while cls is not None:
            chain.append(cls)
            cls = cls["superclass"]
        chain.reverse()
        return chain

    def _check_indexes(self, cls):
        expected = 1
        for c in cls["chain"]:
            for p in c["properties"]:
                if p["index"] is None:
                    continue
                if p["index"] != expected:
                    fail(f"{p['where']}: index {p['index']} is not contiguous along the chain of class "
                         f"{cls['name']} (expected {expected})")
                expected += 1
        cls["builder_slots"] = expected

    def _resolve_property(self, prop):
        where = prop["where"]
        prop["type"] = self._type(prop["type_name"], where)
        kind = prop["type"]["kind"]
        if prop["containment"] and kind != "Class":
            fail(f"{where}: only a reference to a class can be a containment")
        if prop["default"] is not None:
            if prop["kind"] != 1 or kind == "Class":
                fail(f"{where}: only a single-valued property of a primitive or enumeration type has a default")
            text = prop["default"]["text"]
            if kind == "Enum" and text is not None and \
                    text not in [l["name"] for l in prop["type"]["target"]["literals"]]:
                fail(f"{where}: default '{text}' names no literal of {prop['type']['name']}")
        if not prop["has"] and (kind != "Class" or prop["kind"] != 1 or prop["flags"]["derived"]):
            fail(f"{where}: only a stored single-valued reference can go without a has-operation")

    def _resolve_operation_type(self, typed, role):
        """The type of an operation's result or argument, refused unless the invoker templates can
        box it: one value of a class, an enumeration or a primitive type with a box of its own."""
        where = typed["where"]
        typed["type"] = self._type(typed["type_name"], where)
        t = typed["type"]
        role = "a result" if role == "result" else "an argument"
        if t["kind"] == "Primitive" and t["name"] not in self.BOXED_PRIMITIVES:
            fail(f"{where}: the templates cannot spell {role} of type '{t['name']}' (a primitive type "
                 f"without a box; boxed are {', '.join(self.BOXED_PRIMITIVES)})")
        if t["kind"] == "Class" and role == "a result":
            fail(f"{where}: the templates cannot spell a result of class type '{t['name']}'")
        if (typed["lower"], typed["upper"]) != (1, 1):
            fail(f"{where}: the templates cannot spell {role} of type '{t['name']}' with bounds "
                 f"{typed['lower']}..{typed['upper']} (only exactly one value)")
        typed["cpp"] = self.cpp_type_of(t)

    def _check_opposite(self, prop):
        where = prop["where"]
        name = prop["opposite_name"]
        prop["opposite"] = None
        if name is None:
            return
        if prop["type"]["kind"] != "Class":
            fail(f"{where}: opposite '{name}' on a property that does not refer to a class")
        owner_name, _, prop_name = name.partition(".")
        owner = self.class_by_name.get(owner_name)
        other = None
        if owner is not None:
            other = next((p for p in owner["properties"] if p["name"] == prop_name), None)
        if other is None:
            fail(f"{where}: opposite '{name}' names nothing")
        if owner not in prop["type"]["target"]["chain"]:
            fail(f"{where}: opposite '{name}' is not a property of its type {prop['type']['name']}")
        back = other["opposite_name"]
        if back != f"{prop['owner']['name']}.{prop['name']}":
            fail(f"{where}: opposite '{name}' does not point back (its opposite is {back or 'none'})")
        if prop["flags"]["derived"]:
            fail(f"{where}: a derived property has no opposite")
        prop["opposite"] = other

    def _check_positions(self):
        """Positions run from 0 without a gap, in the order in which the package creates elements."""
        order = [(p["position"], f"package '{p['name']}'") for p in self.packages]
        for cls in self.classes:
            order.append((cls["position"], f"class {cls['name']}"))
            for p in cls["properties"]:
                order.append((p["position"], p["where"]))
            for op in cls["operations"]:
                order.append((op["position"], f"operation {cls['name']}.{op['name']}()"))
                for arg in op["arguments"]:
                    order.append((arg["position"], arg["where"]))
        order.append((self.primitive["position"], "primitive type"))
        for enum in self.enums:
            order.append((enum["position"], f"enumeration {enum['name']}"))
            for lit in enum["literals"]:
                order.append((lit["position"], f"literal {enum['name']}.{lit['name']}"))
        for expected, (position, where) in enumerate(order):
            if position != expected:
                fail(f"{where}: position {position} is out of order (expected {expected})")
        names = [c["name"] for c in self.classes]
        for a, b in zip(names, names[1:]):
            if a.encode() >= b.encode():
                fail(f"class {b}: classes are not in byte order of their names (after {a})")
        enames = [e["name"] for e in self.enums]
        for a, b in zip(enames, enames[1:]):
            if a.encode() >= b.encode():
                fail(f"enumeration {b}: enumerations are not in order of their names (after {a})")
        for enum in self.enums:
            values = [l["value"] for l in enum["literals"]]
            if values != sorted(values):
                fail(f"enumeration {enum['name']}: literals are not in value order")
        self.position_count = len(order)

    # --- views for the templates -------------------------------------------------------------

    def position_names(self):
        """(constant name, position) of every table entry, for the position constants."""
        names = [("RootPackage", self.packages[0]["position"])]
        names += [(f"Package_{p['name']}", p["position"]) for p in self.packages[1:]]
        for cls in self.classes:
            names.append((cls["name"], cls["position"]))
            names += [(f"{cls['name']}_{p['name']}", p["position"]) for p in cls["properties"]]
            for op in cls["operations"]:
                names.append((f"{cls['name']}_{op['name']}", op["position"]))
                names += [(f"{cls['name']}_{op['name']}_{a['name']}", a["position"]) for a in op["arguments"]]
        names.append((self.primitive["name"], self.primitive["position"]))
        for enum in self.enums:
            names.append((enum["name"], enum["position"]))
            names += [(f"{enum['name']}_{l['name']}", l["position"]) for l in enum["literals"]]
        seen = {}
        for name, position in names:
            if name in seen:
                fail(f"positions {seen[name]} and {position} would both be named {name}")
            seen[name] = position
        return sorted(names, key=lambda n: n[1])

    # --- what the model-class templates ask of a class or property ---------------------------

    PRIMITIVE_CPP = {"String": "std::u16string", "UInteger64": "unsigned long", "UnlimitedNatural": "unsigned int",
                     "Real": "double", "Integer": "long"}
    # The primitive types whose values have a box in velm::Value (sequencediagram/lang/syntax/Values.hpp).
    BOXED_PRIMITIVES = ("String", "UInteger64", "UnlimitedNatural", "Real")

    def cpp_type_of(self, t):
        """The C++ type of one value of a resolved type (a handle class for a class)."""
        if t["kind"] == "Primitive":
            return self.PRIMITIVE_CPP[t["name"]]
        return t["name"]

    def cpp_type(self, prop):
        """The C++ value type of a property's values (a handle class for a reference)."""
        return self.cpp_type_of(prop["type"])

    @staticmethod
    def result_cpp(op):
        return op["result"]["cpp"] if op["result"] else "void"

    def boxed_element_classes(self):
        """The classes whose handles travel boxed in a velm::Value: the types of the single-valued
        references and containments, and of the operations' class arguments; in order of first use."""
        names = []
        for c in self.classes:
            for p in c["properties"]:
                if p["kind"] == 1 and p["type"]["kind"] == "Class":
                    names.append(p["type"]["name"])
        names += [a["type"]["name"] for a in self.arguments() if a["type"]["kind"] == "Class"]
        return [self.class_by_name[n] for n in dict.fromkeys(names)]

    def hand_written_files(self):
        """The hand-written files that hold the operation and hook bodies, each once, in class order."""
        files = [o["body_file"] for o in self.operations()]
        files += [c["hooks_file"] for c in self.classes if c["hooks"]]
        return list(dict.fromkeys(files))

    @staticmethod
    def hook_declaration(hook):
        return FRAMEWORK_HOOKS[hook]

    @staticmethod
    def has_constrainable(prop):
        """Every property has a query term but the derived ones and the many-valued attributes."""
        return not prop["flags"]["derived"] and not (prop["kind"] != 1 and prop["type"]["kind"] != "Class")

    def constrainable_type(self, prop, attachment):
        if prop["type"]["kind"] == "Class":
            return f"velm::query::ConstrainableRelationWithAttachment<{self.cpp_type(prop)}, {attachment}>"
        return f"velm::query::ConstrainableWithAttachment<{self.cpp_type(prop)}, {attachment}, false, void>"

    def accessor_properties(self, cls):
        """The properties of the class's chain that have a static accessor, root class first."""
        return [p for c in cls["chain"] for p in c["properties"] if self.has_constrainable(p)]

    def member_properties(self, cls):
        """The class's own query members: single-valued first, then many-valued, each by index."""
        own = [p for p in cls["properties"] if self.has_constrainable(p)]
        return sorted([p for p in own if p["kind"] == 1], key=lambda p: p["index"]) + \
            sorted([p for p in own if p["kind"] != 1], key=lambda p: p["index"])

    # --- the slots of a class level (model/anatomy/Properties.hpp) -----------------------------

    @staticmethod
    def slot_kind(prop):
        """The anatomy kind of a property: attribute, enum, attribute_list, plain, paired,
        containment (without opposite), container, list, set or derived."""
        if prop["flags"]["derived"]:
            return "derived"
        if prop["type"]["kind"] != "Class":
            if prop["kind"] != 1:
                return "attribute_list"
            return "enum" if prop["type"]["kind"] == "Enum" else "attribute"
        if prop["kind"] == 4:
            return "set"
        if prop["kind"] == 2:
            return "list"
        opposite = prop["opposite"]
        if prop["containment"]:
            return "paired" if opposite else "containment"
        if opposite is None:
            return "plain"
        return "container" if opposite["containment"] else "paired"

    def has_operation(self, prop):
        """Whether the class's Impl offers has<Prop>: every reference and collection unless the
        description takes it away; a single-valued attribute never."""
        return self.slot_kind(prop) not in ("attribute", "enum") and prop["has"]

    @staticmethod
    def capitalised(prop):
        return prop["name"][0].upper() + prop["name"][1:]

    def collection_cpp(self, prop):
        kind = self.slot_kind(prop)
        if kind == "list":
            return f"velm::ElementSequence<{prop['type']['name']}>"
        if kind == "set":
            return f"velm::UnorderedElementSet<{prop['type']['name']}>"
        return "velm::PrimitiveSequence<std::u16string>"

    def field_cpp(self, prop):
        """The C++ type of the field that holds a stored property; None for one without a field."""
        kind = self.slot_kind(prop)
        if kind in ("attribute", "enum"):
            return self.cpp_type(prop)
        if kind in ("plain", "paired", "containment"):
            return "velm::ModelElement"
        if kind in ("list", "set", "attribute_list"):
            return f"std::unique_ptr<{self.collection_cpp(prop)}>"
        return None

    def field_initialiser(self, prop):
        """The field's value after construction: the description's default, else the value of the type
        with no text (the lowest literal of an enumeration)."""
        kind = self.slot_kind(prop)
        text = prop["default"]["text"] if prop["default"] else None
        if kind == "enum":
            literals = prop["type"]["target"]["literals"]
            name = text if text is not None else min(literals, key=lambda l: l["value"])["name"]
            return f"{prop['type']['name']}::{name}"
        if kind == "attribute" and text:
            return cpp_u16(text) if prop["type"]["name"] == "String" else text
        return None

    def record_cpp(self, prop):
        """The C++ type of the record's field: a collection copy is shared with the Values that show it."""
        if prop["kind"] != 1:
            return f"std::shared_ptr<{self.collection_cpp(prop)}>"
        return self.field_cpp(prop)

    def stored_properties(self, cls):
        """The class's own properties with a field: single-valued by index, then many-valued by index."""
        own = [p for p in cls["properties"] if self.field_cpp(p)]
        return sorted([p for p in own if p["kind"] == 1], key=lambda p: p["index"]) + \
            sorted([p for p in own if p["kind"] != 1], key=lambda p: p["index"])

    def slot_properties(self, cls):
        """The class's own properties as its level lists them: by index, derived ones last."""
        return sorted([p for p in cls["properties"] if p["index"] is not None], key=lambda p: p["index"]) + \
            [p for p in cls["properties"] if p["index"] is None]

    def first_index(self, cls):
        indexed = [p["index"] for p in cls["properties"] if p["index"] is not None]
        return min(indexed) if indexed else cls["builder_slots"]

    def inline_source(self, prop):
        """The stored single reference whose usual value the getter of `prop` answers inline in its
        class's header: the property itself, or the source of a derived one, when the field is of
        the property's own class level and its target class is complete there (the class or one of
        its superclasses); None for any other getter."""
        kind = self.slot_kind(prop)
        source = self.derived_source(prop) if kind == "derived" else prop
        if kind not in ("plain", "paired", "containment", "derived") or source["owner"] is not prop["owner"]:
            return None
        if self.slot_kind(source) not in ("plain", "paired", "containment"):
            return None
        if prop["type"]["target"] not in prop["owner"]["chain"]:
            return None
        return source

    def derived_source(self, prop):
        """The stored property that a derived reference reads: the one named after it with "Impl"."""
        name = prop["name"] + "Impl"
        for c in prop["owner"]["chain"]:
            for p in c["properties"]:
                if p["name"] == name:
                    return p
        fail(f"{prop['where']}: a derived reference reads the property {name}, which the class lacks")

    def slot_type(self, prop):
        kind = self.slot_kind(prop)
        n = prop["name"]
        at = f"&Impl::m_{n}, &Storage::m_{n}, {prop['index']}, &p_{n}"
        y = prop["type"]["name"]
        if kind == "attribute":
            slot = f"anatomy::Attribute<Impl, Storage, {self.cpp_type(prop)}, {at}>"
        elif kind == "enum":
            slot = f"anatomy::EnumAttribute<Impl, Storage, {y}, {at}>"
        elif kind == "plain":
            slot = f"anatomy::Reference<Impl, Storage, {y}, {at}, anatomy::Link::Plain>"
        elif kind == "containment":
            slot = f"anatomy::Reference<Impl, Storage, {y}, {at}, anatomy::Link::Containment>"
        elif kind == "paired":
            slot = f"anatomy::Reference<Impl, Storage, {y}, {at}, anatomy::Link::Paired, &o_{n}>"
        elif kind == "container":
            slot = f"anatomy::ContainerReference<Impl, Storage, {y}, {prop['index']}, &p_{n}, &o_{n}>"
        elif kind in ("list", "set"):
            slot = (f"anatomy::Collection<Impl, Storage, {self.collection_cpp(prop)}, {at}, &make_{n}, "
                    f"{'true' if kind == 'set' else 'false'}>")
        elif kind == "attribute_list":
            slot = f"anatomy::AttributeList<Impl, Storage, {at}>"
        else:
            slot = f"anatomy::Derived<Impl, {y}, &p_{n}, &Impl::get{self.capitalised(prop)}, &Impl::set{self.capitalised(prop)}>"
        f = prop["flags"]
        if f["accessor_not_public"] or f["mutator_not_public"]:
            slot = (f"anatomy::Restricted<{slot}, {'false' if f['accessor_not_public'] else 'true'}, "
                    f"{'false' if f['mutator_not_public'] else 'true'}>")
        return slot

    # --- destruction, opposite upkeep and proxies (model/anatomy/Destruction.hpp) -------------

    def teardown_rule(self, prop):
        """The destruction rule of an own property, or None for a kind that has no part in it
        (attributes, derived references)."""
        kind = self.slot_kind(prop)
        n = prop["name"]
        at = f"&Impl::m_{n}, {prop['index']}, &Level::p_{n}"
        setter = f"&Impl::set{self.capitalised(prop)}"
        if kind == "attribute_list":
            return f"anatomy::teardown::AttributeList<Impl, &Impl::m_{n}>"
        if kind == "plain":
            return f"anatomy::teardown::PlainReference<Impl, {at}, {setter}>"
        if kind == "paired" and prop["containment"]:
            return f"anatomy::teardown::PairedContainment<Impl, {at}, &Level::o_{n}>"
        if kind == "paired":
            return f"anatomy::teardown::PairedReference<Impl, {at}, &Level::o_{n}, {setter}>"
        if kind == "containment":
            return f"anatomy::teardown::Containment<Impl, {at}>"
        if kind == "container":
            return f"anatomy::teardown::ContainerReference<Impl, {prop['index']}, &Level::p_{n}, &Level::o_{n}>"
        if kind in ("list", "set"):
            rule = "Children" if prop["containment"] else "ReferenceList"
            return f"anatomy::teardown::{rule}<Impl, {at}, &Level::make_{n}>"
        return None

    def teardown_rules(self, cls):
        """The class level's destruction rules, in index order: the order in which its containments
        are destroyed and its references are let go."""
        return [r for r in (self.teardown_rule(p) for p in self.slot_properties(cls)) if r]

    def owned_collections(self, cls):
        """The class's own collection members (attribute lists included), by index: the ones its
        invalidate() hands to the framework's hook."""
        return [p for p in self.slot_properties(cls) if p["kind"] != 1]
    # --- builder levels and creation (model/anatomy/Builders.hpp) ------------------------------

    def pending_kind(self, prop):
        """What a builder level holds for a property: attribute, enum, reference, child, children,
        references or strings; None for a container reference or a derived one, which a level never
        takes."""
        kind = self.slot_kind(prop)
        if kind in ("derived", "container"):
            return None
        if kind in ("attribute", "enum"):
            return kind
        if kind == "attribute_list":
            return "strings"
        if prop["containment"]:
            return "child" if prop["kind"] == 1 else "children"
        return "reference" if prop["kind"] == 1 else "references"

    def pending_properties(self, cls):
        """The properties the class's builder level holds, in the order of its pending fields:
        single-valued by index, then many-valued by index. Child builders are also created in this
        order."""
        own = [p for p in cls["properties"] if self.pending_kind(p)]
        return sorted([p for p in own if p["kind"] == 1], key=lambda p: p["index"]) + \
            sorted([p for p in own if p["kind"] != 1], key=lambda p: p["index"])

    def pending_masks(self, cls):
        """The bits (by property index) that a builder of `cls` sets for what applyPendingValues
        hands on (references, lists) and for what cascadeCreation makes (child builders), over the
        class and every class above it: a pair of masks, or None when an index lies beyond the
        first word of the builder's bits."""
        apply = cascade = 0
        c = cls
        while c:
            for p in self.pending_properties(c):
                k = self.pending_kind(p)
                if k not in ("reference", "references", "strings", "child", "children"):
                    continue
                if p["index"] >= 64:
                    return None
                if k in ("child", "children"):
                    cascade |= 1 << p["index"]
                else:
                    apply |= 1 << p["index"]
            c = c["superclass"]
        return apply, cascade

    def containment_properties(self, cls):
        """The class's own containments, single ones first, each group by index: the order of the
        cascade and of the createInto operations."""
        return [p for p in self.pending_properties(cls) if self.pending_kind(p) in ("child", "children")]

    def wrapped_classes(self):
        """The names of the classes that type a containment: each has a BuilderWrapper."""
        return sorted({p["type"]["name"] for p in self.properties() if self.pending_kind(p) in ("child", "children")})

    def pending_field(self, prop):
        kind = self.pending_kind(prop)
        if kind in ("attribute", "enum"):
            return self.cpp_type(prop)
        return {"reference": "velm::ModelElement",
                "child": "std::unique_ptr<velm::ModelElement::Builder>",
                "children": "std::unique_ptr<std::vector<std::unique_ptr<velm::ModelElement::Builder>>>",
                "references": "std::unique_ptr<std::vector<velm::ModelElement>>",
                "strings": "std::unique_ptr<std::vector<std::u16string>>"}[kind]

    def pending_default(self, prop):
        """The value a pending attribute starts at, and the one its getter gives until it is given."""
        init = self.field_initialiser(prop)
        return init if init else f"{self.cpp_type(prop)}{{}}"

    def pending_slot(self, prop):
        kind = self.pending_kind(prop)
        n = prop["name"]
        y = self.cpp_type(prop)
        at = f"&Level::m_{n}, {prop['index']}, &p_{n}"
        return {"attribute": f"anatomy::PendingAttribute<Level, {y}, {at}, &d_{n}>",
                "enum": f"anatomy::PendingEnum<Level, {y}, {at}, &d_{n}>",
                "reference": f"anatomy::PendingReference<Level, {y}, {at}>",
                "references": f"anatomy::PendingReferences<Level, {y}, {at}>",
                "strings": f"anatomy::PendingStrings<Level, {at}>",
                "child": f"anatomy::PendingChild<Level, {y}, {at}>",
                "children": f"anatomy::PendingChildren<Level, {y}, {at}, {'true' if prop['kind'] == 2 else 'false'}>",
                }[kind]

    # --- scripting classes (scripting/ElementClasses.hpp) --------------------------------------

    NUMBER_CPP = {"UInteger64": "unsigned long", "UnlimitedNatural": "unsigned int", "Real": "double"}

    def scripting_properties(self, cls):
        """The class's own properties that its scripting class shows, in the order it adds them:
        single-valued by index, the derived ones after them, then many-valued by index."""
        shown = [p for p in cls["properties"] if not p["flags"]["accessor_not_public"]]
        single = [p for p in shown if p["kind"] == 1]
        return sorted([p for p in single if p["index"] is not None], key=lambda p: p["index"]) + \
            [p for p in single if p["index"] is None] + \
            sorted([p for p in shown if p["kind"] != 1], key=lambda p: p["index"])

    def scripting_member(self, prop):
        """(definition call, rule) of a scripting property: the rule of its kind over its accessors."""
        X = prop["owner"]["name"]
        P = self.capitalised(prop)
        writable = prop["kind"] == 1 and not prop["flags"]["mutator_not_public"]
        call = "property" if writable else "readOnlyProperty"
        if prop["kind"] != 1:
            return call, f"CollectionProperty<{X}, &Impl::get{P}>"
        accessors = f"&Impl::get{P}" + (f", &Impl::set{P}" if writable else "")
        t = prop["type"]
        if t["kind"] == "Class" and prop["flags"]["derived"] and writable:
            # The derived neighbours of the fragment list: one write is one transaction.
            return call, f"LinkProperty<{X}, {t['name']}, {accessors}>"
        if t["kind"] == "Class":
            return call, f"ElementProperty<{X}, {t['name']}, {accessors}>"
        if t["kind"] == "Enum":
            return call, f"EnumProperty<{X}, {t['name']}, {accessors}>"
        if t["name"] == "String":
            return call, f"StringProperty<{X}, {accessors}>"
        return call, f"NumberProperty<{X}, {self.NUMBER_CPP[t['name']]}, {accessors}>"

    def scripting_creations(self, cls):
        """(method name, child class, attach operation) of the class's createInto<Prop> methods."""
        result = []
        for p in self.scripting_properties(cls):
            if not p["containment"] or p["flags"]["mutator_not_public"]:
                continue
            P = self.capitalised(p)
            attach = f"&Impl::set{P}" if p["kind"] == 1 else f"&Impl::get{P}Mutable"
            result.append((f"createInto{P}", p["type"]["name"], attach))
        return result

    def subclasses(self, cls):
        return [c for c in self.classes if c["superclass"] is cls]

    def table_entries(self):
        """(member name, handle class, position) of the package table, in position order."""
        kinds = {}
        for p in self.packages:
            kinds[p["position"]] = "Package"
        for c in self.classes:
            kinds[c["position"]] = "Class"
            for p in c["properties"]:
                kinds[p["position"]] = "Property"
            for o in c["operations"]:
                kinds[o["position"]] = "Operation"
                for a in o["arguments"]:
                    kinds[a["position"]] = "Argument"
        kinds[self.primitive["position"]] = "PrimitiveType"
        for e in self.enums:
            kinds[e["position"]] = "Enum"
            for l in e["literals"]:
                kinds[l["position"]] = "EnumLiteral"
        return [(name, kinds[position], position) for name, position in self.position_names()]

    def properties(self):
        return [p for c in self.classes for p in c["properties"]]

    def operations(self):
        return [o for c in self.classes for o in c["operations"]]

    def arguments(self):
        return [a for o in self.operations() for a in o["arguments"]]

    def literals(self):
        return [l for e in self.enums for l in e["literals"]]


def load(path):
    with open(path, "rb") as f:
        try:
            data = tomllib.load(f)
        except tomllib.TOMLDecodeError as e:
            fail(f"not valid TOML: {e}")
    return Model(data)


def uuid_bytes(text):
    hexdigits = text.replace("-", "")
    return ", ".join(f"0x{hexdigits[i:i + 2]}" for i in range(0, 32, 2))


def cpp_u16(text):
    """A UTF-16 string literal; anything beyond printable ASCII is written as an escape."""
    out = []
    for ch in text:
        if ch in '"\\':
            out.append("\\" + ch)
        elif " " <= ch <= "~":
            out.append(ch)
        else:
            out.append(f"\\u{ord(ch):04x}" if ord(ch) < 0x10000 else f"\\U{ord(ch):08x}")
    return 'u"' + "".join(out) + '"'


def cpp_str(text):
    if not all(" " <= ch <= "~" for ch in text):
        fail(f"8-bit name '{text}' is not printable ASCII")
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def render(model, template_dir, out_dir, description_name):
    import jinja2

    env = jinja2.Environment(loader=jinja2.FileSystemLoader(template_dir), undefined=jinja2.StrictUndefined,
                             keep_trailing_newline=True, trim_blocks=True, lstrip_blocks=True)
    env.filters["u16"] = cpp_u16
    env.filters["str8"] = cpp_str
    env.filters["uuid_bytes"] = uuid_bytes
    env.filters["bool"] = lambda v: "true" if v else "false"
    written = []
    for rel, target, variables in outputs(model, template_dir, out_dir):
        text = env.get_template(rel).render(m=model, banner=banner(description_name, rel), **variables)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        old = None
        if os.path.exists(target):
            with open(target, encoding="utf-8") as f:
                old = f.read()
        if old != text:
            with open(target, "w", encoding="utf-8") as f:
                f.write(text)
        written.append(target)
    return written


def outputs(model, template_dir, out_dir):
    """(template, output path, variables) for every file to write. A template whose path holds
    {Class} is rendered once per class (with c, and {folder} the class's folder), one that holds
    {Enum} once per enumeration (with e)."""
    result = []
    for base, _, files in os.walk(template_dir):
        for name in sorted(files):
            if not name.endswith(".j2"):
                continue
            rel = os.path.relpath(os.path.join(base, name), template_dir)
            out = rel[:-3]
            if "{Class}" in out:
                for c in model.classes:
                    path = out.replace("{Class}", c["name"]).replace("{folder}", c["folder"])
                    result.append((rel, os.path.join(out_dir, path), {"c": c}))
            elif "{Enum}" in out:
                for e in model.enums:
                    result.append((rel, os.path.join(out_dir, out.replace("{Enum}", e["name"])), {"e": e}))
            else:
                result.append((rel, os.path.join(out_dir, out), {}))
    return sorted(result, key=lambda r: r[1])


def banner(description_name, template):
    return (f"// Generated from {description_name} by metamodel/generator/generate.py with the template "
            f"{template}.\n// Do not edit: change the description or the template instead.")


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--description", required=True, help="the metamodel description (TOML)")
    parser.add_argument("--templates", default=os.path.join(os.path.dirname(__file__), "templates"))
    parser.add_argument("--out", help="output folder; without it the description is only checked")
    parser.add_argument("--list", action="store_true", help="print the paths of the files --out would write")
    parser.add_argument("--hand-written", metavar="ROOT",
                        help="print the paths of the hand-written operation files under ROOT; fails when one is missing")
    args = parser.parse_args(argv)
    name = os.path.basename(args.description)
    try:
        model = load(args.description)
        if args.hand_written:
            for rel in model.hand_written_files():
                path = os.path.join(args.hand_written, rel)
                if not os.path.isfile(path):
                    ops = [f"{o['owner']['name']}.{o['name']}()" for o in model.operations() if o["body_file"] == rel]
                    ops += [f"{c['name']}.{h}()" for c in model.classes if c["hooks_file"] == rel for h in c["hooks"]]
                    fail(f"operation {', '.join(dict.fromkeys(ops))}: the hand-written body is expected in {rel}, "
                         "which does not exist")
                print(path)
        elif args.list:
            for _, target, _ in outputs(model, args.templates, args.out or "."):
                print(target)
        elif args.out:
            render(model, args.templates, args.out, name)
    except DescriptionError as e:
        print(f"{name}: error: {e}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
