// Characters made safe for where they are printed: UTF-8 for a line of text,
// JSON strings, cells of TSV and CSV, and file names, which are bytes.
#pragma once

#include <string>

namespace id3dump {

constexpr char32_t ReplacementCharacter = 0xFFFD;

void appendUtf8(std::string& out, char32_t cp);
std::string utf8Of(const std::u32string& text);

// File names are bytes; JSON wants UTF-8, so invalid sequences become U+FFFD
// (VALID, if given, says whether there were any).
std::u32string decodeUtf8(const std::string& bytes, bool* valid = nullptr);

// A JSON string literal, quotes included. Control characters and the line
// separators some readers take for line ends are escaped, so that one file
// stays one line.
std::string jsonString(const std::u32string& text);

// For people: printable characters as UTF-8, everything else escaped
// ("\n", "\x01", "\0"), so that nothing reaches the terminal raw. With
// KEEP_LINES, a line break starts a new line indented by INDENT spaces.
std::string humanString(const std::u32string& text, bool keepLines = false, size_t indent = 0);

// A cell of a TSV row (tabs, line breaks and backslashes escaped as
// "\t", "\n", "\\") and of a CSV row (quoted as RFC 4180 asks where needed).
std::string tsvCell(const std::string& utf8);
std::string csvCell(const std::string& utf8);

// A file name for a line of text: UTF-8 as it is, but backslashes, control
// characters and bytes that are not UTF-8 escaped ("\\", "\n", "\x01",
// "\xff", "\u{85}"), so that every name stays on its line and can be told
// from every other.
std::string escapeName(const std::string& name);

// Bytes as lowercase hex digits, two a byte: "6361".
std::string hexDigits(const std::string& bytes);

}  // namespace id3dump
