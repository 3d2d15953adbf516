# SPDX-License-Identifier: GPL-3.0-or-later
# glomph.reduce from every kind of input gives the program's bytes; its
# arrays, Pillow image and errors; reduce_file; many threads at once.
import concurrent.futures
import io
import os

import numpy
import pytest
from PIL import Image

import glomph
from conftest import SAMPLE, glomph_output, run_glomph


def sample_rgb():
    with Image.open(SAMPLE) as image:
        return image.convert("RGB")


def as_bytes(path):
    with open(path, "rb") as file:
        return file.read()


# (name, the input from the sample's path, whether it is the file: only a
# file's BMP output carries its resolution and reserved fields)
INPUTS = [
    ("path", lambda path: path, True),
    ("bytes", as_bytes, True),
    ("bytearray", lambda path: bytearray(as_bytes(path)), True),
    ("memoryview", lambda path: memoryview(as_bytes(path)), True),
    ("array", lambda path: numpy.asarray(Image.open(path).convert("RGB")), False),
    ("Pillow", lambda path: Image.open(path), False),
]

# (name, the program's words, reduce's keywords)
OPTIONS = [
    ("defaults", [], {}),
    ("half", ["--half"], {"scale": 2}),
    ("3:2 by name", [], {"scale": "3:2"}),
    ("16 colours dithered", ["--colours", "16", "--dither"], {"colours": 16, "dither": "full"}),
    ("shift 4", ["--shift", "4"], {"shift": 4}),
    ("shift auto", ["--shift", "auto"], {"shift": "auto"}),
]


@pytest.mark.parametrize("input_name,make,is_file", INPUTS, ids=[i[0] for i in INPUTS])
def test_every_input_gives_the_programs_bytes(work, input_name, make, is_file):
    # A palette picture's pixels through an array or Pillow are its colours, which is what glomph reads too.
    for name, words, keywords in OPTIONS:
        expected = glomph_output(work, SAMPLE, "--png", *words)
        reduced = glomph.reduce(make(SAMPLE), **keywords)
        assert reduced.png_bytes() == expected, name
        if is_file:
            assert reduced.bmp_bytes() == glomph_output(work, SAMPLE, "--bmp", *words, name="expected.bmp"), name


def test_png_input_keeps_its_chunks_unless_strip(work):
    source = os.path.join(work, "shot.png")
    image = sample_rgb()
    info = __import__("PIL.PngImagePlugin", fromlist=["PngInfo"]).PngInfo()
    info.add_text("Title", "a screen shot")
    image.save(source, pnginfo=info, dpi=(144, 144))
    for words, keywords in (([], {}), (["--strip"], {"strip": True})):
        expected = glomph_output(work, source, *words)
        assert glomph.reduce(source, **keywords).png_bytes() == expected
    kept = Image.open(io.BytesIO(glomph.reduce(source).png_bytes()))
    assert kept.text == {"Title": "a screen shot"}
    assert "Title" not in Image.open(io.BytesIO(glomph.reduce(source, strip=True).png_bytes())).info


def test_transparent_and_grey_arrays_equal_the_program_on_their_png(work):
    rgb = numpy.asarray(sample_rgb())
    height, width, _ = rgb.shape
    alpha = ((numpy.arange(height * width) * 37) % 256).astype(numpy.uint8).reshape(height, width, 1)
    rgba = numpy.concatenate([rgb, alpha], axis=2)
    grey = rgb[:, :, 1].copy()
    for name, array, words, keywords in (
        ("rgba on black", rgba, ["--background", "#000000"], {"background": "#000000"}),
        ("rgba on white", rgba, [], {}),
        ("grey", grey, [], {}),
        ("rgba cut to a view", rgba[3:, 5:], [], {}),
    ):
        source = os.path.join(work, "same.png")
        Image.fromarray(array).save(source)
        assert glomph.reduce(array, **keywords).png_bytes() == glomph_output(work, source, "--strip", *words), name


def test_arrays_and_pillow_image_show_the_picture(work):
    reduced = glomph.reduce(SAMPLE)
    indices, palette = reduced.indices, reduced.palette
    assert indices.shape == (reduced.height, reduced.width) and indices.dtype == numpy.uint8
    assert palette.shape == (reduced.report["colours"], 4) and (palette[:, 3] == 255).all()
    assert not indices.flags.writeable
    decoded = numpy.asarray(Image.open(io.BytesIO(reduced.png_bytes())).convert("RGB"))
    assert (palette[indices][:, :, :3] == decoded).all()
    assert (numpy.asarray(reduced.to_pil().convert("RGB")) == decoded).all()
    expected = palette[indices].copy()
    del reduced  # the arrays keep the picture
    assert (palette[indices] == expected).all()


def test_report_has_the_programs_json_fields(work):
    import json

    _, out, _ = run_glomph("--json", "-o", os.path.join(work, "x.png"), SAMPLE)
    line = json.loads(out)
    report = glomph.reduce(SAMPLE).report
    for key in ("size_in", "shift", "colours", "palette", "psnr"):
        assert report[key] == line[key], key
    clipped = glomph.reduce(SAMPLE, shift="auto").report
    assert clipped["palette"] == f"shift {clipped['shift']}" and clipped["fitting_shift"] == clipped["shift"]


ERRORS = [
    ("not a picture", b"hello", {}, "not_a_picture", "not a PNG or BMP picture"),
    ("truncated", lambda: as_bytes(SAMPLE)[:2000], {}, "damaged", "truncated BMP"),
    ("scale 133/100", SAMPLE, {"scale": 1.33}, "bad_options", "scale 133/100 is 133:100 in lowest terms"),
    ("colours 1", SAMPLE, {"colours": 1}, "bad_options", "colours 1 is not within 2 to 256"),
    ("shift 9", SAMPLE, {"shift": 9}, "bad_options", "shift 9 is not within 0 to 8"),
    ("dither", SAMPLE, {"dither": "lots"}, "bad_options", "dither 'lots' is not a dither"),
    ("background", SAMPLE, {"background": "pink"}, "bad_options", "background pink: not a colour"),
    ("floats", lambda: numpy.zeros((9, 9, 3)), {}, "bad_argument", "float64 is not pixels"),
    ("two channels", lambda: numpy.zeros((9, 9, 2), numpy.uint8), {}, "bad_argument", "H x W x 3 (RGB)"),
    ("empty array", lambda: numpy.zeros((0, 9, 3), numpy.uint8), {}, "bad_argument", "has no pixels"),
    ("a number", 7, {}, "bad_argument", "cannot reduce a int"),
]


@pytest.mark.parametrize("name,picture,keywords,status,words", ERRORS, ids=[e[0] for e in ERRORS])
def test_errors_are_glomph_errors_with_the_librarys_message(name, picture, keywords, status, words):
    with pytest.raises(glomph.Error) as raised:
        glomph.reduce(picture() if callable(picture) else picture, **keywords)
    assert raised.value.status == status
    assert words in str(raised.value)


def test_shift_overflow_tells_the_shift_that_fits():
    import pickle

    with pytest.raises(glomph.Error) as raised:
        glomph.reduce(SAMPLE, shift=0)
    fitting = raised.value.report["fitting_shift"]
    assert raised.value.status == "shift_overflow" and fitting > 0
    assert str(raised.value) == f"needs more than 256 colours at shift 0; shift {fitting} fits"
    # As a process pool or a Dask worker sends it back.
    again = pickle.loads(pickle.dumps(raised.value))
    assert (str(again), again.status, again.report) == (str(raised.value), "shift_overflow", raised.value.report)


def test_reduce_file_writes_the_whole_output_under_its_name(work):
    for name, words in (("out.png", ["--png"]), ("out.bmp", ["--bmp"])):
        target = os.path.join(work, name)
        report = glomph.reduce_file(SAMPLE, target, colours=64)
        expected = glomph_output(work, SAMPLE, *words, "--colours", "64", name="expected" + name[-4:])
        assert as_bytes(target) == expected and report["size_out"] == len(expected)
    with pytest.raises(glomph.Error):
        glomph.reduce_file(SAMPLE, os.path.join(work, "never.png"), shift=0)
    assert sorted(os.listdir(work)) == ["expected.bmp", "expected.png", "out.bmp", "out.png"]


def test_many_threads_at_once_give_each_its_own_bytes(work):
    rgb = numpy.asarray(sample_rgb())
    pictures = [numpy.ascontiguousarray(numpy.roll(rgb, 17 * i, axis=1)[: 600 - 40 * i]) for i in range(8)]
    alone = [glomph.reduce(p, colours=32 + i).png_bytes() for i, p in enumerate(pictures)]
    with concurrent.futures.ThreadPoolExecutor(4) as pool:
        together = list(pool.map(lambda n: glomph.reduce(pictures[n], colours=32 + n).png_bytes(), range(8)))
    assert together == alone
    # One workspace shared by the threads: each call waits for the one before.
    shared = glomph.Workspace()
    with concurrent.futures.ThreadPoolExecutor(4) as pool:
        kept = list(pool.map(lambda n: glomph.reduce(pictures[n], colours=32 + n, workspace=shared).png_bytes(),
                             range(8)))
    assert kept == alone


def test_peak_memory_need_from_the_header_bounds_the_file():
    data = as_bytes(SAMPLE)
    whole = glomph.peak_memory_need(data)
    assert glomph.peak_memory_need(data[:64]) >= whole
    assert glomph.peak_memory_need(data, scale=2) < whole
    with pytest.raises(glomph.Error) as raised:
        glomph.peak_memory_need(b"GIF89a")
    assert raised.value.status == "not_a_picture"
