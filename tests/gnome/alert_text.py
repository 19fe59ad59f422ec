#!/usr/bin/python3
"""The texts of the alerts process PID shows, read through the accessibility bus
(the harness turns Qt's accessibility on): one line per label, alerts one after
another. Exit 1 when it shows none.

    alert_text.py PID
"""
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402


def labels(node):
    for i in range(node.get_child_count()):
        child = node.get_child_at_index(i)
        if child is None:
            continue
        if child.get_role() == Atspi.Role.LABEL and child.get_name():
            yield child.get_name()
        yield from labels(child)


def main():
    pid = int(sys.argv[1])
    desktop = Atspi.get_desktop(0)
    found = False
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if app is None or app.get_process_id() != pid:
            continue
        for j in range(app.get_child_count()):
            window = app.get_child_at_index(j)
            if window is not None and window.get_role() == Atspi.Role.ALERT:
                found = True
                for text in labels(window):
                    print(text)
    return 0 if found else 1


if __name__ == "__main__":
    sys.exit(main())
