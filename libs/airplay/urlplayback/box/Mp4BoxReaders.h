// The readers and releasers the dispatch table names. Internal to the box
// reader; callers use Mp4BoxTree.h.
#pragma once

#include "libs/airplay/urlplayback/box/Mp4BoxTree.h"

namespace orvanti::urlplayback {

#define MP4_READER(name) int mp4_read_##name(mp4_stream* stream, mp4_box* box)
#define MP4_RELEASER(name) void mp4_release_##name(mp4_box* box)

void mp4_release_nothing(mp4_box* box);

// movie, track and media headers
MP4_READER(ftyp); MP4_RELEASER(ftyp);
MP4_READER(mvhd);
MP4_READER(tkhd);
MP4_READER(mdhd);
MP4_READER(hdlr); MP4_RELEASER(hdlr);
MP4_READER(vmhd);
MP4_READER(smhd);
MP4_READER(hmhd);
MP4_READER(dref);
MP4_READER(url); MP4_RELEASER(url);
MP4_READER(urn); MP4_RELEASER(urn);
MP4_READER(elst); MP4_RELEASER(elst);
MP4_READER(iods);
MP4_READER(pasp);
MP4_READER(cprt); MP4_RELEASER(cprt);
MP4_READER(chap); MP4_RELEASER(chap);
MP4_READER(value);

// sample tables
MP4_READER(pair_table); MP4_RELEASER(pair_table);
MP4_READER(stsz); MP4_RELEASER(stsz);
MP4_READER(stsc); MP4_RELEASER(stsc);
MP4_READER(stco); MP4_RELEASER(stco);
MP4_READER(stss); MP4_RELEASER(stss);
MP4_READER(stdp); MP4_RELEASER(stdp);
MP4_READER(padb); MP4_RELEASER(padb);

// sample descriptions and codec configuration
MP4_READER(stsd);
MP4_READER(audio_entry); MP4_RELEASER(audio_entry);
MP4_READER(visual_entry); MP4_RELEASER(visual_entry);
MP4_READER(text_entry);
MP4_READER(timed_text_entry);
MP4_READER(esds); MP4_RELEASER(esds);
MP4_READER(avcc); MP4_RELEASER(avcc);
MP4_READER(dac3);
MP4_READER(enda);
MP4_READER(code);
MP4_READER(skcr);
MP4_READER(empty);

// movie fragments and MMT
MP4_READER(mehd);
MP4_READER(trex);
MP4_READER(mfhd);
MP4_READER(tfhd);
MP4_READER(tfdt);
MP4_READER(trun); MP4_RELEASER(trun);
MP4_READER(sdtp); MP4_RELEASER(sdtp);
MP4_READER(tfra); MP4_RELEASER(tfra);
MP4_READER(full_value);
MP4_READER(mmpu); MP4_RELEASER(mmpu);
MP4_READER(mmth);

// compressed and reference movies, user data
MP4_READER(cmov);
MP4_READER(cmvd); MP4_RELEASER(cmvd);
MP4_READER(rdrf); MP4_RELEASER(rdrf);
MP4_READER(rmvc);
MP4_READER(meta);
MP4_READER(text); MP4_RELEASER(text);
MP4_READER(name);
MP4_READER(chpl); MP4_RELEASER(chpl);
MP4_READER(gnre);
MP4_READER(trkn);

#undef MP4_READER
#undef MP4_RELEASER

} // namespace orvanti::urlplayback
