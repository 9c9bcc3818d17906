// What stands between a camera's packets and the channel's pictures.
#include <gmock/gmock.h>

#include <array>

#include "cameras/camera_timing.h"
#include "cameras/camera_url.h"
#include "cameras/picture_headers.h"
#include "cameras/picture_joiner.h"
#include "cameras/picture_times.h"
#include "media_tools.h"
#include "state/recorder_config.h"

namespace kvtest {
namespace {

using namespace kvrecorder;
using std::chrono::milliseconds;
using std::chrono::seconds;

TEST(CameraUrl, GivesTheLoginAndTheRest) {
    const struct {
        const char* text;
        const char* url;
        const char* host;
        const char* user;
        const char* password;
    } cases[] = {
        {"rtsp://cam/live", "rtsp://cam/live", "cam", "", ""},
        {"rtsps://guard@cam:322/a?b=c@d", "rtsps://cam:322/a?b=c@d", "cam", "guard", ""},
        {"rtsp://guard:a%40b%zz@[::1]:554", "rtsp://[::1]:554", "::1", "guard", "a@b%zz"},
        {"rtsp://[fe80::1%25eth0]:554/a", "rtsp://[fe80::1%25eth0]:554/a", "fe80::1%eth0", "", ""},
        {"rtsp://[::1]/live@2", "rtsp://[::1]/live@2", "::1", "", ""},
        {"rtsp://guard:pa/ss@[::1]/live", "rtsp://[::1]/live", "::1", "guard", "pa/ss"},
        {"rtsp://guard:pa/ss@cam/live", "rtsp://cam/live", "cam", "guard", "pa/ss"},
        {"rtsp://guard:p@ss@cam/live", "rtsp://cam/live", "cam", "guard", "p@ss"},
        {"rtsp://cam:554/live@2", "rtsp://cam:554/live@2", "cam", "", ""},
        {"rtsp://cam/live@2", "rtsp://cam/live@2", "cam", "", ""},
        {"http://guard:ses%40me@cam:8080/video?x=1", "http://cam:8080/video?x=1", "cam", "guard", "ses@me"},
        {"usb:/dev/video0", "usb:/dev/video0", "video0", "", ""},
    };
    for (const auto& test : cases) {
        const CameraUrl taken = ReadCameraUrl(test.text);
        EXPECT_EQ(taken.url, test.url);
        EXPECT_EQ(taken.host, test.host);
        EXPECT_EQ(taken.user, test.user);
        EXPECT_EQ(taken.password.View(), test.password);
        if (!taken.user.empty()) {
            const CameraUrl again =
                ReadCameraUrl(JoinLogin(taken.url, taken.user, taken.password.View()).View());
            EXPECT_EQ(again.url, taken.url);
            EXPECT_EQ(again.password.View(), test.password);
        }
    }
    for (const char* wrong :
         {"", "ftp://guard:sesame@cam/", "rtsp://", "rtsp://guard:sesame@/x", "rtsp://guard:sesame@cam:0/",
          "rtsp://guard:sesame@cam:port/", "rtsp://guard:sesame@[::1/", "usb:/etc/passwd",
          "usb:/dev/v/../sda", "rtsp://guard:sesame@ca m/"}) {
        try {
            ReadCameraUrl(wrong);
            ADD_FAILURE() << wrong;
        } catch (const std::runtime_error& failure) {
            EXPECT_THAT(failure.what(), testing::Not(testing::HasSubstr("sesame")));
        }
    }
}

TEST(CameraConfig, IsReadAndChecked) {
    const auto parse = [](const std::string& channel) {
        return ParseConfig("[[users]]\nname=\"a\"\npassword=\"b\"\n[[channels]]\n" + channel, "x.toml")
            .channels.at(0)
            .source;
    };
    const SourceConfig source = parse(
        "source={url=\"rtsp://guard:sesame@cam/1\", sub_url=\"rtsp://other:open@cam/2\", transport=\"udp\", "
        "linger=3, interval=200}\n");
    EXPECT_EQ(source.network.url, "rtsp://cam/1");
    EXPECT_EQ(source.network.subUrl, "rtsp://cam/2");
    EXPECT_EQ(source.network.user, "guard");
    EXPECT_EQ(source.network.password.View(), "sesame");
    EXPECT_EQ(source.network.subUser, "other");
    EXPECT_EQ(source.network.subPassword.View(), "open");
    EXPECT_EQ(source.network.interval, milliseconds(200));
    EXPECT_TRUE(source.network.overUdp);
    EXPECT_EQ(source.network.linger, seconds(3));
    for (const char* wrong :
         {"source={}", "source={url=\"ftp://sesame\"}", "source={url=\"rtsp://cam/\", transport=\"x\"}",
          "source={url=\"rtsps://cam/\", certificate=\"mine\"}",
          "scene=\"road\"\nsource={url=\"rtsp://cam/\"}",
          "motion={sensitivity=0}\nsource={url=\"rtsp://cam/\"}", "motion={zones=[{left=50, width=51}]}",
          "source={url=\"rtsp://cam/\"}\nptz={steerable=true}",
          "source={url=\"rtsp://cam/\"}\nstreams=[{}]"}) {
        try {
            parse(wrong);
            ADD_FAILURE() << wrong;
        } catch (const ConfigError& failure) {
            EXPECT_THAT(failure.what(), testing::Not(testing::HasSubstr("sesame")));
        }
    }
}

TEST(CameraPauses, GrowUntilASessionWasAGoodOne) {
    CameraPauses pauses{CameraTiming()};
    for (const int expected : {1, 2, 5, 10, 30, 30}) {
        EXPECT_EQ(pauses.Next(seconds(9)), seconds(expected));
    }
    EXPECT_EQ(pauses.Next(seconds(3600)), seconds(1));
    EXPECT_EQ(pauses.Next(seconds(0)), seconds(2));
}

// 25 pictures a second, by a camera whose clock does what clocks do.
TEST(CameraTimes, GoOnWhateverTheCamerasClockDoes) {
    PictureTimes times;
    PictureTimes::Time last{-1};
    std::int64_t stamp = 0;
    for (int i = 0; i < 1000; ++i) {
        const auto arrival = milliseconds(40 * i + (i % 3) * 5);
        stamp += i == 200 ? 47'721'858'844 : i == 400 ? -47'721'858'844 : i == 600 ? -900'000 : 40'100;
        // Coded as 0 2 1, 3 5 4.
        const std::int64_t shown = stamp + (i % 3 == 1 ? 40'000 : i % 3 == 2 ? -40'000 : 0);
        const auto next = times.Next(i == 800 ? INT64_MIN : shown, arrival);
        EXPECT_GE(next.decode, last) << i;
        EXPECT_GE(next.delay.count(), 0);
        EXPECT_LT(std::chrono::abs(next.decode - arrival), seconds(2)) << i;
        last = next.decode;
    }
}

// Pictures as they come in packets: cut, with the headers once and before all others.
TEST(CameraPieces, BecomeThePicturesThatWereCut) {
    for (const Codec codec : {Codec::H264, Codec::Mpeg4}) {
        const AVCodecID id = codec == Codec::H264 ? AV_CODEC_ID_H264 : AV_CODEC_ID_MPEG4;
        const auto sent = EncodeTestPictures({codec, 352, 240, 25, 5}, 30);
        PictureHeaders headers(id, sent[0]->data);
        PictureJoiner joiner;
        std::vector<PictureJoiner::Picture> whole;
        std::vector<PacketPtr> got;
        std::size_t atOnce = 0;
        for (std::size_t i = 0; i < sent.size(); ++i) {
            const std::vector<std::uint8_t>& data = sent[i]->data;
            for (std::size_t at = 0; at < data.size(); at += 1000) {
                const auto piece = std::span(data).subspan(at, std::min<std::size_t>(1000, data.size() - at));
                const PictureJoiner::Time now = milliseconds(40 * i);
                joiner.Add({static_cast<std::int64_t>(40'000 * i), piece, CountSlices(id, piece)}, now,
                           whole);
            }
            atOnce += whole.size() == i + 1 ? 1 : 0;
        }
        joiner.Flush(seconds(100), whole);
        ASSERT_EQ(whole.size(), sent.size());
        EXPECT_GT(atOnce, 15u) << "most are whole before the next one begins";
        for (std::size_t i = 0; i < whole.size(); ++i) {
            EXPECT_EQ(whole[i].bytes, sent[i]->data) << i;
            const auto seen = headers.Look(whole[i].bytes);
            EXPECT_EQ(seen.key, sent[i]->key) << i;
            EXPECT_EQ(seen.width, 352);
            EXPECT_EQ(seen.height, 240);
        }
        // A key picture without its headers gets them.
        auto bare = sent[5]->data;
        const auto full = bare;
        std::size_t cut = 0;
        for (std::size_t i = 0; i + 3 < bare.size() && cut == 0; ++i) {
            const bool begins = codec == Codec::H264 ? (bare[i + 3] & 31) == 5 : bare[i + 3] == 0xB6;
            cut = bare[i] == 0 && bare[i + 1] == 0 && bare[i + 2] == 1 && begins ? i : 0;
        }
        ASSERT_GT(cut, 0u);
        bare.erase(bare.begin(), bare.begin() + static_cast<std::ptrdiff_t>(cut));
        EXPECT_TRUE(headers.Look(bare).key);
        auto packet = std::make_shared<Packet>(*sent[5]);
        packet->data = bare;
        EXPECT_EQ(Decode({packet}).size(), 1u);
    }
}

// A damaged piece that is larger than any makes the others look like the ends of pictures.
TEST(CameraPieces, APictureThatWasGivenTooEarlyTakesNoneWithIt) {
    const std::vector<std::uint8_t> begin = [] {
        std::vector<std::uint8_t> bytes(1000, 0x55);
        std::copy_n(std::array<std::uint8_t, 4>{0, 0, 1, 0x41}.begin(), 4, bytes.begin());
        return bytes;
    }();
    const std::vector<std::uint8_t> middle(1000, 0x55);
    const std::vector<std::uint8_t> end(300, 0x55);
    const std::vector<std::uint8_t> damaged(1500, 0x55);
    PictureJoiner joiner;
    std::vector<PictureJoiner::Picture> whole;
    for (int i = 0; i < 30; ++i) {
        for (const auto& bytes : {begin, middle, i == 10 ? damaged : end, begin, middle, end}) {
            joiner.Add({40'000 * i, bytes, CountSlices(AV_CODEC_ID_H264, bytes)}, milliseconds(40 * i),
                       whole);
        }
    }
    std::size_t good = 0;
    for (const PictureJoiner::Picture& picture : whole) {
        EXPECT_LE(picture.bytes.size(), 5800u) << "nothing of two pictures";
        good += picture.bytes.size() == 4600 && !picture.rest ? 1 : 0;
    }
    EXPECT_GE(good, 26u);
}

// Pieces of one size, in which nothing but the camera's word tells the last.
TEST(CameraPieces, ACameraThatTellsTheLastOneIsBelievedUntilItWasWrong) {
    std::vector<std::uint8_t> piece(1000, 0x55);
    std::copy_n(std::array<std::uint8_t, 4>{0, 0, 1, 0x41}.begin(), 4, piece.begin());
    PictureJoiner joiner;
    std::vector<PictureJoiner::Picture> whole;
    for (std::size_t i = 0; i < 10; ++i) {
        for (const bool isLast : {false, true}) {
            joiner.Add({static_cast<std::int64_t>(40'000 * i), piece, 1, isLast}, milliseconds(40 * i),
                       whole);
        }
        ASSERT_EQ(whole.size(), i + 1);
        EXPECT_EQ(whole.back().bytes.size(), 2000u);
    }
    EXPECT_TRUE(joiner.KnowsEnds());
    whole.clear();
    for (int i = 10; i < 20; ++i) {
        for (int k = 0; k < 3; ++k) {
            joiner.Add({40'000 * i, piece, 1, true}, milliseconds(40 * i), whole);
        }
    }
    std::size_t good = 0;
    for (const PictureJoiner::Picture& picture : whole) {
        good += picture.bytes.size() == 3000 && !picture.rest ? 1 : 0;
    }
    EXPECT_GE(good, 8u) << "of nine that ended";
}

}  // namespace
}  // namespace kvtest
