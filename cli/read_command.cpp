/*
 * Reads one device over the bus and prints what it sent. The arguments and keys are checked before
 * the port is opened, so a usage error causes no bus traffic. The session then fills the command's
 * store, from which the rows, their values, the module type and the parameter rows are drawn. The
 * output in the chosen form comes first, whatever was read; after it a chain of checks picks one
 * message for standard error and the exit code. So partial data is shown even when the command
 * fails.
 */
#include "cli/read_command.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include "cli/bus_session.h"
#include "cli/command_texts.h"
#include "cli/key_options.h"
#include "crypto/platform_cipher.h"
#include "export/reading_document.h"
#include "export/reading_frames.h"
#include "export/utf8_text.h"
#include "export/record_fields.h"
#include "mbus/core/fixed_text.h"
#include "mbus/link/command_catalogue.h"
#include "converters/module_model.h"

namespace {

// The order of the last list matters: runReadCommand finds --key-file at index 0 of ownValues and
// ownGiven, and --key at index 1.
constexpr CommandSyntax readSyntax = {
    "read",
    "SECONDARY",
    1,
    true,
    true,
    "Reads every data telegram of the device with this secondary address (link reset,\n"
    "selection, REQ_UD2 while the device announces more records). Prints the header texts,\n"
    "the module type, for the T/M- and S0/M-Converter the parameter rows, and every record:\n"
    "telegram, record, description, value, unit, info. --max-telegrams N stops after N\n"
    "telegrams (0 = no limit). --csv prints the records only. --json and --csv add to each\n"
    "record its value as a number with its base unit, a date in ISO 8601, the function and\n"
    "the storage, tariff and subunit numbers.\n"
    "Exit code 0 when all telegrams were read, 1 when the device sent no valid telegram, a\n"
    "later telegram failed, the port was lost, or the reading was cut at 250 records or 100\n"
    "telegrams (the records read until then are printed; JSON says \"complete\": false).\n"
    "A telegram with an application error (CI 70) or encrypted data without a key (or one\n"
    "that the key does not open) instead of records is named in \"result\" and also gives\n"
    "exit code 1.\n"
    "--key-file FILE takes the AES keys of encrypted meters (security modes 5 and 7) from FILE,\n"
    "one \"SECONDARY;KEY\" or \"PRIMARY;KEY\" line per meter, the key as 32 hex digits; the\n"
    "file must be readable by its owner only (chmod 600). --key HEX gives one key for any\n"
    "device; it shows in the process list of this machine, so prefer --key-file. A key is\n"
    "never printed or logged. A short header (CI 7A) takes the selected device's address.\n",
    PrimaryUse::Device,
    false,
    "--primary ADDRESS (0..250) reads the device by its primary address instead of SECONDARY:\n"
    "a link reset to that address, then REQ_UD2 to it, no selection; the type then follows\n"
    "the secondary address in the device's header.\n",
    {"--key-file", "--key"}};

// The warning of a reading cut short by a limit of the store or the reading.
std::string cutWarning(const TelegramStore& store) {
    // There are two causes: the store ran out of rows, and records of the last telegram were
    // dropped, or the telegram limit ended the reading. Only in the first case must the text say
    // how many records are lost.
    std::string text = "quorvel-cli read: the reading is incomplete: ";
    if (store.cut == ReadoutCut::StoreFull)
        text += "the store holds " + std::to_string(telegramStoreRows) + " records, " +
                std::to_string(store.droppedRecords) + " record(s) of the last telegram read were dropped";
    else
        text += "the device still announced more records after " + std::to_string(readoutTelegramLimit) + " telegrams";
    if (store.moreAnnounced) text += ", further telegrams were not read";
    return text + "\n";
}

// The header's primary address in decimal; empty before a valid telegram.
std::string primaryAddressText(const TelegramStore& store) {
    // The "none" value is tested first, or it would be printed as if it were an address.
    return store.primaryAddress == noPrimaryAddress ? std::string() : std::to_string(store.primaryAddress);
}

// The values the reading stored beside each of its rows.
std::vector<RecordData> storedData(const TelegramStore& store, const std::vector<const RecordRow*>& rows) {
    // A row's place in store.rows is also its place in store.data, so a pointer to rows[7] fetches
    // data[7]. The pointers must therefore point into this same store and not to copies of its
    // rows. The result has the order of rows, entry by entry.
    std::vector<RecordData> data;
    for (const RecordRow* row : rows) data.push_back(store.data[row - store.rows]);
    return data;
}

// Builds the table form: header lines, then the parameter table if there is a model, then the
// records. Texts that come from the device pass through terminalText before they are printed. The
// record table is written even with no rows, so its column titles still show.
std::string tableOutput(const TelegramStore& store, const char* type, const std::vector<const RecordRow*>& rows,
                        const ModuleModel* model, const ReadingFrames::HeaderResult& result) {
    std::string text;
    text += "secondary address: " + terminalText(store.secondaryAddress) + "\n";
    text += "primary address: " + primaryAddressText(store) + "\n";
    text += "access number: " + terminalText(store.accessNumber) + "\n";
    text += "status: " + terminalText(store.status) + "\n";
    // Telegram number 0 means that there is no result to name, and the line is left out.
    if (result.telegramNo > 0)
        text += "result: telegram " + std::to_string(result.telegramNo) + ": " + terminalText(result.text) + "\n";
    if (store.decryptedMode != 0) text += "decrypted: security mode " + std::to_string(store.decryptedMode) + "\n";
    text += "type: " + terminalText(type) + "\n";
    // The model is null unless the device is one of the converters, and then there is no parameter
    // table.
    if (model) {
        std::vector<std::vector<std::string>> parameterRows;
        for (int i = 0; i < model->rowCount; ++i)
            parameterRows.push_back(
                {terminalText(cliParameterLabel(model->rows[i].label)), terminalText(model->rows[i].value)});
        text += "\n" + formatTable({"parameter", "value"}, parameterRows);
    }
    std::vector<std::vector<std::string>> recordRows;
    for (const RecordRow* row : rows)
        recordRows.push_back({std::to_string(row->telegramNo), std::to_string(row->recordNo),
                              terminalText(row->description), terminalText(row->value), terminalText(row->unit),
                              terminalText(row->info)});
    text += '\n';
    text += formatTable({"telegram", "record", "description", "value", "unit", "info"}, recordRows);
    return text;
}

}  // namespace

int runReadCommand(const std::vector<std::string>& args, CommandIo& io) {
    ParsedCommandLine parsed;
    // A value of 0 or more is a finished exit code, so 0 also ends the command here; a negative
    // one means go on.
    const int early = prepareCommand(args, readSyntax, io, parsed);
    if (early >= 0) return early;
    const bool byPrimary = parsed.primaryGiven;
    // Stays empty when the device is read by primary address. The session still gets it, together
    // with the primary address.
    const std::string secondary = byPrimary ? std::string() : parsed.positionals[0];
    // How the messages name the device.
    const std::string device =
        byPrimary ? "the device at primary address " + std::to_string(parsed.primaryAddress) : secondary;
    std::string error;
    // Only an address typed by the user is checked; with --primary there is none.
    if (!byPrimary && !checkSecondaryAddress(secondary, error)) return usageError(io, readSyntax, error);

    KeyOptions keyOptions{parsed.ownValues[0], parsed.ownGiven[0], parsed.ownValues[1], parsed.ownGiven[1]};
    // Overwrites the key's characters in the parsed command line with zeros. This has to follow
    // the line above, which takes the key from there.
    for (char& c : parsed.ownValues[1]) c = '\0';
    MeterKeys keys;
    std::string keyNote;
    if (!loadKeyOptions(keyOptions, keys, error, keyNote)) return usageError(io, readSyntax, error);

    CliOutput output(io);
    // A note about the keys does not stop the reading; it is only printed ahead of the results.
    if (!keyNote.empty()) output.err("quorvel-cli read: " + keyNote);
    BusSession session(output, parsed.bus);
    int exitCode = exitSuccess;
    if (!session.openOrReport("read", exitCode)) return exitCode;
    // The engine gets a pointer to keys, which is declared before the session and so outlives it.
    // This must happen before the run, since telegrams are decrypted while they are read.
    session.engine().setDecryption(&keys, &platformCipher());
    std::unique_ptr<BusCommand> command = newBusCommand();
    // Only for what a telegram without records says instead (its data
    // header); the records' values come with the store.
    ReadingFrames frames(session.engine());
    session.run(*command, CommandKind::GetData, secondary.c_str(), parsed.maxTelegrams, parsed.primaryAddress);

    const TelegramStore& store = command->store;
    const std::vector<const RecordRow*> rows = storedRows(store);
    const std::vector<RecordData> data = storedData(store, rows);
    // The header's address is filled by a valid telegram, so an empty one means that none arrived.
    const bool anyTelegram = store.secondaryAddress[0] != '\0';
    // Telegram numbers start at 1, which leaves 0 free for "none failed".
    const int failedNumber = command->store.failedTelegram;
    const bool failed = failedNumber != 0;
    const bool cut = store.cut != ReadoutCut::None;
    const ReadingFrames::HeaderResult result = frames.headerResult(&command->store);

    // The type and the parameter rows of the window, which go by the address
    // the device was selected with; by primary address that is the one its
    // header names. The rows only for the maker's two converters.
    if (byPrimary) copyField(command->secondaryAddress, store.secondaryAddress);
    // Must follow the copy above: by primary address the command has no selected address of its
    // own to classify.
    const ModuleType type = classifyModule(command->secondaryAddress);
    std::unique_ptr<ModuleModel> model;
    // Without a telegram there are no values to fill in, even if the typed address belongs to a
    // converter.
    if (anyTelegram && isConverterType(type)) {
        model = std::make_unique<ModuleModel>();
        setUpParameterRows(*model, type);
        fillParameterValues(*model, *command, session.baudRate());
    }

    ReadingExport reading;
    reading.store = &store;
    reading.type = cliModuleTypeText(type);
    // The null test belongs to the loop condition, so without a model the list simply stays empty.
    for (int i = 0; model && i < model->rowCount; ++i)
        reading.parameters.push_back({cliParameterLabel(model->rows[i].label), model->rows[i].value});
    reading.rows = rows;
    reading.data = data;
    // Complete takes four things: a telegram came, none failed, no limit cut the reading, and the
    // result was not refused. A device that answered two telegrams and failed on the third gives
    // false, though its records are exported.
    reading.complete = anyTelegram && !failed && !cut && !result.refused;
    reading.resultTelegram = result.telegramNo;
    reading.resultText = result.text;
    // JSON is written even when no telegram came, then with complete as false, so a program
    // reading it still gets a document.
    if (parsed.form == OutputForm::json)
        output.out(readingJson(reading));
    else if (parsed.form == OutputForm::csv && (!rows.empty() || result.telegramNo > 0))
        output.out(readingCsv(reading));  // no record, no table: not even its header line
    else if (anyTelegram)
        output.out(tableOutput(store, cliModuleTypeText(type), rows, model.get(), result));

    // From here the order decides which message appears, because several conditions can hold at
    // once. A lost port comes first: it explains a failed or missing telegram better than the
    // later messages would.
    if (command->portLost) {
        std::string text = "quorvel-cli read: " + session.portLostText(*command) + "; the reading of " + device +
                           " ended at data telegram " + std::to_string(failedNumber);
        if (anyTelegram) text += ", the records before it are shown";
        output.err(text + "\n");
        return exitNoAnswer;
    }
    // Checked before the test for a missing telegram, so the user hears that another device
    // answered and not that nothing came.
    if (store.answeredBy[0] != '\0') {
        // Another device's telegram is no reading of the selected one.
        std::string text = "quorvel-cli read: the answer came from another device (" + terminalText(store.answeredBy) +
                           ") than the selected one (" + device + ")";
        if (anyTelegram) text += "; the records before it are shown";
        output.err(text + "\n");
        return exitNoAnswer;
    }
    // Comes before the failed test, whose message speaks of records before the bad telegram; with
    // no valid telegram there are none to speak of.
    if (!anyTelegram) {
        output.err("quorvel-cli read: no valid data telegram from " + device + "\n");
        return exitNoAnswer;
    }
    if (failed) {
        output.err("quorvel-cli read: data telegram " + std::to_string(failedNumber) + " from " + device +
                   " was invalid; the records before it are shown\n");
        return exitNoAnswer;
    }
    if (cut) {
        output.err(cutWarning(store));
        return exitNoAnswer;
    }
    // Part of the data stayed encrypted, but records in plain form may be in the output above, so
    // this message must not say that there are none.
    if (result.refused && store.undecryptedTelegram > 0) {
        output.err("quorvel-cli read: data telegram " + std::to_string(result.telegramNo) + " from " + device + ": " +
                   result.text + "; only its plain records are shown\n");
        return exitNoAnswer;
    }
    // The remaining refusals, where the telegram brought a reason and no records.
    if (result.refused) {
        output.err("quorvel-cli read: data telegram " + std::to_string(result.telegramNo) + " from " + device +
                   " holds no records: " + result.text + "\n");
        return exitNoAnswer;
    }
    return exitSuccess;
}
