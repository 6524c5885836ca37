/*
 * Checks the choice of decimal separator in two steps: the rule that turns a setting into a
 * separator, then the reading of that setting from the environment. The second group changes
 * variables of the whole process, so its fixture saves them before each test and restores them
 * afterwards. Tests that need a Russian locale are skipped where it is not installed.
 */
#include "report/decimal_separator.h"

#include <clocale>
#include <cstdlib>
#include <locale.h>

#include <gtest/gtest.h>

namespace qalt {
namespace {

TEST(DecimalSeparatorFrom, OneCharacterOrElseTheFullStop) {
  // clang-format off
  const struct { std::optional<std::string_view> setting; const char* separator; } cases[] = {
      {",", ","},
      {".", "."},
      {"\u00A0", "\u00A0"},       // one character of two bytes
      {std::nullopt, "."},        // unreadable
      {"", "."},
      {",,", "."},
      {"\u00A0,", "."},
      {"ab", "."},
      {"\xC3", "."},              // malformed
      {"\u066B", "."},            // one character, but no result file could hold it
  };
  // clang-format on
  for (const auto& c : cases) {
    EXPECT_EQ(DecimalSeparatorFrom(c.setting), c.separator)
        << (c.setting ? std::string(*c.setting) : "(none)");
  }
}

// Sets the locale variables of the environment for one test and puts the
// previous values back afterwards.
class UserLocale : public ::testing::Test {
 protected:
  // saved_[k] holds the old value of kVariables[k]; the two are matched by index alone.
  static constexpr const char* kVariables[] = {"LC_ALL", "LC_NUMERIC", "LANG"};

  void SetUp() override {
    for (const char* name : kVariables) {
      const char* value = std::getenv(name);
      // An unset variable is kept as nullopt, distinct from an empty one. The value is copied
      // because a later setenv may invalidate the pointer from getenv.
      saved_.emplace_back(value ? std::optional<std::string>(value) : std::nullopt);
    }
  }
  void TearDown() override {
    for (std::size_t k = 0; k < saved_.size(); ++k) Set(kVariables[k], saved_[k]);
  }
  static void Set(const char* name, const std::optional<std::string>& value) {
    if (value) {
      setenv(name, value->c_str(), 1);
    } else {
      unsetenv(name);
    }
  }
  // Sets or removes all three variables, so nothing from the machine or an earlier call shows
  // through.
  static void Use(std::optional<std::string> all, std::optional<std::string> numeric,
                  std::optional<std::string> lang) {
    Set("LC_ALL", all);
    Set("LC_NUMERIC", numeric);
    Set("LANG", lang);
  }
  // newlocale gives a null handle when it cannot build the locale.
  static bool Installed(const char* name) {
    const locale_t locale = newlocale(LC_NUMERIC_MASK, name, locale_t{});
    if (locale) freelocale(locale);
    return locale != locale_t{};
  }

 private:
  std::vector<std::optional<std::string>> saved_;
};

TEST_F(UserLocale, ReadsTheNumericSettingOfTheEnvironmentEachTime) {
  if (!Installed("ru_RU.UTF-8")) GTEST_SKIP() << "ru_RU.UTF-8 is not installed";
  Use("ru_RU.UTF-8", std::nullopt, std::nullopt);
  // Read again after each change below: a value cached here would fail at the first expected full
  // stop.
  EXPECT_EQ(ReadUserDecimalSeparator(), ",");
  Use(std::nullopt, "ru_RU.UTF-8", "C.UTF-8");  // LC_NUMERIC beats LANG
  EXPECT_EQ(ReadUserDecimalSeparator(), ",");
  Use("C.UTF-8", "ru_RU.UTF-8", std::nullopt);  // LC_ALL beats LC_NUMERIC
  EXPECT_EQ(ReadUserDecimalSeparator(), ".");
  Use(std::nullopt, std::nullopt, "ru_RU.UTF-8");
  EXPECT_EQ(ReadUserDecimalSeparator(), ",");
}

TEST_F(UserLocale, UnreadableSettingsGiveTheFullStop) {
  Use("xx_NOWHERE.UTF-8", std::nullopt, std::nullopt);
  EXPECT_EQ(ReadUserDecimalSeparator(), ".");
  Use(std::nullopt, std::nullopt, std::nullopt);
  EXPECT_EQ(ReadUserDecimalSeparator(), ".");
}

TEST_F(UserLocale, TheProcessLocaleIsNotConsulted) {
  if (!Installed("ru_RU.UTF-8")) GTEST_SKIP() << "ru_RU.UTF-8 is not installed";
  // A null name only queries. The result is copied because the next setlocale may overwrite it.
  const std::string previous = std::setlocale(LC_NUMERIC, nullptr);
  std::setlocale(LC_NUMERIC, "ru_RU.UTF-8");
  Use("C.UTF-8", std::nullopt, std::nullopt);
  EXPECT_EQ(ReadUserDecimalSeparator(), ".");
  std::setlocale(LC_NUMERIC, previous.c_str());
}

}  // namespace
}  // namespace qalt
