#!/usr/bin/env python3
"""Writes each PNG image held in a Windows .ico file as OUTPUT_DIR/<W>x<H>.png,
so the Linux package can carry every size the icon is drawn in.

usage: ico_pngs.py ICON.ico OUTPUT_DIR
"""
import os
import struct
import sys

PNG_MAGIC = b"\x89PNG\r\n\x1a\n"


def main(ico_path, out_dir):
    with open(ico_path, "rb") as f:
        data = f.read()
    reserved, kind, count = struct.unpack_from("<HHH", data, 0)
    if reserved != 0 or kind != 1:
        sys.exit(f"ico_pngs: {ico_path} is not an icon file")
    os.makedirs(out_dir, exist_ok=True)
    for i in range(count):
        width, height, _, _, _, _, size, offset = struct.unpack_from("<BBBBHHII", data, 6 + 16 * i)
        image = data[offset:offset + size]
        if not image.startswith(PNG_MAGIC):
            sys.exit(f"ico_pngs: image {i} of {ico_path} is not a PNG")
        # A width or height byte of 0 means 256.
        name = f"{width or 256}x{height or 256}.png"
        with open(os.path.join(out_dir, name), "wb") as f:
            f.write(image)


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__.strip())
    main(sys.argv[1], sys.argv[2])
