#pragma once
// The decoder's code tables are constexpr arrays of rows, each row covering
// the codes first..last. This finds the row of a code.

#include <cstdint>
#include <span>

template <typename Row>
const Row* findCodeRow(std::span<const Row> rows, int code) {
    for (const Row& row : rows) {
        if (code >= row.first && code <= row.last) return &row;
    }
    return nullptr;
}
