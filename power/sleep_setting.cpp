#include <string_view>
#include <utility>

#include "app/app_delegate.h"
#include "platform/task.h"
#include "platform/tool_protocol.h"
#include "platform/tools.h"
#include "power/sleep_setting.h"

namespace zanbaruq {

namespace {
using namespace platform::tool_protocol;

// Far more than any answer of the tool; an answer that goes on beyond it is no answer.
constexpr std::size_t kQueryOutputLimit = 256 * 1024;
// The query runs at every start and must not hold it up, nor a quit meanwhile.
constexpr platform::TimeInterval kQueryTimeLimit = 5.0;
}  // namespace

std::optional<std::string> decodeUtf8(const std::vector<std::uint8_t>& bytes) {
    std::size_t i = 0;
    const std::size_t n = bytes.size();
    while (i < n) {
        std::uint8_t c = bytes[i];
        int extra;
        std::uint32_t cp;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            extra = 1;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3;
            cp = c & 0x07;
        } else {
            return std::nullopt;
        }
        if (n - i <= static_cast<std::size_t>(extra)) return std::nullopt;
        for (int k = 1; k <= extra; ++k) {
            std::uint8_t cc = bytes[i + k];
            if ((cc & 0xC0) != 0x80) return std::nullopt;
            cp = (cp << 6) | (cc & 0x3F);
        }
        static constexpr std::uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
        if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
        i += extra + 1;
    }
    return std::string(bytes.begin(), bytes.end());
}

bool sleepDisabledInOutput(const std::vector<std::uint8_t>& output) {
    std::string text = decodeUtf8(output).value_or(std::string());
    std::string_view rest(text);
    while (!rest.empty()) {
        std::size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (line.empty()) continue;
        // Only the first line that names the setting counts; the whole line is searched.
        if (line.find(kSleepDisabledMarker) != std::string_view::npos) return line.find('1') != std::string_view::npos;
    }
    return false;
}

std::string pmsetScript(bool disable) {
    std::string script(kScriptHead);
    script += disable ? "1" : "0";
    script += kScriptTail;
    return script;
}

bool AppDelegate::systemSleepDisabled() const {
    auto task = platform::Task::create();
    task->setExecutableURL(platform::toolPath("pmset"));
    task->setArguments({std::string(kPmsetQuery)});
    // A tool that hangs, or talks without end, is ended after a few seconds (or at a quit).
    task->setTimeLimit(kQueryTimeLimit);
    std::vector<std::uint8_t> output;
    {
        auto pipe = platform::Pipe::create();
        task->setStandardOutput(pipe);
        if (!task->launchAndReturnError(nullptr)) return false;
        // Read while the child runs: output larger than the pipe's buffer would otherwise block it.
        output = pipe->fileHandleForReading()->readDataUpToLength(kQueryOutputLimit + 1);
    }  // our end of the pipe closes here: a tool that goes on talking gets a broken pipe
    const bool tooLong = output.size() > kQueryOutputLimit;
    task->waitUntilExit();
    // Only an answer the tool finished by itself counts; its exit status is not looked at.
    if (tooLong || task->isRunning() || task->terminationReason() != platform::TerminationReason::Exit) return false;
    return sleepDisabledInOutput(output);
}

bool AppDelegate::runPmset(bool disable) const {
    struct Changing {
        bool& flag;
        bool was;
        explicit Changing(bool& f) : flag(f), was(std::exchange(f, true)) {}
        ~Changing() { flag = was; }
    } changing(changingSetting);
    auto task = platform::Task::create();
    task->setExecutableURL(platform::toolPath("osascript"));
    task->setArguments({std::string(kOsascriptFlag), pmsetScript(disable)});
    if (!task->launchAndReturnError(nullptr)) return false;
    task->waitUntilExit();
    // A tool killed by a signal has not succeeded, whatever number it reports.
    return task->terminationReason() == platform::TerminationReason::Exit && task->terminationStatus() == 0;
}

}  // namespace zanbaruq
