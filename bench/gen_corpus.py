#!/usr/bin/env python3
"""Writes the benchmark's generated corpus: three documents of about 10 MB, one per shape.

  records.xml  attribute-heavy records, a few child elements each
  prose.xml    text-heavy chapters with entity and character references, inline markup
  mixed.xml    deeply nested mixed content with comments, CDATA sections and instructions

The output depends only on the seed and the size, never on the Python version or the machine:
the generator uses its own xorshift random numbers.

usage: gen_corpus.py OUTPUT_DIR [--megabytes N]
"""

import argparse
import os
import sys

SEED = 0x9E3779B97F4A7C15
MASK64 = (1 << 64) - 1


class Random:
    """xorshift64*: small, fast enough, and the same sequence everywhere."""

    def __init__(self, seed):
        self.state = seed & MASK64 or 1

    def next(self):
        x = self.state
        x ^= (x >> 12)
        x ^= (x << 25) & MASK64
        x ^= (x >> 27)
        self.state = x
        return ((x * 0x2545F4914F6CDD1D) & MASK64) >> 11

    def below(self, n):
        return self.next() % n

    def pick(self, items):
        return items[self.next() % len(items)]

    def chance(self, percent):
        return self.next() % 100 < percent


FIRST = ["Ada", "Björn", "Chen", "Dalia", "Émile", "Farah", "Goran", "Hana", "Ines", "Jonas",
         "Keiko", "Luis", "Mira", "Nadia", "Omar", "Priya", "Quentin", "Rosa", "Sven", "Tariq",
         "Uma", "Viktor", "Wen", "Ximena", "Yusuf", "Zoë"]
LAST = ["Okafor", "Lindqvist", "Nakamura", "Ferreira", "Kowalski", "Haddad", "O'Brien",
        "Müller", "Novak", "Dubois", "Rossi", "Kim", "Singh", "Ivanova", "García", "Smith"]
CITIES = ["Lagos", "Göteborg", "Ōsaka", "Porto", "Kraków", "Beirut", "Cork", "München",
          "Ljubljana", "Lyon", "Torino", "Busan", "Pune", "Kazan", "Sevilla", "Leeds"]
COUNTRIES = ["NG", "SE", "JP", "PT", "PL", "LB", "IE", "DE", "SI", "FR", "IT", "KR", "IN",
             "RU", "ES", "GB"]
COMPANIES = ["Acme", "Smith &amp; Sons", "Nord &amp; Syd", "Kobe Works", "Atlas", "Tri-Star",
             "&quot;Blue&quot; Ltd", "Orbit", "Vega &amp; Co"]
TAG_KEYS = ["color", "size", "tier", "region", "channel", "plan", "flag"]
TAG_VALUES = ["blue", "12", "gold", "emea", "web", "pro", "true", "&lt;none&gt;", "x&amp;y"]

WORDS = ("the of and a to in is was that for on with as by at from his her it an were are "
         "which this be or had not but what all when there can been one would their we more "
         "about if out so up into some could them time these two may then do first any my "
         "now such like our over man me even most made after also did many before must "
         "through back years where much your way well down should because each just those "
         "people how too little state good very make world still own see men work long get "
         "here between both life being under never day same another know while last might "
         "us great old year off come since against go came right used take three river "
         "harbour lantern quiet meadow copper winter signal garden ledger violet cobalt "
         "marrow thistle ember granite hollow willow saffron tundra beacon").split()
ACCENTED = ["café", "naïve", "façade", "Zürich", "smörgåsbord", "jalapeño", "crème", "São",
            "Đà Nẵng", "Æsir", "Ørsted", "Łódź", "résumé", "coöperate", "日本", "Ελλάδα"]
ENTITY_WORDS = ["&amp;", "&lt;tag&gt;", "&quot;quoted&quot;", "&apos;tis", "fish &amp; chips",
                "a &lt; b", "x &gt; y"]
CHAR_REFS = ["&#233;", "&#xE9;", "&#x2014;", "&#8212;", "&#x1F600;", "&#169;", "&#x3B1;",
             "&#38;", "&#60;", "&#xA0;"]


def sentence(rng, words):
    out = []
    for i in range(words):
        roll = rng.below(100)
        if roll < 5:
            out.append(rng.pick(ENTITY_WORDS))
        elif roll < 9:
            out.append(rng.pick(CHAR_REFS))
        elif roll < 13:
            out.append(rng.pick(ACCENTED))
        else:
            out.append(rng.pick(WORDS))
    text = " ".join(out)
    return text[0].upper() + text[1:] + rng.pick([".", ".", ".", "?", "!", ";"])


def wrap(text, width):
    """Breaks text into lines of about width characters, as a hand-edited file would be."""
    lines, line = [], []
    length = 0
    for word in text.split(" "):
        if length + len(word) > width and line:
            lines.append(" ".join(line))
            line, length = [], 0
        line.append(word)
        length += len(word) + 1
    lines.append(" ".join(line))
    return "\n".join(lines)


def records(rng, target):
    parts = ['<?xml version="1.0" encoding="UTF-8"?>\n',
             "<!-- attribute-heavy records -->\n",
             '<records generator="quillon-bench" version="1">\n']
    size = sum(len(p.encode()) for p in parts)
    n = 0
    while size < target:
        n += 1
        first, last = rng.pick(FIRST), rng.pick(LAST)
        last_attr = last.replace("'", "&apos;")
        email = "%s.%s@example.org" % (first.lower(), last.lower().replace("'", ""))
        record = ['  <record id="%06d" uuid="%08x-%04x-%04x" first="%s" last="%s" email="%s" '
                  'city="%s" country="%s" company="%s" score="%d.%02d" active="%s" '
                  'created="20%02d-%02d-%02dT%02d:%02d:%02dZ"'
                  % (n, rng.next() & 0xFFFFFFFF, rng.below(0x10000), rng.below(0x10000),
                     first, last_attr, email, rng.pick(CITIES), rng.pick(COUNTRIES),
                     rng.pick(COMPANIES), rng.below(100), rng.below(100),
                     "true" if rng.chance(70) else "false", rng.below(25), 1 + rng.below(12),
                     1 + rng.below(28), rng.below(24), rng.below(60), rng.below(60))]
        tags = rng.below(4)
        if tags == 0:
            record.append("/>\n")
        else:
            record.append(">\n")
            for _ in range(tags):
                record.append('    <tag k="%s" v="%s"/>\n'
                              % (rng.pick(TAG_KEYS), rng.pick(TAG_VALUES)))
            record.append("  </record>\n")
        chunk = "".join(record)
        parts.append(chunk)
        size += len(chunk.encode())
    parts.append("</records>\n")
    return "".join(parts)


def prose(rng, target):
    parts = ['<?xml version="1.0" encoding="UTF-8"?>\n',
             '<book lang="en" title="Generated prose">\n']
    size = sum(len(p.encode()) for p in parts)
    chapter = 0
    while size < target:
        chapter += 1
        chunk = ['<chapter n="%d">\n<title>%s</title>\n'
                 % (chapter, sentence(rng, 3 + rng.below(5)))]
        for _ in range(10 + rng.below(20)):
            sentences = [sentence(rng, 6 + rng.below(18)) for _ in range(2 + rng.below(6))]
            text = " ".join(sentences)
            if rng.chance(40):
                words = text.split(" ")
                at = rng.below(len(words))
                words[at] = "<em>%s</em>" % words[at]
                text = " ".join(words)
            chunk.append("<p>%s</p>\n" % wrap(text, 96))
        chunk.append("</chapter>\n")
        chunk = "".join(chunk)
        parts.append(chunk)
        size += len(chunk.encode())
    parts.append("</book>\n")
    return "".join(parts)


MIXED_NAMES = ["section", "div", "span", "item", "note", "ref", "group", "entry", "field",
               "b", "i", "code", "list", "cell"]


def mixed_node(rng, depth, out):
    """Writes one element with mixed content; deeper levels get fewer and smaller children."""
    name = rng.pick(MIXED_NAMES)
    indent = " " * min(depth, 40)
    attrs = ""
    if rng.chance(50):
        attrs = ' id="n%d"' % rng.below(1000000)
    if rng.chance(20):
        attrs += ' class="%s"' % rng.pick(WORDS)
    if depth >= 60 or (depth > 3 and rng.chance(12)):
        out.append("%s<%s%s/>\n" % (indent, name, attrs))
        return
    out.append("%s<%s%s>" % (indent, name, attrs))
    children = 1 + rng.below(4 if depth < 8 else 3)
    for _ in range(children):
        roll = rng.below(100)
        if roll < 30:
            out.append(sentence(rng, 2 + rng.below(8)))
        elif roll < 40:
            out.append("\n%s<!-- %s -->" % (indent, sentence(rng, 3 + rng.below(6))))
        elif roll < 48:
            out.append("<![CDATA[if (a < b && c > d) { emit(\"%s\"); }]]>" % rng.pick(WORDS))
        elif roll < 50:
            out.append("<?render %s?>" % rng.pick(WORDS))
        else:
            out.append("\n")
            mixed_node(rng, depth + 1, out)
    out.append("</%s>\n" % name)


def mixed(rng, target):
    parts = ['<?xml version="1.0" encoding="UTF-8"?>\n',
             "<!DOCTYPE corpus [\n  <!ELEMENT corpus ANY>\n]>\n",
             "<corpus>\n"]
    size = sum(len(p.encode()) for p in parts)
    while size < target:
        out = []
        mixed_node(rng, 1, out)
        chunk = "".join(out)
        parts.append(chunk)
        size += len(chunk.encode())
    parts.append("</corpus>\n")
    return "".join(parts)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("output_dir")
    parser.add_argument("--megabytes", type=float, default=10.0)
    args = parser.parse_args()
    target = int(args.megabytes * 1000 * 1000)
    os.makedirs(args.output_dir, exist_ok=True)
    for index, (name, shape) in enumerate(
            [("records.xml", records), ("prose.xml", prose), ("mixed.xml", mixed)]):
        text = shape(Random(SEED + index), target)
        path = os.path.join(args.output_dir, name)
        with open(path + ".tmp", "w", encoding="utf-8", newline="\n") as f:
            f.write(text)
        os.replace(path + ".tmp", path)
        print("%s: %d bytes" % (path, len(text.encode())), file=sys.stderr)


if __name__ == "__main__":
    main()
