#!/usr/bin/python3
"""Makes the test-only pseudo language from the English translation file:
every text between "[~" and "~]", placeholders kept. Never shipped."""
import re
import sys

source, target = sys.argv[1], sys.argv[2]
with open(source, encoding="utf-8") as f:
    text = f.read()
text = re.sub(r"<translation>(.*?)</translation>", r"<translation>[~\1~]</translation>", text, flags=re.S)
text = text.replace('language="en_GB"', 'language="en_US"', 1)
with open(target, "w", encoding="utf-8") as f:
    f.write(text)
