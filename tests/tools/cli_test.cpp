// The tool's command line without a camera: parsing, control names, result names, lists.
#include <gtest/gtest.h>
#include <ostrel.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "cli.h"
#include "json_writer.h"

using namespace cli;

namespace {

// Copies the words into a vector of strings and hands them to parseArguments; a UsageError thrown
// there reaches the caller unchanged.
Options parse(std::initializer_list<const char*> words) {
    std::vector<std::string> args(words.begin(), words.end());
    return parseArguments(args);
}

// Returns the message of the UsageError that parse throws. When parse accepts the words it returns
// "(accepted)" instead, which holds none of the expected fragments, so a case that should fail but
// is accepted fails its substring check.
std::string usageErrorOf(std::initializer_list<const char*> words) {
    try {
        parse(words);
    } catch (const UsageError& e) {
        return e.what();
    }
    return "(accepted)";
}

}  // namespace

// An option's value may be the next word or follow "=", and every value lands in its own field of
// Options.
TEST(ParseArguments, CommandsWithTheirOptions) {
    auto o = parse({"snap", "-o", "a.png", "--camera", "vid_a547&pid_0001", "--res", "1280x720", "--codec=h264",
                    "--pixfmt", "2", "--timeout", "1.5"});
    EXPECT_EQ(o.command, Command::snap);
    EXPECT_EQ(o.output, "a.png");
    EXPECT_EQ(o.camera, "vid_a547&pid_0001");
    EXPECT_EQ(o.res, "1280x720");
    EXPECT_EQ(o.codec, "h264");
    EXPECT_EQ(o.pixfmt, 2);
    EXPECT_DOUBLE_EQ(o.timeout, 1.5);

    // Common options such as --camera are accepted before the command word as well as after it.
    o = parse({"--camera", "1", "stream", "--frames", "10"});  // common options before the command
    EXPECT_EQ(o.command, Command::stream);
    EXPECT_EQ(o.camera, "1");
    EXPECT_EQ(o.frames, 10u);

    o = parse({"record", "--seconds=2.5", "-o", "x.mkv"});
    EXPECT_EQ(o.seconds, 2.5);
    EXPECT_EQ(o.output, "x.mkv");
}

TEST(ParseArguments, ControlAndValuePositionals) {
    auto o = parse({"set", "expotime", "-5"});  // a negative value is not an option
    EXPECT_EQ(o.control, "expotime");
    EXPECT_EQ(o.value, -5);
    // Hex above the int32 range is taken as a 32-bit pattern, so 0xffffffff is stored as -1.
    o = parse({"set", "0x11", "0xffffffff"});
    EXPECT_EQ(o.control, "0x11");
    EXPECT_EQ(o.value, -1);
    // Options may also follow the positional control name.
    o = parse({"range", "hflip", "--camera", "0"});
    EXPECT_EQ(o.command, Command::range);
    EXPECT_EQ(o.control, "hflip");
}

TEST(ParseArguments, HelpAndVersion) {
    EXPECT_TRUE(parse({"--help"}).help);
    EXPECT_EQ(parse({"--help"}).command, Command::none);
    auto o = parse({"record", "--help"});  // no -o needed just to read the help
    EXPECT_TRUE(o.help);
    EXPECT_EQ(o.command, Command::record);
    // "help COMMAND" sets the same two fields as "COMMAND --help".
    o = parse({"help", "watch"});
    EXPECT_TRUE(o.help);
    EXPECT_EQ(o.command, Command::watch);
    EXPECT_TRUE(parse({"--version"}).version);
    // Every command has its own text naming its synopsis; the tool's text names every command.
    for (auto c : {Command::list, Command::info, Command::get, Command::set, Command::range, Command::snap,
                   Command::stream, Command::record, Command::watch, Command::view}) {
        // Each command's own text contains "usage: ostrel NAME".
        EXPECT_NE(usageText(c).find(std::string("usage: ostrel ") + commandName(c)), std::string::npos) << commandName(c);
        // The tool's overall text, usageText(Command::none), lists each command name indented by
        // two spaces.
        EXPECT_NE(usageText(Command::none).find(std::string("  ") + commandName(c)), std::string::npos) << commandName(c);
    }
}

TEST(ParseArguments, MistakesAreUsageErrors) {
    struct Case {
        std::initializer_list<const char*> args;
        const char* message;  // a part of the message
    };
    // Each message is only a fragment, so the wording around it may change without breaking these
    // cases.
    const Case cases[] = {
        {{}, "no command given"},
        {{"frobnicate"}, "unknown command 'frobnicate'"},
        {{"help", "frobnicate"}, "unknown command 'frobnicate'"},
        {{"list", "--bogus"}, "unknown option --bogus"},
        {{"list", "--camera", "0"}, "list takes none of --camera"},
        {{"watch", "--res", "0"}, "watch takes none of"},
        {{"view", "--pixfmt", "1"}, "view takes no --pixfmt"},
        {{"stream", "-o", "x.png"}, "-o does not apply to stream"},
        {{"snap"}, "snap needs -o FILE"},
        {{"snap", "-o"}, "-o needs a value"},
        {{"get"}, "the control is missing"},
        {{"set", "hflip"}, "set needs a value"},
        {{"set", "hflip", "one"}, "'one' is not a 32-bit number"},
        {{"set", "hflip", "0x100000000"}, "is not a 32-bit number"},
        {{"get", "hflip", "extra"}, "unexpected argument 'extra'"},
        {{"stream", "--seconds", "0"}, "positive number of seconds"},
        {{"stream", "--seconds", "2s"}, "positive number of seconds"},
        {{"stream", "--frames", "-3"}, "positive count"},
        {{"stream", "--seconds", "1", "--frames", "3"}, "either --seconds or --frames"},
        {{"info", "--pixfmt", "4"}, "--pixfmt needs 0, 1, 2 or 3"},
        {{"list", "--help=yes"}, "takes no value"},
    };
    for (const auto& c : cases) {
        const std::string message = usageErrorOf(c.args);
        std::string line;
        // Joins the arguments with spaces only so that a failure shows which case went wrong.
        for (const char* a : c.args) line += std::string(a) + " ";
        EXPECT_NE(message.find(c.message), std::string::npos) << "args: " << line << "\nmessage: " << message;
    }
}

// parseInteger takes an optional sign and then decimal digits or 0x/0X hex. A leading zero stays
// decimal. It rejects empty text, a lone sign or prefix, fractions, trailing letters, a doubled
// sign, a sign after 0x and leading whitespace.
TEST(ParseInteger, DecimalAndHexOnly) {
    struct Case {
        const char* text;
        std::optional<std::int64_t> value;
    };
    const Case cases[] = {
        {"0", 0},          {"17", 17},        {"-5", -5},        {"+7", 7},   {"0x11", 17},
        {"0XfF", 255},     {"0x80000000", 0x80000000LL},          {"010", 10},  // never octal
        {"", std::nullopt}, {"-", std::nullopt}, {"0x", std::nullopt}, {"1.5", std::nullopt},
        {"12a", std::nullopt}, {"--1", std::nullopt}, {"0x-1", std::nullopt}, {" 1", std::nullopt},
    };
    // nullopt in a case means the text must be rejected.
    for (const auto& c : cases) EXPECT_EQ(parseInteger(c.text), c.value) << "'" << c.text << "'";
}

// parseControl matches names case-insensitively, with or without the OSTREL_ prefix, and only with
// underscores. Only the list forms width, height and fourcc take "+index", in decimal or hex, from
// 0 to 255. Plain numbers are read up to 4294967295, and negative or larger ones are refused.
TEST(Controls, ByNameIndexOrNumber) {
    struct Case {
        const char* text;
        std::optional<std::uint32_t> id;
    };
    const Case cases[] = {
        {"expotime", OSTREL_EXPOTIME},
        {"HFLIP", OSTREL_HFLIP},
        {"Wbgain_Red", OSTREL_WBGAIN_RED},
        {"ostrel_version", OSTREL_VERSION},
        {"OSTREL_FOCUS_POS", OSTREL_FOCUS_POS},
        {"res", OSTREL_RES},
        {"width", OSTREL_WIDTH},
        {"width+2", OSTREL_WIDTH + 2},
        {"HEIGHT+0x1", OSTREL_HEIGHT + 1},
        {"fourcc+255", OSTREL_FOURCC + 255},
        {"17", 17u},
        {"0x40000001", 0x40000001u},
        {"4294967295", 0xffffffffu},
        {"fourcc+256", std::nullopt},  // the library reads 8 bits of index
        {"hflip+1", std::nullopt},     // only the list forms take an index
        {"expo", std::nullopt},
        {"wbgain-red", std::nullopt},
        {"-1", std::nullopt},
        {"4294967296", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parseControl(c.text), c.id) << "'" << c.text << "'";
}

TEST(Controls, LabelsNameTheIdentifier) {
    // A plain control's label is its upper-case name with the identifier in decimal.
    EXPECT_EQ(controlLabel(OSTREL_HFLIP), "HFLIP (2)");
    // An indexed control's label always carries the index, even +0, and shows the identifier as
    // eight hex digits.
    EXPECT_EQ(controlLabel(OSTREL_WIDTH + 1), "WIDTH+1 (0x40000001)");
    EXPECT_EQ(controlLabel(OSTREL_FOURCC), "FOURCC+0 (0x02000000)");  // the first entry, not the bare form
    EXPECT_EQ(controlLabel(0x80ff0002), "HEIGHT+2 (0x80ff0002)");
    EXPECT_EQ(controlLabel(OSTREL_RES), "RES (268435456)");
    // An identifier with no entry comes back as a number alone, here 57 in decimal and 0x30000000
    // in hex.
    EXPECT_EQ(controlLabel(57), "57");
    EXPECT_EQ(controlLabel(0x30000000), "0x30000000");
}

// The table is written by hand; a macro added to the header must not be missing from it.
TEST(Controls, TableHasEveryIdentifierOfTheHeader) {
    // OSTREL_HEADER_PATH is a macro, so the header that is read is the one the build points at.
    std::ifstream header(OSTREL_HEADER_PATH);
    ASSERT_TRUE(header) << OSTREL_HEADER_PATH;
    std::stringstream text;
    text << header.rdbuf();
    const std::string content = text.str();
    // Group 1 is the name without its prefix and group 2 its literal. Only defines whose value is
    // a number with a u suffix count.
    const std::regex define(R"(#define OSTREL_([A-Z0-9_]+) (0x[0-9a-fA-F]+|[0-9]+)u\b)");
    std::set<std::string> table;
    for (const auto& c : controlNames()) table.insert(c.name);
    int found = 0;
    for (auto it = std::sregex_iterator(content.begin(), content.end(), define); it != std::sregex_iterator(); ++it) {
        const std::string name = (*it)[1];
        if (name == "MAX" || name == "EVENT_IMAGE") continue;  // not control identifiers
        ++found;
        EXPECT_TRUE(table.contains(name)) << "OSTREL_" << name << " has no name in the tool";
        // Base 0 lets stoul read both hex and decimal literals, so the bare upper-case name must
        // parse back to the header's own value.
        EXPECT_EQ(parseControl(name), std::stoul((*it)[2], nullptr, 0)) << name;
    }
    // contains only proves that each header name is in the table. Equal counts also keep the table
    // from holding names that the header lacks.
    EXPECT_EQ(found, static_cast<int>(table.size()));
}

// rangeRefusal returns the refusal message, or nullopt when the value may be written.
TEST(Controls, SetIsRefusedOutsideTheRange) {
    struct Case {
        std::uint32_t id;
        std::int32_t value, min, max;
        const char* refusal;  // null: written
    };
    const Case cases[] = {
        {OSTREL_BRIGHTNESS, 300, 0, 255, "brightness 300 is outside 0..255"},
        {OSTREL_BRIGHTNESS, 255, 0, 255, nullptr},
        {OSTREL_EXPOTIME, 0, 1, 1000, "expotime 0 is outside 1..1000"},
        {OSTREL_HFLIP, -1, 0, 1, "hflip -1 is outside 0..1"},
        {OSTREL_RES, 3, 0, 3, "res 3 is outside 0..2 (3 sizes)"},
        {OSTREL_RES, 2, 0, 3, nullptr},
        {OSTREL_CODEC, 0, 0, 0, "codec 0 is outside none (0 codecs)"},
        {OSTREL_CODEC, 1, 0, 1, "codec 1 is outside 0..0 (1 codec)"},
        {OSTREL_VERSION, 7, 50, 50, nullptr},  // a constant register: the camera says whether it is read-only
        {99, 5, 0, 0, nullptr},                // an unknown register reads 0..0
        {99, 5, 10, 1, nullptr},               // a reversed range tells nothing
    };
    for (const auto& c : cases) {
        const auto refusal = rangeRefusal(c.id, c.value, c.min, c.max);
        // value_or turns nullopt into "(written)" so that both outcomes are checked by one
        // comparison.
        EXPECT_EQ(refusal.value_or("(written)"), c.refusal ? c.refusal : "(written)") << c.id << " = " << c.value;
    }
    EXPECT_EQ(rangeText(OSTREL_RES, 0, 1), "0..0 (1 size)");
    // controlName gives the lower-case name with "+index" for list forms, and the decimal number
    // for unknown identifiers.
    EXPECT_EQ(controlName(OSTREL_WIDTH + 2), "width+2");
    EXPECT_EQ(controlName(77), "77");
}

// Every table entry must be found again by identifier (the same entry, compared by address) and by
// name. Each menu value must map back to its own label.
TEST(Controls, TableEntriesAreFoundByIdAndName) {
    for (const auto& entry : ostrel::names::controlTable()) {
        EXPECT_EQ(ostrel::names::findControl(entry.id), &entry) << entry.name;
        EXPECT_EQ(ostrel::names::controlByName(entry.name), entry.id) << entry.name;
        for (const auto& m : entry.menu) EXPECT_STREQ(ostrel::names::menuLabel(entry, m.value), m.label) << entry.name;
    }
    // An indexed identifier resolves to the entry of its list form.
    EXPECT_EQ(ostrel::names::findControl(OSTREL_HEIGHT + 2)->id, OSTREL_HEIGHT);
    EXPECT_EQ(ostrel::names::findControl(77), nullptr);
    const auto* chrome = ostrel::names::findControl(OSTREL_CHROME);
    EXPECT_STREQ(ostrel::names::menuLabel(*chrome, 5), "monochrome") << "any non-zero value is monochrome";
    // A menu value with no label gives nullptr rather than a placeholder.
    EXPECT_EQ(ostrel::names::menuLabel(*ostrel::names::findControl(OSTREL_FLICKER), 3), nullptr);
}

TEST(Results, FailuresInWordsFirst) {
    // failureText puts a plain-words reason first and then the resultText name and code in
    // parentheses. An unknown code gets only "failed".
    EXPECT_EQ(failureText(OSTREL_E_FAIL), "the camera refused the request or the transfer failed (E_FAIL 0x80004005)");
    EXPECT_EQ(failureText(OSTREL_E_NOT_FOUND),
              "no such camera, file or directory (unplugged?) (HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) 0x80070002)");
    EXPECT_EQ(failureText(0x80001234), "failed (0x80001234)");
}

TEST(Json, NestingCommasAndEscapes) {
    JsonWriter json;
    // Commas appear only between members and elements, nested containers included. Quote and
    // backslash are escaped with a backslash.
    json.beginObject().key("a").value(1).key("list").beginArray().value("x\"y\\").null().value(true);
    json.beginObject().endObject().endArray().key("ctl").value(std::string_view("tab\there\x01")).endObject();
    // text() ends the document with a newline.
    EXPECT_EQ(json.text(), "{\"a\":1,\"list\":[\"x\\\"y\\\\\",null,true,{}],\"ctl\":\"tab\\there\\u0001\"}\n");
    JsonWriter missing;
    // An empty optional and a null C string are both written as null.
    missing.beginArray().value(std::optional<std::int64_t>{}).value(static_cast<const char*>(nullptr)).endArray();
    EXPECT_EQ(missing.text(), "[null,null]\n");
}

// resultText gives the symbolic name with the code as eight lower-case hex digits. An unknown code
// prints as hex alone.
TEST(Results, NamesAndValues) {
    struct Case {
        OstrelResult code;
        const char* text;
    };
    const Case cases[] = {
        {OSTREL_S_OK, "S_OK (0x00000000)"},
        {OSTREL_E_NOTIMPL, "E_NOTIMPL (0x80004001)"},
        {OSTREL_E_POINTER, "E_POINTER (0x80004003)"},
        {OSTREL_E_FAIL, "E_FAIL (0x80004005)"},
        {OSTREL_E_PENDING, "E_PENDING (0x8000000a)"},
        {OSTREL_E_UNEXPECTED, "E_UNEXPECTED (0x8000ffff)"},
        {OSTREL_RPC_E_TIMEOUT, "RPC_E_TIMEOUT (0x8001011f)"},
        {OSTREL_E_NOT_FOUND, "HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) (0x80070002)"},
        {OSTREL_E_ACCESSDENIED, "E_ACCESSDENIED (0x80070005)"},
        {OSTREL_E_OUTOFMEMORY, "E_OUTOFMEMORY (0x8007000e)"},
        {OSTREL_E_INVALIDARG, "E_INVALIDARG (0x80070057)"},
        {OSTREL_E_BUSY, "HRESULT_FROM_WIN32(ERROR_BUSY) (0x800700aa)"},
        {static_cast<OstrelResult>(0x80040111), "0x80040111"},
    };
    for (const auto& c : cases) EXPECT_EQ(resultText(c.code), c.text);
}

TEST(Lists, FourccAndSizes) {
    EXPECT_EQ(fourccText(fourcc('M', 'J', 'P', 'G')), "MJPG");
    EXPECT_EQ(fourccText(fourcc('H', '2', '6', '5')), "H265");
    // The first character comes from the low byte (0x41 gives "A"), and unprintable bytes show as
    // '.'.
    EXPECT_EQ(fourccText(0x0a000041), "A...");
    // parseFrameSize takes WIDTHxHEIGHT with x or X, positive parts and no sign.
    EXPECT_EQ(parseFrameSize("1280x720"), (FrameSize{1280, 720}));
    EXPECT_EQ(parseFrameSize("640X480"), (FrameSize{640, 480}));
    // Each of these forms must be refused: a missing part, a zero size, a sign or a third
    // dimension.
    for (const char* bad : {"1280", "x720", "1280x", "0x0", "-1x5", "1280x720x3", "+5x5"})
        EXPECT_EQ(parseFrameSize(bad), std::nullopt) << bad;

    const FrameSize sizes[] = {{1920, 1080}, {1280, 720}, {640, 480}};
    // A resolution may be named by index into the list or by its exact size. An out-of-range index
    // or an absent size throws.
    EXPECT_EQ(resolveResolution("1", sizes), 1);
    EXPECT_EQ(resolveResolution("640x480", sizes), 2);
    EXPECT_THROW(resolveResolution("3", sizes), UsageError);
    EXPECT_THROW(resolveResolution("800x600", sizes), UsageError);
    // The call is repeated only to read the message, which lists every choice as "index
    // WIDTHxHEIGHT".
    try {
        resolveResolution("800x600", sizes);
    } catch (const UsageError& e) {
        EXPECT_NE(std::string(e.what()).find("0 1920x1080, 1 1280x720, 2 640x480"), std::string::npos) << e.what();
    }

    const std::uint32_t codecs[] = {fourcc('M', 'J', 'P', 'G'), fourcc('H', '2', '6', '4'), fourcc('N', 'V', '1', '2')};
    // Codecs match by fourcc text case-insensitively or by index. An empty list refuses even index
    // 0.
    EXPECT_EQ(resolveCodec("h264", codecs), 1);
    EXPECT_EQ(resolveCodec("NV12", codecs), 2);
    EXPECT_EQ(resolveCodec("0", codecs), 0);
    EXPECT_THROW(resolveCodec("H265", codecs), UsageError);
    EXPECT_THROW(resolveCodec("-1", codecs), UsageError);
    EXPECT_THROW(resolveCodec("0", std::span<const std::uint32_t>()), UsageError);
}

TEST(Layout, StrideIsPaddedToFourBytes) {
    // Rows are rounded up to a multiple of 4 bytes. With a second argument of 0 or 2 a pixel takes
    // 3 bytes (641 × 3 = 1923, rounded to 1924), and with 1 it takes 4 (641 × 4 = 2564).
    EXPECT_EQ(frameStride(641, 0), 1924u);
    EXPECT_EQ(frameStride(641, 1), 2564u);
    EXPECT_EQ(frameStride(641, 2), 1924u);
    EXPECT_EQ(frameStride(1, 0), 4u);
    EXPECT_EQ(frameStride(4, 0), 12u);
}

TEST(AfVersion, ReadOffTheGates) {
    // describeAfVersion reads the band from four flags. All false gives below 40. The first flag
    // alone gives 40 to 59, whatever the second says. The first with the third gives 60 to 79, and
    // adding the fourth gives 80 or more.
    EXPECT_NE(describeAfVersion({}).find("below 40"), std::string::npos);
    EXPECT_NE(describeAfVersion({true, true, false, false}).find("40 to 59"), std::string::npos);
    EXPECT_NE(describeAfVersion({true, false, false, false}).find("40 to 59"), std::string::npos);
    EXPECT_NE(describeAfVersion({true, false, true, false}).find("60 to 79"), std::string::npos);
    EXPECT_NE(describeAfVersion({true, false, true, true}).find("80 or more"), std::string::npos);
}
