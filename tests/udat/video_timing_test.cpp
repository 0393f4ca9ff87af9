// The video track's frame count and duration, read from the movie box.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/tempdir.h"
#include "udat_bytes.h"
#include "zvex/zvexudat.h"

namespace qirano {
namespace {

using namespace qirano::testing;

// hdlr payload: 8 zero bytes, the 4-byte handler type, then 12 zero bytes.
Bytes Hdlr(std::string_view handler) {
    Bytes p(8, 0);  // version, flags, pre_defined
    PutTag(p, handler);
    Append(p, Bytes(12, 0));
    return Chunk("hdlr", p);
}

// Version 1 widens the times and duration from 32 to 64 bits. The duration stays zero, so expected
// durations in the tests can only come from stts.
Bytes Mdhd(std::uint32_t timescale, bool v1 = false) {
    Bytes p = {static_cast<std::uint8_t>(v1 ? 1 : 0), 0, 0, 0};
    Append(p, Bytes(v1 ? 16 : 8, 0));  // creation and modification times
    PutBe32(p, timescale);
    Append(p, Bytes(v1 ? 8 : 4, 0));  // duration
    Append(p, Bytes(4, 0));           // language, pre_defined
    return Chunk("mdhd", p);
}

// An stts box with these (count, delta) entries; `declared` overrides the count.
Bytes Stts(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& entries,
           long long declared = -1) {
    // The first 4 bytes are version and flags; the entry count follows, unless declared overrides
    // it.
    Bytes p(4, 0);
    PutBe32(p, declared < 0 ? static_cast<std::uint32_t>(entries.size())
                            : static_cast<std::uint32_t>(declared));
    for (const auto& [count, delta] : entries) {
        PutBe32(p, count);
        PutBe32(p, delta);
    }
    return Chunk("stts", p);
}

// Nests mdhd, hdlr and minf/stbl, with an empty stsd before stts, on the path the movie-box parser
// descends.
Bytes Trak(std::string_view handler, const Bytes& mdhd, const Bytes& stts) {
    return Chunk(
        "trak",
        Chunk("mdia", Concat({mdhd, Hdlr(handler),
                              Chunk("minf", Chunk("stbl", Concat({Chunk("stsd", {}), stts})))})));
}

TEST(VideoTiming, GeneratedRecordingHasItsFramesAndRate) {
    // Made by the generator with 5 seconds at 30 frames a second.
    const std::string path = std::string(QIRANO_SAMPLES_DIR) + "/evt_20111014_093000.mp4";
    const VideoTiming t = ReadVideoTiming(path.c_str());
    // 5 seconds at 30 frames a second gives 150 frames.
    EXPECT_EQ(t.frames, 150u);
    EXPECT_NEAR(t.FrameRate(), 30.0, 1e-9);
    EXPECT_NEAR(static_cast<double>(t.duration) / static_cast<double>(t.timescale), 5.0, 1e-9);
}

TEST(VideoTiming, MovieBoxCases) {
    // 100 frames of 20 ticks plus 50 of 40 gives 150 frames and 4000 ticks at 600 per second.
    const Bytes video = Trak("vide", Mdhd(600), Stts({{100, 20}, {50, 40}}));
    // An empty want means all fields zero. The overflow row is a rejection: each
    // 0xFFFFFFFF·0xFFFFFFFF product is just under 2^64, so two of them exceed it. The row without
    // stts expects zero even though a valid video track follows it.
    const struct Case {
        const char* what;
        Bytes movie;
        VideoTiming want;
    } cases[] = {
        {"one video track", video, {150, 4000, 600}},
        {"a sound track first",
         Concat({Trak("soun", Mdhd(48000), Stts({{9, 1024}})), video}),
         {150, 4000, 600}},
        {"version 1 media header",
         Trak("vide", Mdhd(90000, true), Stts({{25, 3600}})),
         {25, 90000, 90000}},
        {"64-bit track size",
         Concat({LargeBox("trak", 16 + video.size() - 8, Bytes(video.begin() + 8, video.end()))}),
         {150, 4000, 600}},
        {"no video track", Trak("soun", Mdhd(48000), Stts({{9, 1024}})), {}},
        {"more entries declared than present", Trak("vide", Mdhd(600), Stts({{100, 20}}, 2)), {}},
        {"durations beyond 64 bits",
         Trak("vide", Mdhd(600),
              Stts({{0xFFFFFFFF, 0xFFFFFFFF}, {0xFFFFFFFF, 0xFFFFFFFF}, {2, 0xFFFFFFFF}})),
         {}},
        {"zero time scale", Trak("vide", Mdhd(0), Stts({{25, 3600}})), {}},
        {"video track without stts",
         Concat({Trak("vide", Mdhd(600), Chunk("stsz", {})), video}),
         {}},
        {"track size past the box", Chunk("trak", {}, 4000), {}},
    };
    // Each movie is also written to a file, between ftyp, a 100-byte mdat and an empty udat, so
    // ReadVideoTiming must skip over those boxes to find it; a.mp4 is overwritten for each case.
    TempDir dir;
    for (const Case& c : cases) {
        const VideoTiming t = ParseMovieBox(c.movie);
        EXPECT_EQ(t.frames, c.want.frames) << c.what;
        EXPECT_EQ(t.duration, c.want.duration) << c.what;
        EXPECT_EQ(t.timescale, c.want.timescale) << c.what;
        // The same from a file holding the movie box between others.
        const std::string path =
            dir.Write("a.mp4", Concat({Ftyp(), Chunk("mdat", Filler(100)), Chunk("moov", c.movie),
                                       Chunk("udat", {})}));
        const VideoTiming f = ReadVideoTiming(path.c_str());
        EXPECT_EQ(f.frames, c.want.frames) << c.what << ", file";
        EXPECT_EQ(f.duration, c.want.duration) << c.what << ", file";
    }
}

TEST(VideoTiming, FilesWithoutAReadableMovieBox) {
    TempDir dir;
    const Bytes movie = Trak("vide", Mdhd(600), Stts({{30, 20}}));
    const struct {
        const char* what;
        Bytes file;
    } cases[] = {
        {"no movie box", Concat({Ftyp(), Chunk("mdat", Filler(100))})},
        {"movie box past the end", Concat({Ftyp(), Chunk("moov", movie, 5000)})},
        {"a box before it past the end",
         Concat({Ftyp(), Chunk("mdat", {}, 1 << 20), Chunk("moov", movie)})},
        {"empty file", {}},
    };
    for (const auto& c : cases) {
        const VideoTiming t = ReadVideoTiming(dir.Write("b.mp4", c.file).c_str());
        EXPECT_EQ(t.frames, 0u) << c.what;
        EXPECT_EQ(t.FrameRate(), 0.0) << c.what;
    }
    EXPECT_EQ(ReadVideoTiming(dir.File("missing.mp4").c_str()).frames, 0u);
    // A directory path must also yield zero frames rather than an error.
    EXPECT_EQ(ReadVideoTiming(dir.path().c_str()).frames, 0u);  // a folder
}

// Payload exactly kMaxMovieBox is read; one byte more yields zero frames.
TEST(VideoTiming, MovieBoxUpToTheLimitIsRead) {
    TempDir dir;
    const Bytes movie = Trak("vide", Mdhd(600), Stts({{30, 20}}));
    for (const std::uint64_t payload : {kMaxMovieBox, kMaxMovieBox + 1}) {
        // The track, then zeros to the declared size (a sparse file).
        const Bytes head = Concat({Ftyp(), LargeBox("moov", 16 + payload, movie)});
        const std::string path = dir.Write("big.mp4", head);
        // head.size() - movie.size() is the ftyp plus the 16-byte large header, so the file ends
        // exactly where the declared box does.
        std::filesystem::resize_file(path, head.size() - movie.size() + payload);
        EXPECT_EQ(ReadVideoTiming(path.c_str()).frames, payload == kMaxMovieBox ? 30u : 0u)
            << payload;
    }
}

}  // namespace
}  // namespace qirano
