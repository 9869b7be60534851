"""Tokens of the declaration language."""

from __future__ import annotations

from dataclasses import dataclass

from .diagnostics import Diagnostics, Location

# Token kinds.
IDENT = "identifier"
STRING = "string"
NUMBER = "number"
PUNCT = "punctuation"
EOF = "end of file"

# Longest first, so that "..." wins over "." and ".<" over ".".
_PUNCTUATION = ("...", ".<", "{", "}", "(", ")", "[", "]", ";", ":", ",", "=", ".", "*", ">", "-")

_ESCAPES = {"n": "\n", "t": "\t", "r": "\r", "b": "\b", "f": "\f", "v": "\v", "0": "\0",
            "\\": "\\", "'": "'", '"': '"'}


@dataclass(frozen=True)
class Token:
    kind: str
    text: str
    value: object
    loc: Location

    def describe(self) -> str:
        if self.kind == EOF:
            return "end of file"
        return f"'{self.text}'"


def _is_ident_start(c: str) -> bool:
    return c.isalpha() or c in "_$"


def _is_ident_part(c: str) -> bool:
    return c.isalnum() or c in "_$"


def tokenize(text: str, path: str, diag: Diagnostics) -> list[Token]:
    tokens: list[Token] = []
    i = 0
    line = 1
    n = len(text)
    while i < n:
        c = text[i]
        if c == "\n":
            line += 1
            i += 1
            continue
        if c in " \t\r\f\v":
            i += 1
            continue
        loc = Location(path, line)
        if text.startswith("//", i):
            end = text.find("\n", i)
            i = n if end < 0 else end
            continue
        if text.startswith("/*", i):
            end = text.find("*/", i + 2)
            if end < 0:
                diag.fatal(loc, "comment is not closed")
            line += text.count("\n", i, end)
            i = end + 2
            continue
        if _is_ident_start(c):
            j = i + 1
            while j < n and _is_ident_part(text[j]):
                j += 1
            tokens.append(Token(IDENT, text[i:j], text[i:j], loc))
            i = j
            continue
        if c.isdigit() or (c == "." and i + 1 < n and text[i + 1].isdigit()):
            j, value = _read_number(text, i, loc, diag)
            tokens.append(Token(NUMBER, text[i:j], value, loc))
            i = j
            continue
        if c in "\"'":
            j, value = _read_string(text, i, loc, diag)
            tokens.append(Token(STRING, text[i:j], value, loc))
            i = j
            continue
        for p in _PUNCTUATION:
            if text.startswith(p, i):
                tokens.append(Token(PUNCT, p, p, loc))
                i += len(p)
                break
        else:
            diag.fatal(loc, f"unexpected character '{c}'")
    tokens.append(Token(EOF, "", None, Location(path, line)))
    return tokens


def _read_number(text: str, i: int, loc: Location, diag: Diagnostics) -> tuple[int, int | float]:
    n = len(text)
    if text.startswith(("0x", "0X"), i):
        j = i + 2
        while j < n and text[j] in "0123456789abcdefABCDEF":
            j += 1
        if j == i + 2:
            diag.fatal(loc, "hexadecimal number without digits")
        return _end_number(text, j, loc, diag), int(text[i + 2:j], 16)
    j = i
    while j < n and text[j].isdigit():
        j += 1
    integral = True
    if j < n and text[j] == "." and j + 1 < n and text[j + 1].isdigit():
        integral = False
        j += 1
        while j < n and text[j].isdigit():
            j += 1
    if j < n and text[j] in "eE":
        k = j + 1
        if k < n and text[k] in "+-":
            k += 1
        if k < n and text[k].isdigit():
            integral = False
            j = k
            while j < n and text[j].isdigit():
                j += 1
    literal = text[i:j]
    return _end_number(text, j, loc, diag), (int(literal) if integral else float(literal))


def _end_number(text: str, j: int, loc: Location, diag: Diagnostics) -> int:
    if j < len(text) and _is_ident_part(text[j]):
        diag.fatal(loc, f"malformed number near '{text[j]}'")
    return j


def _read_string(text: str, i: int, loc: Location, diag: Diagnostics) -> tuple[int, str]:
    quote = text[i]
    out: list[str] = []
    j = i + 1
    n = len(text)
    while True:
        if j >= n or text[j] == "\n":
            diag.fatal(loc, "string is not closed on its line")
        c = text[j]
        if c == quote:
            return j + 1, _join_surrogates("".join(out), loc, diag)
        if c != "\\":
            out.append(c)
            j += 1
            continue
        if j + 1 >= n:
            diag.fatal(loc, "string is not closed on its line")
        e = text[j + 1]
        if e in _ESCAPES:
            out.append(_ESCAPES[e])
            j += 2
        elif e in "ux":
            width = 4 if e == "u" else 2
            digits = text[j + 2:j + 2 + width]
            if len(digits) != width or any(d not in "0123456789abcdefABCDEF" for d in digits):
                diag.fatal(loc, f"escape \\{e} needs {width} hexadecimal digits")
            out.append(chr(int(digits, 16)))
            j += 2 + width
        else:
            diag.fatal(loc, f"unknown escape \\{e} in string")


def _join_surrogates(value: str, loc: Location, diag: Diagnostics) -> str:
    """Turns \\u escapes of a surrogate pair into one code point; a lone half has no UTF-8 form."""
    try:
        return value.encode("utf-16-le", "surrogatepass").decode("utf-16-le")
    except UnicodeDecodeError:
        diag.fatal(loc, "string holds an unpaired surrogate")
        raise
