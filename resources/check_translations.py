#!/usr/bin/env python3
# Checks that the committed translation files carry exactly the texts that lupdate finds in the sources,
# each one translated, so that no text of the panel shows up empty or untranslated in a host.
#
# Usage: check_translations.py --lupdate PATH --sources DIR [--include DIR]... FILE.ts...
# Exits 0 when every file matches the sources, 1 when anything differs (and says what), 2 on a usage error.

import argparse
import os
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

# Translation types that mean the entry is not in force: lrelease leaves them out or marks them for review.
NOT_IN_FORCE = {"unfinished", "obsolete", "vanished"}


def message_key(context_name, message):
    # Locations and translator comments do not change which text the code looks up; the disambiguation does.
    source = message.findtext("source", default="")
    comment = message.findtext("comment", default="")
    return (context_name, source, comment)


def describe(key):
    context_name, source, comment = key
    text = '"%s" in context "%s"' % (source, context_name)
    if comment:
        text += ' (disambiguation "%s")' % comment
    return text


def read_messages(path):
    """Returns {key: <message> element} and the list of keys that appear more than once."""
    root = ET.parse(path).getroot()
    if root.tag != "TS":
        raise ValueError("%s is not a Qt Linguist TS file (root element <%s>)" % (path, root.tag))
    messages = {}
    duplicates = []
    for context in root.iter("context"):
        context_name = context.findtext("name", default="")
        for message in context.iter("message"):
            key = message_key(context_name, message)
            if key in messages:
                duplicates.append(key)
            messages[key] = message
    return messages, duplicates


def translation_problem(message):
    """Returns why the message's translation is not usable, or None when it is."""
    translation = message.find("translation")
    if translation is None:
        return "has no translation"
    kind = translation.get("type")
    if kind in NOT_IN_FORCE:
        return 'is marked type="%s"' % kind
    if message.get("numerus") == "yes":
        forms = translation.findall("numerusform")
        if not forms or any(not (form.text or "").strip() for form in forms):
            return "has an empty plural form"
        return None
    if not (translation.text or "").strip():
        return "has an empty translation"
    return None


def extract(lupdate, sources, includes):
    """Runs lupdate over the sources into a new TS file and returns its messages."""
    with tempfile.TemporaryDirectory(prefix="lum-ts-") as scratch:
        extracted = os.path.join(scratch, "extracted.ts")
        command = [lupdate, "-silent", "-locations", "none", "-no-obsolete"]
        for include in includes:
            command += ["-I", include]
        command += [sources, "-ts", extracted]
        run = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, universal_newlines=True)
        if run.stdout.strip():
            print(run.stdout.rstrip())
        if run.returncode != 0 or not os.path.exists(extracted):
            raise RuntimeError("lupdate failed with exit code %d: %s" % (run.returncode, " ".join(command)))
        messages, _ = read_messages(extracted)
        return messages


def check_file(path, expected):
    """Returns the list of problems of one committed TS file against the extracted messages."""
    problems = []
    try:
        committed, duplicates = read_messages(path)
    except (ET.ParseError, OSError, ValueError) as error:
        return ["cannot read it: %s" % error]
    for key in duplicates:
        problems.append("%s appears more than once" % describe(key))
    for key in sorted(set(expected) - set(committed)):
        problems.append("%s is in the sources but missing here" % describe(key))
    for key in sorted(set(committed) - set(expected)):
        problems.append("%s is here but no longer in the sources" % describe(key))
    for key in sorted(committed):
        problem = translation_problem(committed[key])
        if problem:
            problems.append("%s %s" % (describe(key), problem))
    return problems


def main():
    parser = argparse.ArgumentParser(description="Check the TS files against the texts in the sources.")
    parser.add_argument("--lupdate", required=True, help="the lupdate executable")
    parser.add_argument("--sources", required=True, help="directory whose sources hold the texts")
    parser.add_argument("--include", action="append", default=[], help="extra include directory for lupdate")
    parser.add_argument("ts_files", nargs="+", help="committed TS files to check")
    args = parser.parse_args()

    if not os.path.isdir(args.sources):
        print("source directory %s does not exist" % args.sources)
        return 2

    try:
        expected = extract(args.lupdate, args.sources, args.include)
    except (RuntimeError, OSError, ET.ParseError, ValueError) as error:
        print(error)
        return 1
    if not expected:
        print("lupdate found no translatable texts in %s" % args.sources)
        return 1

    failed = False
    for path in args.ts_files:
        problems = check_file(path, expected)
        name = os.path.basename(path)
        if problems:
            failed = True
            print("%s: %d problem(s)" % (name, len(problems)))
            for problem in problems:
                print("  " + problem)
        else:
            print("%s: %d messages, all present and translated" % (name, len(expected)))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
