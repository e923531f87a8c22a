# Seed inputs for the archive's fuzz targets: what follows the program image,
# a set-up block and a ZIP made with Python's zipfile in the shapes writers
# use (stored and deflated entries, folders with and without the DOS bit,
# Unix modes, a comment, data descriptors, names that try to leave the
# destination, an encrypted flag, an unknown method, ZIP64 marks).
import io, os, struct, sys, zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
from fuzz_seeds import Unseekable, seed_writer

seed = seed_writer("seed%02d")
text = b"".join(b"line %d of the read-me\r\n" % (i % 29) for i in range(400))


def setup(flag):
    return bytes([flag]) + b"C:\\DEST\0readme.txt\0Fuzz\0A seed.\0"


def write(flag, data):
    seed(setup(flag) + data)


def archive(entries, method=zipfile.ZIP_DEFLATED, comment=b""):
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", method) as z:
        for name, data, mode in entries:
            info = zipfile.ZipInfo(name, (2021, 3, 4, 5, 6, 8))
            info.compress_type = method
            if mode is not None:
                info.external_attr = mode << 16
                info.create_system = 3
            z.writestr(info, data)
        z.comment = comment
    return bytearray(buffer.getvalue())


plain = [("dir/", b"", 0o40755), ("dir/readme.txt", text, 0o100644), ("a.bin", bytes(range(256)) * 9, None),
         ("empty.txt", b"", None), ("ro.txt", b"read only", 0o100444)]
# The world byte (the flag) picks long or short names, questions, a full drive.
for flag, method in [(0, zipfile.ZIP_STORED), (1, zipfile.ZIP_DEFLATED), (2, zipfile.ZIP_DEFLATED),
                     (4, zipfile.ZIP_STORED), (9, zipfile.ZIP_DEFLATED)]:
    write(flag, archive(plain, method, b"seed comment"))
write(0, archive([("../up.txt", b"up", None), ("C:/abs.txt", b"abs", None), ("/root.txt", b"r", None),
                  ("ok/..", b"", None), ("Long File Name.text", text[:300], None)]))

# One bit flipped in a deflated entry's data; an unknown method; encrypted.
damaged = archive([("a.txt", text, None), ("b.txt", text, None)])
damaged[60] ^= 0x10
write(0, damaged)
odd = archive([("odd.txt", text[:100], None)], zipfile.ZIP_STORED)
central = odd.find(b"PK\x01\x02")
odd[central + 10:central + 12] = struct.pack("<H", 12)
odd[central + 8:central + 10] = struct.pack("<H", 1)
write(0, odd)

# A stream without seeking: data descriptors behind the entries.
stream = Unseekable()
with zipfile.ZipFile(stream, "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("streamed.txt", text)
write(0, bytes(stream.data))

# The end record with ZIP64 marks, and one that promises more entries.
marked = archive(plain)
end = marked.rfind(b"PK\x05\x06")
marked[end + 16:end + 20] = b"\xff\xff\xff\xff"
write(0, marked)
short = archive(plain)
end = short.rfind(b"PK\x05\x06")
short[end + 10:end + 12] = struct.pack("<H", 60)
write(0, short)
