"""Exit statuses of the project's tools (tools/host/exit_status.h, through the
facts file the build writes): exit_status.USAGE and so on, and the
interpreter's error names (exit_status.ERROR_NAMES). The reports of a run are
tessel-run's."""

import build_facts


def __getattr__(name):
    # Read when first asked for, so that a module can be imported (a test
    # script listing its tests) before the build has written the facts.
    if name == "ERROR_NAMES":
        return tuple(build_facts.section("error_names"))
    statuses = build_facts.section("exit")
    if name in statuses:
        return statuses[name]
    raise AttributeError(name)
