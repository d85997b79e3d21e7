#!/usr/bin/env python3
"""Writes source/engine/BandLimitedStep.h: the step table of the high-quality oscillators.

The step is the integral of a linear-phase low-pass impulse whose magnitude is sinc^2(f) (f in cycles per
sample), within 0.2 dB up to 0.36, the tone of the standard oscillators' two-sample polynomial step,
and falls below -43 dB at half the sample rate and below -83 dB from 0.55 on. Being symmetric it is centred
`stepLatency` samples after the discontinuity, which the oscillators' output is delayed by: the
corrections then hold no offset, and every part of the waveform keeps its place against the others.
Plain Python 3, no packages:

    python3 tools/design/band_limited_step.py > source/engine/BandLimitedStep.h
"""
import math
import sys

PHASES = 64        # table points per sample
LENGTH = 24.0      # samples of the Kaiser-windowed sinc before the two-sample triangle widens it
CUTOFF = 0.43      # cycles per sample
BETA = 7.0         # Kaiser window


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
    total = sum(linear)
    return [x / total for x in linear]


def main():
    h = impulse()  # centred: point i lies at (i - centre) / PHASES samples
    centre = len(h) // 2
    latency = centre // PHASES
    assert centre == latency * PHASES
    taps = 2 * latency + 1
    # The band-limited step at tau = i / PHASES - latency samples from the discontinuity (trapezoidal
    # integration: a point's own slice counts half), 0 before its support and 1 after.
    step = []
    running = 0.0
    for x in h:
        step.append(running + 0.5 * x)
        running += x
    step = [0.0] * (PHASES - (len(step) - 1) % PHASES) + step  # whole samples from -latency - 1 on
    step = step[PHASES:]
    step += [1.0] * ((taps + 1) * PHASES + 2 - len(step))
    # Its integral, the band-limited ramp, from the same points (trapezoids); beyond the support it is
    # tau itself, the impulse being symmetric about its centre.
    ramp = [0.0]
    for a, b in zip(step, step[1:]):
        ramp.append(ramp[-1] + 0.5 * (a + b) / PHASES)
    # And the band-limited parabola (tau^2 / 2 after the kink), which beyond the support exceeds the
    # parabola by a constant, half the impulse's second moment: taken away again with the
    # band-limited step, so that the correction ends, as the others do, within the table.
    parabola = [0.0]
    for a, b in zip(ramp, ramp[1:]):
        parabola.append(parabola[-1] + 0.5 * (a + b) / PHASES)
    end = len(parabola) - 1
    excess = parabola[end] - 0.5 * (end / PHASES - latency) ** 2
    parabola = [p - excess * st for p, st in zip(parabola, step)]
    out = sys.stdout
    out.write("#pragma once\n\n")
    out.write("// Written by tools/design/band_limited_step.py; regenerate rather than edit.\n")
    out.write("namespace zendl::dsp::tables\n{\n\n")
    out.write(f"constexpr int stepPhases = {PHASES};\n")
    out.write(f"constexpr int stepLatency = {latency}; // samples from a discontinuity to the step's centre\n")
    out.write(f"constexpr int stepTaps = {taps};\n\n")
    out.write("// The band-limited unit step at tau = i / stepPhases - stepLatency samples from the discontinuity:\n")
    out.write("// 0 before its support, 1 after it (two spare points for the interpolation's last pair).\n")
    out.write(f"inline constexpr double bandLimitedStep[{len(step)}] = {{\n")
    for i in range(0, len(step), 4):
        out.write("    " + " ".join(f"{v!r}," for v in step[i:i + 4]) + "\n")
    out.write("};\n\n")
    out.write("// Its integral: the band-limited ramp of unit slope at the same points, 0 before the support\n")
    out.write("// and tau after it.\n")
    out.write(f"inline constexpr double bandLimitedRamp[{len(ramp)}] = {{\n")
    for i in range(0, len(ramp), 4):
        out.write("    " + " ".join(f"{v!r}," for v in ramp[i:i + 4]) + "\n")
    out.write("};\n\n")
    out.write("// Its integral less a band-limited step of the constant it ends above the parabola by: 0 before\n")
    out.write("// the support and tau^2 / 2 after it.\n")
    out.write(f"inline constexpr double bandLimitedParabola[{len(parabola)}] = {{\n")
    for i in range(0, len(parabola), 4):
        out.write("    " + " ".join(f"{v!r}," for v in parabola[i:i + 4]) + "\n")
    out.write("};\n\n} // namespace zendl::dsp::tables\n")


if __name__ == "__main__":
    main()
