"""For the Python test scripts that CMake lists one test a method
(cmake/python_tests.cmake): the names of a module's tests, and the scripts'
command line."""
import unittest


def test_ids(module):
    """Class.method of every test in the module, in the order they stand."""
    suite = unittest.defaultTestLoader.loadTestsFromModule(module)
    ids, stack = [], [suite]
    while stack:
        item = stack.pop()
        if isinstance(item, unittest.TestSuite):
            stack.extend(reversed(list(item)))
        else:
            ids.append(".".join(item.id().split(".")[-2:]))
    return ids


def main(module):
    """The scripts' command line: --list names the tests; else the first
    argument is the build folder (the module's BUILD) and the rest goes to
    unittest."""
    import os
    import sys

    if sys.argv[1:] == ["--list"]:
        print("\n".join(test_ids(module)))
        sys.exit(0)
    module.BUILD = os.path.abspath(sys.argv.pop(1))
    # The tools under test take their constants from this build's facts.
    facts = os.path.join(module.BUILD, "tessel_facts.json")
    if os.path.exists(facts):
        os.environ["TESSEL_FACTS"] = facts
    unittest.main(module=module)
