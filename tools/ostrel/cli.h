// The command line of the `ostrel` tool: commands, options, control names, result names and the
// texts it prints. Plain functions only, so all of it is tested without a camera.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "control_table.h"

namespace cli {

enum class Command { none, list, info, controls, get, set, range, snap, stream, record, watch, view };

// A mistake in the command line: the tool prints the message and the usage, and exits with 2.
class UsageError : public std::runtime_error {
public:
    UsageError(Command command, const std::string& message) : std::runtime_error(message), command_(command) {}
    Command command() const { return command_; }

private:
    Command command_;
};

struct Options {
    Command command = Command::none;
    bool help = false;     // --help: print the usage of the command (or of the tool) and stop
    bool version = false;  // --version of the tool
    std::optional<std::string> camera;  // id, list index or display name
    std::optional<std::string> res;     // size index or WIDTHxHEIGHT
    std::optional<std::string> codec;   // codec index or four-character code
    std::optional<int> pixfmt;
    std::string output;                 // -o FILE of snap and record; "-" is standard output for record
    std::optional<std::string> format;  // --format of record: the container where the name has no extension
    std::optional<double> seconds;
    std::optional<std::uint64_t> frames;
    double timeout = 5.0;               // seconds snap waits for its frame
    std::string control;                // get, set, range
    std::int32_t value = 0;             // set
    bool json = false;                  // --json of list, info, controls, get, range
    bool all = false;                   // --all of controls: unnamed identifiers too
};

const char* commandName(Command command);
std::optional<Command> commandByName(std::string_view name);

// args without the program name. Throws UsageError.
Options parseArguments(std::span<const std::string> args);
// The help text of one command, or of the tool for Command::none.
std::string usageText(Command command);

// Decimal with an optional sign, or hexadecimal after "0x"; nothing else, no trailing characters.
std::optional<std::int64_t> parseInteger(std::string_view text);

// A control identifier by the name of its OSTREL_ macro (prefix optional, case-insensitive), with
// "+N" for the indexed forms (width+1), or by number. nullopt for an unknown name.
std::optional<std::uint32_t> parseControl(std::string_view text);
// "HFLIP (2)", "WIDTH+1 (0x40000001)", or the bare number for identifiers without a name.
std::string controlLabel(std::uint32_t id);

// The named identifiers (control_table.h): name without the OSTREL_ prefix, id, group, unit, menu.
using ControlName = ostrel::names::ControlEntry;
std::span<const ControlName> controlNames();

// The lower-case name a user types ("brightness", "width+1"), or the number for an unnamed identifier.
std::string controlName(std::uint32_t id);
// What range gives, in words: "0..255", and for the size and codec lists, whose range maximum is the
// list's length, "0..2 (3 sizes)".
std::string rangeText(std::uint32_t id, std::int32_t min, std::int32_t max);
// Why set must not write value, given the control's range: "brightness 300 is outside 0..255"; nullopt
// when the value lies inside it. A range whose bounds are equal (a constant or unknown register) or
// reversed tells nothing, so the camera decides.
std::optional<std::string> rangeRefusal(std::uint32_t id, std::int32_t value, std::int32_t min, std::int32_t max);

// A failure in plain words first, the code after: "the camera refused the request (E_FAIL 0x80004005)".
std::string failureText(std::int32_t result);

// "E_NOTIMPL (0x80004001)"; "0x12345678" for a code the library does not use.
std::string resultText(std::int32_t result);
// The bare name, or null for an unknown code.
const char* resultName(std::int32_t result);

constexpr std::uint32_t fourcc(char a, char b, char c, char d) {
    return std::uint32_t(std::uint8_t(a)) | std::uint32_t(std::uint8_t(b)) << 8 | std::uint32_t(std::uint8_t(c)) << 16 |
           std::uint32_t(std::uint8_t(d)) << 24;
}
// The four characters of a code, first in the lowest byte; unprintable bytes as '.'.
std::string fourccText(std::uint32_t code);

struct FrameSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    friend bool operator==(const FrameSize&, const FrameSize&) = default;
};
// "1280x720" → {1280, 720}.
std::optional<FrameSize> parseFrameSize(std::string_view text);

// --res and --codec: an index into the camera's list, or an entry by its text ("1280x720",
// "h264"). Throws UsageError naming the choices when nothing matches.
int resolveResolution(std::string_view text, std::span<const FrameSize> sizes);
int resolveCodec(std::string_view text, std::span<const std::uint32_t> codecs);

// Bytes of one frame row: rows are padded to a multiple of four bytes.
constexpr std::size_t frameStride(std::uint32_t width, int pixelFormat) {
    const std::size_t bits = (pixelFormat & 1) ? 32 : 24;
    return ((width * bits + 31) / 32) * 4;
}

// What the af version is, as far as the gated identifiers tell. Each flag: the identifier got past
// the library's af-version gate (any answer but E_NOTIMPL).
struct AfProbe {
    bool focus = false;      // OSTREL_FOCUS_POS, gated below 40
    bool conjugate = false;  // OSTREL_CONJUGATE range, answered only from 40 to 59
    bool zoom = false;       // OSTREL_ZOOM, gated below 60
    bool above80 = false;    // identifier 54, gated below 80
};
std::string describeAfVersion(const AfProbe& probe);

}  // namespace cli
