#include "cli/decode_command.h"

#include <cctype>
#include <cstring>
#include <memory>

#include "cli/decode_capture.h"
#include "cli/frame_report.h"
#include "cli/hex_input.h"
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
    "--json gives one object per frame (JSON Lines for a capture), --csv one row per record.\n";

// A capture from a file, or from standard input for "-".
int decodeCaptureFile(const std::string& path, CaptureForm form, CommandIo& io) {
    if (path == "-") return decodeCapture(stdin, form, io);
    std::FILE* input = std::fopen(path.c_str(), "r");
    if (!input) {
        io.err += "quorvel-cli decode: cannot open " + quotedInput(path) + "\n";
        return 2;
    }
    const int status = decodeCapture(input, form, io);
    const bool readError = std::ferror(input) != 0;
    std::fclose(input);
    if (readError) {
        io.err += "quorvel-cli decode: cannot read " + quotedInput(path) + "\n";
        return 2;
    }
    return status;
}

}  // namespace

int runDecodeCommand(const std::vector<std::string>& args, CommandIo& io) {
    bool json = false;
    bool csv = false;
    bool fileGiven = false;
    std::string file;
    std::string hex;
    bool hexGiven = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--json") {
            json = true;
        } else if (arg == "--csv") {
            csv = true;
        } else if (arg == "--file" || arg.rfind("--file=", 0) == 0) {
            if (arg == "--file" && i + 1 == args.size()) {
                io.err += std::string("quorvel-cli decode: --file needs a path (or - for standard input)\n") + usage;
                return 2;
            }
            file = arg == "--file" ? args[++i] : arg.substr(7);
            fileGiven = true;
        } else if (arg == "--help" || arg == "-h") {
            io.out += usage;
            return 0;
        } else if (arg.size() > 1 && arg[0] == '-' && arg[1] == '-') {
            io.err += "quorvel-cli decode: unknown option " + inputExcerpt(arg) + "\n" + usage;
            return 2;
        } else {
            hex += arg + " ";
            hexGiven = true;
        }
    }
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
    else if (form == CaptureForm::csv)
        io.out += frameCsvHeader() + frameCsvRows(decoded);
    else
        io.out += frameText(decoded, frame.size());
    return decoded.valid ? 0 : 1;
}
