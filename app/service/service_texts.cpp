/*
 * Turns the outcome of an address assignment into the German text for the service windows by
 * searching a constant table.
 */
#include "app/service/service_texts.h"

namespace {

struct OutcomeText {
    AssignOutcome outcome;
    const char* text;
};

// Pending has an empty text, so a device not yet dealt with shows nothing.
constexpr OutcomeText outcomeTexts[] = {
    {AssignOutcome::Pending, ""},
    {AssignOutcome::Verified, "gesetzt und geprüft"},
    {AssignOutcome::Unchanged, "unverändert"},
    {AssignOutcome::AddressInUse, "nicht gesendet: unter der neuen Adresse antwortet schon ein Gerät"},
    {AssignOutcome::NotAcknowledged, "keine Quittung auf Auswahl oder neue Adresse"},
    {AssignOutcome::NoAnswerAtNewAddress, "quittiert, aber keine gültige Antwort unter der neuen Adresse"},
    {AssignOutcome::OtherDeviceAnswered, "unter der neuen Adresse antwortet ein anderes Gerät"},
    {AssignOutcome::AddressBlocked, "nicht gesendet: ein nicht umgestelltes Gerät hat die Adresse"},
    {AssignOutcome::PortLost, "nicht ausgeführt: Verbindung zum Port unterbrochen"},
};

}  // namespace

// An outcome without a row gives "" and never null. The texts are literals: valid for the whole
// run and not to be freed.
const char* assignOutcomeText(AssignOutcome outcome) {
    for (const OutcomeText& row : outcomeTexts)
        if (row.outcome == outcome) return row.text;
    return "";
}
