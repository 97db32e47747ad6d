import pytest

import tarnwick
from tarnwick import Document
from pdfgen import make_pdf, write_pdf

LETTER = make_pdf([
    {"text": [(72, 700, 12, "Hello world"), (72, 400, 12, 'say "hi"')]},
    {"rotate": 90, "media": (0, 0, 612, 792)},
    {"media": (0, 0, 595.276, 841.89)},
    {"media": (0, 0, 1000, 1000), "crop": (100.5, 100.5, 200, 300)},
])


@pytest.fixture
def doc():
    return Document(LETTER)


def test_page_reprs_and_sizes(doc):
    assert repr(doc[0]) == "Page(index=0, width=612.0, height=792.0)"
    rotated = doc[1]
    assert (rotated.width, rotated.height, rotated.rotation) == (792.0, 612.0, 90)
    assert repr(rotated) == "Page(index=1, width=792.0, height=612.0)"
    assert doc[0] is not doc[0]


def test_geometry(doc):
    g = doc[2].geometry
    assert g.crop_box == pytest.approx((0.0, 0.0, 595.276, 841.89)) and g.media_box == g.crop_box
    assert repr(g) == "PageGeometry(width=595.3, height=841.9, rotation=0)"
    assert g.pixel_dimensions(150) == (1241, 1754)
    assert g.pixel_dimensions(dpi=0) == (0, 0) and g.pixel_dimensions(-72) == (0, 0)
    assert doc[1].geometry.rotation == 90
    assert doc[1].geometry.pixel_dimensions(72) == (792, 612)
    with pytest.raises(TypeError, match="dpi"):
        g.pixel_dimensions("150")


def test_pixel_dimensions_round_up(doc):
    page = doc[3]
    assert page.geometry.crop_box == (100.5, 100.5, 200.0, 300.0)
    assert page.geometry.pixel_dimensions(72) == (100, 200)
    image = page.render(dpi=72)
    assert abs(image.width - 100) <= 1 and abs(image.height - 200) <= 1


@pytest.mark.parametrize("kwargs, size", [
    ({}, (1275, 1650)),
    ({"dpi": 72}, (612, 792)),
    ({"dpi": 72, "width": 100}, (100, 792)),
    ({"dpi": 72, "height": 1000}, (612, 1000)),
])
def test_render_sizes(doc, kwargs, size):
    image = doc[0].render(**kwargs)
    assert (image.width, image.height) == size
    assert len(image.pixels) == size[0] * size[1] * 4
    assert repr(image) == f"RenderedImage(width={size[0]}, height={size[1]})"


def test_forced_size_crops_and_pads_at_same_scale(doc):
    full = doc[0].render(dpi=72)
    cropped = doc[0].render(dpi=72, width=100)
    row = lambda img, y: img.pixels[y * img.width * 4:(y * img.width + 100) * 4]
    assert all(row(full, y) == row(cropped, y) for y in range(0, 792, 7))
    padded = doc[0].render(dpi=72, height=900, background=(1, 0, 0, 1))
    last = padded.pixels[-4 * padded.width:]
    assert last[:4] == bytes([255, 0, 0, 255])


@pytest.mark.parametrize("background, pixel", [
    (None, (255, 255, 255, 255)), ((0, 0, 0, 0), (0, 0, 0, 0)), ([0, 0, 1, 1], (0, 0, 255, 255)),
])
def test_render_background(doc, background, pixel):
    image = doc[1].render(dpi=10, background=background)
    assert tuple(image.pixels[:4]) == pixel


@pytest.mark.parametrize("kwargs, exc, text", [
    ({"background": (1, 1, 1)}, ValueError, "expected a sequence of length 4 (got 3)"),
    ({"background": (1, 1, 1, 1, 1)}, ValueError, "expected a sequence of length 4 (got 5)"),
    ({"background": 1}, TypeError, None),
    ({"width": 70000}, OverflowError, "out of range integral type conversion attempted"),
    ({"height": 1.5}, TypeError, None),
    ({"dpi": "72"}, TypeError, None),
    ({"colour": 1}, TypeError, None),
])
def test_render_argument_errors(doc, kwargs, exc, text):
    with pytest.raises(exc) as e:
        doc[0].render(**kwargs)
    if text:
        assert e.value.args == (text,)
    elif exc is TypeError and "colour" not in kwargs:
        assert next(iter(kwargs)) in str(e.value)


def test_thumbnails(doc):
    portrait = doc[0].thumbnail()
    assert (portrait.width, portrait.height) == (198, 256)
    rotated = doc[1].thumbnail(max_dimension=256)
    assert (rotated.width, rotated.height) == (256, 198)
    with pytest.raises(TypeError, match="max_dimension"):
        doc[0].thumbnail(2.0)
    with pytest.raises(OverflowError):
        doc[0].thumbnail(1 << 32)


@pytest.mark.parametrize("value", [0, -1, 0.0, -0.5, float("nan"), float("inf"), -float("inf"),
                                   -(1 << 70)])
@pytest.mark.parametrize("call, arg", [
    ("render", "dpi"), ("render", "width"), ("render", "height"), ("render_all", "dpi"),
    ("thumbnail", "max_dimension"),
])
def test_sizes_and_resolutions_above_zero(doc, call, arg, value):
    target = doc if call == "render_all" else doc[0]
    with pytest.raises(ValueError) as e:
        getattr(target, call)(**{arg: value})
    assert e.value.args == (f"argument '{arg}': must be a finite number above zero, not {value!r}",)


@pytest.mark.parametrize("call, size", [
    # The size asked for, not the 65535 pixels a side the canvas stops at.
    (lambda d: d[0].render(dpi=100000), "850000×1100000 (935000 MP"),
    (lambda d: d.render_all(dpi=100000), "850000×1100000 (935000 MP"),
    (lambda d: d[0].thumbnail(100000), "77273×100000 (7727 MP"),
    (lambda d: d[0].render(dpi=100000, width=5000), "5000×1100000 (5500 MP"),
])
def test_too_large_canvas_refused(doc, call, size):
    with pytest.raises(RuntimeError) as e:
        call(doc)
    assert e.value.args == (f"processing limit exceeded: Image too large: {size}, limit: 268 MP)",)


def test_text_and_blocks(doc):
    assert "Hello world" in doc[0].extract_text()
    blocks = doc[0].extract_text_blocks()
    assert [b.text for b in blocks] == ["Hello world", 'say "hi"']
    assert str(blocks[1]) == 'say "hi"' and repr(blocks[1]) == 'TextBlock("say \\"hi\\"")'
    span = blocks[0].spans[0]
    assert (span.x, span.y, span.font_size) == (72.0, 700.0, 12.0)
    assert repr(span).startswith('TextSpan("Hello') and repr(span).endswith(
        "x=72.0, y=700.0, size=12.0)")


@pytest.mark.parametrize("text, shown", [
    ("x" * 50, "x" * 50), ("x" * 51, "x" * 50 + "..."), ("é" * 51, "é" * 50 + "..."),
])
def test_block_repr_shortened(text, shown):
    doc = Document(make_pdf([{"text": [(72, 700, 12, text)]}]))
    block = doc[0].extract_text_blocks()[0]
    assert block.text == text
    assert repr(block) == f'TextBlock("{shown}")'


def test_numpy_and_pil(doc, tmp_path):
    np = pytest.importorskip("numpy")
    image = doc[0].render(dpi=100)
    assert (image.width, image.height) == (850, 1100) and len(image.pixels) == 3_740_000
    a, b = image.to_numpy(), image.to_numpy()
    assert a.shape == (1100, 850, 4) and a.dtype == np.uint8
    assert not np.shares_memory(a, b)
    with pytest.raises(ValueError):
        a[0, 0, 0] = 1
    pil = pytest.importorskip("PIL.Image")
    img = image.to_pil()
    assert img.mode == "RGBA" and img.size == (850, 1100)
    out = tmp_path / "page.png"
    assert image.save(str(out)) is None
    assert pil.open(out).size == (850, 1100)
    with pytest.raises(TypeError, match="path"):
        image.save(out)


@pytest.mark.parametrize("name, background, mode", [
    ("page.jpg", (0, 0, 1, 0.5), "RGB"),
    ("page.JPEG", (0, 0, 0, 0), "RGB"),
    ("page.jpg", None, "RGB"),
    ("page.pcx", (0, 0, 1, 0.5), "RGB"),
    ("page.png", (0, 0, 1, 0.5), "RGBA"),
    ("page.tif", (0, 0, 0, 0), "RGBA"),
])
def test_save_to_a_format_without_alpha(doc, tmp_path, name, background, mode):
    """A format without alpha gets the picture composited onto white (the
    pixels are premultiplied: each channel gains what alpha leaves
    uncovered); one with alpha gets the pixels as they are."""
    pil = pytest.importorskip("PIL.Image")
    image = doc[1].render(dpi=10, background=background)
    out = tmp_path / name
    image.save(str(out))
    saved = pil.open(out)
    assert saved.mode == mode and saved.size == (image.width, image.height)
    r, g, b, a = image.pixels[:4]
    want = (r, g, b, a) if mode == "RGBA" else tuple(min(255, c + 255 - a) for c in (r, g, b))
    got = saved.getpixel((0, 0))
    # JPEG is lossy: a flat colour comes back within a few levels.
    tolerance = 3 if name.lower().endswith((".jpg", ".jpeg")) else 0
    assert all(abs(x - y) <= tolerance for x, y in zip(got, want)), (got, want)


@pytest.mark.parametrize("dpi", [200, 300])
def test_large_canvas_pixels_stay_the_same(doc, dpi):
    # 200 dpi makes a letter canvas large enough to be given back while its first
    # picture is written: later calls copy that picture, the conversions agree, and
    # the canvas taken next (the blank rotated page, the same bytes) starts clear.
    # At 300 dpi the picture outgrows the host heap and takes the canvas's pages.
    image = doc[0].render(dpi=dpi)
    first, second = image.pixels, image.pixels
    assert first == second and first is not second
    w, h = 8.5 * dpi, 11 * dpi
    assert len(first) == w * h * 4 and first.count(255) < len(first)
    assert image.to_numpy().tobytes() == first
    again = doc[0].render(dpi=dpi)
    assert again.to_numpy().tobytes() == first and again.pixels == first
    blank = doc[1].render(dpi=dpi).pixels
    assert len(blank) == len(first) and blank.count(255) == len(blank)


def _rss_bytes():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * 4096


def test_render_loop_holds_memory_flat():
    import gc
    import tracemalloc
    for _ in range(5):  # warm the allocator and caches
        Document(LETTER)[0].render(dpi=150).pixels
    gc.collect()
    tracemalloc.start()
    before = _rss_bytes()
    for _ in range(40):
        doc = Document(LETTER)
        for page in doc:
            page.render(dpi=150).pixels  # 8 MB a letter page
    gc.collect()
    traced, _ = tracemalloc.get_traced_memory()
    tracemalloc.stop()
    assert traced < 1 << 20
    assert _rss_bytes() - before < 64 << 20


def test_host_memory_goes_back_after_a_render(doc):
    # The library leaves the process's allocator as it found it: a large block the host
    # allocates and frees after a render is given back to the system.
    doc[0].render(dpi=150).pixels
    before = _rss_bytes()
    block = bytearray(b"\x01") * (24 << 20)
    held = _rss_bytes()
    del block
    assert held - before >= 20 << 20
    assert _rss_bytes() - before < 4 << 20


def test_page_without_text(doc):
    assert doc[1].extract_text() == "" and doc[1].extract_text_blocks() == []


def _type3_doc(procs, content):
    """One 200 × 100 page showing `content` with a Type 3 font /T3 whose glyphs a, b, c, ...
    (codes 97 on) run `procs` in a glyph space of 1/1000 text unit."""
    names = [chr(97 + i) for i in range(len(procs))]
    objs = ["<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Contents 4 0 R "
            "/Resources << /Font << /T3 5 0 R >> >> >>"]
    for data in [content] + procs:
        b = data.encode("latin-1")
        objs.append(f"<< /Length {len(b)} >>\nstream\n".encode() + b + b"\nendstream")
    objs.insert(4, "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix "
                "[0.001 0 0 0.001 0 0] /FirstChar 97 /LastChar {} /Widths [{}] /Encoding "
                "<< /Differences [97 {}] >> /CharProcs << {} >> >>".format(
                    96 + len(procs), " ".join(["1000"] * len(procs)),
                    " ".join("/" + n for n in names),
                    " ".join(f"/{n} {6 + i} 0 R" for i, n in enumerate(names))))
    return Document(write_pdf(objs))


def test_type3_glyphs_fill_in_the_text_colour_or_their_own():
    # a: a shape glyph, shown in two colours and at several sub-pixel offsets;
    # b: a colour glyph; c and d: shape glyphs drawing across their d1 box's
    # edge and wholly outside it.
    square = " 100 100 600 600 re f"
    doc = _type3_doc(["1000 0 0 0 800 800 d1" + square, "1000 0 d0 1 0 0 rg" + square,
                      "1000 0 0 0 10 10 d1 0 0 900 900 re f",
                      "1000 0 0 0 10 10 d1 300 300 600 600 re f"],
                     "0 0 1 rg BT /T3 20 Tf 10.3 10 Td [(a) -15 (a) -37 (a)] TJ ET "
                     "0 1 0 rg BT /T3 20 Tf 10 50 Td (abcd) Tj ET")
    img = doc[0].render(dpi=72)
    px = lambda x, y: tuple(img.pixels[((99 - y) * img.width + x) * 4:][:3])
    for x in (10.3, 30.6, 51.34):
        assert px(int(x + 8), 18) == (0, 0, 255)
        assert px(int(x + 1), 18) == (255, 255, 255)
    assert px(18, 58) == (0, 255, 0)
    assert px(38, 58) == (255, 0, 0)
    # c covers 18 × 18 units from its origin at (50, 50), d 6 to 18 from (70, 50).
    assert px(51, 51) == (0, 255, 0) and px(67, 67) == (0, 255, 0)
    assert px(77, 57) == (0, 255, 0) and px(87, 67) == (0, 255, 0)
    assert px(75, 55) == (255, 255, 255)


def _jpeg_pages(clips):
    """Pages of 400 x 300 pt that each draw one shared 37 x 23 JPEG over 370 x 230 pt,
    under the clip rectangle given for the page (None: unclipped)."""
    import pathlib
    jpeg = (pathlib.Path(__file__).resolve().parents[2]
            / "libs/pdf-syntax/tests/fixtures/images/ycbcr.jpg").read_bytes()
    image = 3 + 2 * len(clips)
    objs = ["<< /Type /Catalog /Pages 2 0 R >>",
            "<< /Type /Pages /Kids [{}] /Count {} >>".format(
                " ".join(f"{3 + 2 * i} 0 R" for i in range(len(clips))), len(clips))]
    for i, clip in enumerate(clips):
        ops = (f"{clip[0]} {clip[1]} {clip[2]} {clip[3]} re W n " if clip else "")
        ops += "q 370 0 0 230 10 40 cm /Im Do Q"
        objs.append(f"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 300] /Contents {4 + 2 * i}"
                    f" 0 R /Resources << /XObject << /Im {image} 0 R >> >> >>")
        objs.append(f"<< /Length {len(ops)} >>\nstream\n{ops}\nendstream")
    objs.append(b"<< /Type /XObject /Subtype /Image /Width 37 /Height 23 /ColorSpace /DeviceRGB"
                b" /BitsPerComponent 8 /Filter /DCTDecode /Length %d >>\nstream\n" % len(jpeg)
                + jpeg + b"\nendstream")
    return write_pdf(objs)


@pytest.mark.parametrize("dpi", [72, 5])
def test_image_clipped_to_its_top_rows(dpi):
    # Rows below a clip may go undecoded, and the document keeps painted images
    # across pages: the same image drawn unclipped later must be whole again.
    pdf = _jpeg_pages([(10, 200, 370, 70), None])
    doc = Document(pdf)
    doc[0].render(dpi=dpi)
    assert doc[1].render(dpi=dpi).pixels == Document(pdf)[1].render(dpi=dpi).pixels
