// The line check's German report and verdict lines: a check's figures in,
// the lines the window shows out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "export/line_check_text.h"

namespace {

// Builds line checks by hand and compares the German report and verdicts that lineCheckText makes
// of them. device fills the figures of one device and line puts devices and a search outcome into
// a check; the tests then set echo, noise, collisions or a lost port on top. The first test
// compares both lists in full for a line with several findings. The second runs one cause after
// another and compares all verdicts, but of the report only the first and last line.
DeviceCheck device(const char* address, int requests, int answered, int damaged, int missed, int repeats,
                   std::vector<int> answerMs) {
    DeviceCheck d;
    d.secondaryAddress = address;
    // The request count is not derived from the others. A caller has to keep it equal to answered
    // + damaged + missed, as in 6 = 3 + 1 + 2, and give one answer time for each answered request.
    d.requests = requests;
    d.answered = answered;
    d.damaged = damaged;
    d.missed = missed;
    d.repeats = repeats;
    d.answerMs = std::move(answerMs);
    return d;
}

LineCheck line(SearchOutcome outcome, std::vector<DeviceCheck> devices) {
    LineCheck c;
    // Shown in the texts as "in 1 s ohne Anfrage".
    c.listenMs = 1000;
    // 330 bit times at 2400 Bd are 137.5 ms; with 50 ms added that is 187.5, rounded up to 188.
    // The rate is passed to lineCheckText separately, so a test with another rate needs another
    // limit here.
    c.answerLimitMs = 188;  // 2400 Bd
    c.searchOutcome = outcome;
    c.devices = std::move(devices);
    return c;
}

}  // namespace

TEST(LineCheckText, ReportsTheLineAndEveryDevice) {
    // The first device has no finding, the second has several. Its 187 ms is still below the limit
    // of 188 ms but already counts as late. The times are given unsorted, so 12/13/40 and
    // 150/170/187 show that the median is taken from sorted values.
    LineCheck c = line(SearchOutcome::Complete, {device("31000001-WMX-2-7", 3, 3, 0, 0, 0, {40, 12, 13}),
                                                 device("63000004-HMX-20-4", 6, 3, 1, 2, 3, {150, 187, 170})});
    c.echo = true;
    c.noiseBytes = 5;
    const LineCheckText text = lineCheckText(c, 2400, 3);
    const std::vector<std::string> report = {
        "Leitungsprüfung mit 2400 Bd, 3 Durchgänge je Gerät",
        "Grenze der Antwortzeit nach EN 13757-2: 330 Bitzeiten + 50 ms = 188 ms",
        "Leitung:",
        "  Echo: ja",
        "  Störbytes auf der ruhenden Leitung: 5 (in 1 s ohne Anfrage)",
        "  Unaufgelöste Kollisionen: 0",
        "  Suche: vollständig, 2 Geräte gefunden",
        "Gerät 31000001-WMX-2-7:",
        "  Anfragen 3, beantwortet 3, beschädigt 0, verpasst 0, Wiederholungen 0",
        "  Antwortzeit min/Median/max: 12/13/40 ms (Grenze 188 ms)",
        "Gerät 63000004-HMX-20-4:",
        "  Anfragen 6, beantwortet 3, beschädigt 1, verpasst 2, Wiederholungen 3",
        "  Antwortzeit min/Median/max: 150/170/187 ms (Grenze 188 ms)",
    };
    EXPECT_EQ(text.report, report);
    const std::vector<std::string> verdicts = {
        "Echoender Pegelwandler: die Leitung gibt die gesendeten Bytes des Masters zurück (hier herausgefiltert; "
        "andere Master halten sie für Kollisionen).",
        "Störungen auf der ruhenden Leitung: 5 Bytes in 1 s ohne Anfrage (Schirmung, Erdung und Pegelwandler "
        "prüfen).",
        "Ein Gerät antwortet spät: 63000004-HMX-20-4 antwortet bis zu 187 ms nach der Anfrage (knapp unter der "
        "Grenze von 188 ms).",
        "Ein schwaches Gerät: 63000004-HMX-20-4 hat 2 von 6 Anfragen verpasst und 1 beschädigt beantwortet.",
    };
    // The order counts too: first what concerns the whole line, then the devices. One device can
    // appear in several verdicts, here as late and as weak, and repeats get no verdict of their
    // own.
    EXPECT_EQ(text.verdicts, verdicts);
    // CP1252 on screen and on disk: "ü" is one byte 0xFC.
    EXPECT_EQ(text.report[0][10], '\xFC');
}

TEST(LineCheckText, NamesEachCauseAndSaysWhenTheCheckIsIncomplete) {
    LineCheck shorted = line(SearchOutcome::LineFault, {});
    // All three times lie past the 188 ms limit, which gives the "über der Grenze" wording instead
    // of "knapp unter".
    LineCheck foreign = line(SearchOutcome::Complete, {device("12345678-WMX-2-7", 3, 3, 0, 0, 0, {200, 195, 230})});
    foreign.foreignDevices = {"12345678-WMX-2-7"};
    // One collision and, below, one noise byte check the singular forms "1 Adresse" and "1 Byte".
    foreign.unresolvedCollisions = 1;
    foreign.noiseBytes = 1;
    LineCheck lostWhileReading = line(SearchOutcome::Complete, {device("31000001-WMX-2-7", 1, 0, 0, 1, 0, {})});
    lostWhileReading.portLost = true;
    // The outcome is still Running because the port went away before the search; the report then
    // says that the search was not carried out.
    LineCheck lostWhileListening = line(SearchOutcome::Running, {});
    lostWhileListening.portLost = true;
    LineCheck aborted = line(SearchOutcome::Aborted, {});
    struct Case {
        const char* name;
        // A reference, so the named checks above must outlive the table. The checks written
        // directly in the table live as long as it does, because brace initialization binds them
        // to this member.
        const LineCheck& check;
        std::vector<std::string> verdicts;
        const char* lastReportLine;
    };
    // An incomplete check without findings must not read like a clean one, so its verdict says
    // that it is incomplete. Where a finding exists, as with the port lost while reading, the
    // verdicts hold just the finding and the report's last line tells of the lost port. A line
    // fault replaces the verdict that no device answered.
    const Case cases[] = {
        {"clean",
         line(SearchOutcome::Complete, {device("31000001-WMX-2-7", 3, 3, 0, 0, 0, {20, 20, 20})}),
         {"Kein Problem gefunden."},
         "  Antwortzeit min/Median/max: 20/20/20 ms (Grenze 188 ms)"},
        {"nothing on the line",
         line(SearchOutcome::Complete, {}),
         {"Kein Gerät hat geantwortet: Verdrahtung, Pegelwandler, Schnittstelle und Baudrate prüfen."},
         "  Suche: vollständig, kein Gerät gefunden"},
        {"shorted line",
         shorted,
         {"Kurzschluss oder hängender Wandler: die Leitung beantwortet jede Auswahl (Verdrahtung und Pegelwandler "
          "prüfen)."},
         "  Suche: wegen eines Leitungsfehlers beendet (die Leitung beantwortet jede Auswahl), kein Gerät mit "
         "gültiger Antwort"},
        {"foreign answers, one collision, one noise byte, past the limit",
         foreign,
         {"Störungen auf der ruhenden Leitung: 1 Byte in 1 s ohne Anfrage (Schirmung, Erdung und Pegelwandler "
          "prüfen).",
          "Unaufgelöste Kollisionen an 1 Adresse: zwei Geräte mit derselben Sekundäradresse oder Störungen auf der "
          "Leitung.",
          "Ein Gerät antwortet auf fremde Auswahl: 12345678-WMX-2-7 antwortet auch, wenn eine andere "
          "Sekundäradresse ausgewählt ist.",
          "Ein Gerät antwortet spät: 12345678-WMX-2-7 antwortet bis zu 230 ms nach der Anfrage (über der Grenze von "
          "188 ms)."},
         "  Antwortzeit min/Median/max: 195/200/230 ms (Grenze 188 ms)"},
        {"port lost while reading",
         lostWhileReading,
         {"Ein schwaches Gerät: 31000001-WMX-2-7 hat 1 von 1 Anfragen verpasst und 0 beschädigt beantwortet."},
         "Die Verbindung zur Schnittstelle ist unterbrochen: die Prüfung ist unvollständig."},
        {"port lost while listening",
         lostWhileListening,
         {"Kein Problem gefunden, die Prüfung ist aber unvollständig."},
         "Die Verbindung zur Schnittstelle ist unterbrochen: die Prüfung ist unvollständig."},
        {"search aborted, nothing found yet",
         aborted,
         {"Kein Problem gefunden, die Prüfung ist aber unvollständig."},
         "  Suche: abgebrochen, bis dahin kein Gerät gefunden"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const LineCheckText text = lineCheckText(c.check, 2400, 1);
        EXPECT_EQ(text.verdicts, c.verdicts);
        // Stops this test before front() and back() are called on an empty list, which would be
        // undefined.
        ASSERT_FALSE(text.report.empty());
        EXPECT_EQ(text.report.front(), "Leitungsprüfung mit 2400 Bd, 1 Durchgang je Gerät");
        EXPECT_EQ(text.report.back(), c.lastReportLine);
    }
    // Without devices the search line is the seventh: title, limit, "Leitung:", echo, noise and
    // collisions come before it. The line about the lost port follows, so back() cannot reach it.
    EXPECT_EQ(lineCheckText(lostWhileListening, 2400, 1).report[6], "  Suche: nicht ausgeführt");
}
