"""Writes the GFx file of an uncompressed SWF movie: the same bytes with the
signature "GFX" in place of "FWS". Usage: gfx_signature.py <in.swf> <out.gfx>"""
import os
import sys

source, target = sys.argv[1], sys.argv[2]
data = open(source, "rb").read()
if data[:3] != b"FWS":
    sys.exit(f"{source}: not an uncompressed SWF file (signature {data[:3]!r})")
temp = target + ".tmp"
with open(temp, "wb") as out:
    out.write(b"GFX" + data[3:])
os.replace(temp, target)
