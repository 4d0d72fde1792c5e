"""Makes the page's pixel goldens; started by scripts/page-goldens.

Renders each <name>.html of the fixture folder with the same headless
Chromium run as the layout goldens (scripts/layout-goldens.py) and writes
<name>.json: the viewport and the getBoundingClientRect of every element
with an id, as [x, y, width, height]. The pictures are green PNG boxes of
the size their names give, the colour the tests look for.
"""

import importlib.util
import json
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
_spec = importlib.util.spec_from_file_location("layout_goldens",
                                               os.path.join(HERE, "layout-goldens.py"))
layout_goldens = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(layout_goldens)

GREEN = b"\x2e\xa0\x43"  # 46, 160, 67


def main():
    fixtures = sys.argv[1]
    chromium = "/usr/bin/chromium"
    pages = sorted(f for f in os.listdir(fixtures) if f.endswith(".html") and f[0] != ".")
    for page in pages:
        with open(os.path.join(fixtures, page), encoding="utf-8") as f:
            source = f.read()
        made = []
        for w, h in set(re.findall(r"badge-(\d+)x(\d+)\.png", source)):
            path = os.path.join(fixtures, "badge-%sx%s.png" % (w, h))
            layout_goldens.make_png(path, int(w), int(h), GREEN)
            made.append(path)
        name = page[:-5]
        try:
            rects = layout_goldens.render(chromium, fixtures, name, source)
        finally:
            # The tests draw their own pictures; none is checked in.
            for path in made:
                os.unlink(path)
        vw, vh = layout_goldens.VIEW_W, layout_goldens.VIEW_H
        with open(os.path.join(fixtures, name + ".json"), "w", encoding="utf-8") as f:
            rows = ['  "%s": %s' % (k, json.dumps(rects[k])) for k in sorted(rects)]
            f.write('{"viewport": [%d, %d], "rects": {\n%s\n}}\n' % (vw, vh, ",\n".join(rows)))
        print("page-goldens: %s, %d boxes" % (name, len(rects)))


if __name__ == "__main__":
    main()
