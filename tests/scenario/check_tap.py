"""Reads a TAP 13 report as Python reads text, where a carriage return ends
a line as a newline does, and checks that every line is TAP: the version,
the plan, a test point, a comment, a bail out, or a line of the YAML block
under a failed test point, which PyYAML must read as a mapping with a
message. Prints each test point and its block's message, for the test to
compare; exits 1 naming the first line that is not TAP."""

import re
import sys

import yaml

TEST_POINT = re.compile(r"(not )?ok \d+( - .*)?")
OTHER_LINE = re.compile(r"TAP version 13|1\.\.\d+|#.*|Bail out!.*")


def fail(text):
    print("tap: " + text)
    sys.exit(1)


def block_message(lines):
    try:
        block = yaml.safe_load("".join(line[2:] + "\n" for line in lines))
    except yaml.YAMLError as error:
        fail(f"a YAML block PyYAML cannot read: {error}")
    if not isinstance(block, dict) or "message" not in block:
        fail(f"a YAML block without a message: {lines!r}")
    return block["message"]


def main():
    with open(sys.argv[1], encoding="utf-8") as report:
        lines = [line.rstrip("\n") for line in report]
    at = 0
    while at < len(lines):
        line = lines[at]
        at += 1
        if TEST_POINT.fullmatch(line):
            print(line)
        elif line == "  ---":
            if "  ..." not in lines[at:]:
                fail("a YAML block without its end")
            end = lines.index("  ...", at)
            if any(not block_line.startswith("  ") for block_line in lines[at:end]):
                fail(f"a YAML block with a line outside it: {lines[at:end]!r}")
            print("  message: " + block_message(lines[at:end]))
            at = end + 1
        elif not OTHER_LINE.fullmatch(line):
            fail(f"not a line of TAP: {line!r}")


main()
