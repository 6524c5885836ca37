#include "report/result_file.h"

#include <gtest/gtest.h>

#include "core/cp1251.h"
#include "core/error.h"
#include "report/report_texts.h"

namespace qalt {
namespace {

TEST(ResultFileBytes, EveryLineInWindows1251EndedByCrLf) {
  // clang-format off
  const struct { std::vector<std::string> lines; std::string bytes; } cases[] = {
      {{}, ""},
      {{""}, "\r\n"},
      {{"", ""}, "\r\n\r\n"},
      {{" 2  0,589", "Таблица"}, " 2  0,589\r\n\xD2\xE0\xE1\xEB\xE8\xF6\xE0\r\n"},
      {{"ёЁ №", " \u00A0"}, "\xB8\xA8 \xB9\r\n \xA0\r\n"},
      {{"\u0098"}, std::string("\x98\r\n")},  // the undefined byte comes back as it was read
  };
  // clang-format on
  for (const auto& c : cases) EXPECT_EQ(ResultFileBytes(c.lines), c.bytes);
}

TEST(ResultFileBytes, RefusesACharacterTheCodePageCannotHold) {
  // clang-format off
  const struct { std::vector<std::string> lines; const char* message; } cases[] = {
      {{"a", "b", "x 中"}, "Line 3 holds the character U+4E2D (中), which Windows-1251 cannot hold"},
      {{"\u2212 1"}, "Line 1 holds the character U+2212 (\u2212), which Windows-1251 cannot hold"},
      {{"ok", "\t\u0081"}, "Line 2 holds the character U+0081, which Windows-1251 cannot hold"},
  };
  // clang-format on
  for (const auto& c : cases) {
    try {
      ResultFileBytes(c.lines);
      ADD_FAILURE() << "no error for " << c.message;
    } catch (const Error& e) {
      EXPECT_EQ(e.kind(), ErrorKind::Unencodable);
      EXPECT_EQ(e.message(), c.message);
    }
  }
}

// The Windows-1251 lengths of the fixed texts, with the directives that
// complete them written out as in the report's layout.
TEST(ReportTexts, ByteCountsInWindows1251) {
  namespace t = report_texts;
  // clang-format off
  const struct { std::string text; std::size_t bytes; } cases[] = {
      {std::string(t::kTitle), 42},
      {std::string(t::kHeaderStart), 2},
      {std::string(t::kKmoLineStart) + "%5.3f", 65},
      {std::string(t::kInterpretationHeading), 75},
      {std::string(t::kInterpretation[0]), 44},
      {std::string(t::kInterpretation[1]), 40},
      {std::string(t::kInterpretation[2]), 43},
      {std::string(t::kInterpretation[3]), 51},
      {std::string(t::kInterpretation[4]), 39},
      {std::string(t::kInterpretation[5]), 57},
  };
  // clang-format on
  for (const auto& c : cases) EXPECT_EQ(EncodeCp1251(c.text).size(), c.bytes) << c.text;
}

TEST(ReportTexts, TheTwoSpellingsOfTheAbbreviation) {
  const std::string kmoLine = EncodeCp1251(report_texts::kKmoLineStart);
  EXPECT_NE(kmoLine.find("(\xCA\xCC\xCE) = "), std::string::npos);                     // Cyrillic
  EXPECT_EQ(EncodeCp1251(report_texts::kInterpretationHeading).substr(0, 4), "KMO ");  // Latin
  EXPECT_NE(kmoLine.find("\xCA\xE0\xE9\xE7\xE5\xF0\xE0-"), std::string::npos);         // "Кайзера-"
  for (const std::string_view line : report_texts::kInterpretation) {
    EXPECT_EQ(line.substr(0, 8), "        ");
    EXPECT_NE(line.find(" 0,"), std::string_view::npos);  // the thresholds keep their comma
    EXPECT_NE(line.find(" - "), std::string_view::npos);  // hyphen-minus, not a dash
    EXPECT_NE(line.back(), ' ');
  }
}

}  // namespace
}  // namespace qalt
