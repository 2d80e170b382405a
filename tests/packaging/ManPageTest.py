#!/usr/bin/env python3
"""The manual page against `voxmere --help`, and the page generator against help texts that are
not today's: an option added later, a wrapped description, text that roff would read as markup."""
import argparse
import importlib.util
import os
import re
import subprocess
import sys
import tempfile
import unittest

ARGS = None


def load_generator(path):
    found = importlib.util.spec_from_file_location("help_to_man", path)
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module


def rendered(page_text):
    """The page as `man` shows it, with every space and line break taken out: roff refills the
    lines, so only the characters can be compared. Also answers roff's warnings."""
    with tempfile.NamedTemporaryFile("w", suffix=".1", encoding="utf-8", delete=False) as f:
        f.write(page_text)
    try:
        env = dict(os.environ, MANWIDTH="80", LC_ALL="C.UTF-8", MAN_KEEP_FORMATTING="")
        done = subprocess.run(["man", "--warnings", "-E", "UTF-8", "-l", f.name], capture_output=True, env=env,
                              timeout=60)
    finally:
        os.unlink(f.name)
    text = done.stdout.decode("utf-8")
    # Bold and underline come as backspace overstrikes when not on a terminal.
    text = re.sub(r".\x08", "", text)
    return re.sub(r"\s+", "", text), done.stderr.decode("utf-8", errors="replace")


def squeezed(text):
    return re.sub(r"\s+", "", text)


class ManPageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.generator = load_generator(ARGS.generator)
        env = dict(os.environ, ASAN_OPTIONS="detect_leaks=0")
        cls.help = subprocess.run([ARGS.voxmere, "--help"], capture_output=True, check=True, env=env,
                                  timeout=60).stdout.decode("utf-8")
        cls.version = subprocess.run([ARGS.voxmere, "--version"], capture_output=True, check=True, env=env,
                                     timeout=60).stdout.decode("utf-8")

    def test_built_page_says_every_line_of_the_help(self):
        with open(ARGS.page, encoding="utf-8") as f:
            page, warnings = rendered(f.read())
        self.assertEqual(warnings, "", "roff warned about the built page")
        self.assertIn(squeezed(self.version), page)
        for line in self.help.splitlines():
            if not line.strip():
                continue
            # The usage line's "用法：voxmere" is the SYNOPSIS section; its argument part is kept.
            wanted = line.split("用法：voxmere", 1)[-1]
            # An option group's heading keeps its words, not its colon.
            wanted = squeezed(wanted).rstrip("：")
            self.assertIn(wanted, page, "the manual page lacks the help line %r" % line)

    def test_cases_the_generator_must_carry_into_the_page(self):
        base = self.help
        cases = [
            ("an option added to a group",
             base.replace("  --version ", "  --test-connection  检查识别服务的连接并退出\n  --version "),
             ["--test-connection检查识别服务的连接并退出"]),
            ("an option with an argument and a wrapped description",
             base.replace("  --version ", "  --log FILE    把诊断日志写到 FILE，\n                而不是默认位置\n  --version "),
             ["--logFILE把诊断日志写到FILE，而不是默认位置"]),
            ("text roff would take for a request or an escape",
             base.replace("不带选项时", ".TH 不是命令 \\fB 也不是粗体\n'也不是请求 不带选项时"),
             [".TH不是命令\\fB也不是粗体", "'也不是请求"]),
        ]
        for name, help_text, expected in cases:
            with self.subTest(name):
                page, warnings = rendered(self.generator.render(help_text, self.version, "2027-01-02"))
                self.assertEqual(warnings, "")
                for text in expected:
                    self.assertIn(squeezed(text), page)

    def test_help_without_its_usage_line_is_refused(self):
        with self.assertRaises(ValueError):
            self.generator.render("没有用法行\n", self.version, "2027-01-02")


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--voxmere", required=True)
    parser.add_argument("--page", required=True)
    parser.add_argument("--generator", required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest)
