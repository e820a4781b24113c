#!/usr/bin/env python3
"""Writes one of the project's Markdown documents, or one section of it, as plain text for the Windows kit:
headings underlined, code fences dropped and their lines indented, inline marks dropped, a picture by its
description, and a link by its text, followed by the kit file it leads to when the kit carries that document.
  markdown-to-text.py [--section HEADING] [--kit-docs NAME,...] DOCUMENT
DOCUMENT is a path below the repository; --kit-docs names the documents (repository paths, such as README.md
or docs/embedding.md) that the kit carries as docs\\<name>.txt. The text goes to stdout with Unix line endings."""

import argparse
import os
import re
import sys

UNDERLINES = {1: "=", 2: "-"}
DEEPER_UNDERLINE = "~"
CODE_INDENT = "    "


def kit_name(repository_path):
    """The kit file of a shipped document: README.md and docs/embedding.md are docs\\README.txt and
    docs\\embedding.txt."""
    return "docs\\" + os.path.splitext(os.path.basename(repository_path))[0] + ".txt"


def section(lines, heading):
    """The lines below the heading named HEADING (any level) up to the next heading of its level or above."""
    fenced = False
    for start, line in enumerate(lines):
        if line.lstrip().startswith("```"):
            fenced = not fenced
        match = None if fenced else re.match(r"^(#+) (.*?)\s*$", line)
        if match and match.group(2) == heading:
            break
    else:
        return None
    body, fenced = [], False
    for line in lines[start + 1:]:
        if line.lstrip().startswith("```"):
            fenced = not fenced
        level = None if fenced else re.match(r"^(#+) ", line)
        if level and len(level.group(1)) <= len(match.group(1)):
            break
        body.append(line)
    return body


def convert(lines, document, shipped):
    here = os.path.dirname(document)

    def link(match):
        text, target = match.group(2), match.group(3)
        if match.group(1) or re.match(r"^[a-zA-Z][a-zA-Z0-9+.-]*:", target):
            return text
        file_part = target.partition("#")[0]
        linked = os.path.normpath(os.path.join(here, file_part)) if file_part else document
        if linked != document and linked in shipped:
            # A link that reads as the document's path reads as its file in the kit instead.
            return kit_name(linked) if text.endswith(".md") else "%s (%s)" % (text, kit_name(linked))
        return text

    def prose(run):
        # A link's text may run over a line break, so the links of a run of prose lines are read together.
        text = re.sub(r"(!?)\[([^\]]*)\]\(([^)\s]*)\)", link, "\n".join(run))
        out = []
        for line in text.replace("`", "").replace("**", "").split("\n"):
            heading = re.match(r"^(#+) (.*?)\s*$", line)
            if heading:
                level, title = len(heading.group(1)), heading.group(2)
                out += [title, UNDERLINES.get(level, DEEPER_UNDERLINE) * len(title)]
            else:
                out.append(line)
        return out

    out, run, fence = [], [], None
    for line in lines:
        marker = re.match(r"^(\s*)```", line)
        if marker:
            if fence is None:
                out += prose(run)
                run = []
            fence = None if fence is not None else marker.group(1)
        elif fence is not None:
            out.append((fence + CODE_INDENT + line[len(fence):]).rstrip() if line.strip() else "")
        else:
            run.append(line)
    return out + prose(run)


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--section")
    parser.add_argument("--kit-docs", default="")
    parser.add_argument("document")
    arguments = parser.parse_args(argv)
    root = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
    document = os.path.normpath(arguments.document)
    shipped = {os.path.normpath(name) for name in arguments.kit_docs.split(",") if name}
    lines = open(os.path.join(root, document), encoding="utf-8").read().split("\n")
    if arguments.section:
        lines = section(lines, arguments.section)
        if lines is None:
            print("%s has no section %r" % (document, arguments.section), file=sys.stderr)
            return 1
    text = "\n".join(convert(lines, document, shipped)).strip("\n")
    sys.stdout.write(text + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
