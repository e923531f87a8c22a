# Seed ZIPs for the fuzzer, made with Python's zipfile: stored and deflated
# entries, folders, a comment, data descriptors (written to a stream that
# cannot seek), extra fields, one archive executable's shape and ZIP64.
import io, os, sys, zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
from fuzz_seeds import Unseekable, seed_writer

write = seed_writer("seed%02d.zip")
text = b"".join(b"line %d of the read-me\n" % (i % 23) for i in range(300))

for method in (zipfile.ZIP_STORED, zipfile.ZIP_DEFLATED):
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", method) as z:
        z.writestr("dir/", b"")
        z.writestr("dir/readme.txt", text)
        z.writestr("a.bin", bytes(range(256)) * 3)
        z.writestr("empty.txt", b"")
        z.comment = b"seed comment"
    write(buffer.getvalue())

stream = Unseekable()
with zipfile.ZipFile(stream, "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("streamed.txt", text)
    z.writestr("more/streamed.dat", b"x" * 5000)
write(bytes(stream.data))

buffer = io.BytesIO()
with zipfile.ZipFile(buffer, "w", zipfile.ZIP_DEFLATED) as z:
    info = zipfile.ZipInfo("with-extra.txt")
    info.extra = b"UT\x05\x00\x01\x00\x00\x00\x00"
    z.writestr(info, text[:500])
write(buffer.getvalue())

# An archive executable: a stub carrying the set-up offset marker, the
# set-up block, then a ZIP whose offsets count from the file's start.
stub = bytearray(64)
stub[8:24] = b"SFX:SETUP-OFFSET"
stub[24:28] = (64).to_bytes(4, "little")
front = bytes(stub) + b"\x01C:\\DEST\x00\x00Title\x00\x00"
# zipfile keeps offsets relative to where the ZIP begins when data precedes
# it in the same file.
exe = io.BytesIO()
exe.write(front)
with zipfile.ZipFile(exe, "a", zipfile.ZIP_DEFLATED) as z:
    z.writestr("setup.txt", text[:1000])
write(exe.getvalue())

# ZIP64 shapes: sizes in the local header's ZIP64 extra field only
# (force_zip64), and the directory's place in the ZIP64 end record behind a
# locator, the classic fields holding their masks (as zip -fz writes them).
buffer = io.BytesIO()
with zipfile.ZipFile(buffer, "w", zipfile.ZIP_DEFLATED) as z:
    with z.open("forced.txt", "w", force_zip64=True) as f:
        f.write(text[:800])
write(buffer.getvalue())

import struct, zlib
name, data = b"wide.txt", text[:300]
crc = zlib.crc32(data)
local = struct.pack("<IHHHHHIIIHH", 0x04034B50, 45, 0, 0, 0, 0x21, crc, len(data), len(data), len(name), 0)
central = struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 45, 45, 0, 0, 0, 0x21, crc, len(data), len(data),
                      len(name), 12, 0, 0, 0, 0x20, 0xFFFFFFFF) + name + struct.pack("<HHQ", 1, 8, 0)
body = local + name + data
end64 = struct.pack("<IQHHIIQQQQ", 0x06064B50, 44, 45, 45, 0, 0, 1, 1, len(central), len(body))
locator = struct.pack("<IIQI", 0x07064B50, 0, len(body) + len(central), 1)
end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 1, 1, len(central), 0xFFFFFFFF, 0)
write(body + central + end64 + locator + end)
