"""Reads a JUnit XML report with xml.etree and checks the elements and
attributes the JUnit schema requires of it: a testsuites root of testsuite
elements with name, tests, failures, errors and time, their counts matching
the testcase elements they hold, each testcase with name, classname and time,
and a failure or error with a message. Prints one line per suite and case,
for the test to compare; exits 1 naming the first thing missing."""

import sys
import xml.etree.ElementTree as ElementTree


def fail(text):
    print("junit: " + text)
    sys.exit(1)


def seconds(element):
    try:
        value = float(element.get("time"))
    except (TypeError, ValueError):
        fail(f"{element.tag} {element.get('name')!r} has no time in seconds")
    if value < 0:
        fail(f"{element.tag} {element.get('name')!r} has a negative time")


def verdict(case):
    for kind in ("failure", "error", "skipped"):
        found = case.find(kind)
        if found is not None:
            if kind != "skipped" and not found.get("message"):
                fail(f"the {kind} of case {case.get('name')!r} has no message")
            return kind, found.get("message", "")
    return "passed", ""


def check_suite(suite):
    for attribute in ("name", "tests", "failures", "errors", "time"):
        if suite.get(attribute) is None:
            fail(f"a testsuite has no {attribute}")
    seconds(suite)
    cases = suite.findall("testcase")
    counts = {"failure": 0, "error": 0, "skipped": 0, "passed": 0}
    lines = []
    for case in cases:
        for attribute in ("name", "classname", "time"):
            if case.get(attribute) is None:
                fail(f"a testcase of {suite.get('name')!r} has no {attribute}")
        seconds(case)
        kind, message = verdict(case)
        counts[kind] += 1
        lines.append(f"case {case.get('name')}: {kind}: {message}")
    if int(suite.get("tests")) != len(cases):
        fail(f"suite {suite.get('name')!r} says {suite.get('tests')} tests and holds {len(cases)}")
    if int(suite.get("failures")) != counts["failure"] or int(suite.get("errors")) != counts["error"]:
        fail(f"suite {suite.get('name')!r} miscounts its failures or errors")
    print(f"suite {suite.get('name')}: tests={len(cases)} failures={counts['failure']} errors={counts['error']}")
    for line in lines:
        print(line)


def main():
    root = ElementTree.parse(sys.argv[1]).getroot()
    if root.tag != "testsuites":
        fail(f"the root is {root.tag}, not testsuites")
    suites = root.findall("testsuite")
    if not suites:
        fail("no testsuite")
    for suite in suites:
        check_suite(suite)


main()
