#!/usr/bin/python3
"""A native Wayland GTK 4 program with one multi-line text field, standing in for the application
a user dictates into; the GTK counterpart of wayland-paste-target.

    gtk4-paste-target.py [--name NAME]

NAME (default voxmere-gtk4-paste-target) is its program name, application name and, through the
application id local.tarvek.NAME, its Wayland app id. It prints "FOCUS" when its window is active
with the text field focused, "FOCUS-OUT" when the window stops being active, and "TEXT:<text>" on
every change, with backslash and line feed written as \\\\ and \\n."""

import sys

import gi

gi.require_version('Gtk', '4.0')
from gi.repository import GLib, Gtk  # noqa: E402


def say(line):
    print(line, flush=True)


def escaped(text):
    return text.replace('\\', '\\\\').replace('\n', '\\n')


def main():
    name = 'voxmere-gtk4-paste-target'
    if len(sys.argv) == 3 and sys.argv[1] == '--name':
        name = sys.argv[2]
    GLib.set_prgname(name)
    GLib.set_application_name(name)
    app = Gtk.Application(application_id='local.tarvek.' + name.replace('-', '_'))

    def on_activate(application):
        window = Gtk.ApplicationWindow(application=application, title=name)
        view = Gtk.TextView()
        text = view.get_buffer()
        text.connect('changed', lambda b: say('TEXT:' + escaped(b.get_text(b.get_start_iter(), b.get_end_iter(), True))))

        def on_active(w, _property):
            if w.is_active():
                if view.has_focus():
                    say('FOCUS')
            else:
                say('FOCUS-OUT')

        window.connect('notify::is-active', on_active)
        window.set_child(view)
        window.set_default_size(480, 240)
        window.present()
        view.grab_focus()

    app.connect('activate', on_activate)
    return app.run([])


if __name__ == '__main__':
    sys.exit(main())
