#!/usr/bin/env python3
"""Writes source/engine/BandLimitedStep.h: the correction table of the high-quality oscillators.

The step is the integral of a minimum-phase low-pass impulse whose magnitude is sinc^2(f) (f in cycles
per sample) up to about 0.36, the tone of the standard oscillators' two-sample polynomial step, and falls
below -53 dB at half the sample rate and below -84 dB from 0.55 on. Being minimum phase it starts at the
discontinuity: no look-ahead, so no latency. Plain Python 3, no packages:

    python3 tools/design/band_limited_step.py > source/engine/BandLimitedStep.h
"""
import cmath
import math
import sys

PHASES = 64        # table points per sample
LENGTH = 24.0      # samples of the Kaiser-windowed sinc before the two-sample triangle widens it
CUTOFF = 0.42      # cycles per sample
BETA = 7.0         # Kaiser window
GRID = 1 << 16     # FFT points of the minimum-phase construction


def fft(values, inverse=False):
    a = list(values)
    n = len(a)
    j = 0
    for i in range(1, n):
        bit = n >> 1
        while j & bit:
            j ^= bit
            bit >>= 1
        j |= bit
        if i < j:
            a[i], a[j] = a[j], a[i]
    size = 2
    sign = 1 if inverse else -1
    while size <= n:
        half = size // 2
        turns = [cmath.exp(sign * 2j * math.pi * k / size) for k in range(half)]
        for start in range(0, n, size):
            for k in range(half):
                u = a[start + k]
                v = a[start + k + half] * turns[k]
                a[start + k] = u + v
                a[start + k + half] = u - v
        size <<= 1
    return [x / n for x in a] if inverse else a


def bessel_i0(x):
    total, term, k = 1.0, 1.0, 1
    while term > 1e-20 * total:
        term *= (x / (2 * k)) ** 2
        total += term
        k += 1
    return total


def windowed_sinc(t):
    half = LENGTH / 2
    if abs(t) >= half:
        return 0.0
    window = bessel_i0(BETA * math.sqrt(1 - (t / half) ** 2)) / bessel_i0(BETA)
    return window * (2 * CUTOFF if t == 0 else math.sin(2 * math.pi * CUTOFF * t) / (math.pi * t))


def impulse():
    half = int(LENGTH / 2 * PHASES)
    sinc = [windowed_sinc(i / PHASES) for i in range(-half, half + 1)]
    triangle = [1 - abs(i / PHASES) for i in range(-PHASES, PHASES + 1)]
    linear = [0.0] * (len(sinc) + len(triangle) - 1)
    for i, a in enumerate(sinc):
        for j, b in enumerate(triangle):
            linear[i + j] += a * b
    # Minimum phase with the same magnitude: fold the real cepstrum of log |H| onto positive time.
    spectrum = fft(linear + [0.0] * (GRID - len(linear)))
    cepstrum = fft([math.log(max(abs(x), 1e-9)) for x in spectrum], inverse=True)
    folded = [cepstrum[0]] + [2 * c for c in cepstrum[1:GRID // 2]] + [cepstrum[GRID // 2]]
    folded += [0j] * (GRID - len(folded))
    minimum = [x.real for x in fft([cmath.exp(x) for x in fft(folded)], inverse=True)][: len(linear)]
    total = sum(minimum)
    return [x / total for x in minimum]


def main():
    h = impulse()
    taps = (len(h) + PHASES - 1) // PHASES
    # The step's value less the ideal step, at tau = i / PHASES samples after the discontinuity
    # (trapezoidal integration: the point value lies half a table step into each slice).
    residual = []
    running = 0.0
    for x in h:
        residual.append(running + 0.5 * x - 1.0)
        running += x
    residual += [0.0] * (taps * PHASES + 2 - len(residual))
    out = sys.stdout
    out.write("#pragma once\n\n")
    out.write("// Written by tools/design/band_limited_step.py; regenerate rather than edit.\n")
    out.write("namespace zendl::dsp::tables\n{\n\n")
    out.write(f"constexpr int stepPhases = {PHASES};\n")
    out.write(f"constexpr int stepTaps = {taps};\n\n")
    out.write("// A band-limited unit step less the ideal one, tau = i / stepPhases samples after the step,\n")
    out.write("// zero from stepTaps samples on (two spare points for the interpolation's last pair).\n")
    out.write(f"inline constexpr double stepResidual[{len(residual)}] = {{\n")
    for i in range(0, len(residual), 4):
        out.write("    " + " ".join(f"{v!r}," for v in residual[i:i + 4]) + "\n")
    out.write("};\n\n} // namespace zendl::dsp::tables\n")


if __name__ == "__main__":
    main()
