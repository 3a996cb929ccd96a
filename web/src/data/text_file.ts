// A file read as text (File.text()) is decoded as UTF-8, each run of bytes
// that is no UTF-8 becoming U+FFFD: a file saved in another encoding (the
// "CSV" of a spreadsheet in Windows-1252) would be imported with every
// accented letter of its names and labels lost. Such a text is refused.
export const notUtf8 = (text: string): boolean => text.includes('\uFFFD');
