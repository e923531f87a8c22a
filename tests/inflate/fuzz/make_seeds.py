# Seed streams for the fuzzer: raw Deflate from zlib at several levels and
# strategies, behind the target's two control bytes.
import os, random, sys, zlib

out = sys.argv[1]
os.makedirs(out, exist_ok=True)
rng = random.Random(5)
texts = [
    b"",
    b"a",
    b"<div class=\"page\">" * 40 + b"function run(event) { return null; }\n" * 30,
    bytes(rng.getrandbits(8) for _ in range(3000)),
    bytes([0]) * 5000 + bytes(rng.getrandbits(8) for _ in range(200)) * 6,
]
n = 0
for t in texts:
    for level, strategy in [(0, 0), (1, 0), (6, 0), (9, 0), (6, zlib.Z_FIXED), (6, zlib.Z_HUFFMAN_ONLY), (6, zlib.Z_RLE)]:
        c = zlib.compressobj(level, zlib.DEFLATED, -15, 8, strategy)
        stream = c.compress(t) + c.flush()
        with open(os.path.join(out, "seed%03d" % n), "wb") as f:
            f.write(bytes([n % 4, n * 37 % 256]) + stream)
        n += 1
