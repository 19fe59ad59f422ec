#!/usr/bin/env python3
"""Plays clients of korvani's hand-off socket, well behaved or not.

  handoff_client.py flood SOCKET COUNT SECONDS   open COUNT idle connections, hold them
  handoff_client.py send SOCKET BYTES            send BYTES bytes of 'x' without a newline
  handoff_client.py ask SOCKET TEXT              send TEXT, print what comes back

`flood` prints "held N" once it has tried every connection (N = connections the
kernel accepted) and "closed M" when it stops (M = connections the resident had
already closed). `send` prints "closed after N" when the resident closed the
connection (N = bytes it took), "open" when it was still open 3 s after the last
byte. `ask` prints the answer, or "(closed)" when the connection closed without one.
"""
import select
import socket
import sys
import time


def connect(path):
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    s.connect(path)
    return s


def closed_by_peer(s):
    # poll, not select: a flood has descriptors beyond select's 1024.
    poller = select.poll()
    poller.register(s, select.POLLIN)
    if not poller.poll(0):
        return False
    try:
        return s.recv(1) == b""
    except OSError:
        return True


def flood(path, count, seconds):
    held = []
    for _ in range(count):
        s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        # Blocking: with a timeout a full backlog fails at once instead of waiting.
        try:
            s.connect(path)
            held.append(s)
        except OSError:
            s.close()
    print("held", len(held), flush=True)
    time.sleep(seconds)
    print("closed", sum(1 for s in held if closed_by_peer(s)), flush=True)


def send(path, size):
    s = connect(path)
    chunk = b"x" * 4096
    sent = 0
    s.settimeout(3)
    try:
        while sent < size:
            sent += s.send(chunk[: min(len(chunk), size - sent)])
        # Everything went out: the resident either closes now or never.
        deadline = time.time() + 3
        while time.time() < deadline:
            if closed_by_peer(s):
                print("closed after", sent, flush=True)
                return
            time.sleep(0.05)
        print("open", flush=True)
    except (BrokenPipeError, ConnectionResetError):
        print("closed after", sent, flush=True)
    except socket.timeout:
        # The resident stopped reading and did not close: a full socket buffer.
        print("open", flush=True)


def ask(path, text):
    s = connect(path)
    s.sendall(text.encode().decode("unicode_escape").encode())
    s.settimeout(3)
    answer = b""
    try:
        while True:
            data = s.recv(64)
            if not data:
                break
            answer += data
    except socket.timeout:
        pass
    print(answer.decode(errors="replace").strip() or "(closed)", flush=True)


def main():
    mode, path = sys.argv[1], sys.argv[2]
    if mode == "flood":
        flood(path, int(sys.argv[3]), float(sys.argv[4]))
    elif mode == "send":
        send(path, int(sys.argv[3]))
    elif mode == "ask":
        ask(path, sys.argv[3])
    else:
        sys.exit("unknown mode " + mode)


if __name__ == "__main__":
    main()
