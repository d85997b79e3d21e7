"""A JACK client the jalv tests play an instrument with, as a controller and a recorder would.

    jack_player.py MIDI_IN AUDIO_OUT SECONDS OUT_FILE

Reads the MIDI to send from standard input, one message a line: the time in seconds, then its bytes in
hexadecimal ("0.10 91 3c 64"). Connects its MIDI output to MIDI_IN and AUDIO_OUT to its input, and from
the moment both are connected plays the messages at their samples and records SECONDS of what comes back,
written to OUT_FILE as 32-bit floats. Debian's JACK client module; no numpy.

A take is only as good as its timing: when JACK reports an xrun, or a cycle goes missing, while it
records, a late client may have repeated or dropped a block of what came back, so it exits with
status 75 (EX_TEMPFAIL) and says so; `take` in jack_session.sh plays it again.
"""
import array
import sys
import threading

import jack


def main():
    midi_in, audio_out, seconds, out_file = sys.argv[1], sys.argv[2], float(sys.argv[3]), sys.argv[4]
    script = []
    for line in sys.stdin:
        fields = line.split()
        if fields:
            script.append((float(fields[0]), bytes(int(b, 16) for b in fields[1:])))
    client = jack.Client("zendl-player", no_start_server=True)
    rate = client.samplerate
    length = int(seconds * rate)
    out = client.midi_outports.register("out")
    inp = client.inports.register("in")
    recorded, position = array.array("f"), [0, 0]  # samples played, last cycle's frame time
    done, connected = threading.Event(), threading.Event()
    glitches = []  # what disturbed the take's timing, if anything did

    @client.set_xrun_callback
    def xrun(delayed_usecs):
        if connected.is_set() and not done.is_set():
            glitches.append("JACK reported an xrun")

    @client.set_process_callback
    def process(frames):
        out.clear_buffer()
        if not connected.is_set():  # time starts once both ports are connected
            return
        at = position[0]
        cycle = client.last_frame_time
        if at > 0 and cycle != position[1] + frames and not done.is_set():
            glitches.append("a cycle went missing")
        position[1] = cycle
        for when, message in script:
            sample = int(round(when * rate))
            if at <= sample < at + frames:
                out.write_midi_event(sample - at, message)
        if at < length:
            recorded.extend(array.array("f", bytes(inp.get_buffer())))
        else:
            done.set()
        position[0] = at + frames

    with client:
        client.connect(out, midi_in)
        client.connect(audio_out, inp)
        connected.set()
        if not done.wait(seconds + 20):
            sys.exit("the recording did not finish")
        threading.Event().wait(0.2)  # xrun notices come on their own thread, a little after
    if glitches:
        print("jack_player: the take's timing is unreliable (%s); play it again" % glitches[0], file=sys.stderr)
        sys.exit(75)
    with open(out_file, "wb") as f:
        f.write(recorded[:length].tobytes())


if __name__ == "__main__":
    main()
