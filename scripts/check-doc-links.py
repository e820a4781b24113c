#!/usr/bin/env python3
"""Checks the relative links of the project's documents: every linked file or directory exists, and every
anchor (#section) names a heading of the linked Markdown file, as GitHub makes anchors from headings (lower
case, punctuation dropped, spaces to '-', a repeated heading numbered -1, -2, ...). Links to a scheme (https:,
mailto:) are not followed. A path of the tree named in code (`src/log/lumlog.h`, `scripts/windows.sh`) must exist
too, so that a file moved in the sources cannot leave its documents behind. Every broken link is printed with its file and line; the exit code is 1 when there
is any, 2 when a document to check is missing.
  check-doc-links.py [REPOSITORY_ROOT]"""

import os
import re
import sys

# The documents that readers follow links through; docs/*.md is added by globbing.
DOCUMENTS = ("README.md", "bench/README.md", "tools/standin/README.md")
SCHEME = re.compile(r"^[a-zA-Z][a-zA-Z0-9+.-]*:")
FENCE = re.compile(r"^\s*(```|~~~)")
# [text](target) and ![alt](target), the target without spaces and with an optional "title"; the text may run
# over lines.
INLINE_LINK = re.compile(r"!?\[(?:[^\]\\]|\\.)*\]\(\s*<?([^)\s>]*)>?(?:\s+\"[^\"]*\")?\s*\)")
REFERENCE_DEFINITION = re.compile(r"^\s{0,3}\[[^\]]+\]:\s*<?(\S+?)>?(?:\s+\"[^\"]*\")?\s*$")
# A path of the source tree in a code span: a top-level folder, then names; globs and placeholders are not
# paths, and include/ and demo/ are left out, as the documents also name those folders of an installed package
# or kit.
TREE_PATH = re.compile(r"`((?:src|tests|scripts|bench|fuzz|tools|cmake|resources|docs)/"
                       r"[A-Za-z0-9_./-]*[A-Za-z0-9_/])`")
HTML_ANCHOR = re.compile(r"<a\s+(?:name|id)=\"([^\"]+)\"", re.IGNORECASE)


def unfenced_lines(text):
    """The lines outside fenced code blocks, with their numbers."""
    fenced = False
    for number, line in enumerate(text.split("\n"), 1):
        if FENCE.match(line):
            fenced = not fenced
            continue
        if not fenced:
            yield number, line


def prose_lines(text):
    """The lines outside fenced code blocks, with their numbers; inline code spans blanked out."""
    for number, line in unfenced_lines(text):
        yield number, re.sub(r"`[^`]*`", lambda span: " " * len(span.group(0)), line)


def heading_anchor(heading):
    text = re.sub(r"!?\[([^\]]*)\]\([^)]*\)", r"\1", heading)  # a link in a heading keeps its text
    text = text.replace("`", "").strip().lower()
    return re.sub(r"[^\w\- ]", "", text).replace(" ", "-")


def anchors_of(path, cache={}):
    if path not in cache:
        text = open(path, encoding="utf-8").read()
        anchors, seen = set(), {}
        for _, line in unfenced_lines(text):
            heading = re.match(r"^\s{0,3}#{1,6}\s+(.*?)\s*#*\s*$", line)
            if heading:
                anchor = heading_anchor(heading.group(1))
                count = seen.get(anchor, 0)
                seen[anchor] = count + 1
                anchors.add(anchor if count == 0 else "%s-%d" % (anchor, count))
            anchors.update(HTML_ANCHOR.findall(line))
        cache[path] = anchors
    return cache[path]


def links_of(text):
    """(line number, target) of every inline link and reference definition outside code."""
    lines = list(prose_lines(text))
    joined = "\n".join(line for _, line in lines)
    starts, offset = [], 0
    for number, line in lines:
        starts.append((offset, number))
        offset += len(line) + 1
    for match in INLINE_LINK.finditer(joined):
        position = match.start(1)
        number = max(n for start, n in starts if start <= position)
        yield number, match.group(1)
    for number, line in lines:
        definition = REFERENCE_DEFINITION.match(line)
        if definition:
            yield number, definition.group(1)


def named_paths(text):
    """(line number, path) of every path of the tree named in a code span outside code blocks."""
    for number, line in unfenced_lines(text):
        for match in TREE_PATH.finditer(line):
            yield number, match.group(1)


def check(root, document):
    faults = []
    path = os.path.join(root, document)
    for number, named in named_paths(open(path, encoding="utf-8").read()):
        if not os.path.exists(os.path.join(root, named)):
            faults.append("%s:%d: %s: names a path that is not in the tree" % (document, number, named))
    for number, target in links_of(open(path, encoding="utf-8").read()):
        if not target or SCHEME.match(target):
            continue
        file_part, _, anchor = target.partition("#")
        linked = os.path.normpath(os.path.join(os.path.dirname(path), file_part)) if file_part else path
        where = "%s:%d: %s" % (document, number, target)
        if not os.path.exists(linked):
            faults.append("%s: no such file or directory" % where)
            continue
        if anchor:
            if not linked.endswith(".md") or os.path.isdir(linked):
                faults.append("%s: an anchor into something that is not a Markdown file" % where)
            elif anchor not in anchors_of(linked):
                faults.append("%s: %s has no heading with that anchor" % (where, os.path.relpath(linked, root)))
    return faults


def main(argv):
    root = argv[1] if len(argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    root = os.path.normpath(root)
    docs = os.path.join(root, "docs")
    documents = list(DOCUMENTS)
    if os.path.isdir(docs):
        documents += sorted("docs/" + name for name in os.listdir(docs) if name.endswith(".md"))
    missing = [document for document in documents if not os.path.isfile(os.path.join(root, document))]
    for document in missing:
        print("missing document: %s" % document)
    if missing:
        return 2
    faults = []
    for document in documents:
        faults += check(root, document)
    for fault in faults:
        print(fault)
    print("%d documents checked, %d broken links" % (len(documents), len(faults)))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
