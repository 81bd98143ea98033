// The data records the box readers fill, one per box type (several types
// share some). Arrays and strings are owned by the record and freed by the
// type's releaser; counts never exceed what the box's payload held.
#pragma once

#include <cstdint>

namespace orvanti::urlplayback {

// ---- movie, track and media headers ----
struct mp4_ftyp_box {
    uint32_t major_brand;
    uint32_t minor_version;
    int32_t compatible_brand_count;
    uint32_t* compatible_brands;
};
struct mp4_mvhd_box {
    uint8_t version;
    uint32_t flags;
    uint64_t creation_time, modification_time;
    uint32_t timescale;
    uint64_t duration;
    int32_t rate;
    int16_t volume;
    uint16_t reserved1;
    uint32_t reserved2[2];
    int32_t matrix[9];
    uint32_t pre_defined[6];
    uint32_t next_track_id;
};
struct mp4_tkhd_box {
    uint8_t version;
    uint32_t flags;
    uint64_t creation_time, modification_time;
    uint32_t track_id;
    uint32_t reserved1;
    uint64_t duration;
    uint32_t reserved2[2];
    int16_t layer, alternate_group, volume;
    uint16_t reserved3;
    int32_t matrix[9];
    uint32_t width, height; // 16.16
};
struct mp4_mdhd_box {
    uint8_t version;
    uint32_t flags;
    uint64_t creation_time, modification_time;
    uint32_t timescale;
    uint64_t duration;
    uint16_t language_code;
    char language[4];
    uint16_t pre_defined;
};
struct mp4_hdlr_box {
    uint8_t version;
    uint32_t flags;
    uint32_t pre_defined;
    uint32_t handler_type;
    char* name;
};
struct mp4_vmhd_box {
    uint8_t version;
    uint32_t flags;
    uint16_t graphics_mode;
    uint16_t opcolor[3];
};
struct mp4_smhd_box {
    uint8_t version;
    uint32_t flags;
    int16_t balance;
    uint16_t reserved;
};
struct mp4_hmhd_box {
    uint8_t version;
    uint32_t flags;
    uint16_t max_pdu_size, avg_pdu_size;
    uint32_t max_bitrate, avg_bitrate, reserved;
};
struct mp4_dref_box {
    uint8_t version;
    uint32_t flags;
    uint32_t entry_count;
};
struct mp4_url_box {
    uint8_t version;
    uint32_t flags;
    char* location;
};
struct mp4_urn_box {
    uint8_t version;
    uint32_t flags;
    char* name;
    char* location;
};
struct mp4_elst_box {
    uint8_t version;
    uint32_t flags;
    uint32_t entry_count;
    uint64_t* segment_duration;
    int64_t* media_time;
    int16_t* media_rate_integer;
    int16_t* media_rate_fraction;
};
struct mp4_iods_box {
    uint8_t version;
    uint32_t flags;
    uint16_t object_descriptor_id;
    uint8_t od_profile_level, scene_profile_level, audio_profile_level, visual_profile_level,
        graphics_profile_level;
};
struct mp4_pasp_box {
    uint32_t h_spacing, v_spacing;
};
struct mp4_cprt_box {
    uint8_t version;
    uint32_t flags;
    char language[4];
    char* notice;
};
struct mp4_chap_box {
    uint32_t track_id_count;
    uint32_t* track_ids;
};
// "hint", "rmqu": one value.
struct mp4_value_box {
    uint32_t value;
};

// ---- sample tables ----
// "stts" (count, delta), "ctts" (count, offset), "stsh" (shadowed, sync).
struct mp4_pair_table_box {
    uint8_t version;
    uint32_t flags;
    uint32_t entry_count;
    uint32_t* first;
    uint32_t* second;
};
struct mp4_stsz_box {
    uint8_t version;
    uint32_t flags;
    uint32_t sample_size;
    uint32_t sample_count;
    uint32_t* entry_size; // null when sample_size is not 0
    uint32_t entry_size_count;
};
struct mp4_stsc_box {
    uint8_t version;
    uint32_t flags;
    uint32_t entry_count;
    uint32_t* first_chunk;
    uint32_t* samples_per_chunk;
    uint32_t* sample_description_index;
};
struct mp4_stco_box {
    uint8_t version;
    uint32_t flags;
    uint32_t entry_count;
    uint64_t* chunk_offset;
};
struct mp4_stss_box {
    uint8_t version;
    uint32_t flags;
    uint32_t entry_count;
    uint32_t* sample_number; // 0-based
};
struct mp4_stdp_box {
    uint8_t version;
    uint32_t flags;
    uint32_t priority_count;
    uint16_t* priority;
};
struct mp4_padb_box {
    uint8_t version;
    uint32_t flags;
    uint32_t sample_count;
    uint32_t pair_count;
    uint16_t* reserved1;
    uint16_t* pad1;
    uint16_t* reserved2;
    uint16_t* pad2;
};

// ---- sample descriptions and codec configuration ----
struct mp4_stsd_box {
    uint8_t version;
    uint32_t flags;
    uint32_t entry_count;
};
struct mp4_audio_entry_box {
    uint8_t reserved[6];
    uint16_t data_reference_index;
    uint16_t qt_version;
    uint16_t revision_level;
    uint32_t vendor;
    uint16_t channel_count;
    uint16_t sample_size;
    uint16_t pre_defined;
    uint16_t reserved2;
    uint16_t sample_rate_integer;
    uint16_t sample_rate_fraction;
    uint32_t samples_per_packet, bytes_per_packet, bytes_per_frame, bytes_per_sample;
    uint32_t description_length;
    uint8_t* description;
};
struct mp4_visual_entry_box {
    uint8_t reserved[6];
    uint16_t data_reference_index;
    uint16_t qt_version;
    uint16_t revision_level;
    uint32_t vendor;
    uint32_t temporal_quality, spatial_quality;
    uint16_t width, height;
    uint32_t horizontal_resolution, vertical_resolution;
    uint32_t data_size;
    uint16_t frame_count;
    uint8_t compressor_name[32];
    uint16_t depth;
    int16_t color_table_id;
    uint32_t description_length;
    uint8_t* description;
};
struct mp4_text_entry_box {
    uint32_t reserved1;
    uint16_t reserved2;
    uint16_t data_reference_index;
    uint32_t display_flags;
    int8_t horizontal_justification, vertical_justification;
    uint16_t background_color[4];
    uint16_t box_top, box_left, box_bottom, box_right;
};
struct mp4_decoder_config {
    uint8_t object_type_indication;
    uint8_t stream_type;
    uint8_t upstream;
    uint32_t buffer_size_db;
    uint32_t max_bitrate, avg_bitrate;
    uint32_t decoder_specific_info_length;
    uint8_t* decoder_specific_info;
};
struct mp4_esds_box {
    uint8_t version;
    uint32_t flags;
    uint16_t es_id;
    uint8_t stream_dependence, url_flag, ocr_stream_flag;
    uint32_t stream_priority;
    uint16_t depends_on_es_id;
    char* url;
    uint16_t ocr_es_id;
    mp4_decoder_config* decoder_config;
};
struct mp4_avcc_box {
    uint8_t configuration_version;
    uint8_t profile, profile_compatibility, level;
    uint8_t reserved1;
    uint8_t length_size;
    uint8_t reserved2;
    uint8_t sps_count;
    uint16_t* sps_length;
    uint8_t** sps;
    uint8_t pps_count;
    uint16_t* pps_length;
    uint8_t** pps;
    uint32_t configuration_length;
    uint8_t* configuration;
};
struct mp4_dac3_box {
    uint8_t fscod, bsid, bsmod, acmod, lfeon, bit_rate_code;
};
struct mp4_enda_box {
    uint16_t little_endian;
};
// "dcom", "frma": one code.
struct mp4_code_box {
    uint32_t code;
};
struct mp4_skcr_box {
    uint32_t value[3];
};
// "user", "key ", "iviv", "priv".
struct mp4_empty_box {
    uint8_t unused;
};

// ---- movie fragments and MMT ----
struct mp4_mehd_box {
    uint8_t version;
    uint32_t flags;
    uint64_t fragment_duration;
};
struct mp4_trex_box {
    uint8_t version;
    uint32_t flags;
    uint32_t track_id, default_sample_description_index, default_sample_duration, default_sample_size,
        default_sample_flags;
};
struct mp4_mfhd_box {
    uint8_t version;
    uint32_t flags;
    uint32_t sequence_number;
};
struct mp4_tfhd_box {
    uint8_t version;
    uint32_t flags;
    uint32_t track_id;
    uint64_t base_data_offset;
    uint32_t sample_description_index, default_sample_duration, default_sample_size, default_sample_flags;
};
struct mp4_tfdt_box {
    uint8_t version;
    uint32_t flags;
    uint64_t base_media_decode_time;
};
struct mp4_trun_sample {
    uint32_t duration, size, flags, composition_time_offset;
};
struct mp4_trun_box {
    uint8_t version;
    uint32_t flags;
    uint32_t sample_count;
    int32_t data_offset;
    uint32_t first_sample_flags;
    mp4_trun_sample* samples;
};
struct mp4_sdtp_box {
    uint8_t version;
    uint32_t flags;
    uint32_t count;
    uint8_t* dependencies;
};
struct mp4_tfra_box {
    uint8_t version;
    uint32_t flags;
    uint32_t track_id;
    uint8_t traf_number_size, trun_number_size, sample_number_size;
    uint32_t number_of_entries;
    uint64_t* time;
    uint64_t* moof_offset;
    uint32_t* traf_number;
    uint32_t* trun_number;
    uint32_t* sample_number;
};
// "mfro", "rmdr": one value after version and flags.
struct mp4_full_value_box {
    uint8_t version;
    uint32_t flags;
    uint32_t value;
};
struct mp4_mmpu_box {
    uint8_t version;
    uint32_t flags;
    uint8_t is_complete;
    uint8_t reserved;
    uint32_t mpu_sequence_number;
    uint32_t asset_id_scheme;
    uint32_t asset_id_length;
    uint8_t* asset_id_value;
};
struct mp4_mmth_box {
    uint8_t reserved[6];
    uint16_t data_reference_index;
    uint16_t hinttrack_version, highest_compatible_version, packet_id;
    uint8_t has_mfus_flag, is_timed, reserved2;
};

// ---- compressed and reference movies, user data ----
struct mp4_cmov_box {
    void* movie; // never set: compressed movies are not decompressed
};
struct mp4_cmvd_box {
    uint32_t uncompressed_size;
    uint32_t compressed_size;
    uint8_t compressed;
    uint8_t* data;
};
struct mp4_rdrf_box {
    uint8_t version;
    uint32_t flags;
    uint32_t reference_type;
    uint32_t data_length;
    char* reference;
};
struct mp4_rmvc_box {
    uint8_t version;
    uint32_t flags;
    uint32_t gestalt_type;
    uint32_t value1, value2;
    uint16_t check_type;
};
struct mp4_meta_box {
    uint8_t version;
    uint32_t flags;
};
// The 0xA9 text boxes and "name".
struct mp4_text_box {
    char* text;
};
constexpr int kMp4MaxChapters = 256;
struct mp4_chpl_box {
    uint8_t version;
    uint32_t flags;
    uint32_t chapter_count;
    struct {
        char* name;
        int64_t start_time;
    } chapters[kMp4MaxChapters];
};
struct mp4_gnre_box {
    uint16_t genre;
};
struct mp4_trkn_box {
    uint32_t track_number, track_total;
};

} // namespace orvanti::urlplayback
