#pragma once
// The values to compute with of one decoded record (RecordData), written
// beside the record's texts: JSON fields and CSV cells.
//
//   "number"     the value times its unit factor (absent: no number)
//   "baseUnit"   the unit of "number" ("" for a count or an identifier)
//   "time"       a date of type F or G in ISO 8601 (absent where out of range)
//   "timeValid"  false where the meter set the invalid bit or the date is out of range
//   "function", "storage", "tariff", "subunit"   the DIF and DIFE fields

#include <string>
#include <vector>

#include "mbus/decode/record_data.h"

// Appends ", \"number\": 12.345, \"baseUnit\": \"m3\", ..." (nothing for a special function).
void appendRecordJsonFields(std::string& out, const RecordData& data);
class JsonWriter;
void writeRecordJsonFields(JsonWriter& out, const RecordData& data);

// The CSV column names and cells of the same fields, in this order.
const std::vector<std::string>& recordCsvColumns();
void appendRecordCsvCells(const RecordData& data, std::vector<std::string>& cells);
// The same cells appended to a CSV line, each after a comma.
void appendRecordCsv(std::string& line, const RecordData& data);
