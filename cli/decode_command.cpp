/*
 * Carries one decode call from its words to its exit code. The words are read and checked first,
 * then the keys and the address are loaded, and after that the frame bytes or the capture are
 * handled, so an option fault ends with 2 before anything is decoded. A capture goes to
 * decodeCapture, a single frame through parseHexFrame to FrameDecoder::decode and then to one of
 * the report writers. Both ways share one decoder, set up once with the keys and the optional
 * address.
 */
#include "cli/decode_command.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <memory>

#include "cli/command_words.h"
#include "cli/decode_capture.h"
#include "cli/frame_report.h"
#include "cli/hex_input.h"
#include "cli/key_options.h"
#include "cli/system_error.h"
#include "crypto/platform_cipher.h"
#include "export/utf8_text.h"
#include "mbus/decode/header_texts.h"
#include "mbus/decode/record_parser.h"

namespace {

constexpr const char* usage =
    "usage: quorvel-cli decode [--json|--csv] [--key-file FILE|--key HEX] [--address SECONDARY] [HEX ...]\n"
    "       quorvel-cli decode [--json|--csv] [--key-file FILE|--key HEX] [--address SECONDARY] --file PATH|-\n"
    "One RSP_UD long frame as hex (arguments, or standard input when there are none),\n"
    "or with --file every frame of a capture: one frame of hex per line, the lines of\n"
    "the raw-data window or of --raw (RX decoded, TX skipped), or mbus-sim's log.\n"
    "--json gives one object per frame (JSON Lines for a capture), --csv one row per record.\n"
    "--version prints the program's version.\n"
    "--address SECONDARY names the meter of frames with a short header (CI 7A), which carry\n"
    "no address: its key and the IV of security mode 5 go by it.\n"
    "exit codes: 0 every frame valid, 1 a frame failed its checks or its decryption (or a\n"
    "capture line held no frame), 2 usage or input error\n";

// A capture from a file, or from standard input for "-".
int decodeCaptureFile(const std::string& path, CaptureForm form, CommandIo& io, FrameDecoder& decoder) {
    // Standard input was not opened here, so it is not closed here either.
    if (path == "-") return decodeCapture(stdin, form, io, decoder);
    // Cleared so that the message cannot show a code left over from an earlier call.
    errno = 0;
    std::FILE* input = std::fopen(path.c_str(), "r");
    if (!input) {
        io.err += "quorvel-cli decode: cannot open " + quotedInput(path) + ": " + errnoText(errno) + "\n";
        return 2;
    }
    const int status = decodeCapture(input, form, io, decoder);
    // The stream's error flag and errno are taken before fclose, which ends the stream and may set
    // errno itself.
    const bool readFailed = std::ferror(input) != 0;
    const int readError = errno;
    std::fclose(input);
    // A read error outranks the decoder's status: the lines before it may all have been valid, but
    // the capture was not read to its end, so the result is 2 and not 0 or 1.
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
    KeyOptions keyOptions;
    words.value("--key-file", keyOptions.file, keyOptions.fileGiven);
    words.value("--key", keyOptions.hex, keyOptions.hexGiven);
    std::string addressText;
    bool addressGiven = false;
    words.value("--address", addressText, addressGiven);
    std::vector<std::string> hexWords;
    WordsFault fault;
    // --file has its own text for a missing value because it also takes "-", which the general
    // text would not tell.
    if (!words.read(args, hexWords, fault)) {
        // An unknown option as typed, cut and with its control characters shown.
        const std::string message = fault.kind == WordsFault::Kind::UnknownOption
                                        ? "unknown option " + inputExcerpt(fault.word)
                                    : fault.kind == WordsFault::Kind::MissingValue && fault.word == "--file"
                                        ? "--file needs a path (or - for standard input)"
                                        : fault.text();
        io.err += "quorvel-cli decode: " + message + "\n" + usage;
        return 2;
    }
    // Help and version come before the checks below, so "--help --json --csv" prints the help and
    // returns 0. A fault in reading the words still goes first.
    if (help) {
        io.out += usage;
        io.out += keyOptionsHelp;
        return 0;
    }
    if (version) {
        io.out += versionText();
        return 0;
    }
    std::string hex;
    // The blank keeps neighbouring words apart: the arguments 68 and 1F become "68 1F ".
    for (const std::string& word : hexWords) hex += word + " ";
    // Judged by the number of words and not by the text, so even one empty argument counts as
    // given and keeps standard input from being read.
    const bool hexGiven = !hexWords.empty();
    if (json && csv) {
        io.err += std::string("quorvel-cli decode: --json and --csv exclude each other\n") + usage;
        return 2;
    }
    const CaptureForm form = json ? CaptureForm::json : csv ? CaptureForm::csv : CaptureForm::text;
    MeterKeys keys;
    std::string keyError;
    std::string keyNote;
    if (!loadKeyOptions(keyOptions, keys, keyError, keyNote)) {
        io.err += "quorvel-cli decode: " + keyError + "\n" + usage;
        return 2;
    }
    // A note does not stop the command. It goes to io.err so that JSON or CSV on io.out stays
    // parseable.
    io.err += keyNote.empty() ? "" : "quorvel-cli decode: " + keyNote;
    SecondaryAddress address;
    if (addressGiven && !parseSecondaryAddress(addressText.c_str(), address)) {
        io.err +=
            std::string("quorvel-cli decode: --address needs a secondary address such as 12345678-ABC-1-7\n") + usage;
        return 2;
    }
    FrameDecoder decoder;
    // The decoder keeps these pointers and copies nothing, so keys and address have to outlive its
    // last decode. Without --address it gets a null pointer, not the empty address.
    decoder.setDecryption(&keys, &platformCipher(), addressGiven ? &address : nullptr);
    if (fileGiven) {
        if (hexGiven) {
            io.err += std::string("quorvel-cli decode: --file and frame bytes exclude each other\n") + usage;
            return 2;
        }
        return decodeCaptureFile(file, form, io, decoder);
    }
    // Without words and without a readInput function hex stays empty, and parseHexFrame decides on
    // the empty text.
    if (!hexGiven && io.readInput) hex = io.readInput();
    // The limit counts characters of hex text, blanks included, and holds for arguments and
    // standard input alike.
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
    // A reference into the decoder, which its next decode would overwrite; one frame is decoded
    // here, so it stays good to the end.
    const DecodedFrame& decoded = decoder.decode(frame);
    if (form == CaptureForm::json)
        io.out += frameJson(decoded);
    else if (form == CaptureForm::csv) {
        // No record, no table: not even its header line.
        const std::string rows = frameCsvRows(decoded);
        if (!rows.empty()) io.out += frameCsvHeader() + rows;
    } else
        io.out += frameText(decoded, frame.size());
    // Failed decryption does not make a frame invalid, so it is asked for separately. A valid
    // encrypted frame for which there is no key (NoKey) returns 0.
    return decoded.valid && decoded.decryption.outcome != DecryptionOutcome::Failed ? 0 : 1;
}
