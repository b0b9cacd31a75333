#!/usr/bin/env python3
"""Print UTF-8 text as a C++ string literal of its code page 932 bytes.

    tools/sjis_literal.py '印刷中 : %s'
    -> "\x88\xf3\x8d\xfc\x92\x86 : %s"

ASCII stays readable; every other byte becomes a \\xNN escape, and the
literal is split where a hex digit would otherwise extend an escape.
Use U+FF5E (～) for the wave dash 0x8160.
"""
import sys

def literal(text: str) -> str:
    data = text.encode("cp932")
    out = ['"']
    prev_escape = False
    for b in data:
        ch = chr(b)
        if b >= 0x80 or b < 0x20 or ch in '"\\':
            if ch == "\n":
                piece = "\\n"
            elif ch == "\r":
                piece = "\\r"
            elif ch == "\t":
                piece = "\\t"
            elif ch == '"':
                piece = '\\"'
            elif ch == "\\":
                piece = "\\\\"
            else:
                piece = "\\x%02x" % b
            is_hex = piece.startswith("\\x")
            out.append(piece)
            prev_escape = is_hex
        else:
            if prev_escape and ch in "0123456789abcdefABCDEF":
                out.append('" "')
            out.append(ch)
            prev_escape = False
    out.append('"')
    return "".join(out)

if __name__ == "__main__":
    for arg in sys.argv[1:]:
        print(literal(arg.encode("utf-8", "surrogateescape").decode("utf-8").replace("\\n", "\n")))
