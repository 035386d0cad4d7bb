# Tavrel screen reader script, version 2 (installed by Tavrel; a changed copy is kept)
"""Orca's script for Tavrel's docpicker: the same as for the main program."""

from .Tavrel import Script  # noqa: F401
