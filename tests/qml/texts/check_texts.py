#!/usr/bin/python3
"""Fails when a `text:` binding in a QML folder shows a string literal that is
not in the allow-list: every shown text belongs in Strings.qml, where it is
translated. A literal without a letter (a separator, a number format) is no
text; a literal that is only compared with (=== "Home") is never shown.

    check_texts.py <qml folder> <allow-list>

Prints "untranslated text: <file>:<line>: <literal>" for each one found."""
import pathlib
import re
import sys

BINDING = re.compile(r"(?<![\w.])text\s*:")
LITERAL = re.compile(r"\"((?:[^\"\\\n]|\\.)*)\"|'((?:[^'\\\n]|\\.)*)'")
COMPARISON = re.compile(r"(===|!==|==|!=)\s*$")


def without_comments(text):
    # Blank out comments, keeping line numbers and string literals.
    out = []
    i = 0
    while i < len(text):
        if text.startswith("//", i):
            end = text.find("\n", i)
            i = len(text) if end < 0 else end
        elif text.startswith("/*", i):
            end = text.find("*/", i + 2)
            end = len(text) if end < 0 else end + 2
            out.append("\n" * text.count("\n", i, end))
            i = end
        elif text[i] in "\"'":
            match = LITERAL.match(text, i)
            if not match:
                out.append(text[i])
                i += 1
                continue
            out.append(match.group(0))
            i = match.end()
        else:
            out.append(text[i])
            i += 1
    return "".join(out)


def binding_value(text, start):
    """The expression after `text:`: a braced block, or the rest of the line
    and the lines an open bracket or a trailing operator carries on to."""
    i = start
    while i < len(text) and text[i] in " \t":
        i += 1
    depth = 0
    j = i
    while j < len(text):
        c = text[j]
        if c in "\"'":
            match = LITERAL.match(text, j)
            if match:
                j = match.end()
                continue
        if c in "({[":
            depth += 1
        elif c in ")}]":
            depth -= 1
            if depth < 0:
                break
        elif c == "\n" and depth == 0:
            if not re.search(r"[-+?:&|,(]\s*$", text[i:j]) and not re.match(r"\s*[-+?:&|.]", text[j + 1:]):
                break
        elif c == ";" and depth == 0:
            break
        j += 1
    return i, text[i:j]


def shown_literals(value):
    for match in LITERAL.finditer(value):
        literal = match.group(1) if match.group(1) is not None else match.group(2)
        if not re.search(r"[^\W\d_]", literal):
            continue
        before = value[:match.start()]
        after = value[match.end():]
        if COMPARISON.search(before) or re.match(r"\s*(===|!==|==|!=)", after):
            continue
        yield match.start(), literal


def main():
    folder = pathlib.Path(sys.argv[1])
    allowed = {line.rstrip("\n") for line in open(sys.argv[2], encoding="utf-8")
               if line.strip() and not line.startswith("#")}
    found = 0
    for path in sorted(folder.rglob("*.qml")):
        if path.name == "Strings.qml":
            continue
        text = without_comments(path.read_text(encoding="utf-8"))
        for binding in BINDING.finditer(text):
            start, value = binding_value(text, binding.end())
            for offset, literal in shown_literals(value):
                if literal in allowed:
                    continue
                line = text.count("\n", 0, start + offset) + 1
                print(f"untranslated text: {path.relative_to(folder)}:{line}: \"{literal}\"")
                found += 1
    print(f"{found} untranslated text(s)" if found else "no untranslated text")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
