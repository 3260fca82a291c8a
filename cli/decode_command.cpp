#include "cli/decode_command.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <memory>

#include "cli/command_words.h"
#include "cli/decode_capture.h"
#include "cli/frame_report.h"
#include "cli/hex_input.h"
#include "cli/system_error.h"
#include "export/utf8_text.h"
#include "mbus/decode/header_texts.h"
#include "mbus/decode/record_parser.h"

namespace {

constexpr const char* usage =
    "usage: quorvel-cli decode [--json|--csv] [HEX ...]\n"
    "       quorvel-cli decode [--json|--csv] --file PATH|-\n"
    "One RSP_UD long frame as hex (arguments, or standard input when there are none),\n"
    "or with --file every frame of a capture: one frame of hex per line, the lines of\n"
    "the raw-data window or of --raw (RX decoded, TX skipped), or mbus-sim's log.\n"
    "--json gives one object per frame (JSON Lines for a capture), --csv one row per record.\n"
    "--version prints the program's version.\n"
    "exit codes: 0 every frame valid, 1 a frame failed its checks (or a capture line held\n"
    "no frame), 2 usage or input error\n";

// A capture from a file, or from standard input for "-".
int decodeCaptureFile(const std::string& path, CaptureForm form, CommandIo& io) {
    if (path == "-") return decodeCapture(stdin, form, io);
    errno = 0;
    std::FILE* input = std::fopen(path.c_str(), "r");
    if (!input) {
        io.err += "quorvel-cli decode: cannot open " + quotedInput(path) + ": " + errnoText(errno) + "\n";
        return 2;
    }
    const int status = decodeCapture(input, form, io);
    const bool readFailed = std::ferror(input) != 0;
    const int readError = errno;
    std::fclose(input);
    if (readFailed) {
        io.err += "quorvel-cli decode: cannot read " + quotedInput(path) + ": " + errnoText(readError) + "\n";
        return 2;
    }
    return status;
}

}  // namespace

int runDecodeCommand(const std::vector<std::string>& args, CommandIo& io) {
    bool help = false;
    bool version = false;
    bool json = false;
    bool csv = false;
    bool fileGiven = false;
    std::string file;
    CommandWords words;
    words.flag("-h,--help", help);
    words.flag("--version", version);
    words.flag("--json", json);
    words.flag("--csv", csv);
    words.value("--file", file, fileGiven);
    std::vector<std::string> hexWords;
    WordsFault fault;
    if (!words.read(args, hexWords, fault)) {
        // An unknown option as typed, cut and with its control characters shown.
        const std::string message =
            fault.kind == WordsFault::Kind::UnknownOption  ? "unknown option " + inputExcerpt(fault.word)
            : fault.kind == WordsFault::Kind::MissingValue ? "--file needs a path (or - for standard input)"
                                                           : fault.text();
        io.err += "quorvel-cli decode: " + message + "\n" + usage;
        return 2;
    }
    if (help) {
        io.out += usage;
        return 0;
    }
    if (version) {
        io.out += versionText();
        return 0;
    }
    std::string hex;
    for (const std::string& word : hexWords) hex += word + " ";
    const bool hexGiven = !hexWords.empty();
    if (json && csv) {
        io.err += std::string("quorvel-cli decode: --json and --csv exclude each other\n") + usage;
        return 2;
    }
    const CaptureForm form = json ? CaptureForm::json : csv ? CaptureForm::csv : CaptureForm::text;
    if (fileGiven) {
        if (hexGiven) {
            io.err += std::string("quorvel-cli decode: --file and frame bytes exclude each other\n") + usage;
            return 2;
        }
        return decodeCaptureFile(file, form, io);
    }
    if (!hexGiven && io.readInput) hex = io.readInput();
    if (hex.size() > hexInputLimit) {
        io.err += "quorvel-cli decode: more than 1 MB of hex input, no frame\n";
        return 2;
    }

    std::vector<std::uint8_t> frame;
    std::string error;
    if (!parseHexFrame(hex, frame, error)) {
        io.err += "quorvel-cli decode: " + error + "\n";
        return 2;
    }
    FrameDecoder decoder;
    const DecodedFrame& decoded = decoder.decode(frame);
    if (form == CaptureForm::json)
        io.out += frameJson(decoded);
    else if (form == CaptureForm::csv) {
        // No record, no table: not even its header line.
        const std::string rows = frameCsvRows(decoded);
        if (!rows.empty()) io.out += frameCsvHeader() + rows;
    } else
        io.out += frameText(decoded, frame.size());
    return decoded.valid ? 0 : 1;
}
