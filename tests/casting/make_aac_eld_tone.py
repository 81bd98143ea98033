#!/usr/bin/python3
"""Writes aac_eld_tone.bin, the AAC-ELD frames the AirPlay test sender sends
with --eld: 12 s of a 1 kHz sine at 1/16 of full scale on both channels (the
tone of the senders' ALAC media), 44.1 kHz stereo, 480 samples a frame, no
SBR, 64 kbit/s, as raw access units.

No encoder that the project installs makes AAC-ELD, so the fixture is made
once and committed. It was made with the Fraunhofer encoder library of
Debian 12's non-free section (libfdk-aac2 2.0.2-1), unpacked with `dpkg -x`
into a scratch folder and never installed:

  LIBFDK=/tmp/fdk/root/usr/lib/x86_64-linux-gnu/libfdk-aac.so.2 \\
      tests/casting/make_aac_eld_tone.py tests/casting/aac_eld_tone.bin

Layout (big-endian): "ELD1", a 16-bit length and the AudioSpecificConfig,
then each access unit as a 16-bit length and its bytes.
"""
import ctypes
import math
import os
import struct
import sys

RATE = 44100
CHANNELS = 2
GRANULE = 480
SECONDS = 12
PEAK = 32767.0 / 16

AACENC_AOT, AACENC_BITRATE, AACENC_SAMPLERATE, AACENC_SBR_MODE = 0x0100, 0x0101, 0x0103, 0x0104
AACENC_GRANULE_LENGTH, AACENC_CHANNELMODE, AACENC_AFTERBURNER, AACENC_TRANSMUX = 0x0105, 0x0106, 0x0200, 0x0300
AOT_ER_AAC_ELD, MODE_2 = 39, 2
IN_AUDIO_DATA, OUT_BITSTREAM_DATA = 0, 3
AACENC_OK, AACENC_ENCODE_EOF = 0, 0x80


class BufDesc(ctypes.Structure):
    _fields_ = [("numBufs", ctypes.c_int), ("bufs", ctypes.POINTER(ctypes.c_void_p)),
                ("bufferIdentifiers", ctypes.POINTER(ctypes.c_int)), ("bufSizes", ctypes.POINTER(ctypes.c_int)),
                ("bufElSizes", ctypes.POINTER(ctypes.c_int))]


class InArgs(ctypes.Structure):
    _fields_ = [("numInSamples", ctypes.c_int), ("numAncBytes", ctypes.c_int)]


class OutArgs(ctypes.Structure):
    _fields_ = [("numOutBytes", ctypes.c_int), ("numInSamples", ctypes.c_int), ("numAncBytes", ctypes.c_int),
                ("bitResState", ctypes.c_int)]


class Info(ctypes.Structure):
    _fields_ = [("maxOutBufBytes", ctypes.c_uint), ("maxAncBytes", ctypes.c_uint),
                ("inBufFillLevel", ctypes.c_uint), ("inputChannels", ctypes.c_uint),
                ("frameLength", ctypes.c_uint), ("nDelay", ctypes.c_uint), ("nDelayCore", ctypes.c_uint),
                ("confBuf", ctypes.c_ubyte * 64), ("confSize", ctypes.c_uint)]


def one_buffer(buffer, size, identifier, element):
    pointers = (ctypes.c_void_p * 1)(ctypes.cast(buffer, ctypes.c_void_p))
    keep = (pointers, (ctypes.c_int * 1)(identifier), (ctypes.c_int * 1)(size), (ctypes.c_int * 1)(element))
    return BufDesc(1, keep[0], keep[1], keep[2], keep[3]), keep


def check(error, what):
    if error != AACENC_OK:
        sys.exit("%s failed: 0x%x" % (what, error))


def main():
    lib = ctypes.CDLL(os.environ.get("LIBFDK", "libfdk-aac.so.2"))
    handle = ctypes.c_void_p()
    check(lib.aacEncOpen(ctypes.byref(handle), 0, CHANNELS), "open")
    for param, value in ((AACENC_AOT, AOT_ER_AAC_ELD), (AACENC_SAMPLERATE, RATE), (AACENC_CHANNELMODE, MODE_2),
                         (AACENC_GRANULE_LENGTH, GRANULE), (AACENC_SBR_MODE, 0), (AACENC_BITRATE, 64000),
                         (AACENC_TRANSMUX, 0), (AACENC_AFTERBURNER, 1)):
        check(lib.aacEncoder_SetParam(handle, param, value), "parameter 0x%x" % param)
    check(lib.aacEncEncode(handle, None, None, None, None), "initialisation")
    info = Info()
    check(lib.aacEncInfo(handle, ctypes.byref(info)), "info")
    if info.frameLength != GRANULE:
        sys.exit("frame length %d" % info.frameLength)
    asc = bytes(info.confBuf[:info.confSize])

    total = SECONDS * RATE
    samples = []
    for n in range(total):
        v = int(round(PEAK * math.sin(2 * math.pi * 1000 * n / RATE)))
        samples += [v] * CHANNELS
    pcm = struct.pack("<%dh" % len(samples), *samples)

    out_buffer = ctypes.create_string_buffer(info.maxOutBufBytes)
    out_desc, _keep_out = one_buffer(out_buffer, info.maxOutBufBytes, OUT_BITSTREAM_DATA, 1)
    units = []
    step = GRANULE * CHANNELS * 2
    at = 0
    while True:
        chunk = pcm[at:at + step]
        at += len(chunk)
        in_buffer = ctypes.create_string_buffer(chunk, max(len(chunk), 2))
        in_desc, _keep_in = one_buffer(in_buffer, len(chunk), IN_AUDIO_DATA, 2)
        # An empty chunk asks for the frames still held back by the encoder's delay.
        in_args = InArgs(len(chunk) // 2 if chunk else -1, 0)
        out_args = OutArgs()
        error = lib.aacEncEncode(handle, ctypes.byref(in_desc), ctypes.byref(out_desc), ctypes.byref(in_args),
                                 ctypes.byref(out_args))
        if error == AACENC_ENCODE_EOF:
            break
        check(error, "encoding")
        if out_args.numOutBytes:
            units.append(out_buffer.raw[:out_args.numOutBytes])
    lib.aacEncClose(ctypes.byref(handle))

    with open(sys.argv[1], "wb") as f:
        f.write(b"ELD1" + struct.pack(">H", len(asc)) + asc)
        for unit in units:
            f.write(struct.pack(">H", len(unit)) + unit)
    print("config=%s frames=%d bytes=%d" % (asc.hex(), len(units), os.path.getsize(sys.argv[1])))


if __name__ == "__main__":
    main()
