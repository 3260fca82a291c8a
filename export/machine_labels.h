#pragma once
// The English names of the texts the window shows in German, for where a
// reading leaves as a machine document: `quorvel-cli read --json` and the
// window's "Auslesung speichern…" as JSON write the same bytes.

// A converter parameter row's label ("primary address" for the window's
// "Primäradresse"); a label it does not know stays as it is.
const char* englishParameterLabel(const char* windowLabel);

// The device type ("other device" for the window's "Fremdgerät"); the
// converters' names are the same in both.
const char* englishTypeText(const char* windowTypeText);
