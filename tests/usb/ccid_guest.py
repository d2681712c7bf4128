#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 the trevik authors
# SPDX-License-Identifier: MIT
"""Boots the USB CCID guest (tests/usb/make_guest.sh) under qemu and serves it.

qemu emulates a UHCI host controller with a USB CCID reader (usb-ccid) and a
pass-through card (ccid-card-passthru) whose ATR and answers come from the
small VSCard peer here. The guest's first process runs the test's cases from
the tar on its second disk and writes its results as a tar over the third.
Between cases it asks for the lane to change over its second serial port,
one line at a time, and waits for the answer:

  card-out          the card leaves the reader
  card-in ATR       a card with this ATR (hexadecimal) enters it
  reader-out        the reader is unplugged (its card with it)
  reader-in         the reader is plugged back, empty

each answered "done ACTION" once the change is made (a reader's unplugging
once qemu has removed the device), or "failed ACTION: WHY".
The guest's console goes to a file; how many commands the card was sent,
to card-commands beside the output image. The exit code is 0 once the
guest has powered off by itself, 1 otherwise.

usage: ccid_guest.py GUEST_DIR INPUT_TAR OUTPUT_IMAGE CONSOLE_LOG [--atr HEX] [--time-out S]
"""
import json
import os
import socket
import struct
import subprocess
import sys
import threading
import time

READER_ID, CARD_ID = "ccid0", "card0"
# The reader's USB serial is part of the name libccid gives it.
READER = {"driver": "usb-ccid", "id": READER_ID, "bus": "hc.0", "port": "1", "serial": "QEMU0001"}
CARD = {"driver": "ccid-card-passthru", "id": CARD_ID, "chardev": "vsc"}

# The VSCard protocol of qemu's pass-through card (qemu's vscard_common.h):
# a header of type, reader id and length, big-endian, then the payload.
VSC_INIT, VSC_ERROR, VSC_READER_ADD, VSC_READER_REMOVE, VSC_ATR, VSC_CARD_REMOVE, VSC_APDU = range(1, 8)
VSC_VERSION = 2


def connect(path, deadline):
    """Connects to a socket qemu serves, once qemu has made it."""
    while True:
        try:
            s = socket.socket(socket.AF_UNIX)
            s.connect(path)
            return s
        except OSError:
            s.close()
            if time.monotonic() > deadline:
                raise
            time.sleep(0.05)


class Card:
    """The pass-through card's peer: answers every command with 90 00."""

    def __init__(self, sock):
        self.sock, self.lock, self.commands = sock, threading.Lock(), 0
        threading.Thread(target=self.serve, daemon=True).start()
        self.hello()

    def hello(self):
        self.send(VSC_INIT, 0xFFFFFFFF, b"VSCD" + struct.pack(">II", VSC_VERSION, 0))
        self.send(VSC_READER_ADD, 0, b"")

    def send(self, kind, reader, data):
        with self.lock:
            self.sock.sendall(struct.pack(">III", kind, reader, len(data)) + data)

    def serve(self):
        buf = b""
        while True:
            try:
                data = self.sock.recv(65536)
            except OSError:
                return
            if not data:
                return
            buf += data
            while len(buf) >= 12:
                kind, _, length = struct.unpack(">III", buf[:12])
                if len(buf) < 12 + length:
                    break
                buf = buf[12 + length:]
                if kind == VSC_APDU:
                    self.commands += 1
                    self.send(VSC_APDU, 0, b"\x90\x00")

    def insert(self, atr):
        self.send(VSC_ATR, 0, atr)

    def remove(self):
        self.send(VSC_CARD_REMOVE, 0, b"")


class Monitor:
    """qemu's QMP: one command at a time, its events kept."""

    def __init__(self, sock):
        self.sock, self.buf, self.events = sock, b"", []
        self.read(None)  # the greeting
        self.command("qmp_capabilities")

    def read(self, deadline):
        """The next message, or None once the deadline has passed."""
        while b"\n" not in self.buf:
            if deadline is not None:
                left = deadline - time.monotonic()
                if left <= 0:
                    return None
                self.sock.settimeout(left)
            try:
                data = self.sock.recv(65536)
            except socket.timeout:
                return None
            finally:
                self.sock.settimeout(None)
            if not data:
                raise EOFError("qemu closed its monitor")
            self.buf += data
        line, self.buf = self.buf.split(b"\n", 1)
        return json.loads(line)

    def command(self, name, **arguments):
        self.sock.sendall(json.dumps({"execute": name, "arguments": arguments}).encode() + b"\n")
        while True:
            message = self.read(None)
            if "event" in message:
                self.events.append(message)
            elif "error" in message:
                raise RuntimeError(f"{name}: {message['error'].get('desc')}")
            else:
                return message.get("return")

    def wait_event(self, name, device, deadline):
        while True:
            for event in self.events:
                if event["event"] == name and event.get("data", {}).get("device") == device:
                    self.events.remove(event)
                    return
            message = self.read(deadline)
            if message is None:
                raise TimeoutError(f"no {name} for {device}")
            self.events.append(message)


def qemu_command(guest, work, input_tar, output_image, console):
    device = lambda d: ["-device", ",".join(f"{k}={v}" if k != "driver" else v for k, v in d.items())]
    return (["qemu-system-x86_64", "-nodefaults", "-no-user-config", "-display", "none", "-no-reboot",
             # /dev/kvm here cannot boot a stock kernel: the guest runs under TCG.
             "-accel", "tcg,thread=multi", "-cpu", "max", "-smp", "2", "-m", "1024",
             "-kernel", f"{guest}/vmlinuz", "-initrd", f"{guest}/initrd.img",
             "-append", open(f"{guest}/append").read().strip(),
             "-drive", f"file={guest}/root.img,if=virtio,format=raw,snapshot=on",
             "-drive", f"file={input_tar},if=virtio,format=raw,readonly=on",
             "-drive", f"file={output_image},if=virtio,format=raw",
             "-chardev", f"file,id=console,path={console}", "-device", "isa-serial,chardev=console",
             "-chardev", f"socket,id=ctl,path={work}/ctl.sock,server=on,wait=on",
             "-device", "isa-serial,chardev=ctl",
             "-chardev", f"socket,id=vsc,path={work}/vsc.sock,server=on,wait=on",
             "-qmp", f"unix:{work}/qmp.sock,server=on,wait=off",
             # UHCI, not xHCI: qemu's xHCI with usb-ccid sends a stray empty packet after a
             # 64-byte answer, which libccid reads as the next one.
             "-device", "piix3-usb-uhci,id=hc,addr=0x5"] + device(READER) + device(CARD))


def serve(control, card, monitor, deadline):
    """Answers the guest's requests until it closes the port or powers off."""
    buf = b""
    while True:
        control.settimeout(max(0.1, deadline - time.monotonic()))
        try:
            data = control.recv(4096)
        except socket.timeout:
            return
        if not data:
            return
        buf += data
        while b"\n" in buf:
            line, buf = buf.split(b"\n", 1)
            request = line.decode(errors="replace").strip()
            if not request:
                continue
            action = request.split()[0]
            try:
                act(request, card, monitor, deadline)
                answer = f"done {action}"
            except Exception as e:  # the guest reports it as its case's failure
                answer = f"failed {action}: {e}"
            print(f"ccid_guest: {request} -> {answer}", flush=True)
            control.sendall(answer.encode() + b"\n")


def act(request, card, monitor, deadline):
    words = request.split()
    if words == ["card-out"]:
        card.remove()
    elif words[0] == "card-in" and len(words) == 2:
        card.insert(bytes.fromhex(words[1]))
    elif words == ["reader-out"]:
        monitor.command("device_del", id=READER_ID)
        monitor.wait_event("DEVICE_DELETED", READER_ID, deadline)
    elif words == ["reader-in"]:
        monitor.command("device_add", **READER)
        monitor.command("device_add", **CARD)
        card.hello()
    else:
        raise ValueError(f"unknown request {request!r}")


def main(argv):
    guest, input_tar, output_image, console = argv[1:5]
    options = dict(zip(argv[5::2], argv[6::2]))
    time_out = float(options.get("--time-out", "600"))
    work = os.path.dirname(os.path.abspath(output_image))
    start = time.monotonic()
    deadline = start + time_out
    qemu = subprocess.Popen(qemu_command(guest, work, input_tar, output_image, console),
                            stdin=subprocess.DEVNULL)
    try:
        # qemu waits for each waiting socket in the order of its command line.
        control = connect(f"{work}/ctl.sock", deadline)
        card = Card(connect(f"{work}/vsc.sock", deadline))
        if "--atr" in options:
            card.insert(bytes.fromhex(options["--atr"]))
        monitor = Monitor(connect(f"{work}/qmp.sock", deadline))
        serve(control, card, monitor, deadline)
        rc = qemu.wait(timeout=max(1, deadline - time.monotonic()))
        with open(f"{work}/card-commands", "w") as f:
            f.write(f"{card.commands}\n")
        print(f"ccid_guest: qemu ended with {rc} after {time.monotonic() - start:.1f} s; "
              f"the card answered {card.commands} commands", flush=True)
        return 0 if rc == 0 else 1
    except (OSError, EOFError, RuntimeError, subprocess.TimeoutExpired) as e:
        print(f"ccid_guest: {e} after {time.monotonic() - start:.1f} s", flush=True)
        return 1
    finally:
        if qemu.poll() is None:
            qemu.kill()
            qemu.wait()


if __name__ == "__main__":
    sys.exit(main(sys.argv))
