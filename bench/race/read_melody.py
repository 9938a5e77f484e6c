#!/usr/bin/env python3
"""Reads a MIDI file with mido (Debian's python3-mido), an implementation independent of the
plug-in's, and prints what a sequencer would see: the file type, its resolution, its tempo and
meter, and each note as on-tick, off-tick, note number and velocity.

    read_melody.py FILE.mid
"""
import sys

import mido


def main(path):
    midi = mido.MidiFile(path)
    print(f"type {midi.type}")
    print(f"ticks_per_beat {midi.ticks_per_beat}")
    print(f"tracks {len(midi.tracks)}")
    for track in midi.tracks:
        now = 0
        sounding = {}
        for message in track:
            now += message.time
            if message.type == "set_tempo":
                print(f"tempo {mido.tempo2bpm(message.tempo):.3f}")
            elif message.type == "time_signature":
                print(f"meter {message.numerator}/{message.denominator}")
            elif message.type == "note_on" and message.velocity > 0:
                sounding[message.note] = (now, message.velocity)
            elif message.type in ("note_off", "note_on"):
                start, velocity = sounding.pop(message.note, (now, 0))
                print(f"note {start} {now} {message.note} {velocity}")


if __name__ == "__main__":
    main(sys.argv[1])
