#pragma once
// CSV text (RFC 4180: comma, CR LF, UTF-8, "." as the point): numbers and fields as the exports
// and the archive's tables write them.
#include <string>
#include <string_view>

namespace nimbrel {

// Writes a number at p in its shortest form with a "0" before the point (0.5, -0.5): whole
// numbers and whole tenths directly, anything else in the screen form (15 significant digits,
// as P files). Room for 32 characters is enough. Returns the end.
char* putCsvNumber(char* p, double x);

// A number as the rows write it (shortest form, "0" before the point); nothing for NaN.
void appendCsvNumber(std::string& out, double x);

// A field as RFC 4180 writes it: quoted when it holds a comma, a quote, CR or LF; bytes that are
// not UTF-8 become U+FFFD.
std::string csvField(std::string_view text);

}  // namespace nimbrel
