/*
 * Turns a line check into two lists of German lines: a report of its figures in a fixed order, and
 * verdicts worded from what judgeLineCheck finds. A finding gives at most one sentence, and an
 * empty sentence is dropped. The closing verdicts come last, because they depend on whether
 * devices were found and whether a verdict is there already. A finding names its device by
 * secondary address, so the device's figures are looked up again in the check when a sentence
 * needs them.
 */
#include "export/line_check_text.h"

#include "export/german_count.h"

namespace {

std::string number(int n) { return std::to_string(n); }

// The count is worded with devicesText, so no devices reads "vollständig, kein Gerät gefunden".
std::string searchText(const LineCheck& check) {
    const std::string found = devicesText(static_cast<int>(check.devices.size()));
    switch (check.searchOutcome) {
        case SearchOutcome::Complete:
            return "vollständig, " + found + " gefunden";
        case SearchOutcome::Aborted:
            return "abgebrochen, bis dahin " + found + " gefunden";
        case SearchOutcome::PortLost:
            return "Verbindung zur Schnittstelle unterbrochen, bis dahin " + found + " gefunden";
        case SearchOutcome::LineFault:
            return "wegen eines Leitungsfehlers beendet (die Leitung beantwortet jede Auswahl), " + found +
                   " mit gültiger Antwort";
        case SearchOutcome::Incomplete:
            return "beendet, aber unvollständig (ein Gerät verdeckt andere), " + found + " gefunden";
        // A search still marked as running has no result to word and shares the text after the
        // switch.
        case SearchOutcome::Running:
            break;
    }
    return "nicht ausgeführt";
}

// The pointer goes into check.devices and holds only while that vector is unchanged. The first
// entry with the address wins; null means the check has no figures under it.
const DeviceCheck* deviceOf(const LineCheck& check, const std::string& address) {
    for (const DeviceCheck& d : check.devices)
        if (d.secondaryAddress == address) return &d;
    return nullptr;
}

// A negative maximum means there was no valid answer, so minimum and median are not printed
// either. The limit is named in both cases.
std::string answerText(const DeviceCheck& d, int limitMs) {
    const AnswerSpread s = answerSpread(d);
    const std::string limit = " (Grenze " + number(limitMs) + " ms)";
    if (s.max < 0) return "  Antwortzeit min/Median/max: keine gültige Antwort" + limit;
    return "  Antwortzeit min/Median/max: " + number(s.min) + "/" + number(s.median) + "/" + number(s.max) + " ms" +
           limit;
}

// An empty result means no verdict line, and lineCheckText skips it. That happens for
// NoDeviceAnswers, and for a late or weak device whose address is not among check.devices.
std::string verdictText(const LineFinding& f, const LineCheck& check) {
    switch (f.problem) {
        case LineProblem::ShortedLine:
            return "Kurzschluss oder hängender Wandler: die Leitung beantwortet jede Auswahl (Verdrahtung und "
                   "Pegelwandler prüfen).";
        case LineProblem::Echo:
            return "Echoender Pegelwandler: die Leitung gibt die gesendeten Bytes des Masters zurück (hier "
                   "herausgefiltert; andere Master halten sie für Kollisionen).";
        // Whole seconds, rounded down: 2900 ms of listening reads "2 s".
        case LineProblem::IdleNoise:
            return "Störungen auf der ruhenden Leitung: " + countedText(check.noiseBytes, "Byte", "Bytes", "0 Bytes") +
                   " in " + number(check.listenMs / 1000) +
                   " s ohne Anfrage (Schirmung, Erdung und Pegelwandler prüfen).";
        case LineProblem::UnresolvedCollision:
            return "Unaufgelöste Kollisionen an " +
                   countedText(check.unresolvedCollisions, "Adresse", "Adressen", "0 Adressen") +
                   ": zwei Geräte mit derselben Sekundäradresse oder Störungen auf der Leitung.";
        case LineProblem::ForeignAnswers:
            return "Ein Gerät antwortet auf fremde Auswahl: " + f.device +
                   " antwortet auch, wenn eine andere Sekundäradresse ausgewählt ist.";
        case LineProblem::LateDevice:
            if (const DeviceCheck* d = deviceOf(check, f.device)) {
                const int latest = answerSpread(*d).max;
                const std::string limit = number(check.answerLimitMs) + " ms";
                // The sentence prints the latest time as measured, but the choice of wording first
                // takes off wayDelayMs. With a limit of 188 ms and a delay of 20 ms, an answer
                // after 200 ms counts as 180 and reads "knapp unter der Grenze", although 200 is
                // printed. Exactly at the limit also reads as under it.
                return "Ein Gerät antwortet spät: " + f.device + " antwortet bis zu " + number(latest) +
                       " ms nach der Anfrage " +
                       (latest - check.wayDelayMs > check.answerLimitMs
                            ? "(über der Grenze von " + limit + ")."
                            : "(knapp unter der Grenze von " + limit + ").");
            }
            break;
        case LineProblem::NoDeviceAnswers:
            // Said by the report's own closing line ("Kein Gerät hat geantwortet").
            return "";
        case LineProblem::DamagedAnswers:
            // The verb is part of the counted words because it has to agree with the number: "1
            // Gerät bestätigt", "2 Geräte bestätigen".
            return "Beschädigte Antworten: " +
                   countedText(check.unreadableDevices, "Gerät bestätigt", "Geräte bestätigen", "0 Geräte bestätigen") +
                   " die Auswahl, senden aber kein gültiges Telegramm.";
        // The address comes straight from the finding without deviceOf, so this sentence also
        // appears for a device that has no entry in check.devices.
        case LineProblem::SilentDevice:
            return "Ein Gerät antwortet nicht auf Datenanfragen: " + f.device +
                   " bestätigt seine Auswahl, sendet aber kein Telegramm.";
        case LineProblem::WeakDevice:
            if (const DeviceCheck* d = deviceOf(check, f.device))
                return "Ein schwaches Gerät: " + f.device + " hat " + number(d->missed) + " von " +
                       number(d->requests) + " Anfragen verpasst und " + number(d->damaged) +
                       " beschädigt beantwortet.";
            break;
    }
    return "";
}

}  // namespace

// Both lists are filled from the same unchanged check. baudRate and rounds are only printed, never
// compared with it.
LineCheckText lineCheckText(const LineCheck& check, std::int32_t baudRate, int rounds) {
    LineCheckText text;
    std::vector<std::string>& r = text.report;
    r.push_back("Leitungsprüfung mit " + number(baudRate) + " Bd, " +
                countedText(rounds, "Durchgang", "Durchgänge", "0 Durchgänge") + " je Gerät");
    // The limit is the check's own figure, not worked out from baudRate here, so passing another
    // rate would make the first two lines contradict each other.
    r.push_back("Grenze der Antwortzeit nach EN 13757-2: 330 Bitzeiten + 50 ms = " + number(check.answerLimitMs) +
                " ms");
    r.push_back("Leitung:");
    // The std::string is needed: two plain character pointers cannot be joined with +.
    r.push_back(std::string("  Echo: ") + (check.echo ? "ja" : "nein"));
    r.push_back("  Störbytes auf der ruhenden Leitung: " + number(check.noiseBytes) + " (in " +
                number(check.listenMs / 1000) + " s ohne Anfrage)");
    r.push_back("  Unaufgelöste Kollisionen: " + number(check.unresolvedCollisions));
    r.push_back("  Suche: " + searchText(check));
    for (const DeviceCheck& d : check.devices) {
        r.push_back("Gerät " + d.secondaryAddress + ":");
        r.push_back("  Anfragen " + number(d.requests) + ", beantwortet " + number(d.answered) + ", beschädigt " +
                    number(d.damaged) + ", verpasst " + number(d.missed) + ", Wiederholungen " + number(d.repeats));
        r.push_back(answerText(d, check.answerLimitMs));
    }
    if (check.portLost)
        r.push_back("Die Verbindung zur Schnittstelle ist unterbrochen: die Prüfung ist unvollständig.");

    for (const LineFinding& f : judgeLineCheck(check)) {
        std::string line = verdictText(f, check);
        if (!line.empty()) text.verdicts.push_back(std::move(line));
    }
    // A search that was incomplete or ended by a line fault still counts as run to the end; a lost
    // port or an abort does not, since devices not yet reached may be the reason for an empty
    // list.
    const bool ranToTheEnd = !check.portLost && check.searchOutcome != SearchOutcome::Aborted;
    // After a line fault this advice is left out: there the line answers every selection, so "no
    // device has answered" would contradict the report.
    if (ranToTheEnd && check.devices.empty() && check.searchOutcome != SearchOutcome::LineFault)
        text.verdicts.push_back(
            "Kein Gerät hat geantwortet: Verdrahtung, Pegelwandler, Schnittstelle und Baudrate prüfen.");
    // Has to stay after every other verdict, as it keeps the list from being empty. A check cut
    // short says so, because finding nothing then proves little.
    if (text.verdicts.empty())
        text.verdicts.push_back(ranToTheEnd ? "Kein Problem gefunden."
                                            : "Kein Problem gefunden, die Prüfung ist aber unvollständig.");
    return text;
}
