# SPDX-FileCopyrightText: 2026 Brenlow <brenlow@brenlow.example.org>
# SPDX-License-Identifier: GPL-3.0-or-later

"""Random files through the real lists, against an order computed another way: Debian's PyICU
root collator on the decoded line, with normalization on and identical strength, then the bytes.
Usage: differential.py SORT_FILES [COUNT]; differential.py SORT_FILES --sample FILE... to check
random samples of the lines of real files; differential.py SORT_FILES --conformance FILE to sort
the strings of a UCA conformance test (CollationTest_*.txt), shuffled, into the test's order."""
import os
import random
import subprocess
import sys
import tempfile

import icu

COLLATOR = icu.Collator.createInstance(icu.Locale.getRoot())
COLLATOR.setAttribute(icu.UCollAttribute.NORMALIZATION_MODE, icu.UCollAttributeValue.ON)
COLLATOR.setStrength(icu.Collator.IDENTICAL)
PIECES = [b"a", b"A", b"b", b"z", b"Z", b"0", b"9", b"10", b" ", b"-", b".", b"'", b"\t", b"\x01",
          "е".encode(), "ё".encode(), "Ё".encode(), "е\u0308".encode(), "й".encode(), "и\u0306".encode(),
          "яблоко".encode(), "Яблоко".encode(), "ß".encode(), "ss".encode(), "中".encode(), "😀".encode(),
          # Canonical equivalents: marks in both orders, precomposed and decomposed, Hangul.
          "\u0301".encode(), "\u0316".encode(), "\u0323".encode(), "\u0308".encode(), "ä".encode(),
          "\u1100\u1161".encode(), "\uac00".encode(), "\u11a8".encode(), "\uac01".encode(),
          b"\xff", b"\xfe", b"\xd1", b"\xe2\x82", b"\xed\xa0\x80", b"\xc0\xaf", b"\xf4\x90\x80\x80", b"\x80"]
BREAKS = [b"\r\n", b"\n", b"\r", b"\r\r\n", b"\n\r"]


def random_file(rng):
    lines = []
    for _ in range(rng.choice([0, 1, 2, 10, 100, 1000, 3000])):
        if lines and rng.random() < 0.3:
            lines.append(rng.choice(lines))  # repeats
            continue
        n = rng.choice([0, 1, 2, 3, 5, 8])
        line = b"".join(rng.choice(PIECES) for _ in range(n))
        if rng.random() < 0.02:
            line += bytes([rng.randrange(32, 256)]) * rng.randrange(1000, 20000)  # long lines
        lines.append(line)
    data = b"".join(line + rng.choice(BREAKS) for line in lines)
    if lines and rng.random() < 0.5:
        data = data.rstrip(b"\r\n") if rng.random() < 0.5 else data  # no final break
    if rng.random() < 0.05:
        cut = rng.randrange(len(data) + 1)
        data = data[:cut] + b"\x00" + data[cut:]  # a NUL ends the text
    return data


def reference(data):
    data = data.split(b"\x00", 1)[0]
    lines, start, i = [], 0, 0
    while i < len(data):
        c = data[i:i + 1]
        if c in (b"\r", b"\n"):
            lines.append(data[start:i])
            i += 2 if data[i:i + 2] == b"\r\n" else 1
            start = i
        else:
            i += 1
    if start < len(data):
        lines.append(data[start:])
    lines.sort(key=lambda b: (COLLATOR.getSortKey(b.decode("utf-8", "replace")), b))
    return b"".join(line + b"\r\n" for line in lines)


def conformance(path, rng):
    """The test's strings in its order, shuffled into one file. Strings that cannot be a line
    (a NUL, CR or LF in them) or UTF-8 (a lone surrogate) are left out."""
    strings = []
    with open(path, encoding="utf-8") as f:
        for row in f:
            row = row.split("#", 1)[0].split(";", 1)[0].strip()
            if not row:
                continue
            points = [int(p, 16) for p in row.split()]
            if any(p in (0, 10, 13) or 0xD800 <= p <= 0xDFFF for p in points):
                continue
            strings.append("".join(map(chr, points)).encode())
    # The test's order is already the reference's; a failure here would be the reference's own.
    keys = [COLLATOR.getSortKey(s.decode()) for s in strings]
    assert all(a <= b for a, b in zip(keys, keys[1:])), "the reference disagrees with the test"
    shuffled = strings[:]
    rng.shuffle(shuffled)
    return b"".join(s + b"\r\n" for s in shuffled), b"".join(s + b"\r\n" for s in strings), len(strings)


def samples(paths, rng, lines=50000):
    """Random lines of each file, repeats among them, as one file each."""
    for path in paths:
        with open(path, "rb") as f:
            text = f.read().split(b"\x00", 1)[0]
        own = text.replace(b"\r\n", b"\n").replace(b"\r", b"\n").split(b"\n")
        yield b"".join(rng.choice(own) + b"\r\n" for _ in range(min(lines, 2 * len(own))))


def main():
    sort_files = sys.argv[1]
    rng = random.Random(20261216)
    wants = {}
    if len(sys.argv) > 2 and sys.argv[2] == "--sample":
        files = list(samples(sys.argv[3:], rng))
    elif len(sys.argv) > 2 and sys.argv[2] == "--conformance":
        data, want, strings = conformance(sys.argv[3], rng)
        print(f"{strings} strings of {os.path.basename(sys.argv[3])}")
        files, wants = [data], {0: want}
    else:
        count = int(sys.argv[2]) if len(sys.argv) > 2 else 300
        files = [random_file(rng) for _ in range(count)]
    count = len(files)
    with tempfile.TemporaryDirectory() as work:
        pairs, inputs = [], []
        for k, data in enumerate(files):
            src, dst = os.path.join(work, f"in{k}.txt"), os.path.join(work, f"out{k}.txt")
            with open(src, "wb") as f:
                f.write(data)
            pairs += [src, dst]
            inputs.append(data)
        run = subprocess.run([sort_files, *pairs], capture_output=True, text=True)
        if run.returncode != 0:
            sys.exit(f"kverlin-sort-files failed: {run.stderr.strip()}")
        bad = 0
        for k, data in enumerate(inputs):
            with open(os.path.join(work, f"out{k}.txt"), "rb") as f:
                got = f.read()
            want = wants[k] if k in wants else reference(data)
            if got != want:
                bad += 1
                g, w = got.split(b"\r\n"), want.split(b"\r\n")
                at = next((i for i, (a, b) in enumerate(zip(g, w)) if a != b), min(len(g), len(w)))
                print(f"file {k}: first difference at line {at}: got {g[at:at + 1]!r}, want {w[at:at + 1]!r}")
        print(f"{count - bad} of {count} files in the reference order")
        sys.exit(1 if bad else 0)


if __name__ == "__main__":
    main()
