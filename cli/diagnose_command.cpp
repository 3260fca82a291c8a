/*
 * Runs a measurement of the bus line and reports what it found as text or as one JSON document.
 * The options are checked before the port is opened; then runLineCheck gathers all figures into
 * one LineCheck, and judgeLineCheck derives the list of findings from it. Both reports are built
 * from these two values alone, and share findingText for the wording of the verdicts. The exit
 * code follows from the findings, except that a lost port counts as a problem by itself.
 */
#include "cli/diagnose_command.h"

#include <cstdlib>

#include "cli/bus_session.h"
#include "export/utf8_text.h"
#include "mbus/link/line_check.h"

namespace {

// The list at the end names the command's own options. Its order gives the index into ownGiven and
// ownValues, so --rounds is entry 0 in runDiagnoseCommand. The help text repeats the default and
// the range of the rounds as plain words and has to be changed together with the constants below.
constexpr CommandSyntax diagnoseSyntax = {
    "diagnose",
    "[--rounds N]",
    0,
    true,
    false,
    "Line check: listens to the idle line for a second (bytes with no request are noise),\n"
    "runs a secondary search, then reads every device found N times (--rounds, default 3,\n"
    "1..100) with the fast timing, a data request repeated up to twice. Prints per device\n"
    "the requests, valid answers, damaged and missed ones, the repeats needed and the answer\n"
    "delay after the request's end (min/median/max ms, measured; the limit of 330 bit times\n"
    "+ 50 ms beside it); for the line: echo seen, noise bytes, collisions that never resolved.\n"
    "A verdict line names the likely cause of each problem. --json prints one document.\n"
    "Exit code 0 when no problem was found, 1 when one was (or the port was lost).\n",
    PrimaryUse::None,
    false,
    nullptr,
    {"--rounds"}};

constexpr int defaultRounds = 3;
constexpr int mostRounds = 100;

std::string number(int n) { return std::to_string(n); }

// A negative time means that there is no value to show, for instance -1 gives "-" while 0 gives
// "0".
std::string msText(int ms) { return ms < 0 ? "-" : number(ms); }

// The counterpart of msText for JSON: null instead of a dash, so that a reader finds either a
// number or null in the field.
std::string jsonMs(int ms) { return ms < 0 ? "null" : number(ms); }

// The idle line's noise per second, one decimal.
std::string bytesPerSecond(const LineCheck& check) {
    // Counted in whole tenths to do without floating point: 7 bytes in 2000 ms give 7 * 10000 /
    // 2000 = 35, shown as "3.5". Further decimals are cut off, not rounded. A listening time of 0
    // gives "0.0" instead of a division by zero.
    const int tenths = check.listenMs > 0 ? check.noiseBytes * 10000 / check.listenMs : 0;
    return number(tenths / 10) + "." + number(tenths % 10);
}

// One line of plain words per finding.
std::string findingText(const LineFinding& f, const LineCheck& check) {
    // For display only. The searches through check.devices below compare the unchanged f.device,
    // since the converted text need not equal the stored address.
    const std::string device = terminalText(f.device);
    switch (f.problem) {
        case LineProblem::ShortedLine:
            return "a shorted line or a stuck converter: the line answers every selection";
        case LineProblem::Echo:
            return "an echoing converter: the line hands the master's own bytes back (taken off here; other "
                   "masters may take them for collisions)";
        case LineProblem::IdleNoise:
            // This finding has two sources. With no byte counted on the idle line the noise showed
            // up during the search, and a rate of 0.0 bytes/s would contradict the verdict.
            if (check.noiseBytes == 0)
                return "noise on the line: the search met garbled answers where no device was, so often that it "
                       "stopped (check shielding, earthing and the converter)";
            return "noise on the idle line: " + number(check.noiseBytes) + " byte(s) in " +
                   number(check.listenMs / 1000) + " s with no request, " + bytesPerSecond(check) +
                   " bytes/s (check shielding, earthing and the converter)";
        case LineProblem::NoDeviceAnswers:
            return "no device answers: nothing acknowledged a selection (check the wiring, the baud rate and the "
                   "converter or gateway)";
        case LineProblem::DamagedAnswers:
            return "damaged answers: " + number(check.unreadableDevices) +
                   " device(s) acknowledge their selection but send no valid telegram";
        case LineProblem::SilentDevice:
            return "a device not answering data requests: " + device + " takes its selection but sends no telegram";
        case LineProblem::UnresolvedCollision:
            return "collisions that never resolved at " + number(check.unresolvedCollisions) +
                   " address(es): two devices share one secondary address, or noise";
        case LineProblem::ForeignAnswers:
            return "a device answering selections that do not match its address: " + device;
        case LineProblem::LateDevice:
            // The finding carries just the address, so the figures are fetched from the device
            // entry with the same address; the first match is taken.
            for (const DeviceCheck& d : check.devices)
                if (d.secondaryAddress == f.device)
                    return "a device answering late: " + device + " answers up to " + number(answerSpread(d).max) +
                           " ms after the request (limit " + number(check.answerLimitMs) + " ms)";
            break;
        case LineProblem::WeakDevice:
            for (const DeviceCheck& d : check.devices)
                if (d.secondaryAddress == f.device)
                    return "a weak device: " + device + " missed " + number(d.missed) + " and damaged " +
                           number(d.damaged) + " of " + number(d.requests) + " requests";
            break;
    }
    // Reached when a late or weak device has no entry in check.devices, or for a problem without a
    // case above. The caller still prints its verdict, with an empty text.
    return "";
}

// Puts the line's figures first, then one line per device, then the verdicts, each of which starts
// with "verdict: " so that a script can pick them out.
std::string textReport(const LineCheck& check, const std::vector<LineFinding>& findings) {
    std::string text = "line: echo " + std::string(check.echo ? "seen" : "not seen") + ", " + number(check.noiseBytes) +
                       " noise byte(s) on the idle line, " + number(check.unresolvedCollisions) +
                       " collision(s) that never resolved\n";
    for (const DeviceCheck& d : check.devices) {
        // Worked out once per device, as the three times of the line all come from it.
        const AnswerSpread s = answerSpread(d);
        text += terminalText(d.secondaryAddress) + ": requests " + number(d.requests) + ", answered " +
                number(d.answered) + ", damaged " + number(d.damaged) + ", missed " + number(d.missed) + ", repeats " +
                number(d.repeats) + ", answer " + msText(s.min) + "/" + msText(s.median) + "/" + msText(s.max) +
                " ms (limit " + number(check.answerLimitMs) + " ms)\n";
    }
    // An empty list still gets a verdict line, so the report does not end without a conclusion.
    if (findings.empty()) return text + "verdict: no problem found\n";
    for (const LineFinding& f : findings) text += "verdict: " + findingText(f, check) + "\n";
    return text;
}

// Writes the document by hand: the keys are fixed text, the numbers need no escaping, and the
// strings that depend on the check go through jsonString. The line fault is a field of its own
// here, which the text report does not have.
std::string jsonReport(const LineCheck& check, const std::vector<LineFinding>& findings) {
    std::string text = "{\"echo\": " + std::string(check.echo ? "true" : "false") +
                       ", \"noiseBytes\": " + number(check.noiseBytes) +
                       ", \"unresolvedCollisions\": " + number(check.unresolvedCollisions) +
                       ", \"lineFault\": " + (check.searchOutcome == SearchOutcome::LineFault ? "true" : "false") +
                       ", \"answerLimitMs\": " + number(check.answerLimitMs) + ", \"devices\": [";
    for (std::size_t i = 0; i < check.devices.size(); ++i) {
        const DeviceCheck& d = check.devices[i];
        const AnswerSpread s = answerSpread(d);
        // The separator stands before each entry but the first, so there is no trailing comma and
        // a check without devices gives "[]".
        text += std::string(i ? ", " : "") + "{\"secondaryAddress\": " + jsonString(d.secondaryAddress) +
                ", \"requests\": " + number(d.requests) + ", \"answered\": " + number(d.answered) +
                ", \"damaged\": " + number(d.damaged) + ", \"missed\": " + number(d.missed) +
                ", \"repeats\": " + number(d.repeats) + ", \"answerMs\": {\"min\": " + jsonMs(s.min) +
                ", \"median\": " + jsonMs(s.median) + ", \"max\": " + jsonMs(s.max) + "}}";
    }
    text += "], \"verdict\": [";
    // Without findings the array stays empty; there is no "no problem found" entry as in the text
    // report.
    for (std::size_t i = 0; i < findings.size(); ++i)
        text += std::string(i ? ", " : "") + jsonString(findingText(findings[i], check));
    return text + "]}\n";
}

}  // namespace

// Returns exitUsage for a bad --rounds or for --csv, and exitNoAnswer both for a problem found and
// for a lost port.
int runDiagnoseCommand(const std::vector<std::string>& args, CommandIo& io) {
    ParsedCommandLine parsed;
    const int early = prepareCommand(args, diagnoseSyntax, io, parsed);
    // A negative value means that the command goes on; anything else is already the exit code.
    if (early >= 0) return early;
    // --rounds N is the check's own option.
    int rounds = defaultRounds;
    if (parsed.ownGiven[0]) {
        const std::string& value = parsed.ownValues[0];
        // Checked before atoi, which would take "5x" as 5 and has no defined result for a number
        // beyond int. Three digits suffice for the upper limit: "007" passes as 7, while "1000",
        // "-1" and the empty text become 0 and fail the range test below, so one message serves
        // every bad value.
        const bool digits =
            !value.empty() && value.size() <= 3 && value.find_first_not_of("0123456789") == std::string::npos;
        const int n = digits ? std::atoi(value.c_str()) : 0;
        if (n < 1 || n > mostRounds) {
            CliOutput output(io);
            output.err("quorvel-cli diagnose: --rounds takes a number 1.." + number(mostRounds) + ", not '" + value +
                       "'\n");
            return exitUsage;
        }
        rounds = n;
    }
    // Refused before the session is opened, so a wrong form costs no bus traffic.
    if (parsed.form == OutputForm::csv) {
        CliOutput output(io);
        output.err("quorvel-cli diagnose: --csv is not offered; --json prints one document\n");
        return exitUsage;
    }

    // Declared before the session that is built on it, and therefore destroyed after it.
    CliOutput output(io);
    BusSession session(output, parsed.bus);
    int exitCode = exitSuccess;
    // On failure openOrReport has put the code to return into exitCode.
    if (!session.openOrReport("diagnose", exitCode)) return exitCode;
    auto command = newBusCommand();
    // The check starts from a search command; the same object is asked again below for the text
    // about a lost port.
    session.fill(*command, CommandKind::SlaveSearch, "", 0);
    const LineCheck check = runLineCheck(session.engine(), *command, rounds);
    const std::vector<LineFinding> findings = judgeLineCheck(check);
    // Printed before the lost port is looked at, so the figures gathered up to then are not thrown
    // away.
    output.out(parsed.form == OutputForm::json ? jsonReport(check, findings) : textReport(check, findings));
    // Tested apart from the findings: a check that broke off may have none, and must not end with
    // exitSuccess.
    if (check.portLost) {
        output.err("quorvel-cli diagnose: " + session.portLostText(*command) + "; the check is incomplete\n");
        return exitNoAnswer;
    }
    return findings.empty() ? exitSuccess : exitNoAnswer;
}
