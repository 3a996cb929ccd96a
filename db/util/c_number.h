#pragma once
// Reading a number from a text the program did not write for a person: a
// JSON body, a value PostgreSQL sends, a text the program stored itself.
// All of them write the decimal point as '.'. The C library's strtod reads
// the point of the process's numeric locale instead, which the window
// toolkit sets from the desktop's language at its start (',' in French), so
// "12.75" would read as 12. This reads as strtod does in the C locale,
// whatever the process's locale is.
namespace kr::db {

double strtod_c(const char* text, char** end = nullptr);

}  // namespace kr::db
