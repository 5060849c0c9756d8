"""The generator refuses a description that breaks one of its rules, naming the entry."""

import copy
import importlib.util
import os
import subprocess
import sys
import tempfile
import tomllib
import unittest

GENERATOR = os.environ["SDL_GENERATOR"]
DESCRIPTION = os.environ["SDL_DESCRIPTION"]

spec = importlib.util.spec_from_file_location("generate", GENERATOR)
generate = importlib.util.module_from_spec(spec)
spec.loader.exec_module(generate)


def load():
    with open(DESCRIPTION, "rb") as f:
        return tomllib.load(f)


def cls(data, name):
    return next(c for c in data["classes"] if c["name"] == name)


def prop(data, owner, name):
    return next(p for p in cls(data, owner)["properties"] if p["name"] == name)


def set_key(entry, key, value):
    entry[key] = value


def duplicate_uuid(d):
    cls(d, "AltCompositeFragment")["uuid"] = cls(d, "ActualGate")["uuid"]


def duplicate_position(d):
    prop(d, "Lifeline", "children")["position"] = 54


def index_gap(d):
    prop(d, "Fragment", "parent")["index"] = 4


def index_on_derived(d):
    prop(d, "Fragment", "next")["index"] = 6


def one_sided_opposite(d):
    prop(d, "Lifeline", "children")["opposite"] = "Lifeline.children"


def opposite_to_nothing(d):
    prop(d, "Message", "start")["opposite"] = "MessageEnd.beginMessage"


def unknown_type(d):
    prop(d, "ActualGate", "formal")["type"] = "FormalGat"


def unknown_superclass(d):
    cls(d, "ActualGate")["superclass"] = "MessageEn"


def unknown_key(d):
    prop(d, "ActualGate", "formal")["oposite"] = "FormalGate.x"


def classes_out_of_order(d):
    d["classes"][0], d["classes"][1] = d["classes"][1], d["classes"][0]


def unknown_hook(d):
    cls(d, "Fragment")["hooks"] = ["notifyDestroyed"]


def enum_default_not_a_literal(d):
    prop(d, "SignalTrigger", "type")["default"] = {"text": "RISEN"}


def bad_uuid_text(d):
    cls(d, "Lifeline")["uuid"] = cls(d, "Lifeline")["uuid"].upper()


def superclass_cycle(d):
    cls(d, "NamedElement")["superclass"] = "Fragment"


def op(data, owner, name):
    return next(o for o in cls(data, owner)["operations"] if o["name"] == name)


def result_without_box(d):
    op(d, "Lifeline", "getAbsolutePath")["result"]["type"] = "Integer"


def result_of_class_type(d):
    op(d, "Lifeline", "getAbsolutePath")["result"]["type"] = "Lifeline"


def argument_of_many_values(d):
    op(d, "OperandHeadFragment", "initialize")["arguments"][0]["upper"] = 2


def has_taken_from_an_attribute(d):
    prop(d, "BackendElement", "elementID")["has"] = False


def operation_without_body(d):
    del op(d, "Fragment", "remove")["body"]


CASES = [
    # (mutation, words the message must contain)
    (duplicate_uuid, ["duplicated UUID 0802185f-c9db-36de-8526-37bba4f18f2d", "class ActualGate",
                      "class AltCompositeFragment"]),
    (duplicate_position, ["duplicated position 54", "Lifeline.parent", "Lifeline.children"]),
    (index_gap, ["Fragment.parent", "index 4 is not contiguous"]),
    (index_on_derived, ["Fragment.next", "derived property has no index"]),
    (one_sided_opposite, ["Lifeline.children", "does not point back"]),
    (opposite_to_nothing, ["Message.start", "'MessageEnd.beginMessage' names nothing"]),
    (unknown_type, ["ActualGate.formal", "'FormalGat' names nothing"]),
    (unknown_superclass, ["class ActualGate", "'MessageEn' names nothing"]),
    (unknown_key, ["ActualGate.formal", "unknown key 'oposite'"]),
    (classes_out_of_order, ["out of order"]),
    (enum_default_not_a_literal, ["SignalTrigger.type", "'RISEN' names no literal"]),
    (bad_uuid_text, ["class Lifeline", "canonical lower-case"]),
    (superclass_cycle, ["cycle"]),
    (result_without_box, ["Lifeline.getAbsolutePath()", "cannot spell a result of type 'Integer'"]),
    (result_of_class_type, ["Lifeline.getAbsolutePath()", "cannot spell a result of class type 'Lifeline'"]),
    (argument_of_many_values, ["argument operand of operation OperandHeadFragment.initialize()",
                               "type 'Operand' with bounds 1..2"]),
    (operation_without_body, ["operation Fragment.remove()", "missing key 'body'"]),
    (has_taken_from_an_attribute, ["BackendElement.elementID", "without a has-operation"]),
    (unknown_hook, ["class Fragment", "hook 'notifyDestroyed' is not one of notifyDestroying"]),
]


class DescriptionChecks(unittest.TestCase):
    def test_the_description_is_consistent(self):
        model = generate.Model(load())
        self.assertEqual(model.position_count, 142)

    def test_query_terms(self):
        model = generate.Model(load())
        accessors = {c["name"]: [p["name"] for p in model.accessor_properties(c)] for c in model.classes}
        self.assertEqual(sum(len(names) for names in accessors.values()), 219)
        self.assertFalse(any(name in ("next", "previous") for names in accessors.values() for name in names))
        self.assertNotIn("elementFQN", accessors["ConditionElement"])
        self.assertNotIn("messages", accessors["ConsiderCompositeFragment"])
        operand = model.class_by_name["Operand"]
        self.assertEqual([p["name"] for p in model.member_properties(operand)],
                         ["operandInfo", "parent", "headFragment", "tailFragment", "messages", "compositeFragments"])

    def test_has_operations(self):
        model = generate.Model(load())
        props = [p for c in model.classes for p in c["properties"]]
        without = [f"{p['owner']['name']}.{p['name']}" for p in props
                   if model.slot_kind(p) not in ("attribute", "enum") and not model.has_operation(p)]
        self.assertCountEqual(without, ["ActualGate.formal", "BackendElement.syntaxElement"])
        self.assertFalse(any(model.has_operation(p) for p in props if model.slot_kind(p) in ("attribute", "enum")))

    def test_boxed_element_classes(self):
        model = generate.Model(load())
        self.assertCountEqual([c["name"] for c in model.boxed_element_classes()], [
            "FormalGate", "ConditionConstraint", "NamedElement", "Lifeline", "ConditionElement", "Operand",
            "Fragment", "RootCompositeFragment", "MessageDefinition", "MessageEnd", "ConditionTrigger", "Message",
            "OperandInfo", "CompositeFragment", "OperandHeadFragment", "OperandTailFragment", "Interaction"])

    def test_each_broken_rule_names_its_entry(self):
        base = load()
        for mutate, words in CASES:
            with self.subTest(mutate.__name__):
                data = copy.deepcopy(base)
                mutate(data)
                with self.assertRaises(generate.DescriptionError) as raised:
                    generate.Model(data)
                for word in words:
                    self.assertIn(word, str(raised.exception))


class GeneratorRuns(unittest.TestCase):
    def run_generator(self, description, out):
        return subprocess.run([sys.executable, GENERATOR, "--description", description, "--out", out],
                              capture_output=True, text=True)

    def test_a_duplicated_uuid_fails_the_generation(self):
        with open(DESCRIPTION, encoding="utf-8") as f:
            text = f.read()
        first = cls(load(), "ActualGate")["uuid"]
        second = cls(load(), "AltCompositeFragment")["uuid"]
        with tempfile.TemporaryDirectory() as tmp:
            broken = os.path.join(tmp, "sequencediagram.lang.syntax.toml")
            with open(broken, "w", encoding="utf-8") as f:
                f.write(text.replace(second, first))
            out = os.path.join(tmp, "out")
            result = self.run_generator(broken, out)
            self.assertEqual(result.returncode, 1)
            self.assertIn(f"duplicated UUID {first}", result.stderr)
            self.assertFalse(os.path.exists(out), "files were written for a broken description")

    def test_a_missing_hand_written_body_is_named(self):
        with tempfile.TemporaryDirectory() as root:
            os.makedirs(os.path.join(root, "model", "fragments"))
            for name in ("FragmentOperations.cpp", "OperandOperations.cpp"):
                open(os.path.join(root, "model", "fragments", name), "w").close()
            result = subprocess.run([sys.executable, GENERATOR, "--description", DESCRIPTION, "--hand-written", root],
                                    capture_output=True, text=True)
            self.assertEqual(result.returncode, 1)
            self.assertIn("operation Lifeline.getAbsolutePath()", result.stderr)
            self.assertIn("model/interaction/LifelineOperations.cpp, which does not exist", result.stderr)

    def test_generation_writes_each_template_once(self):
        with tempfile.TemporaryDirectory() as out:
            result = self.run_generator(DESCRIPTION, out)
            self.assertEqual(result.returncode, 0, result.stderr)
            header = os.path.join(out, "metamodel", "PackageTables.hpp")
            with open(header, encoding="utf-8") as f:
                self.assertTrue(f.readline().startswith("// Generated from sequencediagram.lang.syntax.toml"))
            before = os.stat(header).st_mtime_ns
            self.assertEqual(self.run_generator(DESCRIPTION, out).returncode, 0)
            self.assertEqual(os.stat(header).st_mtime_ns, before, "an unchanged file was rewritten")


if __name__ == "__main__":
    unittest.main()
