#!/usr/bin/env python3
"""Writes the manual page voxmere.1 from what `voxmere --help` and `voxmere --version` print, so
the page and the help text cannot say different things: an option added to the help is in the
next build's page.

  help-to-man.py --voxmere PATH --changelog debian/changelog --out voxmere.1 [--gzip voxmere.1.gz]

The help text's shape is what it is read by: the first line is the usage line ("用法：voxmere …"),
the next paragraph says what the program does (its first line is the page's one-line summary);
a paragraph whose first line ends in "：" and whose other lines are indented is a group of options
("  --flag   what it does", further-indented lines continue the text); a one-line paragraph
"heading：text" becomes a section of its own (the exit status). Anything else is kept as a plain
paragraph, so nothing the help says is lost from the page.
"""
import argparse
import email.utils
import gzip
import os
import re
import subprocess
import sys

OPTION = re.compile(r"^  (-\S.*?)(?:\s{2,}(.*))?$")
HEADING = re.compile(r"^([^：]{1,40})：(.*)$")
CJK = re.compile("[\u3000-\u303f\u3400-\u9fff\uff00-\uffef]")


def roff_text(text, breaks=True):
    """Escapes text for a roff line: backslashes, and a leading dot or quote that roff would take
    for a request."""
    text = text.replace("\\", "\\e").replace("-", "\\-")
    # Chinese has no spaces to break a line at: roff may break after any CJK character or
    # full-width mark (\\: is an invisible break point), else it warns that it cannot. Not in the
    # NAME line, which the whatis database reads as plain text.
    if breaks:
        text = CJK.sub(lambda m: m.group(0) + "\\:", text)
    if text.startswith((".", "'")):
        text = "\\&" + text
    return text


def option_term(flags):
    """"-h, --help" as bold flags, the argument names (if any) in italics."""
    parts = []
    for part in flags.split(", "):
        words = part.split(" ", 1)
        term = "\\fB" + roff_text(words[0]) + "\\fR"
        if len(words) > 1:
            term += " \\fI" + roff_text(words[1]) + "\\fR"
        parts.append(term)
    return ", ".join(parts)


def paragraphs(lines):
    block = []
    for line in lines:
        if line.strip():
            block.append(line.rstrip())
        elif block:
            yield block
            block = []
    if block:
        yield block


def option_group(block):
    """[(flags, description)] when the block is a heading with indented options under it."""
    if len(block) < 2 or not block[0].endswith("：") or block[0].startswith(" "):
        return None
    options = []
    for line in block[1:]:
        match = OPTION.match(line)
        if match:
            options.append([match.group(1).strip(), (match.group(2) or "").strip()])
        elif line.startswith("   ") and options:
            options[-1][1] = (options[-1][1] + " " + line.strip()).strip()
        else:
            return None
    return options


def render(help_text, version_text, date):
    lines = help_text.splitlines()
    if not lines or not lines[0].startswith("用法：voxmere"):
        raise ValueError("the help text does not start with its usage line")
    usage = lines[0][len("用法："):].split(" ", 1)
    blocks = list(paragraphs(lines[1:]))
    if not blocks:
        raise ValueError("the help text says nothing after its usage line")
    intro = blocks.pop(0)
    version = version_text.strip()

    out = [
        '.TH VOXMERE 1 "%s" "%s" "User Commands"' % (date, roff_text(version)),
        ".SH NAME",
        "voxmere \\- " + roff_text(intro[0], breaks=False),
        # Ragged right: justifying Chinese would stretch the few spaces there are.
        ".ad l",
        ".SH SYNOPSIS",
        ".B voxmere",
    ]
    if len(usage) > 1:
        out.append(roff_text(usage[1]))
    out.append(".SH DESCRIPTION")
    for line in intro:
        out += [".PP", roff_text(line)]

    in_options = False
    for block in blocks:
        group = option_group(block)
        if group is not None:
            if not in_options:
                out.append(".SH OPTIONS")
                in_options = True
            out += [".SS " + roff_text(block[0].rstrip("：")), ".PD 0"]
            for flags, description in group:
                out += [".TP 16", option_term(flags), roff_text(description)]
            out.append(".PD")
            continue
        heading = HEADING.match(block[0]) if len(block) == 1 else None
        if heading:
            title = "EXIT STATUS" if "退出状态" in heading.group(1) else roff_text(heading.group(1))
            out += [".SH " + title, ".PP", roff_text(heading.group(1) + "：" + heading.group(2))]
            in_options = False
            continue
        out.append(".PP")
        out += [roff_text(line.strip()) for line in block]
    out += [".SH SEE ALSO", "\\fBfcitx5\\fR(1)", ""]
    return "\n".join(out)


def changelog_date(path):
    """The day of the changelog's newest entry (its first " -- maintainer  date" line), as YYYY-MM-DD."""
    with open(path, encoding="utf-8") as f:
        for line in f:
            if line.startswith(" -- ") and "  " in line[4:]:
                return email.utils.parsedate_to_datetime(line[4:].split("  ", 1)[1].strip()).strftime("%Y-%m-%d")
    raise ValueError("%s has no trailer line with a date" % path)


def run(voxmere, flag):
    env = dict(os.environ, ASAN_OPTIONS="detect_leaks=0", QT_QPA_PLATFORM="offscreen")
    done = subprocess.run([voxmere, flag], capture_output=True, timeout=60, env=env)
    if done.returncode != 0:
        raise RuntimeError("%s %s exited %d: %s" % (voxmere, flag, done.returncode, done.stderr.decode(errors="replace")))
    return done.stdout.decode("utf-8")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--voxmere", required=True)
    parser.add_argument("--changelog", required=True, help="dates the page by its newest entry")
    parser.add_argument("--out", required=True)
    parser.add_argument("--gzip")
    args = parser.parse_args()
    try:
        page = render(run(args.voxmere, "--help"), run(args.voxmere, "--version"), changelog_date(args.changelog))
    except (ValueError, RuntimeError, OSError, subprocess.TimeoutExpired) as error:
        sys.exit("help-to-man: %s" % error)
    with open(args.out, "w", encoding="utf-8") as f:
        f.write(page)
    if args.gzip:
        # As Debian wants it: best compression and no name or time stamp in the header (gzip -9n).
        with open(args.gzip, "wb") as raw, gzip.GzipFile(filename="", mode="wb", compresslevel=9, fileobj=raw,
                                                          mtime=0) as f:
            f.write(page.encode("utf-8"))


if __name__ == "__main__":
    main()
