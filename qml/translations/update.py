#!/usr/bin/python3
"""Brings the translation files up to date with the texts of the QML folder.

Runs lupdate over the QML sources into receiverbase_<code>.ts for every code,
without source locations, so that moving a line changes no file. English
(en-gb) is complete by construction: each of its unfinished messages takes
its source text, and a second lupdate pass writes the file in lupdate's own
form; it holds no message of a text that is gone. Translations other people
supplied are kept as lupdate keeps them, those of a gone text as vanished.
"""
import argparse
import pathlib
import re
import subprocess
import sys

CODES = ["ca-es", "cs-cz", "da-dk", "de-de", "el-gr", "en-gb", "es-es", "et-ee", "fi-fi", "fr-fr", "hu-hu",
         "it-it", "ja-jp", "lt-lt", "nb-no", "nl-nl", "nn-no", "pl-pl", "pt-pt", "ro-ro", "ru-ru", "sk-sk",
         "sl-si", "sv-se", "tr-tr", "uk-ua", "vi-vn", "zh-cn", "zh-tw"]
ENGLISH = "en-gb"

MESSAGE = re.compile(r"<message>.*?</message>", re.S)
SOURCE = re.compile(r"<source>(.*?)</source>", re.S)
EMPTY_UNFINISHED = re.compile(r"<translation type=\"unfinished\">\s*</translation>")


def locale_name(code):
    language, country = code.split("-")
    return f"{language}_{country.upper()}"


def lupdate(tool, sources, ts, code):
    # English follows the sources alone. Elsewhere a person's translation of a
    # changed or removed text stays behind as vanished, for reuse in Linguist;
    # lupdate drops the untranslated ones itself.
    obsolete = ["-no-obsolete"] if code == ENGLISH else []
    subprocess.run([tool, "-silent", "-locations", "none", *obsolete, "-extensions", "qml,js",
                    "-source-language", "en_GB", "-target-language", locale_name(code),
                    str(sources), "-ts", str(ts)], check=True)


def finish_message(match):
    message = match.group(0)
    source = SOURCE.search(message).group(1)
    return EMPTY_UNFINISHED.sub(lambda _: f"<translation>{source}</translation>", message)


def finish_english(ts):
    text = ts.read_text(encoding="utf-8")
    ts.write_text(MESSAGE.sub(finish_message, text), encoding="utf-8")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--lupdate", required=True)
    parser.add_argument("--sources", required=True, type=pathlib.Path, help="the QML folder")
    parser.add_argument("--ts-dir", required=True, type=pathlib.Path)
    args = parser.parse_args()
    for code in CODES:
        ts = args.ts_dir / f"receiverbase_{code}.ts"
        lupdate(args.lupdate, args.sources, ts, code)
        if code == ENGLISH:
            finish_english(ts)
            lupdate(args.lupdate, args.sources, ts, code)
    return 0


if __name__ == "__main__":
    sys.exit(main())
