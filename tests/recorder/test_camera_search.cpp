// Cameras that are looked for: on loopback, by the group that they listen to and by their address.
#include <gmock/gmock.h>
#include <sys/stat.h>

#include <fstream>

#include "onvif/camera_search.h"
#include "onvif/onvif_address.h"
#include "recorder_client.h"
#include "recorder_program.h"
#include "support/onvif_device/onvif_beacon.h"
#include "support/onvif_device/onvif_device.h"
#include "support/temp_folder.h"
#include "support/tls_peer/made_certificate.h"
#include "support/tls_peer/tls_front.h"
#include "support/wait_until.h"

namespace kvtest {
namespace {

using namespace kvrecorder;
using testing::HasSubstr;

const std::string kScopes =
    " onvif://www.onvif.org/type/video_encoder\n onvif://www.onvif.org/hardware/Dome%20X7 "
    "onvif://www.onvif.org/name/Gate%2FNorth onvif://www.onvif.org/manufacturer/Acme%0A%07 ";

TEST(CameraSearch, EachCameraIsFoundOnceWithWhatItTells) {
    OnvifDeviceSetup closed;
    OnvifDeviceSetup open;
    open.login = OnvifDeviceSetup::Login::None;
    const OnvifDevice locked(closed);
    const OnvifDevice talks(open);
    const OnvifBeacon beacon({
        // The first of its addresses is one of another network, and it has two names for itself.
        {"urn:uuid:1", "http://169.254.1.9/onvif/device_service " + locked.Address(), kScopes},
        {"urn:uuid:2", locked.Address(), kScopes},
        {"urn:uuid:3", "http://192.168.77.7:" + std::to_string(talks.Port()) + "/onvif/device_service", ""},
        {"urn:uuid:4", "ftp://127.0.0.1/ nonsense", kScopes},
    });
    SearchSetup setup;
    setup.from = {"127.0.0.1"};
    setup.port = beacon.Port();
    setup.time = milliseconds(600);
    auto found = SearchCameras(setup);
    ASSERT_EQ(found.size(), 2u);
    if (found[0].url != locked.Url()) {
        std::swap(found[0], found[1]);
    }
    EXPECT_EQ(found[0].url, locked.Url());
    EXPECT_EQ(found[0].host, "127.0.0.1");
    EXPECT_EQ(found[0].maker, "Acme??");
    EXPECT_EQ(found[0].model, "Dome X7");
    EXPECT_EQ(found[0].name, "Gate/North");
    EXPECT_THAT(found[0].streamUrls, testing::IsEmpty()) << "it tells those to nobody it does not know";
    EXPECT_EQ(found[1].url, talks.Url());
    EXPECT_EQ(found[1].model, "PTZ-1");
    EXPECT_THAT(found[1].streamUrls,
                testing::ElementsAre("rtsp://127.0.0.1:1/main", "rtsp://127.0.0.1:1/sub"));
}

// By IPv6, whose addresses may need the name of an interface.
TEST(CameraSearch, CamerasOfIpv6AreFoundAtAddressesThatCanBeUsed) {
    const OnvifDevice device;
    const std::string port = std::to_string(device.Port());
    const OnvifBeacon beacon({{"urn:uuid:1", device.Address(), kScopes}}, "::1");
    SearchSetup setup;
    setup.at = "::1";
    setup.port = beacon.Port();
    setup.time = milliseconds(300);
    setup.details = milliseconds(200);
    const auto found = SearchCameras(setup);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].url, "onvif://[::1]:" + port);

    const auto match = [](const std::string& endpoint, const std::string& addresses) {
        return "<e:Envelope xmlns:e=\"http://www.w3.org/2003/05/soap-envelope\"><e:Body><ProbeMatches>"
               "<ProbeMatch><EndpointReference><Address>" +
               endpoint + "</Address></EndpointReference><XAddrs>" + addresses +
               "</XAddrs></ProbeMatch></ProbeMatches></e:Body></e:Envelope>";
    };
    std::vector<FoundCamera> near;
    std::vector<std::string> endpoints;
    AddFound(match("a", "http://192.0.2.7/onvif/device_service"), "fe80::1%eth0", near, endpoints);
    AddFound(match("b", "http://[fe80::2]:81/onvif/device_service"), "fe80::2%eth0", near, endpoints);
    ASSERT_EQ(near.size(), 2u);
    EXPECT_EQ(near[0].url, "onvif://[fe80::1%25eth0]");
    EXPECT_EQ(near[1].url, "onvif://[fe80::2%25eth0]:81");
    EXPECT_EQ(StreamAddress("rtsp://192.0.2.7:8554/main", DeviceAddress(near[0].url)),
              "rtsp://[fe80::1%25eth0]:8554/main");
    // The same camera by an address that means the same everywhere.
    AddFound(match("a", "http://192.0.2.7/onvif/device_service"), "192.0.2.7", near, endpoints);
    ASSERT_EQ(near.size(), 2u);
    EXPECT_EQ(near[0].url, "onvif://192.0.2.7");
    EXPECT_EQ(near[0].host, "192.0.2.7");
}

TEST(CameraSearch, TheProgramListsCamerasAndWritesAConfigurationThatServesThem) {
    const OnvifDevice device;
    const OnvifBeacon beacon({{"urn:uuid:1", device.Address(), kScopes}});
    const TempFolder folder;
    const std::string secret = folder.File("secret");
    const std::string file = folder.File("cameras.toml");
    std::ofstream(secret) << "sesame\n";
    ::chmod(secret.c_str(), 0600);
    const std::string at = "127.0.0.1:" + std::to_string(beacon.Port());
    const std::vector<std::string> write = {
        "--discover", "--discover-at",          at,    "--write", file, "--discover-user",
        "guard",      "--camera-password-file", secret};
    const Outcome outcome = Program(write).Wait();
    EXPECT_EQ(outcome.status, 0) << outcome.errors;
    EXPECT_EQ(outcome.output.substr(0, outcome.output.find("written")),
              "MAKER  MODEL  NAME        ADDRESS\nAcme   PTZ-1  Gate/North  " + device.Url() + "\n");
    struct stat status {};
    ASSERT_EQ(::stat(file.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    std::ifstream stream(file);
    const std::string text{std::istreambuf_iterator<char>(stream), {}};
    EXPECT_TRUE(text.ends_with("\n# end\n"));
    EXPECT_EQ(text.find("sesame"), std::string::npos) << "it stands in its file";

    // Not a second time.
    const Outcome again = Program(write).Wait();
    EXPECT_EQ(again.status, 2);
    EXPECT_EQ(again.errors, "kvrecorder: --write: there is a " + file + " already\n");

    const std::size_t begin = text.find("password = \"") + 12;
    const std::string login = "admin:" + text.substr(begin, text.find('"', begin) - begin);
    Program server({"--config", file, "--listen", "127.0.0.1:0"});
    const std::uint16_t port = server.Port();
    EXPECT_TRUE(
        WaitUntil([&] { return Fetch(port, Get("/cgi-bin/ptz.cgi?ch=0&command=16", login)).body == "127"; }));
    EXPECT_EQ(Fetch(port, Get("/cgi-bin/ptz.cgi?ch=0&command=3", login)).body, "0");
    EXPECT_THAT(Fetch(port, Get("/z_status.cgi?user=admin", login)).body, HasSubstr("Gate/North"));
    server.Signal(SIGTERM);
    EXPECT_EQ(server.Wait().status, 0);
    EXPECT_TRUE(WaitUntil([&] { return device.Subscriptions() == 0; }));
}

// One whose certificate nobody has accepted is told nothing, not even the user.
TEST(CameraSearch, WhatACameraDoesNotTellIsSaidWithTheReason) {
    const OnvifDevice device;
    const TempFolder folder;
    CertificateMaker maker(folder.Path());
    const MadeCertificate made = maker.Make({"IP:127.0.0.1", -1, 2, true});
    const TlsFront front(device.Port(), made.file);
    const std::string encrypted = "127.0.0.1:" + std::to_string(front.Port());
    const OnvifBeacon beacon({{"urn:uuid:1", "https://" + encrypted + "/onvif/device_service", kScopes},
                              {"urn:uuid:2", device.Address(), kScopes}});
    const std::string secret = folder.File("secret");
    std::ofstream(secret) << "wrong\n";
    ::chmod(secret.c_str(), 0600);
    std::vector<std::string> arguments = {"--discover", "--discover-at",
                                          "127.0.0.1:" + std::to_string(beacon.Port())};
    const std::string untrusted =
        "\nonvifs://" + encrypted +
        ": the camera's certificate is signed by nobody whom this computer trusts; to "
        "accept it write certificate = \"" +
        made.shown + "\" in the camera's source\n";
    const Outcome alone = Program(arguments).Wait();
    EXPECT_EQ(alone.status, 0) << alone.errors;
    EXPECT_THAT(alone.output, HasSubstr(untrusted));
    EXPECT_THAT(alone.output, testing::Not(HasSubstr(device.Url() + ": "))) << "nobody was to be known";
    arguments.insert(arguments.end(), {"--discover-user", "guard", "--camera-password-file", secret,
                                       "--write", folder.File("cameras.toml")});
    const Outcome known = Program(arguments).Wait();
    EXPECT_EQ(known.status, 0) << known.errors;
    EXPECT_THAT(known.output, HasSubstr(untrusted));
    EXPECT_THAT(known.output, HasSubstr(device.Url() + ": the camera refuses the user or the password\n"));
    EXPECT_EQ(front.Taken(), 0);
    std::ifstream stream(folder.File("cameras.toml"));
    const std::string text{std::istreambuf_iterator<char>(stream), {}};
    EXPECT_THAT(text, HasSubstr("certificate = \"" + made.shown + "\" in the camera's source\nsource = {"));
}

TEST(CameraSearch, NobodyAndABadAddressAreClearWords) {
    const OnvifBeacon nobody({});
    const Outcome none =
        Program({"--discover", "--discover-at", "127.0.0.1:" + std::to_string(nobody.Port())}).Wait();
    EXPECT_EQ(none.status, 1);
    EXPECT_THAT(none.output, testing::StartsWith("no camera answered"));
    for (const auto& [arguments, words] : std::vector<std::pair<std::vector<std::string>, std::string>>{
             {{"--discover", "--discover-at", "127.0.0.1:x"}, "--discover-at: the port"},
             {{"--discover", "--discover-at", "no-such-host.invalid"}, "--discover: the name of the host"},
             {{"--write", "x.toml"}, "--write"},
             {{"--camera", "onvif://guard:sesame@127.0.0.1:x"}, "--camera: "}}) {
        const Outcome outcome = Program(arguments).Wait();
        EXPECT_EQ(outcome.status, 2) << words;
        EXPECT_THAT(outcome.errors, HasSubstr(words));
        EXPECT_EQ(outcome.errors.find("sesame"), std::string::npos);
    }
}

}  // namespace
}  // namespace kvtest
