#pragma once
// quorvel-cli decode --file PATH|-: every frame of a capture, one after the
// other, in one pass with constant memory. A line is
//   - one frame in hex ("68 1F 1F 68 08 ..."),
//   - a line of the raw-data window or of --raw: "TX:  ..." (sent by the
//     master) is skipped, "RX:  ..." decoded,
//   - a line of mbus-sim's log: "  12.345678 TX  2400 Bd  68 ...   (device 1)"
//     (TX is a device's answer) decoded, its RX lines (the master's requests)
//     and its status lines skipped;
// blank lines are skipped. A single E5 is noted, a line that is no frame is
// reported with its number and decoding goes on.

#include <cstdio>

#include "cli/frame_report.h"
#include "cli/subcommand.h"

enum class CaptureForm { text, json, csv };

// Decodes the lines of `input` into io.out (handed on with io.flush as it
// grows). Returns 0 when every line decoded to a valid frame or a note, 1
// when any line failed (no frame, or a frame that fails the link checks).
// An encrypted frame is decrypted with the keys the decoder is given (see
// FrameDecoder::setDecryption); one that they do not open also counts as failed.
int decodeCapture(std::FILE* input, CaptureForm form, CommandIo& io, FrameDecoder& decoder);
