#!/usr/bin/python3
"""Answers GNOME's remote-desktop question as a person would, through the accessibility bus.

    answer-remote-desktop-dialog.py accept|decline [SECONDS]

Waits (at most SECONDS, default 20) for xdg-desktop-portal-gnome's "Remote desktop" window, then
either switches on "Allow remote interaction" and presses "Share" (which stays greyed until the
switch is on), or presses "Cancel". Exits 0 once the button was pressed, 1 when no window came."""

import sys
import time

import gi

gi.require_version('Atspi', '2.0')
from gi.repository import Atspi  # noqa: E402

PORTAL = 'xdg-desktop-portal-gnome'
MAX_DEPTH = 30


def find(node, role, name, depth=0):
    try:
        if node.get_role_name() == role and node.get_name() == name:
            return node
        count = node.get_child_count()
    except gi.repository.GLib.Error:
        return None
    if depth >= MAX_DEPTH:
        return None
    for index in range(count):
        child = node.get_child_at_index(index)
        found = find(child, role, name, depth + 1) if child is not None else None
        if found is not None:
            return found
    return None


def dialog():
    desktop = Atspi.get_desktop(0)
    for index in range(desktop.get_child_count()):
        application = desktop.get_child_at_index(index)
        if application is not None and application.get_name() == PORTAL:
            window = find(application, 'frame', 'Remote desktop', 0)
            if window is not None:
                return window
    return None


def press(node, action):
    for index in range(node.get_n_actions()):
        if node.get_action_name(index) == action:
            return node.do_action(index)
    raise RuntimeError('no %s action on %s' % (action, node.get_name()))


def states(node):
    return {state.value_nick for state in node.get_state_set().get_states()}


def main():
    if len(sys.argv) not in (2, 3) or sys.argv[1] not in ('accept', 'decline'):
        print(__doc__, file=sys.stderr)
        return 2
    deadline = time.monotonic() + (float(sys.argv[2]) if len(sys.argv) == 3 else 20.0)
    window = None
    while window is None and time.monotonic() < deadline:
        window = dialog()
        if window is None:
            time.sleep(0.1)
    if window is None:
        print('no remote-desktop dialog came', file=sys.stderr)
        return 1
    if sys.argv[1] == 'decline':
        press(find(window, 'push button', '_Cancel Cancel'), 'click')
        return 0
    switch = find(window, 'check box', 'Allow remote interaction')
    share = find(window, 'push button', '_Share Share')
    if 'checked' not in states(switch):
        press(switch, 'toggle')
    while 'sensitive' not in states(share) and time.monotonic() < deadline:
        time.sleep(0.05)
    press(share, 'click')
    return 0


if __name__ == '__main__':
    sys.exit(main())
