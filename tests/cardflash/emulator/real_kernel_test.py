#!/usr/bin/env python3
"""cardflash's Linux door on a real kernel.

Boots the kernel in QEMU (plain emulation) with a busybox initramfs that
holds the program and a script of runs, and an ATI display device whose BARs
have the board's layout (16 MB prefetchable BAR0, 256 I/O ports in BAR1, a
ROM BAR). Each run prints the device's configuration header before and after,
its output and its status between markers; this side checks them against the
table of cases below. One boot serves several runs, since a boot costs
seconds.

The emulated ROM BAR drops writes, so nothing here programs a part: the runs
verify, refuse, or are stopped.
"""
import argparse
import dataclasses
import os
import re
import shutil
import subprocess
import sys
import time

ROM_SIZE = 0x10000
# A byte of the image that the "different" case changes.
CHANGED_OFFSET = 0x1F0


def test_rom():
    # Not an option ROM (no 55 AA signature), so the firmware leaves it alone.
    return bytes((i * 7 + (i >> 8) * 13 + 1) & 0xFF for i in range(ROM_SIZE))


@dataclasses.dataclass
class Case:
    name: str
    args: str                 # cardflash's arguments, in the guest's /card
    status: int
    output: list              # regular expressions the output must match, in order
    prepare: str = ""         # guest shell lines run before the "before" header
    restored: bool = True     # the header after equals the one before


# The board's slot and its sysfs folder are $SLOT and $DEV in the guest.
MOVE_BAR0_LOW = (
    # BAR0 to 0xE0000000, then the kernel forgets the device and finds it
    # again, so that /proc/iomem claims BAR0 where it now is.
    r"printf '\010\000\000\340' | dd of=$DEV/config bs=4 seek=4 count=1 conv=notrunc 2>/dev/null; "
    "echo 1 > $DEV/remove; echo 1 > /sys/bus/pci/rescan; sleep 1")

PLAIN = [
    Case("Discovery", "-h", 255, [r"^Usage: "]),
    Case("VerifyAtBar0", "-v rom.bin", 0, [r"Configuration header saved to rom\.bin\.cfg-backup",
                                           r"Verify Complete\. No Errors"], prepare=MOVE_BAR0_LOW),
    Case("VerifyFindsADifference", "-v other.bin", 1,
         [r"Error: input & output data are different!!! offset: 0x1F0"]),
    Case("VerifyAtAFreeAddress", "-r=E8000000 -v rom.bin", 0, [r"Verify Complete\. No Errors"]),
]

BOOTS = {
    "plain": ("", True, PLAIN),
}


def cpio_newc(entries):
    """An uncompressed initramfs: (name, mode, bytes) in order."""
    out = bytearray()

    def pad():
        out.extend(b"\0" * (-len(out) % 4))

    for number, (name, mode, data) in enumerate(entries + [("TRAILER!!!", 0, b"")], 1):
        encoded = name.encode() + b"\0"
        fields = [number, mode, 0, 0, 1, 0, len(data), 0, 0, 0, 0, len(encoded), 0]
        out.extend(("070701" + "".join("%08X" % f for f in fields)).encode())
        out.extend(encoded)
        pad()
        out.extend(data)
        pad()
    return bytes(out)


GUEST_START = r"""#!/bin/busybox sh
/bin/busybox --install -s /bin
mount -t proc proc /proc
mount -t sysfs sys /sys
mount -t devtmpfs dev /dev
mount -t debugfs debugfs /sys/kernel/debug
mount -t securityfs securityfs /sys/kernel/security
for d in /sys/bus/pci/devices/*; do
  [ "$(cat $d/vendor) $(cat $d/device)" = "0x1002 0x5046" ] && SLOT=${d##*/}
done
DEV=/sys/bus/pci/devices/$SLOT
header() { od -An -tx1 -v -N 64 $DEV/config | tr -d ' \n'; }
run_case() {
  echo "@@ case $1"
  echo "@@ before $(header)"
  shift
  cardflash "$@" > /tmp/out 2>&1
  status=$?
  sed 's/^/@@ out /' /tmp/out
  echo "@@ status $status"
  echo "@@ after $(header)"
}
cd /card
"""


def guest_script(cases):
    lines = [GUEST_START]
    for case in cases:
        if case.prepare:
            lines.append(case.prepare + "\n")
        lines.append("run_case %s %s\n" % (case.name, case.args))
    lines.append("echo '@@ done'\npoweroff -f\n")
    return "".join(lines).encode()


def initramfs(cardflash, cases, kernel_modules):
    rom = test_rom()
    other = bytearray(rom)
    other[CHANGED_OFFSET] ^= 0xFF
    busybox = shutil.which("busybox") or "/bin/busybox"
    with open(busybox, "rb") as f:
        busybox_bytes = f.read()
    with open(cardflash, "rb") as f:
        cardflash_bytes = f.read()
    directory = 0o40755
    entries = [(d, directory, b"") for d in ("bin", "proc", "sys", "dev", "tmp", "card", "lib")]
    entries += [
        ("bin/busybox", 0o100755, busybox_bytes),
        ("bin/cardflash", 0o100755, cardflash_bytes),
        ("init", 0o100755, guest_script(cases)),
        ("card/rom.bin", 0o100644, rom),
        ("card/other.bin", 0o100644, bytes(other)),
    ]
    for name, data in kernel_modules.items():
        entries.append(("lib/" + name, 0o100644, data))
    return cpio_newc(entries)


def parse_runs(console):
    runs = {}
    current = None
    for line in console.splitlines():
        # The firmware's screen codes may stand before the first marker.
        m = re.search(r"@@ (\w+) ?(.*?)\r?$", line)
        if not m:
            continue
        key, value = m.groups()
        if key == "case":
            current = runs.setdefault(value, {"output": []})
        elif current is not None and key == "out":
            current["output"].append(value)
        elif current is not None:
            current[key] = value
    return runs


def check_case(case, run):
    problems = []
    if run is None:
        return ["did not run"]
    output = "\n".join(run["output"])
    if run.get("status") != str(case.status):
        problems.append("status %s, expected %d" % (run.get("status"), case.status))
    position = 0
    for pattern in case.output:
        m = re.compile(pattern, re.M).search(output, position)
        if not m:
            problems.append("output lacks /%s/" % pattern)
        else:
            position = m.end()
    if case.restored and run.get("before") != run.get("after"):
        problems.append("configuration header changed:\n  before %s\n  after  %s" % (run.get("before"), run.get("after")))
    if problems:
        problems.append("output:\n  " + "\n  ".join(run["output"]))
    return problems


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--boot", required=True, choices=sorted(BOOTS))
    parser.add_argument("--kernel", required=True)
    parser.add_argument("--cardflash", required=True)
    parser.add_argument("--work", required=True)
    options = parser.parse_args()

    append, own_rom, cases = BOOTS[options.boot]
    qemu = shutil.which("qemu-system-x86_64")
    missing = [what for what, there in (("qemu-system-x86_64 (qemu-system-x86)", qemu),
                                         ("busybox (busybox-static)", shutil.which("busybox")),
                                         ("the kernel " + options.kernel, os.path.exists(options.kernel))) if not there]
    if missing:
        print("missing: %s; ./project.sh test installs and fetches them" % ", ".join(missing))
        return 1

    os.makedirs(options.work, exist_ok=True)
    modules = {}
    stub = os.path.join(os.path.dirname(options.kernel), "pci-stub.ko")
    if os.path.exists(stub):
        with open(stub, "rb") as f:
            modules["pci-stub.ko"] = f.read()
    image = os.path.join(options.work, "initramfs.cpio")
    with open(image, "wb") as f:
        f.write(initramfs(options.cardflash, cases, modules))
    device = "ati-vga"
    if own_rom:
        rom_path = os.path.join(options.work, "board.rom")
        with open(rom_path, "wb") as f:
            f.write(test_rom())
        device += ",romfile=" + rom_path
    command = [qemu, "-machine", "pc", "-m", "256", "-nographic", "-no-reboot", "-vga", "none",
               "-nic", "none", "-device", "e1000", "-device", device,
               "-kernel", options.kernel, "-initrd", image,
               "-append", "console=ttyS0 quiet panic=-1 " + append]
    started = time.monotonic()
    try:
        done = subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True, timeout=300)
        console = done.stdout.decode(errors="replace")
    except subprocess.TimeoutExpired as e:
        console = (e.stdout or b"").decode(errors="replace")
    seconds = time.monotonic() - started
    with open(os.path.join(options.work, "console.log"), "w") as f:
        f.write(console)
    print("boot %s: %.1f s" % (options.boot, seconds))
    if "@@ done" not in console:
        print("the guest did not finish; its console ends:\n" + "\n".join(console.splitlines()[-40:]))
        return 1

    runs = parse_runs(console)
    failed = 0
    for case in cases:
        problems = check_case(case, runs.get(case.name))
        print("%s %s" % ("ok  " if not problems else "FAIL", case.name))
        for p in problems:
            print("    " + p)
        failed += bool(problems)
    print("%d passed, %d failed" % (len(cases) - failed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
