"""What the third-party host tests measure in what they recorded: where a sound starts, how long after
a short note its echo comes, and a steady tone's frequency to a small fraction of a cent. No numpy:
the system's own Python runs it, beside Debian's JACK client module.
"""
import array
import cmath
import math
import struct


def read_samples(path):
    """32-bit float samples: a WAV file of them (as Ardour records), or the raw floats jack_player.py
    writes."""
    data = open(path, "rb").read()
    samples = array.array("f")
    if data[:4] != b"RIFF":
        samples.frombytes(data)
        return samples
    at = 12
    while at + 8 <= len(data):
        kind, size = data[at:at + 4], struct.unpack("<I", data[at + 4:at + 8])[0]
        if kind == b"fmt ":
            tag, channels, _, _, _, bits = struct.unpack("<HHIIHH", data[at + 8:at + 24])
            if (tag, channels, bits) != (3, 1, 32):
                raise ValueError("%s is not mono 32-bit float" % path)
        elif kind == b"data":
            samples.frombytes(data[at + 8:at + 8 + size])
            return samples
        at += 8 + size + (size & 1)
    raise ValueError("%s holds no samples" % path)


def onset(x, start, end):
    """Where a sound first reaches a tenth of its own peak between start and end, and that peak."""
    peak = max(abs(v) for v in x[start:end])
    return next(i for i in range(start, end) if abs(x[i]) >= 0.1 * peak), peak


def echo_delay(x, rate):
    """A short note and its echo: the samples from the note's onset to the echo's, and both peaks. The
    note (and its release) must be over within 150 ms and its echo come after that, so the first sound
    after those 150 ms is the echo; both onsets are found at a tenth of their own peaks, so a quieter or
    louder echo of the same sound starts at the same point of its shape."""
    first = next((i for i, v in enumerate(x) if abs(v) > 1e-4), None)
    if first is None:
        raise ValueError("the recording is silent")
    gap = int(0.15 * rate)
    note, note_peak = onset(x, 0, first + gap)
    echo, echo_peak = onset(x, first + gap, len(x))
    return echo - note, note_peak, echo_peak


def _spectrum(x, start, n, hz, rate):  # Hann-windowed, in phase with the recording's time
    total = 0j
    for i in range(n):
        w = 0.5 - 0.5 * math.cos(2 * math.pi * (i + 0.5) / n)
        total += x[start + i] * w * cmath.exp(-2j * math.pi * hz * (start + i) / rate)
    return total


def tone(x, start, n, guess, rate):
    """The frequency of the tone near guess in n samples from start: the phase it gains between two
    overlapping windows, refined three times."""
    gap, hz = n // 4, guess
    for _ in range(3):
        a, b = _spectrum(x, start, n - gap, hz, rate), _spectrum(x, start + gap, n - gap, hz, rate)
        hz += cmath.phase(b / a) / (2 * math.pi * gap / rate)
    return hz


def cents(hz, reference):
    return 1200 * math.log2(hz / reference)
