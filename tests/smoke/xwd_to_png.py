"""Turns an xwd window dump of a 24- or 32-bit TrueColor X display, as Xvfb
gives it, into a PNG, with nothing beyond Python's own library.

    xwd_to_png.py DUMP.xwd OUT.png
"""
import struct
import sys
import zlib


def read_xwd(data):
    fields = struct.unpack(">25I", data[:100])
    header_size, version = fields[0], fields[1]
    if version != 7:
        raise SystemExit("xwd_to_png: not an X11 window dump")
    width, height = fields[4], fields[5]
    byte_order, bits_per_pixel, bytes_per_line = fields[7], fields[11], fields[12]
    red_mask, green_mask, blue_mask = fields[14], fields[15], fields[16]
    colormap_entries = fields[19]
    if bits_per_pixel != 32:
        raise SystemExit("xwd_to_png: %d bits per pixel is not read here" % bits_per_pixel)
    pixels = data[header_size + 12 * colormap_entries :]
    order = "<" if byte_order == 0 else ">"

    def shift(mask):
        return (mask & -mask).bit_length() - 1

    shifts = [shift(m) for m in (red_mask, green_mask, blue_mask)]
    rows = []
    for y in range(height):
        line = pixels[y * bytes_per_line : y * bytes_per_line + 4 * width]
        values = struct.unpack(order + "%dI" % width, line)
        row = bytearray(b"\0")  # no filter
        for v in values:
            row += bytes(((v >> s) & 0xFF) for s in shifts)
        rows.append(bytes(row))
    return width, height, b"".join(rows)


def write_png(path, width, height, raw):
    def chunk(kind, body):
        return (struct.pack(">I", len(body)) + kind + body +
                struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))

    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n")
        out.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)))
        out.write(chunk(b"IDAT", zlib.compress(raw, 6)))
        out.write(chunk(b"IEND", b""))


def main():
    with open(sys.argv[1], "rb") as dump:
        width, height, raw = read_xwd(dump.read())
    write_png(sys.argv[2], width, height, raw)


if __name__ == "__main__":
    main()
