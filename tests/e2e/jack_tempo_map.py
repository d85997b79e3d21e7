"""A JACK timebase master with a tempo map, which also starts the transport and records what comes back.

    jack_tempo_map.py AUDIO_OUT START_FRAME SECONDS OUT_FILE

The song is in 4/4 at 120 bpm for its first two bars and at 90 bpm from bar 3 on (bar 3 starts at
4 s). Each cycle it tells JACK the bar, beat and tick of the transport's frame on that map, which an
LV2 host such as jalv passes on as the bar and the beat within it. It locates the stopped transport to
START_FRAME, starts it, records SECONDS of AUDIO_OUT from the first rolling cycle on as 32-bit floats,
and stops it. Like jack_player.py it exits 75 when JACK reports an xrun or a cycle goes missing during
the take: its timing is then unreliable, and the test plays it again.
"""
import array
import sys
import threading

import jack

RATE = 48000
CHANGE_FRAME = 4 * RATE  # two bars at 120 bpm
TICKS = 1920.0


def beats_at(frame):
    """The beats since the song's start, and the tempo there."""
    if frame < CHANGE_FRAME:
        return frame / RATE * 2.0, 120.0
    return 8.0 + (frame - CHANGE_FRAME) / RATE * 1.5, 90.0


def main():
    audio_out, start_frame, seconds, out_file = sys.argv[1], int(sys.argv[2]), float(sys.argv[3]), sys.argv[4]
    client = jack.Client("zendl-tempo-map", no_start_server=True)
    if client.samplerate != RATE:
        sys.exit("the server runs at %d Hz, not %d" % (client.samplerate, RATE))
    length = int(seconds * RATE)
    inp = client.inports.register("in")
    recorded, last_cycle = array.array("f"), [None]
    done, glitches = threading.Event(), []

    @client.set_timebase_callback
    def timebase(state, blocksize, pos, new_pos):
        beats, bpm = beats_at(pos.frame)
        bar, in_bar = divmod(beats, 4.0)
        beat, fraction = divmod(in_bar, 1.0)
        pos.valid = jack.POSITION_BBT
        pos.bar, pos.beat, pos.tick = int(bar) + 1, int(beat) + 1, int(fraction * TICKS)
        pos.bar_start_tick = bar * 4.0 * TICKS
        pos.beats_per_bar, pos.beat_type, pos.ticks_per_beat = 4.0, 4.0, TICKS
        pos.beats_per_minute = bpm

    @client.set_xrun_callback
    def xrun(delayed_usecs):
        if recorded and not done.is_set():
            glitches.append("JACK reported an xrun")

    @client.set_process_callback
    def process(frames):
        if done.is_set() or client.transport_state != jack.ROLLING:
            return
        cycle = client.last_frame_time
        if last_cycle[0] is not None and cycle != last_cycle[0] + frames:
            glitches.append("a cycle went missing")
        last_cycle[0] = cycle
        recorded.extend(array.array("f", bytes(inp.get_buffer())))
        if len(recorded) >= length:
            done.set()

    with client:
        # Right after an earlier take's client has left, JACK may still be tearing its ports down.
        for attempt in range(20):
            try:
                client.connect(audio_out, inp)
                break
            except jack.JackError:
                if attempt == 19:
                    raise
                threading.Event().wait(0.25)
        client.transport_stop()
        client.transport_locate(start_frame)
        threading.Event().wait(0.5)  # jalv passes the stopped transport's new place on first
        client.transport_start()
        finished = done.wait(seconds + 20)
        client.transport_stop()
        threading.Event().wait(0.2)  # xrun notices come on their own thread, a little after
        if not finished:
            sys.exit("the recording did not finish")
    if glitches:
        print("jack_tempo_map: the take's timing is unreliable (%s); play it again" % glitches[0], file=sys.stderr)
        sys.exit(75)
    with open(out_file, "wb") as f:
        f.write(recorded[:length].tobytes())


if __name__ == "__main__":
    main()
