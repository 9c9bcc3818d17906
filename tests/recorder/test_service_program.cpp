// The program as a process: options, first line, signals, control.
#include <filesystem>
#include <fstream>

#include "recorder_program.h"
#include "service_fixture.h"
#include "support/temp_folder.h"

namespace kvtest {
namespace {

TEST(RecorderProgram, WrongOptionsGiveOneLineAndStatusTwo) {
    const TempFolder folder;
    std::ofstream(folder.File("bad.toml")) << "lisen = 1\n";
    std::ofstream(folder.File("scene.toml"))
        << "[[users]]\nname=\"a\"\npassword=\"b\"\n[[channels]]\nscene=\"no such scene\"\n";
    const std::vector<std::vector<std::string>> wrong = {
        {"--frobnicate"},
        {"--listen", "0.0.0.0:0"},
        {"--listen", "192.0.2.1:0", "--config", folder.File("scene.toml")},
        {"--config", folder.File("bad.toml")},
        {"--config", folder.File("scene.toml"), "--listen", "127.0.0.1:0"},
        {"--camera", "ftp://guard:sesame@127.0.0.1/"},
        {"--probe", "rtsp://guard:sesame@:80/"},
        {"rtsp://guard:sesame@127.0.0.1/"},
        {"--camera", "rtsp://guard@127.0.0.1/", "--camera-password-file", folder.File("nobody")},
        {"--camera", "rtsp://127.0.0.1/", "--channels", "2"},
    };
    for (const auto& arguments : wrong) {
        const Outcome outcome = Program(arguments).Wait();
        EXPECT_EQ(outcome.status, 2) << arguments[0];
        EXPECT_EQ(outcome.output, "");
        EXPECT_TRUE(outcome.errors.starts_with("kvrecorder: ")) << outcome.errors;
        EXPECT_EQ(outcome.errors.find('\n'), outcome.errors.size() - 1) << outcome.errors;
        EXPECT_EQ(outcome.errors.find("sesame"), std::string::npos) << outcome.errors;
    }
    // What was rightly asked for and cannot be done is another matter.
    EXPECT_EQ(Program({"--control", folder.File("nobody"), "--send", "list"}).Wait().status, 1);
    EXPECT_EQ(Program({"--listen", "127.0.0.1:1", "--control", folder.Path()}).Wait().status, 1);
    const Outcome version = Program({"--version"}).Wait();
    EXPECT_EQ(version.status, 0);
    EXPECT_TRUE(version.output.starts_with("kvrecorder ")) << version.output;
}

TEST(RecorderProgram, ServesIsControlledAndEndsInOrder) {
    const TempFolder folder;
    const std::string file = folder.File("recorder.toml");
    const std::string control = folder.File("control");
    std::ofstream(file) << "[[users]]\nname=\"admin\"\npassword=\"secret\"\n[[channels]]\nname=\"One\"\n";
    std::filesystem::permissions(file, std::filesystem::perms(0600));
    Program program({"--listen", "127.0.0.1:0", "--config", file, "--control", control});
    const std::uint16_t port = program.Port();
    RecorderClient notify(port);
    notify.Send(Get("/cgi-bin/notify.cgi"));
    EXPECT_EQ(notify.ReadHead(), "HTTP/1.0 200 OK\r\n\r\n");

    const Outcome sent = Program({"--control", control, "--send", "rename 0 Gate"}).Wait();
    EXPECT_EQ(sent.status, 0);
    EXPECT_EQ(sent.output, "ok\n");
    EXPECT_EQ(notify.ReadLine(), "2\n");
    EXPECT_NE(Fetch(port, Get("/z_status.cgi?user=admin")).body.find("\nGate\n"), std::string::npos);
    EXPECT_EQ(Program({"--control", control, "--send", "rename 9 Gate"}).Wait().status, 1);
    Program({"--control", control, "--send", "rename 0 Ga\xE2\x80\xAEte"}).Wait();
    EXPECT_EQ(notify.ReadLine(), "2\n");
    EXPECT_NE(Program({"--control", control, "--send", "list"}).Wait().output.find("\"Ga?te\""),
              std::string::npos)
        << "no name turns the line on the terminal";

    std::ofstream(file)
        << "[[users]]\nname=\"admin\"\npassword=\"secret\"\n[[channels]]\nname=\"Two\"\n# end\n";
    program.Signal(SIGHUP);
    EXPECT_EQ(program.ErrorLine(), "kvrecorder: configuration read again\n");
    EXPECT_EQ(notify.ReadLine(), "2\n");
    EXPECT_NE(Fetch(port, Get("/z_status.cgi?user=admin")).body.find("\nTwo\n"), std::string::npos);
    std::ofstream(file) << "nonsense";
    program.Signal(SIGHUP);
    EXPECT_NE(program.ErrorLine().find("recorder.toml:1: "), std::string::npos);

    // A stream that nobody reads and a half request must not hold the end up.
    RecorderClient stream(port);
    stream.Send(Get("/cgi-bin/getstream.cgi?ch=0&stream_id=0 "));
    EXPECT_EQ(stream.Read(12), "HTTP/1.0 200");
    RecorderClient half(port);
    half.Send("GET /");
    const auto before = std::chrono::steady_clock::now();
    program.Signal(SIGTERM);
    EXPECT_EQ(notify.ReadToEnd(), "3\n");
    EXPECT_EQ(program.Wait().status, 0);
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5));
}

}  // namespace
}  // namespace kvtest
