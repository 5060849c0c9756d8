"""The include check flags every way a platform file can reach into the library, and nothing else."""

import pathlib
import subprocess
import sys
import tempfile
import unittest

CHECK = pathlib.Path(__file__).resolve().parents[2] / "scripts" / "check-platform-includes"

CASES = [  # (file under platform/, its line, whether the check must refuse it)
    ("velm/include/velm/Errors.hpp", '#include "values/Exceptions.hpp"', True),
    ("velm/src/Model.cpp", "#include <metamodel/Factories.hpp>", True),
    ("velm/src/Model.cpp", '  #  include "collections/set/UnorderedElementSet.hpp"', True),
    ("velm/src/Model.cpp", "#include <sequencediagram/lang/syntax/MetaPackage.hpp>", True),
    ("velm/src/Model.cpp", '#include "include/sequencediagram/lang/syntax/Enumerations.hpp"', True),
    ("velm/src/Model.cpp", '#include "model/anatomy/Attribute.hpp"', True),
    ("velm/src/Model.cpp", '#include "tests/support/TestPackage.hpp"', True),
    ("velm/src/Model.cpp", '#include "../../../values/Values.hpp"', True),
    ("velm/src/Model.cpp", '#include "./../../../scripting/Wrapper.hpp"', True),
    ("velm/src/Model.cpp", '#include "/work/values/Values.hpp"', True),
    ("velm/CMakeLists.txt", "target_include_directories(x PUBLIC ${PROJECT_SOURCE_DIR})", True),
    ("kobs/CMakeLists.txt", "target_link_libraries(x PUBLIC sequencediagram_lang_syntax)", True),
    ("velm/CMakeLists.txt", "target_include_directories(x PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/../../values)", True),
    ("velm/src/Model.cpp", '#include "velm/Model.hpp"', False),
    ("velm/src/Model.cpp", "#include <foundation/core/except/Exception.hpp>", False),
    ("velm/src/Model.cpp", '#include "../include/velm/Model.hpp"', False),
    ("velm/src/Model.cpp", "#include <boost/uuid/uuid.hpp>", False),
    ("velm/src/Model.cpp", '// #include "values/Values.hpp" is not an include', False),
    ("velm/CMakeLists.txt", "# ${PROJECT_SOURCE_DIR} in a comment", False),
    ("velm/CMakeLists.txt", "target_include_directories(x PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include)", False),
]


def run_check(files):
    with tempfile.TemporaryDirectory() as root:
        for name, text in files:
            path = pathlib.Path(root, "platform", name)
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_text(text + "\n")
        return subprocess.run([sys.executable, str(CHECK), root], capture_output=True, text=True)


class PlatformIncludeCheck(unittest.TestCase):
    def test_cases(self):
        for name, line, refused in CASES:
            with self.subTest(file=name, line=line):
                result = run_check([(name, "// first line\n" + line)])
                self.assertEqual(result.returncode, 1 if refused else 0, result.stderr)
                if refused:
                    self.assertIn(f"platform/{name}:2", result.stderr)

    def test_every_offence_is_listed(self):
        result = run_check([("a.hpp", '#include "values/A.hpp"'), ("b/b.cpp", "#include <metamodel/B.hpp>")])
        self.assertEqual(result.returncode, 1)
        self.assertIn("platform/a.hpp:1", result.stderr)
        self.assertIn("platform/b/b.cpp:1", result.stderr)


if __name__ == "__main__":
    unittest.main()
