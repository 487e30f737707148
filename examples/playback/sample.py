#!/usr/bin/env python3
"""The playback sample's media files, and the check of what a player received.

  sample.py media CACHE_DIR                 writes CACHE_DIR/sample/seg0.flv .. seg2.flv
  sample.py check CACHE_DIR OUT_DIR START   compares VexaPlayer's OUT_DIR/segment-<i>.bin with them

The files are small FLV files (25 frames a second, a keyframe every second) whose picture data is
filler: the kernel relays bytes and never decodes them. They are the same on every machine, so
the sizes in znb.json and the positions in meta.xml are fixed; "media" refuses to write files
that those two no longer describe.
"""
import json
import os
import random
import struct
import sys
import xml.etree.ElementTree as ET

HERE = os.path.dirname(os.path.abspath(__file__))
SEGMENTS = 3
SEGMENT_MS = 4000
FPS = 25
KEYFRAME_EVERY = 25          # frames: one keyframe a second
KEYFRAME_BYTES = 3000
FRAME_BYTES = 600
# The kernel starts a load for a keyframe 30 bytes after the position the metadata lists for it;
# the sample lists each keyframe tag's offset minus 30, so every load begins on a tag.
LOAD_OFFSET = 30


def tag(kind, timestamp_ms, data):
    head = struct.pack(">B", kind) + struct.pack(">I", len(data))[1:]
    head += struct.pack(">I", timestamp_ms & 0xFFFFFF)[1:] + struct.pack(">B", (timestamp_ms >> 24) & 0xFF)
    head += b"\0\0\0"
    return head + data + struct.pack(">I", 11 + len(data))


def on_meta_data(duration_s):
    name = b"onMetaData"
    key = b"duration"
    return (b"\x02" + struct.pack(">H", len(name)) + name + b"\x08" + struct.pack(">I", 1) +
            struct.pack(">H", len(key)) + key + b"\x00" + struct.pack(">d", duration_s) + b"\x00\x00\x09")


def segment(index):
    """The bytes of one segment file and the offsets of its keyframe tags."""
    rng = random.Random(1000 + index)
    data = bytearray(b"FLV\x01\x01" + struct.pack(">I", 9) + struct.pack(">I", 0))
    data += tag(18, 0, on_meta_data(SEGMENT_MS / 1000.0))
    keyframes = []
    frames = SEGMENT_MS * FPS // 1000
    for frame in range(frames):
        timestamp = index * SEGMENT_MS + frame * 1000 // FPS
        key = frame % KEYFRAME_EVERY == 0
        if key:
            keyframes.append((frame * 1000 // FPS, len(data)))
        filler = bytes(rng.getrandbits(8) for _ in range(KEYFRAME_BYTES if key else FRAME_BYTES))
        data += tag(9, timestamp, bytes([0x17 if key else 0x27, 1, 0, 0, 0]) + filler)
    return bytes(data), keyframes


def described():
    """Sizes and durations from znb.json, keyframe times and listed positions from meta.xml."""
    with open(os.path.join(HERE, "znb.json")) as f:
        files = json.load(f)["tkl"][0]["vs"][0]["fs"]
    info = ET.parse(os.path.join(HERE, "meta.xml")).getroot()[0]
    tables = []
    for keyframes in info.find("keyframesequences").findall("keyframes"):
        times = [float(v.text) for v in keyframes.find("times").findall("value")][1:]
        positions = [int(v.text) for v in keyframes.find("filepositions").findall("value")][1:]
        tables.append(list(zip([int(t * 1000) for t in times], positions)))
    return files, tables


def media(cache_dir):
    files, tables = described()
    folder = os.path.join(cache_dir, "sample")
    os.makedirs(folder, exist_ok=True)
    for index in range(SEGMENTS):
        data, keyframes = segment(index)
        listed = [(ms, offset - LOAD_OFFSET) for ms, offset in keyframes]
        if files[index]["b"] != len(data) or files[index]["d"] != SEGMENT_MS or tables[index] != listed:
            sys.exit("sample.py: znb.json or meta.xml no longer describes segment %d" % index)
        with open(os.path.join(folder, "seg%d.flv" % index), "wb") as f:
            f.write(data)


def check(cache_dir, out_dir, start_ms):
    """Which bytes the kernel should have sent from START: the segment holding it from the
    nearest keyframe (the earlier one on a tie), then every following segment whole."""
    first = start_ms // SEGMENT_MS
    if not 0 <= first < SEGMENTS:
        sys.exit("sample.py: %d ms is outside the sample (0 to %d ms)" % (start_ms, SEGMENTS * SEGMENT_MS - 1))
    ok = True
    for index in range(SEGMENTS):
        data, keyframes = segment(index)
        begin = 0
        if index == first:
            rel = start_ms - index * SEGMENT_MS
            begin = min(keyframes, key=lambda k: (abs(k[0] - rel), k[0]))[1]
        expected = data[begin:] if index >= first else b""
        path = os.path.join(out_dir, "segment-%d.bin" % index)
        got = open(path, "rb").read() if os.path.exists(path) else b""
        same = got == expected
        ok = ok and same
        if index < first:
            where = "nothing (it ends before the start)"
        elif begin:
            where = "seg%d.flv from byte %d (the keyframe nearest the start)" % (index, begin)
        else:
            where = "seg%d.flv whole" % index
        print("segment %d: %d bytes arrived, expected %s: %s" % (index, len(got), where, "match" if same else "DIFFERENT"))
    return ok


def main(argv):
    if len(argv) >= 2 and argv[1] in ("-h", "--help"):
        print(__doc__.strip())
        return 0
    if len(argv) == 3 and argv[1] == "media":
        media(argv[2])
        return 0
    if len(argv) == 5 and argv[1] == "check" and argv[4].isdigit():
        return 0 if check(argv[2], argv[3], int(argv[4])) else 1
    sys.stderr.write("sample.py: expected 'media CACHE_DIR' or 'check CACHE_DIR OUT_DIR START_MS'\n"
                     "Try 'sample.py --help' for more information.\n")
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
