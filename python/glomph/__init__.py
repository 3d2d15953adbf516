# SPDX-License-Identifier: GPL-3.0-or-later
"""glomph: reduce PNG and BMP screen shots 3:2 or 2:1 with exact area
averages to a palette of at most 256 colours, as the glomph program does
(the same bytes), from Python.

    import glomph
    reduced = glomph.reduce("shot.png")          # a path, bytes, NumPy array or Pillow image
    reduced.indices, reduced.palette, reduced.report
    open("small.png", "wb").write(reduced.png_bytes())
    glomph.reduce_file("shot.png", "small.png", colours=64)

The work runs without the GIL, so a thread pool reduces many pictures at
once; glomph.distributed spreads a batch over a Dask cluster.
"""

from __future__ import annotations

import os
import tempfile
from fractions import Fraction
from typing import Any, Optional, Tuple, Union

from . import _glomph

__all__ = ["Error", "Reduced", "Workspace", "reduce", "reduce_file", "peak_memory_need", "check_options",
           "__version__"]
__version__ = _glomph.version()


class Error(Exception):
    """A failed reduction: the library's message (the words the glomph
    program prints after "NAME: "), its status ("damaged", "bad_options",
    "not_a_picture", "shift_overflow", ...) and, for a shift overflow, the
    report with the shift that fits ("fitting_shift")."""

    def __init__(self, message: str, status: str = "bad_argument", report: Optional[dict] = None):
        super().__init__(message)
        self.message = message
        self.status = status
        self.report = report

    def __reduce__(self):  # pickled whole, as a Dask worker sends it
        return (Error, (self.message, self.status, self.report))


Workspace = _glomph.Workspace
Workspace.__doc__ = """Work areas kept from one reduction for the next (give it as
reduce(..., workspace=)): many pictures, above all of one size, are reduced
faster. One call uses it at a time (others wait); one per thread."""

_DITHERS = {"smooth": 0, "none": 1, "full": 2, False: 1, True: 2}
_NAMED_COLOURS = {"white": (255, 255, 255), "black": (0, 0, 0)}


def _background(value: Any) -> Optional[Tuple[int, int, int]]:
    if value is None:
        return None
    if isinstance(value, str):
        text = value.strip().lower()
        if text in _NAMED_COLOURS:
            return _NAMED_COLOURS[text]
        digits = text[1:] if text.startswith("#") else None
        if digits is not None and len(digits) == 3:
            digits = "".join(c * 2 for c in digits)
        try:
            if digits is None or len(digits) != 6:
                raise ValueError
            return (int(digits[0:2], 16), int(digits[2:4], 16), int(digits[4:6], 16))
        except ValueError:
            raise Error(f"background {value}: not a colour (#RRGGBB, #RGB, white or black)", "bad_options")
    try:
        red, green, blue = (int(v) for v in value)
    except (TypeError, ValueError):
        raise Error(f"background {value!r}: not a colour (red, green, blue)", "bad_options")
    if not all(0 <= v <= 255 for v in (red, green, blue)):
        raise Error(f"background {value!r}: each of red, green and blue is 0 to 255", "bad_options")
    return (red, green, blue)


def _options(scale: Any, colours: int, dither: Any, shift: Any, background: Any, strip: bool) -> tuple:
    if isinstance(scale, str) and ":" in scale:
        numerator, denominator = (int(side) for side in scale.split(":"))
    else:
        try:
            fraction = Fraction(scale).limit_denominator(1000)
        except (TypeError, ValueError):
            raise Error(f"scale {scale!r} is not a scale (1.25, 1.5, 2, '4:3' and the like)", "bad_options")
        numerator, denominator = fraction.numerator, fraction.denominator
    if numerator <= 0 or denominator <= 0 or numerator > 2**32 - 1 or denominator > 2**32 - 1:
        raise Error(f"scale {scale!r} is not a scale (1.25, 1.5, 2, '4:3' and the like)", "bad_options")
    if dither not in _DITHERS or isinstance(dither, int) and not isinstance(dither, bool):
        raise Error(f"dither {dither!r} is not a dither ('smooth', 'none' or 'full')", "bad_options")
    if shift is None:
        shift_value = -1
    elif shift == "auto":
        shift_value = -2
    elif isinstance(shift, int) and not isinstance(shift, bool) and 0 <= shift <= 8:
        shift_value = shift
    else:
        raise Error(f"shift {shift!r} is not within 0 to 8 (or None for the palette step, 'auto')", "bad_options")
    if not isinstance(colours, int) or isinstance(colours, bool) or not 0 <= colours < 2**32:
        raise Error(f"colours {colours!r} is not within 2 to 256", "bad_options")
    return (numerator, denominator, colours, _DITHERS[dither], shift_value, _background(background), bool(strip))


class Reduced:
    """A reduced picture: `indices` (H x W uint8, top row first), `palette`
    (N x 4 uint8: red, green, blue, alpha), `report` (a dict with the keys
    of glomph --json: size_in, shift, colours, palette, psnr; and the sizes)."""

    def __init__(self, picture: Any):
        self._picture = picture
        raw = picture.report
        self.report = _report(raw)

    @property
    def indices(self):
        return self._picture.indices

    @property
    def palette(self):
        return self._picture.palette

    @property
    def width(self) -> int:
        return self.report["width"]

    @property
    def height(self) -> int:
        return self.report["height"]

    def png_bytes(self) -> bytes:
        """The picture as a palette PNG, with the input's kept chunks unless strip."""
        return self._picture.encode(0)

    def bmp_bytes(self) -> bytes:
        """The picture as an 8-bit palette BMP."""
        return self._picture.encode(1)

    def to_pil(self):
        """The picture as a Pillow image of mode "P"."""
        from PIL import Image

        image = Image.frombuffer("P", (self.width, self.height), self.indices.tobytes(), "raw", "P", 0, 1)
        image.putpalette(self.palette[:, :3].tobytes(), rawmode="RGB")
        return image

    def __repr__(self) -> str:
        return f"<glomph.Reduced {self.width} x {self.height}, {self.report['colours']} colours>"


def _palette_text(raw: dict) -> str:
    if raw["palette_kind"] == "exact":
        return "exact"
    if raw["palette_kind"] == "clipped":
        return f"shift {raw['shift']}"
    return f"kept {raw['kept']} + quantised {raw['quantised']}"


def _report(raw: dict) -> dict:
    report = dict(raw)
    clipped = raw["palette_kind"] == "clipped"
    report["shift"] = raw["shift"] if clipped else None
    report["palette"] = _palette_text(raw)
    report["psnr"] = None if raw["psnr"] is None else round(raw["psnr"], 2)
    return report


def _reduce_picture(picture: Any, options: tuple, workspace: Optional[Workspace]) -> Any:
    if isinstance(picture, (bytes, bytearray, memoryview)):
        return _glomph.reduce_bytes(memoryview(picture).cast("B"), options, workspace)
    if isinstance(picture, (str, os.PathLike)):
        with open(picture, "rb") as file:
            return _glomph.reduce_bytes(file.read(), options, workspace)
    try:
        import numpy
    except ImportError:  # pragma: no cover - numpy comes with the package
        numpy = None
    if numpy is not None and isinstance(picture, numpy.ndarray):
        if picture.dtype != numpy.uint8:
            raise Error(f"an array of {picture.dtype} is not pixels: uint8 only", "bad_argument")
        if picture.ndim == 3 and picture.shape[2] in (3, 4) or picture.ndim == 2:
            rows_contiguous = picture.strides[-1] == 1 and (picture.ndim == 2 or picture.strides[1] == picture.shape[2])
            if not rows_contiguous:
                picture = numpy.ascontiguousarray(picture)
        return _glomph.reduce_pixels(picture, options, workspace)
    if hasattr(picture, "mode") and hasattr(picture, "tobytes"):  # a Pillow image
        import numpy

        mode = picture.mode
        if mode not in ("L", "RGB", "RGBA"):
            has_alpha = "A" in mode or "transparency" in picture.info
            picture = picture.convert("RGBA" if has_alpha else "RGB")
        return _glomph.reduce_pixels(numpy.asarray(picture), options, workspace)
    raise Error(f"cannot reduce a {type(picture).__name__}: give a path, bytes, a NumPy array or a Pillow image",
                "bad_argument")


def reduce(picture: Any, *, scale: Union[float, str, Fraction] = 1.5, colours: int = 256,
           dither: Union[str, bool] = "smooth", shift: Union[None, int, str] = None,
           background: Any = None, strip: bool = False, workspace: Optional[Workspace] = None) -> Reduced:
    """Reduces `picture`: a path, the bytes of a PNG or BMP file (bytes,
    bytearray, memoryview), a NumPy array (H x W x 3 or 4, or H x W grey,
    uint8) or a Pillow image. scale is the input over the output on each
    side, 1 to 16 (1.25, 1.5 by default, 2, '4:3'); colours the palette
    entries at most; dither "smooth", "none" or "full"; shift None
    (the palette step), 0 to 8 or "auto" (clipping); background a colour
    ("#RRGGBB", "white", (r, g, b)) to put transparency on; strip drops a
    PNG input's chunks; workspace (a glomph.Workspace) keeps the work areas
    for the next call. Raises glomph.Error."""
    options = _options(scale, colours, dither, shift, background, strip)
    return Reduced(_reduce_picture(picture, options, workspace))


def _write_whole(path: Union[str, os.PathLike], data: bytes) -> None:
    """Writes `data` to a temporary beside `path` and gives it the name only when complete."""
    folder = os.path.dirname(os.path.abspath(path))
    handle, temporary = tempfile.mkstemp(prefix="." + os.path.basename(path) + ".", dir=folder)
    try:
        with os.fdopen(handle, "wb") as file:
            file.write(data)
        os.replace(temporary, path)
    except BaseException:
        try:
            os.unlink(temporary)
        except FileNotFoundError:
            pass
        raise


def _format_of(name: str, default: str) -> str:
    extension = os.path.splitext(name)[1].lower()
    return {".png": "png", ".bmp": "bmp"}.get(extension, default)


def _reduce_to(picture: Any, format: str, options: dict,
               workspace: Optional[Workspace] = None) -> tuple:
    """The picture reduced and encoded as `format` ("png" or "bmp"): (Reduced, bytes)."""
    if format == "bmp" and options.get("background") is None:
        # A BMP holds no transparency: put on white before the reduction, as glomph does.
        options = {**options, "background": "white"}
    reduced = reduce(picture, workspace=workspace, **options)
    return reduced, reduced.png_bytes() if format == "png" else reduced.bmp_bytes()


def reduce_file(src: Union[str, os.PathLike], dst: Union[str, os.PathLike], *, format: Optional[str] = None,
                **options: Any) -> dict:
    """Reduces the file `src` into `dst` (written whole, under its name only
    when complete) in `format` ("png" or "bmp"; by default from dst's
    extension, else PNG); the options are reduce()'s. Gives the report."""
    chosen = format or _format_of(os.fspath(dst), "png")
    if chosen not in ("png", "bmp"):
        raise Error(f"format {chosen!r} is not png or bmp", "bad_options")
    reduced, data = _reduce_to(src, chosen, options)
    _write_whole(dst, data)
    report = dict(reduced.report)
    report["size_out"] = len(data)
    return report


# reduce()'s options and their defaults, in _options' order.
_DEFAULTS = {"scale": 1.5, "colours": 256, "dither": "smooth", "shift": None, "background": None, "strip": False}


def _given_options(options: dict) -> tuple:
    unknown = set(options) - set(_DEFAULTS)
    if unknown:
        raise TypeError(f"unexpected options {sorted(unknown)}")
    given = {**_DEFAULTS, **options}
    return _options(*given.values())


def check_options(**options: Any) -> None:
    """Raises glomph.Error (status "bad_options") when reduce() would refuse the options."""
    _glomph.check_options(_given_options(options))


def peak_memory_need(header: Union[bytes, bytearray, memoryview], **options: Any) -> int:
    """The most memory (bytes) reducing the picture whose first bytes these
    are can take: its fixed header fields suffice (54 bytes of a BMP, 33 of
    a PNG); given every byte before the rows, the figure glomph holds in
    its memory budget for the file."""
    return _glomph.peak_memory_need(memoryview(header).cast("B"), _given_options(options))
