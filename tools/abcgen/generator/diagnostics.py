"""Locations and error reporting for declaration files."""

from __future__ import annotations

from dataclasses import dataclass


@dataclass(frozen=True)
class Location:
    path: str
    line: int

    def __str__(self) -> str:
        return f"{self.path}:{self.line}"


class GenerationError(Exception):
    """One or more declarations are wrong; the message lists them, one per line."""

    def __init__(self, messages: list[str]):
        super().__init__("\n".join(messages))
        self.messages = messages


def format_message(loc: Location | None, message: str, verify_error: int | None = None) -> str:
    where = f"{loc}: " if loc is not None else ""
    suffix = f" [VerifyError {verify_error}]" if verify_error is not None else ""
    return f"{where}error: {message}{suffix}"


class Diagnostics:
    """Collects errors so that one run reports every broken declaration of a stage.

    `error` is for what the runtime would reject when it loads the block: in unchecked
    mode those are let through (tests use that to build deliberately broken blocks).
    `fatal` is for what the generator itself cannot work with, in every mode.
    """

    def __init__(self, unchecked: bool = False):
        self.unchecked = unchecked
        self.messages: list[str] = []
        self.waived: list[str] = []

    def error(self, loc: Location | None, message: str, verify_error: int | None = None) -> None:
        text = format_message(loc, message, verify_error)
        if self.unchecked:
            self.waived.append(text)
        else:
            self.messages.append(text)

    def fatal(self, loc: Location | None, message: str) -> None:
        self.messages.append(format_message(loc, message))
        raise GenerationError(self.messages)

    def raise_if_errors(self) -> None:
        if self.messages:
            raise GenerationError(self.messages)
