#!/usr/bin/env python3
"""Prints the Debian archive entries of this machine's apt sources for one release, one
"URI SUITE" line each, the release's own suite first:

  debian-sources.py bookworm [SOURCES_DIR_OR_FILE...]

Reads /etc/apt/sources.list (one-line form) and /etc/apt/sources.list.d/*.list and *.sources
(deb822 form) unless files are given. Only entries of type "deb" with the "main" component whose
suite is the release or one of its siblings (bookworm-updates, bookworm-security) count; disabled
entries (Enabled: no) and files under other names are skipped. Exits 1 when the release itself
has no entry. The host names come from the machine only; this script names none.
"""
import glob
import os
import sys


def deb822_stanzas(text):
    stanza, key = {}, None
    for raw in text.splitlines() + [""]:
        if raw.startswith("#"):
            continue
        if not raw.strip():
            if stanza:
                yield stanza
            stanza, key = {}, None
            continue
        if raw[0] in " \t" and key:
            stanza[key] += " " + raw.strip()
            continue
        key, _, value = raw.partition(":")
        key = key.strip().lower()
        stanza[key] = value.strip()


def from_deb822(text):
    for stanza in deb822_stanzas(text):
        if stanza.get("enabled", "yes").lower() == "no":
            continue
        if "deb" not in stanza.get("types", "").split() or "main" not in stanza.get("components", "").split():
            continue
        for uri in stanza.get("uris", "").split():
            for suite in stanza.get("suites", "").split():
                yield uri, suite


def from_one_line(text):
    for line in text.splitlines():
        words = line.split("#", 1)[0].split()
        if len(words) < 4 or words[0] != "deb":
            continue
        words = words[1:]
        # Options in brackets may contain spaces: "[ signed-by=… arch=amd64 ]".
        if words[0].startswith("["):
            while words and not words[0].endswith("]"):
                words = words[1:]
            words = words[1:]
        if len(words) >= 3 and "main" in words[2:]:
            yield words[0], words[1]


def main():
    if len(sys.argv) < 2:
        sys.exit("usage: debian-sources.py RELEASE [FILE_OR_DIR...]")
    release = sys.argv[1]
    given = sys.argv[2:] or ["/etc/apt/sources.list", "/etc/apt/sources.list.d"]
    files = []
    for path in given:
        if os.path.isdir(path):
            files += sorted(glob.glob(os.path.join(path, "*.list")) + glob.glob(os.path.join(path, "*.sources")))
        elif os.path.isfile(path):
            files.append(path)
    entries = []
    for path in files:
        try:
            with open(path, encoding="utf-8") as f:
                text = f.read()
        except (OSError, UnicodeDecodeError) as error:
            print("debian-sources: skipping %s: %s" % (path, error), file=sys.stderr)
            continue
        found = from_deb822(text) if path.endswith(".sources") else from_one_line(text)
        for uri, suite in found:
            # Only plain web addresses of an archive: nothing that could widen a command line.
            if not uri.startswith(("http://", "https://")) or any(c.isspace() or c in "'\"\\$`" for c in uri):
                continue
            if (suite == release or suite.startswith(release + "-")) and (uri, suite) not in entries:
                entries.append((uri.rstrip("/"), suite))
    entries.sort(key=lambda entry: entry[1] != release)
    if not entries or entries[0][1] != release:
        sys.exit("debian-sources: no apt source of this machine offers %s main" % release)
    for uri, suite in entries:
        print(uri, suite)


if __name__ == "__main__":
    main()
