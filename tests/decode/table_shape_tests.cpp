// Shape of the code tables: every code 0x00-0x7F has exactly one row (rows in
// code order, no gaps, no overlaps), and every row is well formed.

#include <gtest/gtest.h>

#include <cstring>
#include <span>
#include <string>

#include "mbus/decode/vif_table.h"
#include "mbus/decode/vife_texts.h"

namespace {

// Folds the three pointers of a VIF row into one answer, "" when all are set and nullptr when one
// is missing, so that the template below can check both row types with the same call.
const char* text(const VifRow& row) { return row.description && row.unitText && row.baseUnit ? "" : nullptr; }
const char* text(const VifeRow& row) { return row.text; }

template <typename Row>
void expectCoversAllCodesOnce(std::span<const Row> rows, const char* table) {
    // The code the next row has to start with. A row covering 0x10-0x17 is accepted only when this
    // is 0x10, and leaves 0x18 behind.
    int next = 0x00;
    for (const Row& row : rows) {
        EXPECT_EQ(row.first, next) << table << ": gap or overlap before code " << next;
        EXPECT_LE(row.first, row.last) << table << ": row " << int(row.first);
        EXPECT_NE(text(row), nullptr) << table << ": row " << int(row.first);
        // Continues from this row's own end even after a failed check, so one gap is reported once
        // and not again for the rows behind it.
        next = row.last + 1;
    }
    // The loop notices a gap only in front of a row; codes missing at the end, or an empty table,
    // show up only here.
    EXPECT_EQ(next, 0x80) << table << ": codes after " << next - 1 << " have no row";
}

TEST(TableShape, EveryTableCoversEveryCodeOnce) {
    expectCoversAllCodesOnce(primaryVifRows(), "primary VIF");
    expectCoversAllCodesOnce(fdVifRows(), "FD VIF");
    expectCoversAllCodesOnce(fbVifRows(), "FB VIF");
    expectCoversAllCodesOnce(vifeTexts(), "VIFE");
}

TEST(TableShape, DescriptionsAreNeverEmpty) {
    for (auto table : {primaryVifRows(), fdVifRows(), fbVifRows()}) {
        for (const VifRow& row : table) EXPECT_GT(std::strlen(row.description), 0u) << int(row.first);
    }
}

TEST(TableShape, UnitRowsCarryWhatTheirFormNeeds) {
    for (auto table : {primaryVifRows(), fbVifRows(), fdVifRows()}) {
        for (const VifRow& row : table) {
            // Both ends belong to the row, hence the + 1: 0x10-0x17 is 8 codes.
            const int codes = row.last - row.first + 1;
            switch (row.unitForm) {
                case UnitForm::Empty:
                    EXPECT_STREQ(row.unitText, "") << int(row.first);
                    EXPECT_STREQ(row.baseUnit, "") << int(row.first);  // a number without a unit
                    break;
                case UnitForm::Fixed:
                    EXPECT_GT(std::strlen(row.unitText), 0u) << int(row.first);
                    EXPECT_GT(std::strlen(row.baseUnit), 0u) << int(row.first);
                    break;
                case UnitForm::Scale:
                case UnitForm::Factor:
                    // The exponent field runs from 0 through whole groups of codes.
                    EXPECT_EQ(row.first & row.mask, 0) << int(row.first);
                    // With a mask of 7, rows of 8 or 16 codes pass, while 12 codes fail because 12
                    // % 8 is 4.
                    EXPECT_EQ(codes % (row.mask + 1), 0) << int(row.first);
                    break;
                case UnitForm::Duration:
                    // Four codes make one group because a duration code selects one of four time
                    // units. The number itself is given in seconds whichever unit the text names.
                    EXPECT_EQ(codes % 4, 0) << int(row.first);
                    EXPECT_STREQ(row.baseUnit, "s") << int(row.first);
                    break;
            }
        }
    }
}

}  // namespace
