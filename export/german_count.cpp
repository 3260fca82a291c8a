/*
 * Picks the wording by n and puts the number before singular and plural, not before none.
 */
#include "export/german_count.h"

std::string countedText(int n, const char* one, const char* many, const char* none) {
    if (n <= 0) return none;
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string devicesText(int n) { return countedText(n, "Gerät", "Geräte", "kein Gerät"); }
