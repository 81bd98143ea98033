#!/usr/bin/python3
"""Transport-stream fixtures for the Miracast stream tests, made by ffmpeg.

  miracast_ts_fixtures.py <dir>

writes into <dir>:
  av.ts       10 s of 1280x720 H.264 (IDR first, 30 fps) and 48 kHz stereo AAC
  lpcm.ts     2 s of 48 kHz stereo 16-bit LPCM in private-stream PES packets,
              its PMT entry rewritten to stream type 0x83 (ffmpeg writes 0x06)
  lpcm.s16le  the same samples as little-endian 16-bit words
"""
import os
import subprocess
import sys


def mpeg_crc32(data):
    crc = 0xFFFFFFFF
    for byte in data:
        crc ^= byte << 24
        for _ in range(8):
            crc = ((crc << 1) ^ 0x04C11DB7) if crc & 0x80000000 else crc << 1
            crc &= 0xFFFFFFFF
    return crc


def ffmpeg(*args):
    subprocess.run(["ffmpeg", "-v", "error", "-y", *args], check=True)


def pmt_pids(data):
    pids = set()
    for at in range(0, len(data) - 187, 188):
        p = data[at:at + 188]
        if ((p[1] & 0x1F) << 8 | p[2]) == 0 and p[1] & 0x40:
            section = p[5 + p[4]:]
            length = (section[1] & 0x0F) << 8 | section[2]
            for i in range(8, 3 + length - 4, 4):
                if section[i:i + 2] != b"\0\0":
                    pids.add((section[i + 2] & 0x1F) << 8 | section[i + 3])
    return pids


def rewrite_pcm_stream_type(path):
    data = bytearray(open(path, "rb").read())
    pmts = pmt_pids(data)
    changed = 0
    for at in range(0, len(data) - 187, 188):
        pid = (data[at + 1] & 0x1F) << 8 | data[at + 2]
        if pid not in pmts or not data[at + 1] & 0x40:
            continue
        start = at + 5 + data[at + 4]
        length = (data[start + 1] & 0x0F) << 8 | data[start + 2]
        end = start + 3 + length  # after the CRC
        info = (data[start + 10] & 0x0F) << 8 | data[start + 11]
        i = start + 12 + info
        while i < end - 4:
            if data[i] == 0x06:
                data[i] = 0x83
                changed += 1
            i += 5 + ((data[i + 3] & 0x0F) << 8 | data[i + 4])
        data[end - 4:end] = mpeg_crc32(data[start:end - 4]).to_bytes(4, "big")
    if not changed:
        sys.exit("no stream of type 0x06 in " + path)
    open(path, "wb").write(data)


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    ffmpeg("-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=30", "-f", "lavfi",
           "-i", "sine=frequency=440:sample_rate=48000", "-t", "10", "-map", "0:v", "-map", "1:a",
           "-c:v", "libx264", "-preset", "veryfast", "-g", "30", "-bf", "0", "-pix_fmt", "yuv420p",
           "-c:a", "aac", "-ac", "2", "-ar", "48000", "-b:a", "128k", "-f", "mpegts", os.path.join(out, "av.ts"))
    sine = ["-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:beep_factor=3", "-t", "2", "-ac", "2"]
    ffmpeg(*sine, "-c:a", "pcm_bluray", "-f", "mpegts", os.path.join(out, "lpcm.ts"))
    ffmpeg(*sine, "-f", "s16le", os.path.join(out, "lpcm.s16le"))
    rewrite_pcm_stream_type(os.path.join(out, "lpcm.ts"))


if __name__ == "__main__":
    main()
