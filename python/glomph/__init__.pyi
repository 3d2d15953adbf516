# SPDX-License-Identifier: GPL-3.0-or-later
# Type hints of the package glomph.
import os
from fractions import Fraction
from typing import Any, Optional, Sequence, Tuple, Union

import numpy
import numpy.typing

__version__: str

Picture = Union[str, os.PathLike[str], bytes, bytearray, memoryview, numpy.typing.NDArray[numpy.uint8], Any]
Colour = Union[str, Tuple[int, int, int], Sequence[int]]

class Error(Exception):
    message: str
    status: str
    report: Optional[dict[str, Any]]
    def __init__(self, message: str, status: str = ..., report: Optional[dict[str, Any]] = ...) -> None: ...

class Workspace:
    def __init__(self) -> None: ...

class Reduced:
    report: dict[str, Any]
    @property
    def indices(self) -> numpy.typing.NDArray[numpy.uint8]: ...
    @property
    def palette(self) -> numpy.typing.NDArray[numpy.uint8]: ...
    @property
    def width(self) -> int: ...
    @property
    def height(self) -> int: ...
    def png_bytes(self) -> bytes: ...
    def bmp_bytes(self) -> bytes: ...
    def to_pil(self) -> Any: ...

def reduce(
    picture: Picture,
    *,
    scale: Union[float, str, Fraction] = ...,
    colours: int = ...,
    dither: Union[str, bool] = ...,
    shift: Union[None, int, str] = ...,
    background: Optional[Colour] = ...,
    strip: bool = ...,
    workspace: Optional[Workspace] = ...,
) -> Reduced: ...
def reduce_file(
    src: Union[str, os.PathLike[str]], dst: Union[str, os.PathLike[str]], *, format: Optional[str] = ..., **options: Any
) -> dict[str, Any]: ...
def peak_memory_need(header: Union[bytes, bytearray, memoryview], **options: Any) -> int: ...
def check_options(**options: Any) -> None: ...
