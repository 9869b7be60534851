"""Reads declaration files into a syntax tree.

A block is one root file that starts with a block header, plus the files it includes:

    block builtin { natives; builtin; cpp ovrik::builtin; order Object, Class; }
    include "object.as3d";
    script { package { public class Foo { ... } } }
    script entry { package { ... } }

See README.md in this folder for the whole language.
"""

from __future__ import annotations

import os

from . import syntax as S
from .diagnostics import Diagnostics, Location
from .lexer import EOF, IDENT, NUMBER, PUNCT, STRING, Token, tokenize

_ACCESS = ("public", "private", "protected", "internal")
_FLAGS = ("static", "final", "override", "dynamic", "native", "compiled", "unimplemented")
_DECLARATION_KEYWORDS = ("class", "interface", "function", "var", "const", "namespace")


def parse_block(root_path: str, diag: Diagnostics, read_file=None,
                named_at: Location | None = None) -> S.BlockDecl:
    """Parses the root file of a block and every file it includes. `named_at` is where
    another block names this one as its base, for a root file that cannot be read."""
    reader = read_file or _read_text
    root = os.path.normpath(root_path)
    state = _BlockState(reader, diag)
    state.parse_file(root, header_required=True, included_at=named_at)
    assert state.block is not None
    diag.raise_if_errors()
    return state.block


def _read_text(path: str) -> str:
    with open(path, encoding="utf-8") as f:
        return f.read()


class _BlockState:
    def __init__(self, reader, diag: Diagnostics):
        self.reader = reader
        self.diag = diag
        self.block: S.BlockDecl | None = None
        self.open_files: list[str] = []

    def parse_file(self, path: str, header_required: bool, included_at: Location | None = None) -> None:
        if path in self.open_files:
            self.diag.fatal(included_at, f"'{path}' includes itself")
        if self.block is not None and path in self.block.files:
            self.diag.fatal(included_at, f"'{path}' is included twice")
        try:
            text = self.reader(path)
        except OSError as e:
            self.diag.fatal(included_at, f"cannot read '{path}': {e.strerror}")
        self.open_files.append(path)
        if self.block is not None:
            self.block.files.append(path)
        _FileParser(self, path, tokenize(text, path, self.diag), header_required).parse()
        self.open_files.pop()


class _FileParser:
    def __init__(self, state: _BlockState, path: str, tokens: list[Token], header_required: bool):
        self.state = state
        self.diag = state.diag
        self.path = path
        self.tokens = tokens
        self.pos = 0
        self.header_required = header_required

    # ---- token helpers ----

    @property
    def tok(self) -> Token:
        return self.tokens[self.pos]

    def peek(self, offset: int = 1) -> Token:
        return self.tokens[min(self.pos + offset, len(self.tokens) - 1)]

    def advance(self) -> Token:
        t = self.tokens[self.pos]
        if t.kind != EOF:
            self.pos += 1
        return t

    def is_punct(self, text: str, t: Token | None = None) -> bool:
        t = t or self.tok
        return t.kind == PUNCT and t.text == text

    def is_word(self, text: str, t: Token | None = None) -> bool:
        t = t or self.tok
        return t.kind == IDENT and t.text == text

    def expect_punct(self, text: str) -> Token:
        if not self.is_punct(text):
            self.fail(f"expected '{text}' but found {self.tok.describe()}")
        return self.advance()

    def expect_word(self, text: str) -> Token:
        if not self.is_word(text):
            self.fail(f"expected '{text}' but found {self.tok.describe()}")
        return self.advance()

    def expect_ident(self, what: str) -> Token:
        if self.tok.kind != IDENT:
            self.fail(f"expected {what} but found {self.tok.describe()}")
        return self.advance()

    def expect_string(self, what: str) -> Token:
        if self.tok.kind != STRING:
            self.fail(f"expected {what} (a string) but found {self.tok.describe()}")
        return self.advance()

    def fail(self, message: str, loc: Location | None = None) -> None:
        self.diag.fatal(loc or self.tok.loc, message)

    def dotted_name(self, what: str) -> tuple[str, Location]:
        first = self.expect_ident(what)
        parts = [first.text]
        while self.is_punct(".") and self.peek().kind == IDENT:
            self.advance()
            parts.append(self.advance().text)
        return ".".join(parts), first.loc

    # ---- file level ----

    def parse(self) -> None:
        if self.header_required:
            if not self.is_word("block"):
                self.fail("a block's root file starts with 'block <name> { ... }'")
            self.parse_block_header()
        while self.tok.kind != EOF:
            if self.is_word("block"):
                self.fail("only the root file of a block has a block header")
            elif self.is_word("include"):
                self.parse_include()
            elif self.is_word("script"):
                self.state.block.scripts.append(self.parse_script())
            elif self.is_word("uses"):
                self.state.block.uses.append(self.parse_uses(None))
            else:
                self.fail(f"expected 'script', 'include' or 'uses' but found {self.tok.describe()}")

    def parse_block_header(self) -> None:
        loc = self.expect_word("block").loc
        name = self.expect_ident("the block's name").text
        block = S.BlockDecl(name=name, root=self.path, loc=loc)
        block.files.append(self.path)
        self.state.block = block
        self.expect_punct("{")
        while not self.is_punct("}"):
            option = self.expect_ident("a block option")
            if option.text == "natives":
                block.natives = True
            elif option.text == "builtin":
                block.builtin = True
            elif option.text == "base":
                path = self.expect_string("the path of a base block's root file")
                block.bases.append((self.relative_path(path.value), path.loc))
            elif option.text == "order":
                block.order_loc = option.loc
                block.order.append(self.dotted_name("a class name"))
                while self.is_punct(","):
                    self.advance()
                    block.order.append(self.dotted_name("a class name"))
            elif option.text == "stub":
                block.stub = True
            elif option.text == "headers":
                block.headers.append(self.expect_string("the path of a C++ header").value)
                while self.is_punct(","):
                    self.advance()
                    block.headers.append(self.expect_string("the path of a C++ header").value)
            elif option.text == "cpp":
                parts = [self.expect_ident("a C++ namespace").text]
                while self.is_punct(":") and self.is_punct(":", self.peek()):
                    self.advance()
                    self.advance()
                    parts.append(self.expect_ident("a C++ namespace").text)
                block.cpp_namespace = "::".join(parts)
            else:
                self.fail(f"unknown block option '{option.text}' "
                          "(known: natives, builtin, base, order, cpp, stub, headers)", option.loc)
            self.expect_punct(";")
        self.expect_punct("}")

    def relative_path(self, path: str) -> str:
        return os.path.normpath(os.path.join(os.path.dirname(self.path), path))

    def parse_include(self) -> None:
        loc = self.expect_word("include").loc
        path = self.expect_string("the path of the included file")
        self.expect_punct(";")
        self.state.parse_file(self.relative_path(path.value), header_required=False, included_at=loc)

    def parse_script(self) -> S.ScriptDecl:
        loc = self.expect_word("script").loc
        entry = False
        if self.is_word("entry"):
            self.advance()
            entry = True
        script = S.ScriptDecl(entry=entry, definitions=[], loc=loc)
        self.expect_punct("{")
        while not self.is_punct("}"):
            if self.is_word("package"):
                self.parse_package(script)
            elif self.is_word("uses"):
                self.state.block.uses.append(self.parse_uses(None))
            elif self.is_word("init"):
                if script.declares_init:
                    self.fail("a script declares its initialiser once")
                self.advance()
                self.expect_punct(";")
                script.declares_init = True
            else:
                self.fail(f"expected 'package', 'uses' or 'init' but found {self.tok.describe()}")
        self.expect_punct("}")
        return script

    def parse_package(self, script: S.ScriptDecl) -> None:
        self.expect_word("package")
        package = ""
        if self.tok.kind == IDENT:
            package, _ = self.dotted_name("a package name")
        self.expect_punct("{")
        while not self.is_punct("}"):
            if self.is_word("uses"):
                self.state.block.uses.append(self.parse_uses(package))
                continue
            decl = self.parse_definition(package)
            script.definitions.append(S.Definition(package, decl))
        self.expect_punct("}")

    def parse_uses(self, package: str | None) -> S.UsesDecl:
        loc = self.expect_word("uses").loc
        uses = S.UsesDecl(package=package, names=[], strings=[], defs=[], loc=loc)
        self.expect_punct("{")
        while not self.is_punct("}"):
            kind = self.expect_ident("'names', 'strings', 'defs' or 'vectors'")
            self.expect_punct(":")
            while True:
                if kind.text == "names" and self.is_punct("*"):
                    # The name compiled code computes at run time (this["dent" + n]).
                    uses.names.append((None, self.advance().loc))
                elif kind.text == "names":
                    t = self.expect_ident("a name or '*'")
                    uses.names.append((t.text, t.loc))
                elif kind.text == "strings":
                    t = self.expect_string("a string")
                    uses.strings.append((t.value, t.loc))
                elif kind.text == "defs":
                    uses.defs.append(self.dotted_name("a definition name"))
                elif kind.text == "vectors" and self.is_punct("*"):
                    uses.vectors.append((None, self.advance().loc))
                elif kind.text == "vectors":
                    uses.vectors.append(self.dotted_name("an element class or '*'"))
                else:
                    self.fail(f"unknown list '{kind.text}' in uses (known: names, strings, defs, vectors)", kind.loc)
                if not self.is_punct(","):
                    break
                self.advance()
            self.expect_punct(";")
        self.expect_punct("}")
        return uses

    # ---- definitions ----

    def parse_metadata(self) -> list[S.Metadata]:
        result = []
        while self.is_punct("["):
            loc = self.advance().loc
            name = self.expect_ident("a metadata name").text
            items: list[tuple[str | None, str]] = []
            if self.is_punct("("):
                self.advance()
                while not self.is_punct(")"):
                    key = None
                    if self.tok.kind == IDENT and self.is_punct("=", self.peek()):
                        key = self.advance().text
                        self.advance()
                    items.append((key, self.metadata_value()))
                    if not self.is_punct(","):
                        break
                    self.advance()
                self.expect_punct(")")
            self.expect_punct("]")
            result.append(S.Metadata(name, items, loc))
        return result

    def metadata_value(self) -> str:
        t = self.tok
        if t.kind == STRING:
            self.advance()
            return t.value
        if t.kind in (NUMBER, IDENT):
            self.advance()
            return t.text
        self.fail(f"expected a metadata value but found {t.describe()}")
        return ""

    def parse_attributes(self) -> S.Attributes:
        attrs = S.Attributes(loc=self.tok.loc)
        while self.tok.kind == IDENT and self.tok.text not in _DECLARATION_KEYWORDS:
            t = self.advance()
            if t.text in _ACCESS:
                if attrs.access is not None or attrs.namespace is not None:
                    self.fail("a declaration has at most one access attribute or namespace", t.loc)
                attrs.access = t.text
            elif t.text in _FLAGS:
                if getattr(attrs, t.text):
                    self.fail(f"attribute '{t.text}' is given twice", t.loc)
                setattr(attrs, t.text, True)
            else:
                if attrs.access is not None or attrs.namespace is not None:
                    self.fail("a declaration has at most one access attribute or namespace", t.loc)
                attrs.namespace = t.text
        code_markers = [m for m in ("native", "compiled", "unimplemented") if getattr(attrs, m)]
        if len(code_markers) > 1:
            self.fail(f"'{code_markers[0]}' and '{code_markers[1]}' exclude each other", attrs.loc)
        return attrs

    def parse_definition(self, package: str):
        metadata = self.parse_metadata()
        attrs = self.parse_attributes()
        keyword = self.tok
        if self.is_word("class") or self.is_word("interface"):
            return self.parse_class(package, metadata, attrs)
        if self.is_word("function"):
            return self.parse_function(metadata, attrs)
        if self.is_word("var") or self.is_word("const"):
            return self.parse_var(metadata, attrs)
        if self.is_word("namespace"):
            return self.parse_namespace(metadata, attrs)
        self.fail(f"expected a declaration but found {keyword.describe()}")

    def parse_class(self, package: str, metadata, attrs: S.Attributes) -> S.ClassDecl:
        keyword = self.advance()
        is_interface = keyword.text == "interface"
        name = self.expect_ident("a class name")
        base = None
        interfaces: list[S.TypeRef] = []
        if self.is_word("extends"):
            self.advance()
            if is_interface:
                interfaces = self.type_list()
            else:
                base = self.parse_type()
        if self.is_word("implements"):
            if is_interface:
                self.fail("an interface extends other interfaces; it implements nothing")
            self.advance()
            interfaces = self.type_list()
        cls = S.ClassDecl(name=name.text, package=package, is_interface=is_interface, base=base,
                          interfaces=interfaces, attrs=attrs, metadata=metadata, members=[],
                          constructor=None, static_body=None, static_body_loc=None, loc=name.loc)
        self.expect_punct("{")
        while not self.is_punct("}"):
            self.parse_member(cls)
        self.expect_punct("}")
        return cls

    def type_list(self) -> list[S.TypeRef]:
        types = [self.parse_type()]
        while self.is_punct(","):
            self.advance()
            types.append(self.parse_type())
        return types

    def parse_member(self, cls: S.ClassDecl) -> None:
        if self.is_word("static") and self.is_punct("{", self.peek()):
            loc = self.advance().loc
            if cls.static_body is not None:
                self.fail("a class has one static initialiser body", loc)
            cls.static_body = self.parse_body()
            cls.static_body_loc = loc
            return
        metadata = self.parse_metadata()
        attrs = self.parse_attributes()
        if self.is_word("function"):
            fn = self.parse_function(metadata, attrs)
            if fn.name == cls.name and fn.accessor is None:
                if cls.constructor is not None:
                    self.fail(f"class {cls.name} has two constructors", fn.loc)
                cls.constructor = fn
            else:
                cls.members.append(fn)
        elif self.is_word("var") or self.is_word("const"):
            cls.members.append(self.parse_var(metadata, attrs))
        else:
            self.fail(f"expected 'function', 'var', 'const' or 'static {{' in a class "
                      f"but found {self.tok.describe()}")

    def parse_function(self, metadata, attrs: S.Attributes) -> S.FunctionDecl:
        self.expect_word("function")
        accessor = None
        if (self.is_word("get") or self.is_word("set")) and self.peek().kind == IDENT:
            accessor = self.advance().text
        name = self.expect_ident("a function name")
        params, rest = self.parse_params()
        return_type = None
        if self.is_punct(":"):
            self.advance()
            return_type = self.parse_type(allow_void=True)
        if self.is_punct("{"):
            body = self.parse_body()
        else:
            self.expect_punct(";")
            body = S.Body()
        return S.FunctionDecl(name=name.text, accessor=accessor, params=params, rest=rest,
                              return_type=return_type, attrs=attrs, metadata=metadata,
                              body=body, loc=name.loc)

    def parse_params(self) -> tuple[list[S.Param], S.Param | None]:
        self.expect_punct("(")
        params: list[S.Param] = []
        rest = None
        while not self.is_punct(")"):
            if rest is not None:
                self.fail("the rest parameter comes last")
            if self.is_punct("..."):
                self.advance()
                name = self.expect_ident("the rest parameter's name")
                type_ref = S.TypeRef("Array", name.loc)
                if self.is_punct(":"):
                    self.advance()
                    type_ref = self.parse_type()
                rest = S.Param(name.text, type_ref, None, name.loc)
            else:
                name = self.expect_ident("a parameter name")
                type_ref = S.TypeRef("*", name.loc)
                if self.is_punct(":"):
                    self.advance()
                    type_ref = self.parse_type()
                default = None
                if self.is_punct("="):
                    self.advance()
                    default = self.parse_literal()
                params.append(S.Param(name.text, type_ref, default, name.loc))
            if not self.is_punct(","):
                break
            self.advance()
        self.expect_punct(")")
        return params, rest

    def parse_body(self) -> S.Body:
        body = S.Body()
        self.expect_punct("{")
        while not self.is_punct("}"):
            if self.is_word("arguments"):
                self.advance()
                self.expect_punct(";")
                body.arguments = True
            elif self.is_word("activation"):
                loc = self.advance().loc
                if body.activation is not None:
                    self.fail("a body has one activation", loc)
                body.activation = []
                body.activation_loc = loc
                self.expect_punct("{")
                while not self.is_punct("}"):
                    metadata = self.parse_metadata()
                    attrs = self.parse_attributes()
                    if not (self.is_word("var") or self.is_word("const")):
                        self.fail(f"expected 'var' or 'const' in an activation but found {self.tok.describe()}")
                    body.activation.append(self.parse_var(metadata, attrs))
                self.expect_punct("}")
            elif self.is_word("function"):
                body.closures.append(self.parse_function([], S.Attributes(loc=self.tok.loc)))
            else:
                self.fail(f"expected 'arguments;', 'activation {{' or 'function' in a body "
                          f"but found {self.tok.describe()}")
        self.expect_punct("}")
        return body

    def parse_var(self, metadata, attrs: S.Attributes) -> S.VarDecl:
        const = self.advance().text == "const"
        name = self.expect_ident("a variable name")
        type_ref = S.TypeRef("*", name.loc)
        if self.is_punct(":"):
            self.advance()
            type_ref = self.parse_type()
        default = None
        if self.is_punct("="):
            self.advance()
            default = self.parse_literal()
        self.expect_punct(";")
        return S.VarDecl(name.text, const, type_ref, default, attrs, metadata, name.loc)

    def parse_namespace(self, metadata, attrs: S.Attributes) -> S.NamespaceDecl:
        self.expect_word("namespace")
        name = self.expect_ident("a namespace name")
        uri = None
        if self.is_punct("="):
            self.advance()
            uri = self.expect_string("the namespace's URI").value
        self.expect_punct(";")
        return S.NamespaceDecl(name.text, uri, attrs, metadata, name.loc)

    # ---- types and literals ----

    def parse_type(self, allow_void: bool = False) -> S.TypeRef:
        if self.is_punct("*"):
            return S.TypeRef("*", self.advance().loc)
        name, loc = self.dotted_name("a type")
        if name == "void" and not allow_void:
            self.fail("void is only a return type", loc)
        param = None
        if self.is_punct(".<"):
            self.advance()
            param = self.parse_type()
            self.expect_punct(">")
        return S.TypeRef(name, loc, param)

    def parse_literal(self) -> S.Literal:
        t = self.tok
        if self.is_punct("-"):
            self.advance()
            n = self.tok
            if n.kind == NUMBER:
                self.advance()
                value = n.value
                return S.Literal(S.LIT_NUMBER, -value if value != 0 else -float(value), t.loc)
            if self.is_word("Infinity"):
                self.advance()
                return S.Literal(S.LIT_NUMBER, float("-inf"), t.loc)
            self.fail(f"expected a number after '-' but found {n.describe()}")
        if t.kind == NUMBER:
            self.advance()
            return S.Literal(S.LIT_NUMBER, t.value, t.loc)
        if t.kind == STRING:
            self.advance()
            return S.Literal(S.LIT_STRING, t.value, t.loc)
        if t.kind == IDENT:
            self.advance()
            words = {"true": S.LIT_TRUE, "false": S.LIT_FALSE, "null": S.LIT_NULL,
                     "undefined": S.LIT_UNDEFINED}
            if t.text in words:
                return S.Literal(words[t.text], None, t.loc)
            if t.text == "NaN":
                return S.Literal(S.LIT_NUMBER, float("nan"), t.loc)
            if t.text == "Infinity":
                return S.Literal(S.LIT_NUMBER, float("inf"), t.loc)
            return S.Literal(S.LIT_NAMESPACE, t.text, t.loc)
        self.fail(f"expected a literal value but found {t.describe()}")
