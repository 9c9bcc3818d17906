// Requests to the recorder's interface, by path and body, against a configuration in memory; and changes of
// configurations that people have written in any way. The first byte chooses.
#include <future>

#include "api/api_error.h"
#include "api/recorder_api.h"
#include "empty_hub.h"
#include "fuzz_input.h"
#include "state/recorder_config.h"

using namespace kvrecorder;
using kvfuzz::Check;

namespace {

constexpr const char* kConfig = R"(
[[users]]
name = "a"
password = "hidden"
admin = true
ptz = [0, 2]
[[channels]]
name = "Gate"
source = { url = "rtsp://u:hidden@192.0.2.1/a", transport = "udp" }
[[channels]]
configured = false
[[channels]]
name = "Hall"
)";

// What is changed has to be a configuration again, with as many channels or one more or less.
class InMemory final : public ConfigChanges {
public:
    Fault Obstacle() const override { return {}; }
    std::string Change(const std::function<void(ConfigText& text)>& edit) override {
        ConfigText text{std::string(kConfig)};
        edit(text);
        const RecorderConfig changed = ParseConfig(text.Text(), "fuzz.toml");
        Check(changed.channels.size() >= 2 && changed.channels.size() <= 4);
        Check(changed.users.size() == 1 && changed.users[0].admin);
        return {};
    }
};

struct Recorder {
    Recorder() {
        RecorderConfig config = ParseConfig(kConfig, "fuzz.toml");
        config.server.recording.folder = "/proc/kvmon";  // none can be made
        model.Begin(config);
    }
    RecorderModel model{std::make_shared<kvfuzz::EmptyHub>()};
    RecorderApi api{model, {"1", std::make_shared<InMemory>(), {}}};
};

void Ask(kvfuzz::Input& input) {
    static Recorder recorder;
    const auto paths = RecorderApi::Paths();
    const ApiPath& path = paths[input.Byte() % paths.size()];
    const auto call = std::make_shared<ApiCall>();
    call->user = "a";
    call->request.method = path.method;
    call->request.path = path.path;
    if (const std::size_t open = call->request.path.find('{'); open != std::string::npos) {
        const std::size_t close = call->request.path.find('}');
        call->request.path.replace(open, close + 1 - open, std::to_string(input.Byte() % 4));
    }
    call->body = input.RestText();
    std::promise<Reply> promise;
    recorder.api.Handle(call, [&promise](Reply reply) { promise.set_value(std::move(reply)); });
    const Reply reply = promise.get_future().get();
    Check(reply.status >= 200 && reply.status < 600 && reply.body.ends_with("}\n"));
    Check(call->body.View().find("hidden") != std::string_view::npos ||
          reply.body.find("hidden") == std::string::npos);
}

void ChangeText(kvfuzz::Input& input) {
    const std::uint8_t change = input.Byte();
    const int channel = input.Byte() % 4;
    const std::string written = input.RestText();
    std::size_t channels = 0;
    try {
        channels = ParseConfig(written, "fuzz.toml").channels.size();
    } catch (const ConfigError&) {
        return;  // no recorder serves it
    }
    ConfigText text(written);
    try {
        switch (change % 5) {
            case 0:
                text.Rename(channel, "a\"\\b");
                break;
            case 1:
                text.SetSource(channel, {"rtsp://h/x", change & 32 ? "rtsp://h/y" : "",
                                         change & 64 ? "u" : "", "p", change & 128 ? "udp" : "", true});
                break;
            case 2:
                text.Add("n", {"rtsp://h/x", "", "u", "p", "", true});
                break;
            case 3:
                text.Move(channel, change / 5 % 4);
                break;
            default:
                text.Remove(channel);
        }
    } catch (const ConfigError&) {
        Check(text.Text() == written);
        return;
    }
    // It throws nothing: what was a configuration is one again.
    const std::size_t after = ParseConfig(text.Text(), "fuzz.toml").channels.size();
    Check(after + 1 >= channels && after <= channels + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kvfuzz::Input input(data, size);
    if (input.Byte() % 2 == 0) {
        Ask(input);
    } else {
        ChangeText(input);
    }
    return 0;
}
