# Shared by the fuzz targets' seed scripts, which run as
# python3 SCRIPT SEED_DIR (see fuzz_support.sh).
import io, os, sys


def seed_writer(pattern):
    """Makes the seed folder named on the command line; returns a function
    that writes each seed it is given there, named pattern % its number."""
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    count = 0

    def write(data):
        nonlocal count
        with open(os.path.join(out, pattern % count), "wb") as f:
            f.write(data)
        count += 1

    return write


class Unseekable(io.RawIOBase):
    """A file that cannot seek, so that zipfile writes data descriptors."""

    def __init__(self):
        self.data = bytearray()

    def writable(self):
        return True

    def write(self, b):
        self.data += b
        return len(b)
