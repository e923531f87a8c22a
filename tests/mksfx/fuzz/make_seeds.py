# Seed ZIPs for the fuzzer, made with Python's zipfile: stored and deflated
# entries, folders, a comment, data descriptors (written to a stream that
# cannot seek), extra fields, and one archive executable's shape.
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
