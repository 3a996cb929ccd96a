/*
 * Parses through strtod_l with a "C" numeric locale object, created on the first call and reused.
 */
#include "db/util/c_number.h"

#include <clocale>
#include <cstdlib>
#include <locale.h>

namespace kr::db {

double strtod_c(const char* text, char** end) {
  static const locale_t c_locale = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(nullptr));
  return strtod_l(text, end, c_locale);
}

}  // namespace kr::db
