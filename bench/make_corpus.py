#!/usr/bin/env python3
"""Writes the benchmark corpus: C-like listings with tab indentation, form
feeds and Shift-JIS comments, always the same bytes for the same sizes.

    bench/make_corpus.py [DIR]        (default: bench/data next to this script)

Files (MB = 10^6 bytes):
    c1m.c, c10m.c, c50m.c   one listing cut at a line end near 1, 10 and
                            50 MB; the smaller ones are prefixes of the larger
    many/f000.c .. f255.c   256 listings of about 200 KB each
    oneline.txt             one line of 50 MB (no line feed at all)
    crowd/                  20,000 entries: the 256 listings of many/ (hard
                            links, or copies) and 19,744 empty files e00000.h ..
    utf8/c50m.c             c50m.c in UTF-8, with the same modification time
    prose20m.txt            Japanese prose of about 20 MB in Shift-JIS: kanji
                            and kana in lines of 30-45 characters, paragraphs
                            between empty lines, now and then an ASCII word
    utf8/prose20m.txt       prose20m.txt in UTF-8, with the same modification
                            time
A file that already has the expected size is left alone.
"""

import os
import random
import sys

MB = 1000 * 1000

# Comment texts in Japanese; written as code page 932 (Shift-JIS).
JAPANESE_COMMENTS = [
    "ファイルを開く",
    "行の終わりまで読む",
    "ここで段を替える",
    "印刷するページの番号",
    "全角文字は二バイト",
    "表示用の一時領域を確保する",
    "エラーの時は終了する",
    "半角ｶﾀｶﾅも混ぜておく",
]

IDENTIFIERS = [
    "count", "index", "buffer", "length", "result", "offset", "page", "line",
    "column", "tier", "width", "height", "status", "value", "next", "prev",
    "node", "table", "entry", "flags", "mode", "size", "total", "limit",
]
TYPES = ["int", "long", "char *", "unsigned", "short", "size_t", "struct node *"]
FUNCTIONS = ["read_line", "put_char", "emit", "compute", "lookup", "insert",
             "check_range", "format_number", "next_token", "flush_output"]


def make_function(rng):
    """One C function as a list of lines (bytes, each ending in LF)."""
    lines = []
    name = rng.choice(FUNCTIONS) + "_" + str(rng.randrange(1000))
    if rng.random() < 0.3:
        text = rng.choice(JAPANESE_COMMENTS)
        lines.append(("/* " + text + " */\n").encode("cp932"))
    args = ", ".join(rng.choice(TYPES) + " " + rng.choice(IDENTIFIERS)
                     for _ in range(rng.randrange(1, 4)))
    lines.append(("static " + rng.choice(TYPES) + " " + name + "(" + args + ")\n").encode())
    lines.append(b"{\n")
    depth = 1
    for _ in range(rng.randrange(4, 30)):
        a, b, c = (rng.choice(IDENTIFIERS) for _ in range(3))
        indent = "\t" * depth
        kind = rng.random()
        if kind < 0.15 and depth < 4:
            lines.append((indent + "if (" + a + " < " + b + ") {\n").encode())
            depth += 1
        elif kind < 0.25 and depth < 4:
            lines.append((indent + "for (" + a + " = 0; " + a + " < " + b + "; " + a +
                          "++) {\n").encode())
            depth += 1
        elif kind < 0.35 and depth > 1:
            depth -= 1
            lines.append(("\t" * depth + "}\n").encode())
        elif kind < 0.42:
            text = rng.choice(JAPANESE_COMMENTS)
            lines.append((indent + a + " = " + b + ";\t/* " + text + " */\n").encode("cp932"))
        elif kind < 0.47:
            lines.append(b"\n")
        elif kind < 0.55:
            lines.append((indent + "printf(\"%d %s\\n\", " + a + ", " + b + "->" + c +
                          ");\n").encode())
        else:
            lines.append((indent + a + " = " + b + " + " + c + " * " +
                          str(rng.randrange(100)) + ";\n").encode())
    while depth > 1:
        depth -= 1
        lines.append(("\t" * depth + "}\n").encode())
    lines.append(b"\treturn 0;\n}\n\n")
    return lines


_pool = []


def function_pool():
    """2000 functions, made once: every listing picks from the same ones."""
    if not _pool:
        rng = random.Random(0)
        _pool.extend(b"".join(make_function(rng)) for _ in range(2000))
    return _pool


def listing_blocks(seed):
    """An endless stream of blocks (bytes), a form feed line now and then."""
    rng = random.Random(seed)
    pool = function_pool()
    n = 0
    while True:
        n += 1
        if n % 60 == 0:
            yield b"\f\n"
        yield pool[rng.randrange(len(pool))]


def write_listing(path, size, seed):
    """Whole blocks up to size bytes, then whole lines of the next one."""
    written = 0
    with open(path, "wb") as out:
        for block in listing_blocks(seed):
            if written + len(block) <= size:
                out.write(block)
                written += len(block)
                continue
            for line in block.splitlines(keepends=True):
                if written + len(line) > size:
                    break
                out.write(line)
                written += len(line)
            break
    return written


def write_one_line(path, size, seed):
    """The listing's bytes with every line feed and form feed made a blank."""
    written = 0
    with open(path, "wb") as out:
        for block in listing_blocks(seed):
            block = block.replace(b"\n", b" ").replace(b"\f", b" ")
            take = min(len(block), size - written)
            out.write(block[:take])
            written += take
            if written == size:
                break


CROWD_ENTRIES = 20000


def write_crowd(target):
    """The 256 listings among 20,000 entries, as a shell would expand
    crowd/*.c into 256 names out of a big folder."""
    crowd = os.path.join(target, "crowd")
    os.makedirs(crowd, exist_ok=True)
    for i in range(256):
        source = os.path.join(target, "many", "f%03d.c" % i)
        path = os.path.join(crowd, "f%03d.c" % i)
        if os.path.exists(path) and os.path.getsize(path) == os.path.getsize(source):
            continue
        if os.path.exists(path):
            os.remove(path)
        try:
            os.link(source, path)
        except OSError:
            with open(source, "rb") as src, open(path, "wb") as out:
                out.write(src.read())
    for i in range(CROWD_ENTRIES - 256):
        path = os.path.join(crowd, "e%05d.h" % i)
        if not os.path.exists(path):
            open(path, "wb").close()


def prose_sentences(rng):
    """Two hundred sentences of kana and kanji that code page 932 holds."""
    kana = [chr(c) for c in range(0x3041, 0x3094)] + [chr(c) for c in range(0x30A1, 0x30F7)]
    kanji = []
    for c in range(0x4E00, 0x9FA0):
        try:
            chr(c).encode("cp932")
            kanji.append(chr(c))
        except UnicodeEncodeError:
            pass
    words = ["FORMPRNT", "2026", "A4", "PDF", "CUPS", "OK"]
    sentences = []
    for _ in range(200):
        parts = []
        for _ in range(rng.randint(2, 5)):
            parts.append("".join(rng.choice(kanji if rng.random() < 0.45 else kana)
                                 for _ in range(rng.randint(3, 12))))
            if rng.random() < 0.1:
                parts.append(rng.choice(words))
        sentences.append("、".join(parts) + "。")
    return sentences


def write_prose(path, size, seed):
    rng = random.Random(seed)
    sentences = prose_sentences(rng)
    lines = []
    total = 0
    while total < size:
        paragraph = "".join(rng.choice(sentences) for _ in range(rng.randint(2, 8)))
        width = rng.randint(30, 45)
        for i in range(0, len(paragraph), width):
            line = (paragraph[i:i + width] + "\n").encode("cp932")
            lines.append(line)
            total += len(line)
        lines.append(b"\n")
        total += 1
    with open(path, "wb") as out:
        out.write(b"".join(lines))


def write_utf8_form(target, name):
    """A file of the corpus as UTF-8 text, dated like it, so that both print
    the same headings from folders of their own."""
    source = os.path.join(target, name)
    path = os.path.join(target, "utf8", name)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    stamp = os.stat(source).st_mtime_ns
    if os.path.exists(path) and os.stat(path).st_mtime_ns == stamp:
        return
    with open(source, "rb") as src:
        text = src.read().decode("cp932").encode("utf-8")
    with open(path, "wb") as out:
        out.write(text)
    os.utime(path, ns=(stamp, stamp))


def is_done(path, size, tolerance):
    try:
        return abs(os.path.getsize(path) - size) <= tolerance
    except OSError:
        return False


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    target = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "data")
    os.makedirs(os.path.join(target, "many"), exist_ok=True)
    # A listing ends at a line end within one block of its size.
    for name, size in (("c1m.c", 1 * MB), ("c10m.c", 10 * MB), ("c50m.c", 50 * MB)):
        path = os.path.join(target, name)
        if not is_done(path, size, 8192):
            write_listing(path, size, seed=1)
    for i in range(256):
        path = os.path.join(target, "many", "f%03d.c" % i)
        if not is_done(path, 200 * 1000, 8192):
            write_listing(path, 200 * 1000, seed=1000 + i)
    path = os.path.join(target, "oneline.txt")
    if not is_done(path, 50 * MB, 0):
        write_one_line(path, 50 * MB, seed=2)
    write_crowd(target)
    path = os.path.join(target, "prose20m.txt")
    if not is_done(path, 20 * MB, 8192):
        write_prose(path, 20 * MB, seed=3)
    for name in ("c50m.c", "prose20m.txt"):
        write_utf8_form(target, name)
    print(target)


if __name__ == "__main__":
    main()
