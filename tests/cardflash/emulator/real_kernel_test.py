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
verify, refuse, or are stopped. Programming a page would take a device model
of the part in the emulator: a ROM BAR backed by an I/O memory region instead
of a ROM one, whose writes run the part's state machine (the three command
bytes, a 128-byte page buffer, a byte-load timer on the emulator's virtual
clock, a write cycle during which reads toggle), and registers at 48h, 72h
and 84h of the I/O BAR that gate it. Debian's QEMU loads no out-of-tree
devices, so that means building QEMU with the model.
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
    prepare: str = ""         # guest shell lines run before the "before" header ...
    cleanup: str = ""         # ... and after the "after" one
    restored: bool = True     # the header after equals the one before
    stop_after: int = 0       # seconds after which the run gets SIGTERM


@dataclasses.dataclass
class Boot:
    machine: list             # QEMU options that make the machine
    append: str               # the kernel's command line beyond the console
    cases: list


# Refusals before the first write name the conflict and suggest -r.
CHOOSE_R = r"; choose -r inside the board's bus window \(PCI Bus 0000:01: fa000000-fdffffff fe800000-fe9fffff\)"

# The board behind a PCIe root port whose prefetchable window (64 MB) holds
# BAR0 with room above it, as a roomy bridge would.
PLAIN = Boot(
    ["-machine", "q35", "-device", "pcie-root-port,id=bridge,chassis=1,pref32-reserve=64M",
     "-device", "ati-vga,bus=bridge,romfile={rom}"], "", [
        Case("Discovery", "-v missing.bin", 255, [r"^Error opening input binary file missing\.bin$"]),
        Case("VerifyAtBar0", "-v rom.bin", 0, [r"^Verify Complete\. No Errors$"]),
        Case("VerifyFindsADifference", "-v other.bin", 1,
             [r"^Error: input & output data are different!!! offset: 0x1F0$"]),
        Case("VerifyAtAFreeAddress", "-r=FC000000 -v rom.bin", 0, [r"^Verify Complete\. No Errors$"]),
        Case("VerifyInTheOtherWindow", "-r=FE900000 -v rom.bin", 0, [r"^Verify Complete\. No Errors$"]),
        # The firmware gave the ROM its own place there: the ROM may decode
        # where the kernel keeps room for it, not over the board's registers.
        Case("VerifyWhereTheRomBelongs", "-r=FE800000 -v rom.bin", 0, [r"^Verify Complete\. No Errors$"]),
        Case("RomBaseOnItsOwnRegisters", "-r=FE810000 -v rom.bin", 255,
             [r"^ROMBASE 0xFE810000 \(window fe810000-fe81ffff\) overlaps 0000:01:00\.0 fe810000-fe813fff" +
              CHOOSE_R]),
        Case("RomBaseInRam", "-r=0E000000 -v rom.bin", 255,
             [r"^ROMBASE 0x0E000000 \(window 0e000000-0e00ffff\) lies outside the board's bus window .*, "
              r"over System RAM 00100000-"]),
        Case("RomBaseOnTheFirmware", "-r=FFFF0000 -v rom.bin", 255,
             [r"^ROMBASE 0xFFFF0000 .* lies outside the board's bus window .*, over Reserved fffc0000-ffffffff"]),
        Case("RomBaseOnTheIoApic", "-r=FEC00000 -v rom.bin", 255, [r"^ROMBASE 0xFEC00000 .*, over IOAPIC 0 "]),
        Case("WriteCombiningWindow", "-v rom.bin", 255,
             [r"^The ROM window fa000000-fa00ffff is write-combining \(/proc/mtrr reg01: .*write-combining\)"
              r".*echo disable=1 > /proc/mtrr\)$"],
             prepare='echo "base=0xfa000000 size=0x1000000 type=write-combining" > /proc/mtrr',
             cleanup="echo disable=1 > /proc/mtrr"),
        Case("DriverBound", "-v rom.bin", 255,
             [r"^The board at 0000:01:00\.0 is in use by the driver pci-stub: unbind it first "
              r"\(echo 0000:01:00\.0 > /sys/bus/pci/drivers/pci-stub/unbind\)$"],
             prepare='insmod /lib/pci-stub.ko && echo "1002 5046" > /sys/bus/pci/drivers/pci-stub/new_id',
             cleanup="echo $SLOT > /sys/bus/pci/drivers/pci-stub/unbind"),
        Case("DecodingOff", "-v rom.bin", 255,
             [r"^Board decoding off, command register=0x0000: I/O \(bit 0\) and memory \(bit 1\) decoding must be "
              r"on$"],
             prepare=r"dd if=$DEV/config of=/tmp/command bs=2 skip=2 count=1 2>/dev/null; "
                     r"printf '\000\000' | dd of=$DEV/config bs=2 seek=2 count=1 conv=notrunc 2>/dev/null",
             cleanup="dd if=/tmp/command of=$DEV/config bs=2 seek=2 count=1 conv=notrunc 2>/dev/null"),
        Case("VerifyAfterTheRefusals", "-v rom.bin", 0, [r"^Verify Complete\. No Errors$"]),
        # Programming cannot succeed here (the emulated ROM drops writes), so
        # the run goes on until it is stopped.
        Case("StoppedMidRun", "other.bin", 255,
             [r"^Configuration header saved to other\.bin\.cfg-backup$",
              r"^ROM contents saved to other\.bin\.rom-backup$",
              r"^Stopped by \S+: the board's registers are back as they were; the ROM may hold part of the image$"],
             stop_after=3),
    ])

# The board alone on the root bus, BAR0 at the top of the PCI hole: the
# move would land on the chipset's registers.
ROOT_BUS = ["-machine", "pc", "-device", "ati-vga,romfile={rom}"]

FRAMEBUFFER = Boot(
    # The emulator's own VGA BIOS, which gives the kernel a VESA mode, and a
    # console that draws through it into BAR0.
    ["-machine", "pc", "-device", "ati-vga"], "vga=0x317", [
        Case("VesaFramebuffer", "-v rom.bin", 255,
             [r"^The board at 0000:00:0\d\.0 is in use: vesafb \S+ lies in its BAR0; the console draws on the "
              r"board: boot without vga= or video="]),
    ])

ROOT = Boot(
    ROOT_BUS, "", [
        Case("MoveOverTheChipset", "-v rom.bin", 255,
             [r"^BAR0 cannot move off the ROM window to fe000000-feffffff: it lies outside the board's bus window "
              r"\(PCI Bus 0000:00: .*\), over 0000:00:\d\d\.0 feb"]),
    ])

# The firmware booted from the board, so the kernel shows the ROM's shadow
# copy: the run sizes the ROM register itself, which a locked-down kernel
# refuses as it refuses every configuration write.
LOCKDOWN = Boot(
    ROOT_BUS, "lockdown=integrity", [
        Case("LockedDown", "-r=E0000000 -v rom.bin", 255,
             [r"^Couldn't write configuration register 30h: Operation not permitted$",
              r"^The kernel is locked down \(\[integrity\]\)"]),
    ])

BOOTS = {"plain": PLAIN, "root": ROOT, "framebuffer": FRAMEBUFFER, "lockdown": LOCKDOWN}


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
IO=$(($(sed -n 2p $DEV/resource | cut -d' ' -f1)))
port() { dd if=/dev/port bs=1 skip=$(($IO + $1)) count=$2 2>/dev/null | od -An -tx1 | tr -d ' \n'; }
# The configuration header and the board's ports 72h and 84h.
header() { echo "$(od -An -tx1 -v -N 64 $DEV/config | tr -d ' \n') $(port 0x72 1) $(port 0x84 4)"; }
run_case() {
  echo "@@ case $1"
  echo "@@ before $(header)"
  stop_after=$2
  shift 2
  if [ $stop_after = 0 ]; then
    cardflash "$@" > /tmp/out 2>&1
  else
    cardflash "$@" > /tmp/out 2>&1 &
    sleep $stop_after
    kill -TERM $!
    wait $!
  fi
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
        lines.append("run_case %s %d %s\n" % (case.name, case.stop_after, case.args))
        if case.cleanup:
            lines.append(case.cleanup + "\n")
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

    boot = BOOTS[options.boot]
    cases = boot.cases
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
    rom_path = os.path.join(options.work, "board.rom")
    with open(rom_path, "wb") as f:
        f.write(test_rom())
    machine = [option.replace("{rom}", rom_path) for option in boot.machine]
    command = [qemu, "-m", "256", "-nographic", "-no-reboot", "-vga", "none", "-nic", "none",
               "-device", "e1000"] + machine + [
               "-kernel", options.kernel, "-initrd", image,
               "-append", "console=ttyS0 quiet panic=-1 " + boot.append]
    started = time.monotonic()
    try:
        done = subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True, timeout=300)
        console = done.stdout.decode(errors="replace") + done.stderr.decode(errors="replace")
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
