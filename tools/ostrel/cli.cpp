/*
 * Parses the ostrel command line into Options and turns library values into the text the tool
 * prints. parseArguments walks the arguments once: the first word that is not an option becomes
 * the command, later such words become positional arguments, and checks that depend on the final
 * command run after the loop. Each UsageError carries the command known at that point, so the
 * usage for that command can be shown with it. parseInteger underlies every number the tool
 * accepts, and parseControl, resolveResolution and resolveCodec build on it to map user text to
 * control ids and list indices. The remaining helpers render ids, ranges, result codes and
 * four-character codes for messages, using the library's name table and two local tables.
 */
#include "cli.h"

#include <ostrel.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cstdio>

namespace cli {

namespace {

// Pairs a command with the word typed for it; kCommands is scanned in both directions by
// commandName and commandByName.
struct CommandEntry {
    Command command;
    const char* name;
};
// Command::none has no entry here, so commandName falls back to "ostrel" for it and commandByName
// can never return it.
constexpr std::array kCommands{
    CommandEntry{Command::list, "list"},     CommandEntry{Command::info, "info"},
    CommandEntry{Command::controls, "controls"},
    CommandEntry{Command::get, "get"},       CommandEntry{Command::set, "set"},
    CommandEntry{Command::range, "range"},   CommandEntry{Command::snap, "snap"},
    CommandEntry{Command::stream, "stream"}, CommandEntry{Command::record, "record"},
    CommandEntry{Command::watch, "watch"},   CommandEntry{Command::view, "view"},
};

// The library reads the index of these forms from the low 8 bits and ignores the bits between.
bool isIndexedForm(std::uint32_t id) {
    // The top byte selects the form; for example 0x40000001 has top byte 0x40, so controlLabel
    // shows it with +1.
    const std::uint32_t top = id >> 24;
    return top == 0x02 || top == 0x40 || top == 0x80;
}

// Pairs a result code with its printed name for resultName.
struct ResultEntry {
    OstrelResult code;
    const char* name;
};
// Codes missing here, such as OSTREL_E_DISK_FULL, make resultName return nullptr, so failureText
// prints only their words and hex number.
constexpr std::array kResults{
    ResultEntry{OSTREL_S_OK, "S_OK"},
    ResultEntry{OSTREL_E_NOTIMPL, "E_NOTIMPL"},
    ResultEntry{OSTREL_E_POINTER, "E_POINTER"},
    ResultEntry{OSTREL_E_FAIL, "E_FAIL"},
    ResultEntry{OSTREL_E_PENDING, "E_PENDING"},
    ResultEntry{OSTREL_E_UNEXPECTED, "E_UNEXPECTED"},
    ResultEntry{OSTREL_RPC_E_TIMEOUT, "RPC_E_TIMEOUT"},
    ResultEntry{OSTREL_E_NOT_FOUND, "HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)"},
    ResultEntry{OSTREL_E_ACCESSDENIED, "E_ACCESSDENIED"},
    ResultEntry{OSTREL_E_OUTOFMEMORY, "E_OUTOFMEMORY"},
    ResultEntry{OSTREL_E_INVALIDARG, "E_INVALIDARG"},
    ResultEntry{OSTREL_E_BUSY, "HRESULT_FROM_WIN32(ERROR_BUSY)"},
};

// Each char is cast to unsigned char before toupper, because toupper on a negative char value is
// undefined; used to compare codec codes without regard to case.
std::string upper(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// The 16-byte buffer holds "0x", eight digits and the terminator; the value is always zero-padded
// to eight digits, e.g. 17 gives 0x00000011.
std::string hex32(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08x", value);
    return text;
}

// Appended to the usage of every command that reaches the end of commandUsage.
constexpr const char* kCommonOptions =
    "  --camera ID     the camera: its id (vid_xxxx&pid_xxxx, with #n for the n-th of identical\n"
    "                  cameras), its index or name in `ostrel list` (default: the first listed camera)\n"
    "  --res N         size: index into the size list, or WIDTHxHEIGHT (see `ostrel info`)\n"
    "  --codec N       codec: index into the codec list, or its code (MJPG, H264, ...)\n"
    "  --pixfmt N      output pixel format: 0 BGR, 1 BGRA, 2 RGB, 3 RGBA\n";

// Returned as is for Command::none, i.e. `ostrel --help` with no command.
constexpr const char* kToolUsage =
    "usage: ostrel COMMAND [OPTIONS] [ARGS]\n"
    "\n"
    "Drives the cameras of the Ostrel family through libostrel.\n"
    "\n"
    "commands:\n"
    "  list                        index, display name and id of each camera\n"
    "  info                        model, id, versions, focus module, size list and codec list\n"
    "  controls [--all]            every control with its value, range, default and meaning\n"
    "  get CONTROL                 read a control\n"
    "  set CONTROL VALUE           write a control\n"
    "  range CONTROL               minimum, maximum and default of a control\n"
    "  snap -o FILE                one frame to a PNG or BMP file\n"
    "  stream [--seconds S|--frames N]   stream and show frames, frames/s, skipped and lost frames\n"
    "  record -o FILE [--seconds S]      record the compressed stream (asf, avi, mkv, mov, mp4, ts)\n"
    "  watch                       print hot-plug events and the camera list until interrupted\n"
    "  view                        the live picture in a window (s: snapshot, q: quit)\n"
    "\n"
    "options:\n"
    "  --help          usage of the tool, or of COMMAND\n"
    "  --version       the library's version\n"
    "  --json          list, info, controls, get and range answer in JSON (see the README)\n"
    "Run `ostrel COMMAND --help` for the options of a command.\n"
    "Exit status: 0 success, 1 a failure of the camera or a file, 2 a mistake in the command line.\n";

// Commands that take no camera (list, watch) and Command::none return early, so they skip the
// common options footer added at the end.
std::string commandUsage(Command command) {
    std::string text;
    switch (command) {
    case Command::none:
        return kToolUsage;
    case Command::list:
        return "usage: ostrel list [--json]\n\nPrints index, display name and id of each attached camera of the family\n"
               "(with none attached, says so on standard error).\n";
    case Command::controls:
        text = "usage: ostrel controls [--json] [--all] [OPTIONS]\n\n"
               "Lists every named control of the camera, grouped (image, exposure, white balance, focus and\n"
               "zoom, stream, camera), with its current value, range, default, unit and the meaning of menu\n"
               "values; read-only controls and focus-module ones this camera refuses are marked.\n"
               "--all adds the unnamed identifiers 0 to 255 that the camera answers, by number.\n";
        break;
    case Command::watch:
        return "usage: ostrel watch\n\n"
               "Prints each camera added or removed and the camera list after it, until interrupted\n"
               "(Ctrl-C or SIGTERM end it with exit status 0).\n";
    case Command::info:
        text = "usage: ostrel info [--json] [OPTIONS]\n\n"
               "Prints model, id, firmware version, what the focus identifiers tell of the af version,\n"
               "the size list and the codec list (the current entries marked with *).\n";
        break;
    case Command::get:
    case Command::set:
    case Command::range:
        text = std::string("usage: ostrel ") +
               (command == Command::get     ? "get CONTROL [--json]"
                : command == Command::set ? "set CONTROL VALUE"
                                          : "range CONTROL [--json]") +
               " [OPTIONS]\n\n"
               "CONTROL is a name of ostrel.h without OSTREL_ (any case, e.g. expotime, hflip, wbgain_red),\n"
               "with +N for the indexed forms (width+1, fourcc+0), or a number (17, 0x40000001).\n"
               "VALUE is decimal or 0x hexadecimal. Library settings (res, codec, pixfmt, negative,\n"
               "nowait) last only while the tool runs; camera registers stay in the camera. set refuses\n"
               "a value outside the control's range (see `ostrel range CONTROL` and `ostrel controls`).\n"
               "A virtual camera (ostrel-vcam) forgets its registers when the program ends; give\n"
               "ostrel-vcam --state FILE to keep them from one run of the tool to the next.\n"
               "names:\n ";
        // Wraps the control names at 96 columns; column starts at 1 to count the leading space
        // after "names:". For example, a 10-letter name at column 90 gives 90+1+10 = 101 > 96, so
        // it starts a new line.
        for (std::size_t column = 1; const auto& c : controlNames()) {
            std::string name = c.name;
            // Names are shown in lower case; controlByName is given the user's text, which the
            // help says may be in any case.
            for (char& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
            if (column + 1 + name.size() > 96) {
                text += "\n ";
                column = 1;
            }
            text += " " + name;
            column += 1 + name.size();
        }
        text += "\n";
        break;
    case Command::snap:
        text = "usage: ostrel snap -o FILE [--timeout S] [OPTIONS]\n\n"
               "Takes one frame and writes it as PNG (.png) or 24-bit BMP (.bmp). Waits at most S seconds\n"
               "(default 5) for the frame.\n";
        break;
    case Command::stream:
        text = "usage: ostrel stream [--seconds S | --frames N] [OPTIONS]\n\n"
               "Streams until S seconds or N frames have passed (default: until interrupted), with a\n"
               "status line of frames, frames/s, skipped and lost frames, and a summary at the end, as the\n"
               "library counts them: skipped frames arrived (and are recorded) but were not shown because\n"
               "showing fell behind; lost frames never arrived and are missing from a recording too.\n";
        break;
    case Command::view:
        text = "usage: ostrel view [OPTIONS]\n\n"
               "Shows the live picture in a window through GStreamer and the desktop's video sink, its title\n"
               "giving the camera, size, frames/s and the skipped and lost frames. In the window, s writes a\n"
               "snapshot (ostrel-DATE-TIME.png in the current directory); q, Escape or closing the window\n"
               "ends it. Needs ostrel-view, the preview program installed with the GStreamer plugin.\n";
        break;
    case Command::record:
        text = "usage: ostrel record -o FILE|- [--format F] [--seconds S] [OPTIONS]\n\n"
               "Records the camera's compressed stream (MJPG, H264, H265) without re-encoding from its\n"
               "first frame, for S seconds (default: until interrupted). The container follows the\n"
               "extension, or --format: asf, wmv, wma, avi, mkv, mov, mp4, ts (MPEG-TS). -o - writes to\n"
               "standard output (messages go to standard error); a pipe or FIFO takes mkv or ts only, e.g.\n"
               "`ostrel record -o - --format mkv | ffplay -`. The path, its directory and the container\n"
               "are checked before the camera streams; a recording that fails while it runs stops the\n"
               "command. H264 and H265 recordings begin at the stream's first key frame; the summary says\n"
               "how long that took, and how many frames and seconds were written.\n";
        break;
    }
    return text + "\noptions:\n" + kCommonOptions + "  --help          this text\n";
}

// Every command other than list and watch opens a camera, so only those may take --camera, --res,
// --codec and --pixfmt.
bool takesCamera(Command command) { return command != Command::list && command != Command::watch; }

// from_chars for double rejects a leading '+' or whitespace, and the whole text must be consumed;
// !(value > 0) also rejects NaN, and 1e7 caps the count.
double parseSeconds(Command command, const std::string& option, const std::string& text) {
    double value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || !(value > 0) || value > 1e7)
        throw UsageError(command, option + " needs a positive number of seconds, not '" + text + "'");
    return value;
}

// A lone "-5" is a negative value for set, not an option.
bool looksLikeOption(const std::string& arg) {
    // A lone "-" has size 1 and is treated as positional; "-o" and "--json" count as options.
    return arg.size() > 1 && arg[0] == '-' && !std::isdigit(static_cast<unsigned char>(arg[1]));
}

}  // namespace

// Falls back to the tool's name when the command has no entry, as with Command::none.
const char* commandName(Command command) {
    for (const auto& entry : kCommands)
        if (entry.command == command) return entry.name;
    return "ostrel";
}

std::optional<Command> commandByName(std::string_view name) {
    for (const auto& entry : kCommands)
        if (name == entry.name) return entry.command;
    return std::nullopt;
}

// Options may come before or after the command word. A value is either attached as --option=value
// or taken from the next argument. Checks that need the final command, such as the common options
// for list, are deferred until the loop ends.
Options parseArguments(std::span<const std::string> args) {
    Options options;
    std::vector<std::string> positional;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string arg = args[i];
        // Only "--" options are split at '='; short options such as -o always take the next
        // argument.
        std::optional<std::string> attached;  // --option=value
        if (arg.starts_with("--")) {
            if (const auto eq = arg.find('='); eq != std::string::npos) {
                attached = arg.substr(eq + 1);
                arg.resize(eq);
            }
        }
        // Captured per argument, so an error for an option given before the command word reports
        // Command::none.
        const Command command = options.command;
        // An attached value wins; otherwise the next argument is consumed by advancing i, so the
        // loop skips it.
        auto value = [&]() -> std::string {
            if (attached) return *attached;
            if (i + 1 >= args.size()) throw UsageError(command, arg + " needs a value");
            return args[++i];
        };
        // Throws unless the option applies to the command seen so far; for example, `ostrel -o x
        // snap` fails because -o comes before snap.
        auto requireCommand = [&](bool applies) {
            if (!applies)
                throw UsageError(command, "option " + arg + " does not apply to " +
                                              (command == Command::none ? std::string("the tool without a command")
                                                                        : std::string(commandName(command))));
        };

        // The first non-option word is the command; any later ones are collected for get, set and
        // range.
        if (!looksLikeOption(arg)) {
            if (command == Command::none) {
                // Returns at once, so any arguments after `help COMMAND` are ignored and none of
                // the later checks run.
                if (arg == "help") {  // `ostrel help [COMMAND]`
                    options.help = true;
                    if (i + 1 < args.size()) {
                        const auto named = commandByName(args[i + 1]);
                        if (!named) throw UsageError(Command::none, "unknown command '" + args[i + 1] + "'");
                        options.command = *named;
                    }
                    return options;
                }
                const auto named = commandByName(arg);
                if (!named) throw UsageError(Command::none, "unknown command '" + arg + "'");
                options.command = *named;
            } else {
                positional.push_back(arg);
            }
        } else if (arg == "--help" || arg == "-h") {
            // Parsing continues after --help, so `ostrel --help get` still records get and the
            // usage of get is shown.
            options.help = true;
        } else if (arg == "--version") {
            requireCommand(command == Command::none);
            options.version = true;
        } else if (arg == "--camera" || arg == "-c") {
            options.camera = value();
        } else if (arg == "--res") {
            options.res = value();
        } else if (arg == "--codec") {
            options.codec = value();
        } else if (arg == "--pixfmt") {
            // parseInteger accepts hex and a sign, so 0x2 is taken as 2 while -1 is refused by the
            // range check.
            const std::string text = value();
            const auto n = parseInteger(text);
            if (!n || *n < 0 || *n > 3) throw UsageError(command, "--pixfmt needs 0, 1, 2 or 3, not '" + text + "'");
            options.pixfmt = static_cast<int>(*n);
        } else if (arg == "--output" || arg == "-o") {
            requireCommand(command == Command::snap || command == Command::record);
            options.output = value();
            // Catches an empty attached value such as --output= as well as an empty next argument.
            if (options.output.empty()) throw UsageError(command, arg + " needs a file name");
        } else if (arg == "--format") {
            requireCommand(command == Command::record);
            options.format = value();
        } else if (arg == "--seconds" || arg == "-s") {
            requireCommand(command == Command::stream || command == Command::record);
            // Repeating the option overwrites the earlier value.
            options.seconds = parseSeconds(command, arg, value());
        } else if (arg == "--frames" || arg == "-n") {
            requireCommand(command == Command::stream);
            const std::string text = value();
            const auto n = parseInteger(text);
            if (!n || *n <= 0) throw UsageError(command, "--frames needs a positive count, not '" + text + "'");
            // The cast is exact because parseInteger caps the magnitude at 2^40 and non-positive
            // counts are refused first.
            options.frames = static_cast<std::uint64_t>(*n);
        } else if (arg == "--json") {
            requireCommand(command == Command::list || command == Command::info || command == Command::controls ||
                           command == Command::get || command == Command::range);
            options.json = true;
        } else if (arg == "--all") {
            requireCommand(command == Command::controls);
            options.all = true;
        } else if (arg == "--timeout") {
            requireCommand(command == Command::snap);
            options.timeout = parseSeconds(command, arg, value());
        } else {
            throw UsageError(command, "unknown option " + arg);
        }
        // Flags such as --json, --all and --help are handled first and then refused here if they
        // came with =value, e.g. --json=1.
        if (attached && !(arg == "--camera" || arg == "--res" || arg == "--codec" || arg == "--pixfmt" ||
                          arg == "--output" || arg == "--format" || arg == "--seconds" || arg == "--frames" || arg == "--timeout"))
            throw UsageError(command, "option " + arg + " takes no value");
    }

    // Help and version skip all the checks below, so incomplete command lines still reach their
    // usage text.
    const Command command = options.command;
    if (options.help || options.version) return options;
    if (command == Command::none) throw UsageError(Command::none, "no command given");
    // The common options may come before the command, so they are checked only now.
    if (!takesCamera(command) && (options.camera || options.res || options.codec || options.pixfmt))
        throw UsageError(command, std::string(commandName(command)) +
                                      " takes none of --camera, --res, --codec, --pixfmt");
    // The preview converts for the screen itself.
    if (command == Command::view && options.pixfmt) throw UsageError(command, "view takes no --pixfmt");

    // Positional count each command needs: one control for get and range, a control and a value
    // for set, none for the rest.
    std::size_t wanted = 0;
    if (command == Command::get || command == Command::range) wanted = 1;
    if (command == Command::set) wanted = 2;
    // With set and a single positional argument, the control is present and only the value is
    // missing.
    if (positional.size() < wanted)
        throw UsageError(command, wanted == 2 && positional.size() == 1 ? "set needs a value"
                                                                        : "the control is missing");
    if (positional.size() > wanted) throw UsageError(command, "unexpected argument '" + positional[wanted] + "'");
    if (wanted >= 1) options.control = positional[0];
    if (wanted == 2) {
        const auto n = parseInteger(positional[1]);
        // Accepts -2147483648 to 4294967295; parseInteger's 2^40 cap keeps this comparison in
        // int64 range.
        if (!n || *n < INT32_MIN || *n > UINT32_MAX)
            throw UsageError(command, "'" + positional[1] + "' is not a 32-bit number");
        // Values above INT32_MAX wrap through the unsigned cast, so 0xffffffff becomes -1 and
        // keeps its bit pattern.
        options.value = static_cast<std::int32_t>(static_cast<std::uint32_t>(*n));
    }
    // Also reached when -o was never given, since options.output starts empty.
    if ((command == Command::snap || command == Command::record) && options.output.empty())
        throw UsageError(command, std::string(commandName(command)) + " needs -o FILE");
    // Each limit ends the stream on its own, so both together are refused.
    if (options.seconds && options.frames) throw UsageError(command, "give either --seconds or --frames, not both");
    return options;
}

std::string usageText(Command command) { return commandUsage(command); }

// Accepts an optional sign, then an optional 0x prefix, then digits. A second sign, as in "--5" or
// "0x-5", is refused. The magnitude is capped at 2^40, so negating it cannot overflow; e.g.
// "-0x10" gives -16.
std::optional<std::int64_t> parseInteger(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    int base = 10;
    // Needs at least one character after "0x"; "0x" alone is read as decimal, where from_chars
    // stops at 'x' and the text is refused.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    // from_chars for integers would accept a leading '-', so a second sign is caught here.
    if (text.empty() || text[0] == '-' || text[0] == '+') return std::nullopt;
    std::uint64_t magnitude = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), magnitude, base);
    if (ec != std::errc() || end != text.data() + text.size() || magnitude > (std::uint64_t{1} << 40))
        return std::nullopt;
    const auto value = static_cast<std::int64_t>(magnitude);
    return negative ? -value : value;
}

// A number is tried first, so "17" is id 17 even if a name could match; negative or too-large
// numbers give nullopt without a name lookup.
std::optional<std::uint32_t> parseControl(std::string_view text) {
    if (const auto n = parseInteger(text)) {
        if (*n < 0 || *n > UINT32_MAX) return std::nullopt;
        return static_cast<std::uint32_t>(*n);
    }
    return ostrel::names::controlByName(text);
}

// Indexed forms show NAME+index and the hex id, other named ids show the decimal id; unnamed ids
// at or above 0x01000000 are printed in hex, smaller ones in decimal.
std::string controlLabel(std::uint32_t id) {
    if (const auto* entry = ostrel::names::findControl(id)) {
        if (isIndexedForm(id)) return std::string(entry->name) + "+" + std::to_string(id & 0xffu) + " (" + hex32(id) + ")";
        return std::string(entry->name) + " (" + std::to_string(id) + ")";
    }
    return id >= 0x01000000u ? hex32(id) : std::to_string(id);
}

std::span<const ControlName> controlNames() { return ostrel::names::controlTable(); }

// Keeps the part of controlLabel before " (" in lower case, e.g. NAME+1 becomes name+1; unnamed
// ids have no " (" and come back as bare numbers.
std::string controlName(std::uint32_t id) {
    std::string label = controlLabel(id);
    const auto space = label.find(" (");
    if (space == std::string::npos) return label;
    label.resize(space);
    for (char& c : label) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return label;
}

// For the size and codec lists, max is the list length: min 0 and max 3 give "0..2 (3 sizes)", max
// 1 gives the singular, and max 0 or less gives "none (0 sizes)".
std::string rangeText(std::uint32_t id, std::int32_t min, std::int32_t max) {
    if (id == OSTREL_RES || id == OSTREL_CODEC) {
        const char* what = id == OSTREL_RES ? (max == 1 ? " size" : " sizes") : (max == 1 ? " codec" : " codecs");
        if (max <= 0) return std::string("none (0") + what + ")";
        return std::to_string(min) + ".." + std::to_string(max - 1) + " (" + std::to_string(max) + what + ")";
    }
    return std::to_string(min) + ".." + std::to_string(max);
}

// Returns nullopt when the value is allowed, otherwise the message for set to print.
std::optional<std::string> rangeRefusal(std::uint32_t id, std::int32_t value, std::int32_t min, std::int32_t max) {
    // The lists' ranges give their length as the maximum; their last index is one less.
    const std::int64_t highest = (id == OSTREL_RES || id == OSTREL_CODEC) ? std::int64_t{max} - 1 : max;
    // An empty list (max 0) makes highest -1, below min 0, so every index is refused.
    if (id == OSTREL_RES || id == OSTREL_CODEC) {
        if (min <= highest && value >= min && value <= highest) return std::nullopt;
    } else if (min >= max || (value >= min && value <= max)) {
        return std::nullopt;
    }
    return controlName(id) + " " + std::to_string(value) + " is outside " + rangeText(id, min, max);
}

// Linear scan of kResults; nullptr for codes it does not list.
const char* resultName(std::int32_t result) {
    for (const auto& entry : kResults)
        if (entry.code == result) return entry.name;
    return nullptr;
}

// Unlisted codes keep the word "failed". The name is added only when resultName knows it, giving
// e.g. "in use (HRESULT_FROM_WIN32(ERROR_BUSY) 0x...)" or "failed (0x...)".
std::string failureText(std::int32_t result) {
    const char* words = "failed";
    switch (result) {
        case OSTREL_E_NOTIMPL: words = "not supported by this camera or in this mode"; break;
        case OSTREL_E_POINTER: words = "a required pointer is missing"; break;
        case OSTREL_E_FAIL: words = "the camera refused the request or the transfer failed"; break;
        case OSTREL_E_PENDING: words = "no new frame yet"; break;
        case OSTREL_E_UNEXPECTED: words = "not possible now (the stream runs, or the camera is not open)"; break;
        case OSTREL_RPC_E_TIMEOUT: words = "the camera did not answer in time"; break;
        case OSTREL_E_NOT_FOUND: words = "no such camera, file or directory (unplugged?)"; break;
        case OSTREL_E_ACCESSDENIED: words = "permission denied"; break;
        case OSTREL_E_OUTOFMEMORY: words = "out of memory"; break;
        case OSTREL_E_INVALIDARG: words = "invalid value or index"; break;
        case OSTREL_E_BUSY: words = "in use"; break;
        case OSTREL_E_DISK_FULL: words = "the disk is full"; break;
        default: break;
    }
    const char* name = resultName(result);
    return std::string(words) + " (" + (name ? std::string(name) + " " : std::string()) +
           hex32(static_cast<std::uint32_t>(result)) + ")";
}

// Gives the name with the hex number in parentheses, or only the hex number when the code has no
// name.
std::string resultText(std::int32_t result) {
    const std::string number = hex32(static_cast<std::uint32_t>(result));
    const char* name = resultName(result);
    return name ? std::string(name) + " (" + number + ")" : number;
}

// Reads the least significant byte first, so bytes 'M','J','P','G' from low to high give "MJPG";
// bytes that are not printable show as '.'.
std::string fourccText(std::uint32_t code) {
    std::string text;
    for (int shift = 0; shift < 32; shift += 8) {
        const auto c = static_cast<unsigned char>(code >> shift);
        text += std::isprint(c) ? static_cast<char>(c) : '.';
    }
    return text;
}

// Splits at the first 'x' or 'X' and parses each side with parseInteger; both must be 1 to 65535.
std::optional<FrameSize> parseFrameSize(std::string_view text) {
    const auto x = text.find_first_of("xX");
    if (x == std::string_view::npos) return std::nullopt;
    const auto w = parseInteger(text.substr(0, x));
    const auto h = parseInteger(text.substr(x + 1));
    if (!w || !h || *w <= 0 || *h <= 0 || *w > 65535 || *h > 65535) return std::nullopt;
    // parseInteger accepts a leading '+', so it is refused here; a '-' is already caught by the <=
    // 0 test.
    if (text.substr(0, x).starts_with('+') || text.substr(x + 1).starts_with('+')) return std::nullopt;
    return FrameSize{static_cast<std::uint32_t>(*w), static_cast<std::uint32_t>(*h)};
}

// A plain number is only an index: if it is out of range, it is not tried as a size and the call
// throws. Text such as 640x480 must match a listed size exactly.
int resolveResolution(std::string_view text, std::span<const FrameSize> sizes) {
    std::string choices;
    for (std::size_t i = 0; i < sizes.size(); ++i)
        choices += (i ? ", " : "") + std::to_string(i) + " " + std::to_string(sizes[i].width) + "x" +
                   std::to_string(sizes[i].height);
    if (const auto n = parseInteger(text)) {
        if (*n >= 0 && static_cast<std::size_t>(*n) < sizes.size()) return static_cast<int>(*n);
    } else if (const auto size = parseFrameSize(text)) {
        for (std::size_t i = 0; i < sizes.size(); ++i)
            if (sizes[i] == *size) return static_cast<int>(i);
    }
    // Thrown with Command::none, and the message lists every choice, e.g. "0 640x480, 1 1280x720".
    throw UsageError(Command::none, "--res " + std::string(text) + ": the camera has " +
                                        (sizes.empty() ? std::string("no sizes") : choices));
}

// A number is an index; other text is compared with each codec's fourccText without regard to
// case, so "mjpg" matches MJPG.
int resolveCodec(std::string_view text, std::span<const std::uint32_t> codecs) {
    std::string choices;
    for (std::size_t i = 0; i < codecs.size(); ++i)
        choices += (i ? ", " : "") + std::to_string(i) + " " + fourccText(codecs[i]);
    if (const auto n = parseInteger(text)) {
        if (*n >= 0 && static_cast<std::size_t>(*n) < codecs.size()) return static_cast<int>(*n);
    } else {
        const std::string wanted = upper(text);
        for (std::size_t i = 0; i < codecs.size(); ++i)
            if (upper(fourccText(codecs[i])) == wanted) return static_cast<int>(i);
    }
    // Like resolveResolution, an out-of-range index is not retried as a code.
    throw UsageError(Command::none, "--codec " + std::string(text) + ": the camera has " +
                                        (codecs.empty() ? std::string("no codecs") : choices));
}

// The probe flags are tested in this order, so above80 wins over zoom and zoom over conjugate when
// several are set.
std::string describeAfVersion(const AfProbe& probe) {
    if (!probe.focus) return "below 40: no focus module (FOCUS_POS is refused with E_NOTIMPL)";
    if (probe.above80) return "80 or more (identifiers 54 to 64 answer)";
    if (probe.zoom) return "60 to 79 (FOCUS_POS and ZOOM answer, identifier 54 is refused)";
    if (probe.conjugate) return "40 to 59 (FOCUS_POS and CONJUGATE answer, ZOOM is refused)";
    return "40 to 59 (FOCUS_POS answers, ZOOM is refused)";
}

}  // namespace cli
