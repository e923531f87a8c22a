#!/usr/bin/env python3
"""Runs the example commands of the documents as they are written.

usage: .ci/doc_examples.py BUILD_DIR

In each document, the fenced blocks whose every line is a command of the
build's programs (build/..., mksfx, the environment variables they read,
and the mkdir, printf and osslsigncode around them) run in order in a
scratch folder of their own, where `build` is BUILD_DIR, `mksfx` is the
built one, and the inputs the examples name exist: product folders, notes,
a ROM image, a throw-away signing certificate. Builds and tests (cmake,
ctest, ./project.sh) and synopses are not run. Any command that ends with
a status other than 0 fails the check, except that a headless archive run
as ./NAME ends with 1, its normal end.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

DOCUMENTS = ["README.md", "docs/archive.md", "docs/mksfx.md", "docs/windows.md"]
# What a line must begin with to be a command this check runs.
RUNNABLE = re.compile(r"^(build/(tools|cardflash)/|mksfx |osslsigncode |mkdir |printf |"
                      r"([A-Z_]+=\S+ )+(build/|\./))")


HEADLESS_RUN = re.compile(r"^([A-Z_]+=\S+ )+\./")


def blocks(text):
    """The fenced blocks of a document, each a list of commands (a line
    ending with a backslash joined with the next)."""
    found, lines, inside = [], [], False
    for line in text.splitlines():
        if line.startswith("```"):
            if inside:
                found.append(lines)
            lines, inside = [], not inside
            continue
        if inside:
            if lines and lines[-1].endswith("\\"):
                lines[-1] = lines[-1][:-1] + line.strip()
            else:
                lines.append(line.strip())
    return [[l for l in b if l] for b in found]


def runnable(block):
    return block and all(RUNNABLE.match(line) and "[" not in line.split("#")[0] for line in block)


def prepare(folder, build):
    os.symlink(build, os.path.join(folder, "build"))
    tools = os.path.join(folder, ".bin")
    os.mkdir(tools)
    os.symlink(os.path.join(build, "tools/mksfx/mksfx"), os.path.join(tools, "mksfx"))
    for product in ("product-folder", "product"):
        os.makedirs(os.path.join(folder, product, "docs"))
        with open(os.path.join(folder, product, "readme.txt"), "w") as f:
            f.write("Read me first.\r\n")
        with open(os.path.join(folder, product, "docs", "guide.txt"), "w") as f:
            f.write("The guide.\r\n" * 100)
    with open(os.path.join(folder, "notes.txt"), "w") as f:
        f.write("Lumora 3.0 for your computer.\n")
    with open(os.path.join(folder, "image.rom"), "wb") as f:
        f.write(b"\x55\xaa\x4e" + b"Example option ROM. " * 1000)
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "publisher.key",
                    "-out", "publisher.pem", "-days", "1", "-subj", "/CN=Throw-away example signer"],
                   cwd=folder, check=True, capture_output=True)
    return tools


def main():
    build = os.path.abspath(sys.argv[1])
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    failures = ran = 0
    for document in DOCUMENTS:
        with open(os.path.join(root, document), encoding="utf-8") as f:
            chosen = [b for b in blocks(f.read()) if runnable(b)]
        folder = tempfile.mkdtemp(prefix="doc-examples-")
        try:
            tools = prepare(folder, build)
            env = dict(os.environ, PATH=tools + os.pathsep + os.environ["PATH"], PWD=folder)
            env.pop("CARDFLASH_SIM", None)
            for block in chosen:
                for command in block:
                    ran += 1
                    r = subprocess.run(["bash", "-c", command], cwd=folder, env=env, capture_output=True,
                                       text=True, stdin=subprocess.DEVNULL)
                    # The headless platform's normal end is WinMain's result, 1.
                    expected = 1 if HEADLESS_RUN.match(command) else 0
                    good = r.returncode == expected
                    print(f"{document}: {'ok' if good else 'FAILED'} (status {r.returncode}): {command}")
                    if not good:
                        failures += 1
                        print(r.stdout + r.stderr)
        finally:
            shutil.rmtree(folder)
    print(f"doc examples: {ran} commands, {failures} failed")
    return 1 if failures or ran == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
