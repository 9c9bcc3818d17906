// The interface below /api/v1/ over sockets, with a configuration file of the test's own.
#include <sys/resource.h>
#include <sys/stat.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "service/config_keeper.h"
#include "service_fixture.h"
#include "support/temp_folder.h"

namespace kvtest {
namespace {

using nlohmann::json;

const char* const kConfig = R"(# North
listen = "127.0.0.1:0"
[logins]
penalty = 0
[[users]]
name = "admin"
password = "secret"
admin = true
[[users]]
name = "guard"
password = "night"

[[channels]]  # first
name = "Gate"
source = { url = "rtsp://user:hidden@192.0.2.1/a", transport = "udp" }

# The yard
[[channels]]
name = "Yard"

# end
)";

class Api : public ServiceTest {
protected:
    void Begin(const std::string& text = kConfig, std::vector<const char*> more = {}) {
        Write(text);
        std::vector<const char*> arguments = {"kvrecorder", "--config", file.c_str()};
        arguments.insert(arguments.end(), more.begin(), more.end());
        const Options told = ParseOptions(static_cast<int>(arguments.size()), arguments.data(), "1");
        config = MakeConfig(told);
        options.api = ApiSetup{
            "1.2.3", std::make_shared<ConfigKeeper>(told, config, 4096, *model, [](const std::string&) {}),
            tools};
        Start();
    }
    void Write(const std::string& text) { std::ofstream(file) << text; }
    std::string Text() const {
        std::ostringstream text;
        text << std::ifstream(file).rdbuf();
        return text.str();
    }
    static std::string Request(const std::string& method, const std::string& target, const std::string& body,
                               const std::string& credentials = "admin:secret",
                               const std::string& type = "application/json") {
        return method + " " + target + " HTTP/1.1\r\nAuthorization: Basic " + EncodeBase64(credentials) +
               "\r\nContent-Type: " + type + "\r\ncontent-length: " + std::to_string(body.size()) +
               "\r\n\r\n" + body;
    }
    HttpAnswer Send(const std::string& method, const std::string& target, const std::string& body = "") {
        HttpAnswer answer = Fetch(port, Request(method, "/api/v1" + target, body));
        EXPECT_EQ(answer.body.find("hidden"), std::string::npos) << "passwords are never told";
        return answer;
    }
    json Good(const std::string& method, const std::string& target, const std::string& body = "") {
        const HttpAnswer answer = Send(method, target, body);
        EXPECT_LT(answer.status, 300) << method << " " << target << ": " << answer.body;
        return json::parse(answer.body, nullptr, false);
    }
    // What is told beside the words: "code {values}".
    std::string Coded(const std::string& method, const std::string& target, const std::string& body = "") {
        const json told = json::parse(Send(method, target, body).body, nullptr, false);
        return told.value("code", "") + " " + told.value("values", json()).dump();
    }
    // "status field: words"
    std::string Refused(const std::string& method, const std::string& target, const std::string& body = "") {
        const HttpAnswer answer = Send(method, target, body);
        const json told = json::parse(answer.body, nullptr, false);
        return std::to_string(answer.status) + " " + told.value("field", "") + ": " + told.value("error", "");
    }

    TempFolder folder;
    const std::string file = folder.File("recorder.toml");
    CameraTools tools;
};

TEST_F(Api, OnlyAdministratorsComeInAndBodiesAreBounded) {
    Begin();
    const std::string cameras = "/api/v1/cameras";
    EXPECT_EQ(Fetch(port, Request("GET", cameras, "", "admin:wrong")).status, 401);
    EXPECT_EQ(Fetch(port, Request("POST", cameras, "{", "nobody:x")).status, 401);
    const HttpAnswer guard = Fetch(port, Request("GET", cameras, "", "guard:night"));
    EXPECT_EQ(guard.status, 403);
    EXPECT_NE(json::parse(guard.body)["error"].get<std::string>().find("administrator"), std::string::npos);
    EXPECT_EQ(Fetch(port, Request("POST", cameras, "{}", "admin:secret", "text/plain")).status, 415)
        << "what a page of another host can have a browser send";
    EXPECT_EQ(Fetch(port, Request("GET", "/api/v2/cameras", "")).status, 404);
    EXPECT_EQ(Fetch(port, Request("POST", "/cgi-bin/z_status.cgi", "")).status, 400) << "as before";
    const HttpAnswer method = Fetch(port, Request("PATCH", cameras, "{}"));
    EXPECT_EQ(method.status, 405);
    EXPECT_NE(method.head.find("\r\nAllow: GET, POST\r\n"), std::string::npos);
    EXPECT_EQ(Fetch(port, Request("POST", cameras, std::string(65537, ' '))).status, 413);

    // In pieces, behind a head so long that head and body are one reading's bytes.
    std::string request =
        Request("POST", cameras, "{\"name\": \"" + std::string(200, 'x') + "\", \"adress\": 1}");
    request.insert(request.find("\r\n") + 2, "X: " + std::string(7900, 'y') + "\r\n");
    for (const std::size_t step : {std::size_t{997}, request.size()}) {
        RecorderClient client(port);
        for (std::size_t at = 0; at < request.size(); at += step) {
            client.Send(request.substr(at, step));
        }
        EXPECT_NE(client.ReadToEnd().find("there is no field \\\"adress\\\""), std::string::npos) << step;
    }
    const std::pair<const char*, const char*> slips[] = {
        {"[1]", "400 : an object"},
        {"{\"a\":", "400 : the body is not JSON"},
        {"[[[[[[[[[]]]]]]]]]", "400 : the body is nested too deep"},
        {"{\"name\": 3}", "400 name: "},
        {"{\"name\": \"a\\nb\"}", "400 name: "},
        {"{\"name\": \"a\"}", "400 address: a camera needs an address"},
        {"{\"address\": \"rtsp://h/x\"}", "400 name: "},
        {"{\"name\": \"a\", \"address\": \"gopher://u:hidden@h\"}", "400 address: "},
        {"{\"name\": \"a\", \"address\": \"rtsp://h/x\", \"transport\": \"pigeon\"}", "400 transport: "},
        {"{\"name\": \"a\", \"address\": \"rtsps://h/x\", \"certificate\": \"sha1:00\"}",
         "400 certificate: "},
    };
    for (const auto& [body, told] : slips) {
        EXPECT_TRUE(Refused("POST", "/cameras", body).starts_with(told))
            << body << Refused("POST", "/cameras", body);
    }
    EXPECT_TRUE(Refused("PATCH", "/cameras/7", "{}").starts_with("404"));
    EXPECT_TRUE(Refused("POST", "/cameras/0/move", "{\"to\": 2}").starts_with("400 to: "));
    EXPECT_EQ(Coded("POST", "/cameras/0/move", "{\"to\": 2}"), R"(number_wrong {"high":1,"low":0})");
    EXPECT_EQ(Coded("POST", "/cameras", "{\"name\": 3}"), R"(text_wrong {"limit":255})");
    EXPECT_EQ(Coded("POST", "/cameras", "{\"name\": \"a\", \"address\": \"rtsp://h:0/\"}"),
              R"(address_port {"high":65535,"low":1})");
    EXPECT_EQ(json::parse(guard.body)["code"], "not_administrator") << "of the gate as well";
    EXPECT_EQ(Text(), kConfig);
}

TEST_F(Api, CamerasAreListedWithStateAndWithoutLogins) {
    Begin();
    const json info = Good("GET", "/info");
    EXPECT_EQ(info["api"], 1);
    EXPECT_EQ(info["version"], "1.2.3");
    EXPECT_TRUE(info["can_change"]);
    EXPECT_FALSE(info["can_discover"]);
    hub->words = "the password was refused";
    hub->motionShare = 1.5;
    hub->Tell(0, MediaEvent::Lost, true);
    const json cameras = Good("GET", "/cameras")["cameras"];
    ASSERT_EQ(cameras.size(), 2u);
    EXPECT_EQ(cameras[0]["address"], "rtsp://192.0.2.1/a");
    EXPECT_EQ(cameras[0]["user"], "user");
    EXPECT_EQ(cameras[0]["has_password"], true);
    EXPECT_EQ(cameras[0]["transport"], "udp");
    EXPECT_EQ(cameras[0]["state"], "lost");
    EXPECT_EQ(cameras[0]["trouble"], "the password was refused");
    EXPECT_EQ(cameras[0]["codec"], "H.264");
    EXPECT_EQ(cameras[0]["motion_share"], 1.5);
    EXPECT_FALSE(cameras[1].contains("motion_share"));
    EXPECT_EQ(cameras[1]["kind"], "scene");
    EXPECT_EQ(cameras[1]["state"], "idle");
    EXPECT_EQ(cameras[0]["trouble_code"], "other") << "words without a code of their own";
    hub->trouble = Fault(FaultCode::CodecUnknown, {{"codec", "vp8"}});
    hub->Tell(0, MediaEvent::Lost, true);
    const json lost = Good("GET", "/cameras/0")["camera"];
    EXPECT_EQ(lost["trouble"], "the camera's codec (vp8) is none that can be passed on");
    EXPECT_EQ(lost["trouble_code"], "codec_unknown");
    EXPECT_EQ(lost["trouble_values"], json({{"codec", "vp8"}}));
    hub->trouble = {};
    hub->words.clear();
    hub->Tell(0, MediaEvent::Lost, false);
    EXPECT_FALSE(Good("GET", "/cameras/0")["camera"].contains("trouble_code"));
    EXPECT_EQ(Good("GET", "/cameras/0")["camera"]["state"], "idle");
}

TEST_F(Api, ChangesAreServedAtOnceAndKeptInTheFile) {
    Begin();
    ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
    RecorderClient notified = Open("/cgi-bin/notify.cgi");
    const json added =
        Good("POST", "/cameras", R"({"name": "Tor \"2\"", "address": "rtsp://a:b@h/x", "transport": "tcp"})");
    EXPECT_EQ(added["camera"]["channel"], 2);
    EXPECT_EQ(added["camera"]["user"], "a");
    EXPECT_EQ(notified.ReadLine(), "2\n") << "clients are told";
    EXPECT_EQ(model->Current()->channels.at(2).config.name, "Tor \"2\"");
    EXPECT_EQ(model->Current()->channels.at(2).config.source.network.password.View(), "b");
    std::string text = kConfig;
    const std::string block =
        "\n\n[[channels]]\nname = \"Tor \\\"2\\\"\"\nsource = { url = \"rtsp://h/x\", "
        "user = \"a\", password = \"b\" }";
    text.insert(text.find("\n\n# end"), block);
    EXPECT_EQ(Text(), text);

    // The stored password goes to no other host.
    EXPECT_TRUE(
        Refused("PATCH", "/cameras/0", R"({"address": "rtsp://192.0.2.9/a"})").starts_with("400 password: "));
    EXPECT_TRUE(
        Refused("PATCH", "/cameras/1", R"({"address": "rtsp://192.0.2.9/a"})").starts_with("409 address: "));
    EXPECT_EQ(Text(), text);
    Good("PATCH", "/cameras/0", R"({"address": "rtsp://192.0.2.1/main", "name": "North gate"})");
    EXPECT_EQ(model->Current()->channels.at(0).config.name, "North gate");
    EXPECT_EQ(model->Current()->channels.at(0).config.source.network.url, "rtsp://192.0.2.1/main");
    EXPECT_EQ(model->Current()->channels.at(0).config.source.network.password.View(), "hidden");
    EXPECT_NE(Text().find("[[channels]]  # first\nname = \"North gate\"\n"), std::string::npos);

    // An accepted certificate, as others spell it, and none any more.
    const std::string pairs = [] {
        std::string spelled = "AB";
        for (int i = 1; i < 32; ++i) {
            spelled += ":0C";
        }
        return spelled;
    }();
    const json accepted = Good("PATCH", "/cameras/0", R"({"certificate": "SHA256:)" + pairs + "\"}");
    const std::string pin = accepted["camera"]["certificate"];
    EXPECT_TRUE(pin.starts_with("sha256:ab0c0c") && pin.size() == 71) << pin;
    EXPECT_NE(Text().find(", certificate = \"" + pin + "\""), std::string::npos) << Text();
    EXPECT_EQ(model->Current()->channels.at(0).config.source.network.certificate, pin);
    Good("PATCH", "/cameras/0", R"({"address": "rtsps://192.0.2.1/main", "certificate": "any"})");
    const auto events = model->Events().Latest(std::chrono::hours(1));
    EXPECT_TRUE(std::any_of(events.begin(), events.end(), [](const Event& event) {
        return event.level == EventLevel::Warning &&
               event.text.starts_with("North gate: any certificate is taken");
    }));
    Good("PATCH", "/cameras/0", R"({"certificate": ""})");
    EXPECT_EQ(Text().find("certificate"), std::string::npos);

    const json moved = Good("POST", "/cameras/2/move", R"({"to": 0})");
    EXPECT_EQ(moved["camera"]["name"], "Tor \"2\"");
    EXPECT_EQ(model->Current()->channels.at(1).config.name, "North gate");
    EXPECT_NE(Text().find("# The yard\n[[channels]]\nname = \"Yard\""), std::string::npos);
    const std::string revision = Good("GET", "/cameras")["revision"];
    EXPECT_EQ(revision, moved["revision"]);
    Good("DELETE", "/cameras/1?revision=" + revision);
    EXPECT_EQ(model->Current()->Configured(1), nullptr);
    EXPECT_EQ(model->Current()->channels.at(2).config.name, "Yard") << "the others keep their numbers";
    EXPECT_TRUE(Refused("DELETE", "/cameras/2?revision=" + revision).starts_with("409 : "))
        << "of an old list";
    EXPECT_TRUE(Refused("DELETE", "/cameras/1").starts_with("404"));

    struct stat found {};
    ASSERT_EQ(::stat(file.c_str(), &found), 0);
    EXPECT_EQ(found.st_mode & 0777, 0640u);
    EXPECT_TRUE(Text().ends_with("\n# end\n"));
    EXPECT_NO_THROW(LoadConfig(file)) << "and the next start reads the same";
}

TEST_F(Api, AFileThatOthersChangeIsJoinedOrLeft) {
    Begin();
    std::string text = kConfig;
    text.insert(text.find("# end"), "[server]\nname = \"Other\"\n");
    Write(text);
    Good("PATCH", "/cameras/1", R"({"name": "Court"})");
    EXPECT_EQ(model->Current()->server.name, "Other") << "what stands in it is served as well";
    EXPECT_EQ(Text(), text.replace(text.find("\"Yard\""), 6, "\"Court\""));

    const std::string revision = Good("GET", "/cameras")["revision"];
    text.replace(text.find("\"Court\""), 7, "\"Hall\"");
    Write(text);
    EXPECT_TRUE(Refused("PATCH", "/cameras/1", R"({"name": "Roof", "revision": ")" + revision + "\"}")
                    .starts_with("409 : the cameras have changed"));
    const std::string half = text.substr(0, text.find("# end"));
    Write(half);
    EXPECT_TRUE(Refused("PATCH", "/cameras/1", R"({"name": "Roof"})").starts_with("409"));
    EXPECT_EQ(Text(), half);
}

TEST_F(Api, WhatCannotBeKeptIsToldAndNothingIsLost) {
    Begin();
    const auto files = [&] {
        std::size_t count = 0;
        for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder.Path())) {
            ++count;
        }
        return count;
    };
    ASSERT_EQ(::chmod(file.c_str(), 0444), 0);
    EXPECT_EQ(Refused("DELETE", "/cameras/1"),
              "507 : the configuration file cannot be written: it is read-only");
    EXPECT_EQ(Coded("DELETE", "/cameras/1"), R"(config_not_written {"reason":"it is read-only"})");
    ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
    // As on a disk that becomes full within the file.
    const auto before = std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    ::getrlimit(RLIMIT_FSIZE, &old);
    const rlimit little{64, old.rlim_max};
    ::setrlimit(RLIMIT_FSIZE, &little);
    const std::string refused = Refused("DELETE", "/cameras/1");
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, before);
    EXPECT_TRUE(refused.starts_with("507 : the configuration file cannot be written: ")) << refused;
    EXPECT_EQ(Text(), kConfig);
    EXPECT_EQ(files(), 1u) << "nothing is left beside it";
    EXPECT_NE(model->Current()->Configured(1), nullptr);
}

TEST_F(Api, WithoutAFileOfChannelsCamerasAreOnlyTold) {
    Begin("[[users]]\nname = \"admin\"\npassword = \"secret\"\nadmin = true\n# end\n", {"--channels", "2"});
    EXPECT_EQ(Good("GET", "/cameras")["cameras"].size(), 2u);
    const json info = Good("GET", "/info");
    EXPECT_FALSE(info["can_change"]);
    EXPECT_NE(info["why_not"].get<std::string>().find("--channels"), std::string::npos);
    EXPECT_EQ(info["why_not_code"], "told_by_option");
    EXPECT_EQ(info["why_not_values"]["option"], "--channels");
    EXPECT_TRUE(Refused("DELETE", "/cameras/0").starts_with("409"));
    EXPECT_TRUE(Refused("POST", "/discovery").starts_with("501"));
}

TEST_F(Api, SearchesAndTestsRunBesideTheRequestsAndEnd) {
    std::atomic<bool> go{false};
    std::atomic<int> running{0};
    std::atomic<int> ended{0};
    tools.search = [&](std::chrono::milliseconds, const CameraTools::Ended& stop) {
        while (!go && !stop()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return std::vector<SeenCamera>{
            {"http://192.0.2.7/onvif", "192.0.2.7", "Maker", "M1", "Porch", {"rtsp://192.0.2.7/1"}}};
    };
    NetworkCamera tested;
    tools.test = [&](const NetworkCamera& camera, std::chrono::milliseconds, const CameraTools::Ended& stop) {
        if (camera.url.ends_with("/quick")) {
            tested = camera;
            TestedCamera found;
            found.codec = "H.264";
            found.faults = {Fault(FaultCode::KeyPicturesRare, {{"every_ms", 20'000}})};
            found.picture = {0xFF, 0xD8, 0xFF, 0xD9};
            return found;
        }
        ++running;
        while (!stop()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ++ended;
        return TestedCamera{};
    };
    Begin();
    EXPECT_EQ(Good("GET", "/discovery")["state"], "idle");
    EXPECT_EQ(Good("POST", "/discovery")["state"], "running");
    EXPECT_EQ(Good("POST", "/discovery")["state"], "running") << "a second one is the same";
    go = true;
    EXPECT_TRUE(WaitUntil([&] { return Good("GET", "/discovery")["state"] == "done"; }));
    EXPECT_EQ(Good("GET", "/discovery")["found"][0]["streams"][0], "rtsp://192.0.2.7/1");

    const json quick = Good("POST", "/tests", R"({"channel": 0, "address": "rtsp://192.0.2.1/quick"})");
    const std::string target = "/tests/" + quick["test"].dump();
    EXPECT_TRUE(WaitUntil([&] { return Good("GET", target)["state"] == "done"; }));
    const json outcome = Good("GET", target);
    EXPECT_TRUE(
        outcome["faults"][0].get<std::string>().starts_with("a key picture comes only every 20.0 s: "));
    EXPECT_EQ(outcome["fault_codes"][0],
              json({{"code", "key_pictures_rare"}, {"values", {{"every_ms", 20'000}}}}));
    EXPECT_EQ(tested.password.View(), "hidden") << "the channel's own login";
    const HttpAnswer picture = Send("GET", target + "/picture");
    EXPECT_EQ(picture.body, "\xFF\xD8\xFF\xD9");
    EXPECT_NE(picture.head.find("image/jpeg"), std::string::npos);
    EXPECT_TRUE(Refused("POST", "/tests", R"({"channel": 0, "address": "rtsp://192.0.2.8/"})")
                    .starts_with("400 password: "));

    const std::string slow = R"({"address": "rtsp://192.0.2.1/slow"})";
    const int first = Good("POST", "/tests", slow)["test"];
    for (int i = 1; i < 4; ++i) {
        Good("POST", "/tests", slow);
    }
    EXPECT_TRUE(WaitUntil([&] { return running == 4; }));
    EXPECT_TRUE(Refused("POST", "/tests", slow).starts_with("503"));
    Good("DELETE", "/tests/" + std::to_string(first));
    EXPECT_TRUE(Refused("GET", "/tests/" + std::to_string(first)).starts_with("404"));
    EXPECT_TRUE(WaitUntil([&] { return ended == 1 && Send("POST", "/tests", slow).status == 202; }));
    service->Stop();
    EXPECT_EQ(ended, running) << "all have ended with the recorder";
}

// "GET /api/v1/cameras" of each that the description tells.
std::set<std::string> Described() {
    std::ifstream file(KV_API_DESCRIPTION);
    std::set<std::string> all;
    std::string path;
    bool inPaths = false;
    for (std::string line; std::getline(file, line);) {
        if (!line.empty() && line[0] != ' ' && line[0] != '#') {
            inPaths = line == "paths:";
        } else if (inPaths && line.starts_with("  /")) {
            path = line.substr(2, line.size() - 3);
        } else if (inPaths && line.starts_with("    ") && line[4] != ' ' && line.ends_with(":")) {
            std::string method = line.substr(4, line.size() - 5);
            if (method != "parameters") {
                std::transform(method.begin(), method.end(), method.begin(), ::toupper);
                all.insert(method + " /api/v1" + path);
            }
        }
    }
    return all;
}

TEST_F(Api, EachCodeIsDescribedWithItsWords) {
    std::set<std::string> written;
    std::ifstream words(KV_API_WORDS);
    for (std::string line; std::getline(words, line);) {
        // Those of requests have a method and a blank in their name.
        if (line.starts_with("| `") && line.find(' ', 3) > line.find('`', 3)) {
            written.insert(line);
        }
    }
    std::set<std::string> listed;
    std::ifstream description(KV_API_DESCRIPTION);
    bool inCodes = false;
    for (std::string line; std::getline(description, line);) {
        if (line.starts_with("    ") && line[4] != ' ') {
            inCodes = line == "    Code:";
        } else if (inCodes && line.starts_with("        - ")) {
            listed.insert(line.substr(10));
        }
    }
    std::set<std::string> rows;
    std::set<std::string> names = {"other"};
    for (const FaultText& text : FaultTexts()) {
        rows.insert("| `" + std::string(text.name) + "` | " + std::string(text.words) + " |");
        names.emplace(text.name);
        EXPECT_EQ(Fault(text.code).code, text.name);
    }
    EXPECT_EQ(names.size(), FaultTexts().size() + 1) << "each once";
    EXPECT_EQ(listed, names);
    EXPECT_EQ(written, rows);
}

TEST_F(Api, EachDescribedPathIsAnsweredAndEachAnsweredOneDescribed) {
    Begin();
    std::set<std::string> answered;
    for (const ApiPath& path : RecorderApi::Paths()) {
        answered.insert(std::string(path.method) + " " + std::string(path.path));
    }
    const std::set<std::string> described = Described();
    EXPECT_EQ(described, answered);
    for (std::string entry : described) {
        if (const std::size_t open = entry.find('{'); open != std::string::npos) {
            entry.replace(open, entry.find('}') + 1 - open, "0");
        }
        const std::size_t blank = entry.find(' ');
        const HttpAnswer answer = Fetch(port, Request(entry.substr(0, blank), entry.substr(blank + 1), "{}"));
        EXPECT_EQ(answer.body.find("nothing of this name"), std::string::npos) << entry;
        EXPECT_NE(answer.status, 405) << entry;
    }
}

}  // namespace
}  // namespace kvtest
