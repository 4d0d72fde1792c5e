"""Makes the layout goldens; started by scripts/layout-goldens.

Writes into the fixture folder: oneem.ttf (every glyph one em wide, ascent one
em, no descent, so that a 10px/10px line is exactly 10 px and an image on the
baseline adds nothing below it), the PNG pictures img-<W>x<H>.png that the
fixtures name, and <name>.json for every <name>.html: the viewport and the
getBoundingClientRect of every element with an id, as [x, y, width, height].
"""

import html
import json
import os
import re
import struct
import subprocess
import sys
import tempfile
import zlib

VIEW_W, VIEW_H = 800, 600


def make_font(path):
    from fontTools.fontBuilder import FontBuilder
    from fontTools.pens.ttGlyphPen import TTGlyphPen

    codes = list(range(0x20, 0x7F)) + [0xA0, 0x2022, 0x25E6, 0x25AA]
    names = [".notdef"] + ["g%04X" % c for c in codes]
    fb = FontBuilder(1000, isTTF=True)
    fb.setupGlyphOrder(names)
    fb.setupCharacterMap({c: "g%04X" % c for c in codes})
    glyphs = {}
    for n in names:
        pen = TTGlyphPen(None)
        if n not in ("g0020", "g00A0"):
            pen.moveTo((100, 0))
            pen.lineTo((100, 700))
            pen.lineTo((900, 700))
            pen.lineTo((900, 0))
            pen.closePath()
        glyphs[n] = pen.glyph()
    fb.setupGlyf(glyphs)
    fb.setupHorizontalMetrics({n: (1000, 0) for n in names})
    fb.setupHorizontalHeader(ascent=1000, descent=0, lineGap=0)
    fb.setupNameTable({"familyName": "OneEm", "styleName": "Regular"})
    fb.setupOS2(sTypoAscender=1000, sTypoDescender=0, sTypoLineGap=0, usWinAscent=1000,
                usWinDescent=0, fsSelection=0x40)
    fb.setupPost()
    # A fixed date keeps the file the same from one run to the next.
    fb.font.recalcTimestamp = False
    fb.font["head"].created = fb.font["head"].modified = 3786825600
    fb.save(path)


def make_png(path, w, h, rgb=b"\x80\x80\x80"):
    raw = b"".join(b"\x00" + rgb * w for _ in range(h))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


PROBE = """<script>
window.addEventListener('load', function () { document.fonts.ready.then(function () {
  var r = {};
  document.querySelectorAll('[id]').forEach(function (e) {
    var b = e.getBoundingClientRect();
    r[e.id] = [b.x, b.y, b.width, b.height];
  });
  document.documentElement.setAttribute('data-golden', JSON.stringify(r));
}); });
</script>"""


def render(chromium, fixtures, name, source):
    probe_path = os.path.join(fixtures, ".golden-" + name + ".html")
    with open(probe_path, "w", encoding="utf-8") as f:
        f.write(source + PROBE)
    try:
        with tempfile.TemporaryDirectory() as profile:
            out = subprocess.run(
                [chromium, "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic",
                 "--no-first-run", "--disable-background-networking",
                 "--disable-component-update", "--disable-sync", "--user-data-dir=" + profile,
                 "--hide-scrollbars", "--force-device-scale-factor=1",
                 "--window-size=%d,%d" % (VIEW_W, VIEW_H), "--virtual-time-budget=5000",
                 "--allow-file-access-from-files", "--dump-dom", "file://" + probe_path],
                check=True, capture_output=True, text=True, timeout=120).stdout
    finally:
        os.unlink(probe_path)
    m = re.search(r'data-golden="([^"]*)"', out)
    if not m:
        sys.exit("layout-goldens: no rectangles from " + name)
    return json.loads(html.unescape(m.group(1)))


def main():
    fixtures = sys.argv[1]
    chromium = "/usr/bin/chromium"
    make_font(os.path.join(fixtures, "oneem.ttf"))
    pages = sorted(f for f in os.listdir(fixtures) if f.endswith(".html") and f[0] != ".")
    for page in pages:
        with open(os.path.join(fixtures, page), encoding="utf-8") as f:
            source = f.read()
        for w, h in set(re.findall(r"img-(\d+)x(\d+)\.png", source)):
            make_png(os.path.join(fixtures, "img-%sx%s.png" % (w, h)), int(w), int(h))
        name = page[:-5]
        rects = render(chromium, fixtures, name, source)
        with open(os.path.join(fixtures, name + ".json"), "w", encoding="utf-8") as f:
            rows = ['  "%s": %s' % (k, json.dumps(rects[k])) for k in sorted(rects)]
            f.write('{"viewport": [%d, %d], "rects": {\n%s\n}}\n' % (VIEW_W, VIEW_H,
                                                                  ",\n".join(rows)))
        print("layout-goldens: %s, %d boxes" % (name, len(rects)))


if __name__ == "__main__":
    main()
