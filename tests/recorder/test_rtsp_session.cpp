// A camera's session in one connection: what its texts and packets mean, and cameras that do it their own
// way.
#include <gmock/gmock.h>

#include <deque>

#include "camera_fixture.h"
#include "cameras/rtp_packets.h"
#include "cameras/rtsp_login.h"
#include "scripted_rtsp.h"
#include "support/temp_folder.h"
#include "support/tls_peer/made_certificate.h"
#include "support/tls_peer/tls_front.h"

namespace kvtest {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes BytesOf(std::string_view text) {
    return {text.begin(), text.end()};
}

RtspHead Refusal(const std::vector<std::string>& challenges) {
    std::string text = "RTSP/1.0 401 Unauthorized\r\n";
    for (const std::string& challenge : challenges) {
        text += "www-authenticate: " + challenge + "\r\n";
    }
    return *ReadRtspHead(text);
}

TEST(RtspLogin, AnswersWhatTheCameraAsksForAsOthersDo) {
    const auto line = [](const std::vector<std::string>& challenges, const char* password = "Circle",
                         const std::string& word = "") {
        RtspLogin login("Mufasa", password, [word] { return word; });
        return login.Judge(Refusal(challenges)) == RtspLogin::Verdict::Again
                   ? std::string(login.Line("GET", "/dir/index.html").View())
                   : "refused";
    };
    EXPECT_THAT(line({"Basic realm=\"x\"",
                      "Digest realm=\"testrealm@host.com\", qop=\"auth,auth-int\", "
                      "nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\", opaque=\"o\""},
                     "Circle Of Life", "0a4f113b"),
                testing::AllOf(testing::HasSubstr("response=\"6629fae49393a05397450978507c4ef1\""),
                               testing::HasSubstr("qop=auth, nc=00000001, cnonce=\"0a4f113b\""),
                               testing::EndsWith(", opaque=\"o\"\r\n")));
    EXPECT_THAT(
        line({"Digest realm=\"http-auth@example.org\", nonce=\"weaker\"",
              "Digest realm=\"http-auth@example.org\", qop=auth, algorithm=SHA-256, "
              "nonce=\"7ypf/xlj9XXwfDPEoM4URrv/xwf94BcCAzFoH4GiTo0v\""},
             "Circle of Life", "f2/wE4q74E6zIJEtWaHKaf5wv/H5QzzpXusqGemxURZJ"),
        testing::HasSubstr("response=\"0aff2a616b2c6e30e758dcc305f5a1aa02b6d4048b071d4eb0977f35726b0bc6\""));
    // Of the oldest kind.
    EXPECT_THAT(line({"Digest realm=\"a yard\", nonce=\"n1\""}),
                testing::HasSubstr("response=\"709b48818f4a729cd1d461bbc5f9889c\"\r\n"));
    EXPECT_EQ(line({"Other", "Basic realm=\"x\""}), "Authorization: Basic TXVmYXNhOkNpcmNsZQ==\r\n");
    EXPECT_EQ(line({"Negotiate", "Digest realm=\"x\", nonce=\"n\", algorithm=MD5-sess"}), "refused");
}

TEST(RtspLogin, IsNotTriedAgainWhereItIsWrong) {
    using Verdict = RtspLogin::Verdict;
    const auto digest = [](const char* nonce) {
        return Refusal({"Digest realm=\"x\", nonce=\"" + std::string(nonce) + "\""});
    };
    const RtspHead fine = *ReadRtspHead("RTSP/1.0 200 OK\r\n");
    RtspLogin login("guard", "sesame");
    EXPECT_EQ(login.Judge(digest("one")), Verdict::Again);
    EXPECT_EQ(login.Judge(digest("one")), Verdict::Refuses);
    EXPECT_EQ(login.Judge(fine), Verdict::GoesOn);
    for (const char* const nonce : {"two", "three"}) {
        EXPECT_EQ(login.Judge(digest(nonce)), Verdict::Again) << "the old one is too old";
    }
    EXPECT_EQ(login.Judge(digest("four")), Verdict::Refuses) << "for a new one each time";
    RtspLogin plain("guard", "sesame");
    EXPECT_EQ(plain.Judge(Refusal({"Basic realm=\"x\""})), Verdict::Again);
    EXPECT_EQ(plain.Judge(Refusal({"Basic realm=\"y\""})), Verdict::Refuses);
    EXPECT_EQ(RtspLogin("", "").Judge(digest("one")), Verdict::WantsUser);
}

TEST(RtpPackets, GiveUnitsAndBlocksHoweverTheyArePacked) {
    const auto units = [](bool isH265, std::initializer_list<std::string_view> payloads) {
        RtpUnits packed(isH265);
        Bytes to;
        for (const auto payload : payloads) {
            packed.Add(BytesOf(payload), to);
        }
        return std::string(to.begin(), to.end());
    };
    using namespace std::string_view_literals;
    const std::string start("\0\0\0\1", 4);
    EXPECT_EQ(units(false, {"\x67one"sv, "\x18\0\2\x68z\0\3\x06yx"sv}),
              start + "\x67one" + start + "hz" + start + "\x06yx");
    EXPECT_EQ(units(false, {"\x7c\x85"
                            "ab"sv,
                            "\x7c\x05"
                            "cd"sv,
                            "\x7c\x45"
                            "ef"sv,
                            "\x7c\x45"
                            "lost"sv}),
              start +
                  "\x65"
                  "abcdef");
    EXPECT_EQ(units(true, {"\x42\1one"sv, "\x60\1\0\3\x44\1z"sv,
                           "\x62\1\x93"
                           "ab"sv,
                           "\x62\1\x53"
                           "cd"sv}),
              start + "\x42\1one" + start + "\x44\1z" + start +
                  "\x26\1"
                  "abcd");
    RtpAac aac;
    std::deque<Bytes> blocks;
    for (const auto payload : {"\0\x20\0\x18\0\x10"
                               "abcde"sv,
                               "\0\x10\0\x30"
                               "abc"sv,
                               "\0\x10\0\x30"
                               "def"sv}) {
        aac.Add(BytesOf(payload), blocks);
    }
    EXPECT_THAT(blocks, testing::ElementsAre(BytesOf("abc"), BytesOf("de"), BytesOf("abcdef")));
    // With an extension, and with what fills it up.
    const Bytes bytes = BytesOf("\xb0\xe0\0\1\1\2\3\4\0\0\0\0\xbe\xde\0\1ABCDload\0\2"sv);
    const auto packet = ReadRtpPacket(bytes);
    ASSERT_TRUE(packet);
    EXPECT_TRUE(packet->isLast);
    EXPECT_EQ(packet->stamp, 0x01020304u);
    EXPECT_EQ(Bytes(packet->payload.begin(), packet->payload.end()), BytesOf("load"));
    EXPECT_FALSE(ReadRtpPacket(BytesOf("\xb0\xe0\0\1\1\2\3\4\0\0\0\0\xbe\xde\xff\1ABCD"sv)));
}

// Plays pictures in which each packet's mark is as the case says.
class OddCamera {
public:
    enum class Marks { Pictures, Units, None };

    // Pictures of MPEG-4 go as they are.
    OddCamera(const std::vector<PacketPtr>& film, Marks marks, const std::string& coding = "H264")
        : m_film(film), m_marks(marks), m_coding(coding) {}

    void operator()(Peer& peer) {
        const std::string description =
            "m=video 0 RTP/AVP 96\r\na=rtpmap:96 " + m_coding + "/90000\r\na=control:one?two\r\n";
        const auto play = [this](Peer& playing) {
            for (std::size_t i = 1; i < m_film.size(); ++i) {
                playing.Write(i % 5 == 0 ? "\r\nOPTIONS * RTSP/1.0\r\nCSeq: 1\r\n\r\n" : "\r\nx");
                SendPicture(playing, i);
            }
            playing.Hold();
        };
        ServeRtsp(peer, description, play, [&](Peer& odd, const std::string& request) {
            const bool sets = request.starts_with("SETUP");
            const std::string nonce = std::string("nonce=\"") + (sets ? "second" : "first") + "\"";
            if (request.starts_with("PLAY")) {
                EXPECT_NE(request.find("Session: 77\r\n"), std::string::npos);
                SendPicture(odd, 0);  // before it answers
            } else if ((sets || request.starts_with("DESCRIBE")) &&
                       request.find(nonce) == std::string::npos) {
                odd.Write(
                    RtspAnswer(request, 401, "WWW-Authenticate: Digest realm=\"x\", " + nonce + "\r\n"));
                return true;
            } else if (request.starts_with("DESCRIBE")) {
                odd.Write(RtspAnswer(request, 200, "Content-Base: rtsp://elsewhere/\r\n", description));
                return true;
            }
            EXPECT_TRUE(!sets || request.starts_with("SETUP rtsp://elsewhere/one?two RTSP")) << request;
            return false;
        });
    }

private:
    void SendPicture(Peer& peer, std::size_t index) {
        const Bytes& data = m_film[index]->data;
        for (std::size_t at = 0; m_coding != "H264" && at < data.size(); at += kPayload) {
            const std::size_t size = std::min(kPayload, data.size() - at);
            const bool ends = at + size == data.size();
            SendPacket(peer, index, m_marks == Marks::Pictures && ends,
                       {reinterpret_cast<const char*>(data.data()) + at, size});
        }
        for (std::size_t begin = 0; m_coding == "H264" && begin < data.size();) {
            // From one start code to the next.
            begin = std::search(data.begin() + static_cast<std::ptrdiff_t>(begin), data.end(), kStart,
                                kStart + 3) -
                    data.begin() + 3;
            std::size_t end =
                static_cast<std::size_t>(std::search(data.begin() + static_cast<std::ptrdiff_t>(begin),
                                                     data.end(), kStart, kStart + 3) -
                                         data.begin());
            const std::size_t next = end;
            while (end < data.size() && data[end - 1] == 0) {
                --end;
            }
            const bool isLast = next == data.size();
            for (std::size_t at = begin + 1; at < end; at += kPayload) {
                const std::size_t size = std::min(kPayload, end - at);
                const bool ends = at + size == end;
                const bool mark =
                    (m_marks == Marks::Pictures && ends && isLast) || (m_marks == Marks::Units && ends);
                std::string payload;
                payload += static_cast<char>((data[begin] & 0xE0) | 28);
                payload += static_cast<char>((data[begin] & 0x1F) | (at == begin + 1 ? 0x80 : 0) |
                                             (ends ? 0x40 : 0));
                payload.append(data.begin() + static_cast<std::ptrdiff_t>(at),
                               data.begin() + static_cast<std::ptrdiff_t>(at + size));
                SendPacket(peer, index, mark, payload);
            }
            begin = next;
        }
    }

    static void SendPacket(Peer& peer, std::size_t index, bool mark, std::string_view payload) {
        const std::uint32_t stamp = 0xFFFFFF00u + static_cast<std::uint32_t>(index) * 3600;  // wraps
        peer.Write(FramedPacket(kRtspChannel, mark, stamp, payload));
    }

    static constexpr std::uint8_t kStart[] = {0, 0, 1};
    static constexpr std::size_t kPayload = 500;
    const std::vector<PacketPtr>& m_film;
    const Marks m_marks;
    const std::string m_coding;
};

TEST_F(Cameras, OfOddSessionsGivePicturesAllTheSame) {
    const auto usual = EncodeTestPictures({kvrecorder::Codec::H264, 352, 240, 25, 10}, 30);
    const auto older = EncodeTestPictures({kvrecorder::Codec::Mpeg4, 352, 240, 25, 10}, 30);
    const TempFolder folder;
    CertificateMaker maker(folder.Path());
    const std::string certificate = maker.Make().file;
    using Marks = OddCamera::Marks;
    const struct {
        Marks marks;
        std::string coding;
        bool isEncrypted;
    } cases[] = {{Marks::Pictures, "H264", false}, {Marks::Units, "H264", false},
                 {Marks::None, "H264", false},     {Marks::Pictures, "MP4V-ES", false},
                 {Marks::None, "MP4V-ES", true},   {Marks::Units, "H264", true}};
    for (const auto& [marks, coding, isEncrypted] : cases) {
        SCOPED_TRACE(coding);
        const auto& film = coding == "H264" ? usual : older;
        ScriptedServer camera(OddCamera(film, marks, coding));
        const auto front = isEncrypted ? std::make_unique<TlsFront>(camera.Port(), certificate) : nullptr;
        SourceConfig source = Camera(front ? "rtsps://127.0.0.1:" + std::to_string(front->Port()) + "/live"
                                           : "rtsp://127.0.0.1:" + std::to_string(camera.Port()) + "/live");
        source.network.user = "guard";
        source.network.password = "sesame";
        source.network.certificate = "any";
        const int channel = m_hub->AddChannel("Door", source);
        Collector watcher;
        const auto subscription = m_hub->Subscribe(channel, 0, watcher.Sink());
        const auto packets = watcher.WaitFor(film.size() - 1);
        ASSERT_GE(packets.size(), film.size() - 1) << testing::PrintToString(Lost());
        EXPECT_GE(Decode(packets).size(), film.size() - 2) << static_cast<int>(marks);
        EXPECT_EQ(camera.ConnectionCount(), 1) << "nobody else is needed";
        // The first two units of a key picture, which are its headers, are marked, too: they are no pictures.
        for (const PacketPtr& packet : packets) {
            EXPECT_EQ(packet->width, 352) << static_cast<int>(marks);
        }
    }
}

}  // namespace
}  // namespace kvtest
