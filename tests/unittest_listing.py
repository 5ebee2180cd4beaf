"""For the Python test scripts that CMake lists one test a method
(cmake/python_tests.cmake): the names of a module's tests."""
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
