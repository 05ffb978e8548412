/*
 * Checks utf8FromWide against known encodings, invalid surrogates, a null pointer and the
 * 32767-unit read limit, including where a surrogate pair meets that limit.
 */
#include "utf8.h"

#include <doctest.h>

#include <string>

TEST_CASE("utf8FromWide converts valid text and gives nothing for invalid text") {
  struct Case {
    const char* name;
    std::wstring text;
    std::string expected;
  };
  // Any unpaired or reversed surrogate empties the whole result, not just the bad unit.
  const Case cases[] = {
      {"empty", L"", ""},
      {"ascii", L"zelvaro --verbose", "zelvaro --verbose"},
      {"two-byte", L"M\u00fcnchen",
       "M\xc3\xbc"
       "nchen"},
      {"three-byte", L"\u20ac", "\xe2\x82\xac"},
      {"surrogate pair", L"\xD83D\xDE00", "\xf0\x9f\x98\x80"},
      {"lone high surrogate", L"ab\xD83D", ""},
      {"lone low surrogate",
       L"\xDE00"
       L"ab",
       ""},
      {"reversed pair", L"\xDE00\xD83D", ""},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    CHECK(utf8FromWide(c.text.c_str()) == c.expected);
  }
}

TEST_CASE("utf8FromWide gives an empty text for no text") {
  CHECK(utf8FromWide(nullptr).empty());
}

TEST_CASE("utf8FromWide reads at most 32767 units") {
  SUBCASE("longer text is cut") {
    const std::wstring text(40000, L'a');
    CHECK(utf8FromWide(text.c_str()) == std::string(32767, 'a'));
  }
  SUBCASE("text of exactly the limit is whole") {
    const std::wstring text(32767, L'b');
    CHECK(utf8FromWide(text.c_str()).size() == 32767);
  }
  SUBCASE("a pair across the cut is dropped whole, not turned into an invalid text") {
    // The pair falls on units 32767 and 32768 counting from one, so the cut splits it and the high
    // half is dropped too, leaving 32766 units.
    std::wstring text(32766, L'c');
    text += L"\xD83D\xDE00";
    CHECK(utf8FromWide(text.c_str()) == std::string(32766, 'c'));
  }
  SUBCASE("a pair that ends at the limit is kept") {
    // 32765 units plus the pair make exactly 32767, so the pair stays whole and only the tail is
    // cut.
    std::wstring text(32765, L'd');
    text += L"\xD83D\xDE00";
    text += L"tail";
    CHECK(utf8FromWide(text.c_str()) == std::string(32765, 'd') + "\xf0\x9f\x98\x80");
  }
}
