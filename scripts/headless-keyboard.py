#!/usr/bin/python3
"""The keyboard of a headless KDE or GNOME desktop (scripts/headless-wayland.sh).

Neither compositor has an input device here, and GNOME gives windows the keyboard focus only
while its seat has a keyboard: this program is that keyboard for the whole run, through the
desktop's remote-desktop interface (GNOME: Mutter's own, which asks nobody; KDE: the
RemoteDesktop portal, which KDE 5.27 grants unsandboxed programs without asking).

    headless-keyboard.py mutter|portal FIFO LOG

Once ready it writes "ready" to LOG. Then each line written to FIFO, "ID STEP...", is typed:
+KEYSYM presses and -KEYSYM releases a key (X keysym numbers, 0x... or decimal), sleep:MS waits.
When done it writes "ID ok" (or "ID error WHY") to LOG.
"""

import os
import random
import sys
import time

from gi.repository import Gio, GLib

CALL_TIMEOUT_MS = 5000
RESPONSE_TIMEOUT_MS = 30000
CONTROL_L = 0xFFE3


class MutterKeyboard:
    SERVICE = 'org.gnome.Mutter.RemoteDesktop'
    SESSION = 'org.gnome.Mutter.RemoteDesktop.Session'

    def __init__(self, bus):
        self.bus = bus
        answer = bus.call_sync(self.SERVICE, '/org/gnome/Mutter/RemoteDesktop', self.SERVICE, 'CreateSession',
                               None, GLib.VariantType('(o)'), 0, CALL_TIMEOUT_MS, None)
        self.path = answer.unpack()[0]
        bus.call_sync(self.SERVICE, self.path, self.SESSION, 'Start', None, None, 0, CALL_TIMEOUT_MS, None)

    def key(self, keysym, pressed):
        self.bus.call_sync(self.SERVICE, self.path, self.SESSION, 'NotifyKeyboardKeysym',
                           GLib.Variant('(ub)', (keysym, pressed)), None, 0, CALL_TIMEOUT_MS, None)


class PortalKeyboard:
    SERVICE = 'org.freedesktop.portal.Desktop'
    PATH = '/org/freedesktop/portal/desktop'
    INTERFACE = 'org.freedesktop.portal.RemoteDesktop'

    def __init__(self, bus):
        self.bus = bus
        self.sender = bus.get_unique_name()[1:].replace('.', '_')
        token = 'keyboard%d' % random.randint(0, 1 << 30)
        created = self.request('CreateSession', '(a{sv})', (), {'session_handle_token': GLib.Variant('s', token)})
        self.session = created['session_handle']
        self.request('SelectDevices', '(oa{sv})', (self.session,), {'types': GLib.Variant('u', 1)})
        started = self.request('Start', '(osa{sv})', (self.session, ''), {})
        if not started.get('devices', 0) & 1:
            raise RuntimeError('the portal gave no keyboard')

    def request(self, method, signature, arguments, options):
        token = 'r%d' % random.randint(0, 1 << 30)
        path = '/org/freedesktop/portal/desktop/request/%s/%s' % (self.sender, token)
        loop = GLib.MainLoop()
        outcome = {}

        def on_response(_connection, _sender, _path, _interface, _signal, parameters, *_):
            outcome['response'] = parameters.unpack()
            loop.quit()

        subscription = self.bus.signal_subscribe(self.SERVICE, 'org.freedesktop.portal.Request', 'Response', path,
                                                 None, Gio.DBusSignalFlags.NONE, on_response)
        options = dict(options)
        options['handle_token'] = GLib.Variant('s', token)
        self.bus.call_sync(self.SERVICE, self.PATH, self.INTERFACE, method,
                           GLib.Variant(signature, tuple(arguments) + (options,)), None, 0, CALL_TIMEOUT_MS, None)
        GLib.timeout_add(RESPONSE_TIMEOUT_MS, loop.quit)
        loop.run()
        self.bus.signal_unsubscribe(subscription)
        if 'response' not in outcome:
            raise RuntimeError('%s: no answer from the portal' % method)
        code, results = outcome['response']
        if code != 0:
            raise RuntimeError('%s: the portal answered %d' % (method, code))
        return results

    def key(self, keysym, pressed):
        self.bus.call_sync(self.SERVICE, self.PATH, self.INTERFACE, 'NotifyKeyboardKeysym',
                           GLib.Variant('(oa{sv}iu)', (self.session, {}, keysym, 1 if pressed else 0)), None, 0,
                           CALL_TIMEOUT_MS, None)


def type_steps(keyboard, steps):
    for step in steps:
        if step.startswith('sleep:'):
            time.sleep(min(float(step[6:]), 60000) / 1000.0)
        elif step[:1] in ('+', '-') and len(step) > 1:
            keyboard.key(int(step[1:], 0), step[0] == '+')
        else:
            raise ValueError('unknown step %r' % step[:40])


def main():
    if len(sys.argv) != 4 or sys.argv[1] not in ('mutter', 'portal'):
        print(__doc__, file=sys.stderr)
        return 2
    kind, fifo, log_path = sys.argv[1:]
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    # KDE's portal backend refuses a session until it has learnt the compositor's screens, which
    # takes a moment after it started.
    for attempt in range(20):
        try:
            keyboard = MutterKeyboard(bus) if kind == 'mutter' else PortalKeyboard(bus)
            break
        except RuntimeError as error:
            if attempt == 19:
                raise
            print('retrying: %s' % error, file=sys.stderr, flush=True)
            time.sleep(0.25)
    # A new virtual keyboard loses its first key while the compositor sets it up; a lone Control
    # tap is that key, and afterwards the seat has a keyboard for good.
    type_steps(keyboard, ['+%d' % CONTROL_L, '-%d' % CONTROL_L, 'sleep:500'])
    with open(log_path, 'a', buffering=1) as log:
        log.write('ready\n')
        while True:
            with open(fifo) as commands:
                for line in commands:
                    words = line.split()
                    if not words:
                        continue
                    try:
                        type_steps(keyboard, words[1:])
                        log.write('%s ok\n' % words[0])
                    except (GLib.Error, ValueError, RuntimeError) as error:
                        log.write('%s error %s\n' % (words[0], str(error).replace('\n', ' ')[:200]))


if __name__ == '__main__':
    sys.exit(main())
