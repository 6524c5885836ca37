// The factorability checks as the outputs show them, called directly: the
// summary text, the JSON members, the anti-image CSV, the drop steps and
// smoothing, and the values against R's psych.

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "analysis/session.h"
#include "matrix/input_file.h"
#include "output/anti_image_csv.h"
#include "output/json_output.h"
#include "output/summary_text.h"
#include "report/number_text.h"
#include "stats/factorability.h"
#include "stats/sweep.h"
#include "tests/cli/cli_fixtures.h"
#include "tests/stats/psych_reference.h"
#include "tests/stats/random_correlation.h"
#include "tests/stats/sweep_fixtures.h"

namespace qalt::output {
namespace {

using testing::StoreOf;
using Json = nlohmann::json;

MatrixStore HarmanStore() {
  MatrixStore store;
  LoadInput(std::string(QALT_SOURCE_DIR) + "/Data/harman_physical8.txt", InputFormat::Guess, {}, store);
  return store;
}

// The worked example with names: Cyrillic ones take two bytes a letter but
// one column.
MatrixStore NamedWorkedExample() {
  MatrixStore store = StoreOf(testing::kWorkedExample);
  store.VariableNames = {"рост", "weight", "возраст в годах"};
  return store;
}

// Two identical variables: singular.
const TReal2DArray kSingular = {{1, 1, 0.5}, {1, 1, 0.5}, {0.5, 0.5, 1}};
// Indefinite: r(1, 2) = 0.9 and r(1, 3) = 0.9 do not allow r(2, 3) = -0.9.
const TReal2DArray kIndefinite = {{1, 0.9, 0.9}, {0.9, 1, -0.9}, {0.9, -0.9, 1}};

// The same text with a decimal comma: every full stop between two digits.
std::string WithDecimalComma(std::string text) {
  for (std::size_t k = 1; k + 1 < text.size(); ++k) {
    if (text[k] == '.' && std::isdigit(static_cast<unsigned char>(text[k - 1])) &&
        std::isdigit(static_cast<unsigned char>(text[k + 1]))) {
      text[k] = ',';
    }
  }
  return text;
}

// The summary as the analysis session makes it: the checks and the
// determinant its own, the rest as `options` say.
std::string Summary(const MatrixStore& store, SummaryOptions options) {
  analysis::Choices choices;
  choices.product = analysis::Product::Summary;
  choices.cases = options.cases;
  choices.dropBelow = options.dropBelow;
  analysis::Session session(store, choices);
  session.Sweep();
  options.checks = session.Checks(false);
  options.checks.request.smoothing = options.smoothing;
  options.determinant = session.MatrixDeterminant();
  return SummaryText(session.Record(), session.Store(), options);
}

SummaryOptions WithSeparator(std::string separator, std::optional<std::int64_t> cases = std::nullopt) {
  SummaryOptions options;
  options.separator = std::move(separator);
  options.cases = cases;
  return options;
}

TEST(KaiserGrade, FollowsTheValueAsShownToThreeDecimals) {
  const struct {
    long double adequacy;
    const char* grade;
  } cases[] = {
      {1.0L, "превосходно"},
      {0.9L, "превосходно"},
      {0.8995L, "превосходно"},  // shown 0.900
      {0.8994L, "хорошо"},
      {0.8L, "хорошо"},
      {0.7999L, "хорошо"},  // shown 0.800
      {0.7994L, "удовлетворительно"},
      {0.7L, "удовлетворительно"},
      {0.6994L, "посредственно"},
      {0.6L, "посредственно"},
      {0.5994L, "плохо"},
      {0.5L, "плохо"},
      {0.4995L, "плохо"},
      {0.4994L, "неприемлемо"},
      {0.0L, "неприемлемо"},
  };
  for (const auto& c : cases) EXPECT_EQ(KaiserGrade(c.adequacy), c.grade) << static_cast<double>(c.adequacy);
}

TEST(Summary, WorkedExampleWithNamesInBothSeparators) {
  const MatrixStore store = NamedWorkedExample();
  const std::string expected =
      "Адекватность выборки для факторного анализа\n"
      "Переменных: 3, наблюдений: 50\n"
      "\n"
      "№  Имя                MSA  Оценка\n"
      "1  рост             0.521  плохо\n"
      "2  weight           0.512  плохо\n"
      "3  возраст в годах  0.531  плохо\n"
      "\n"
      "КМО = 0.519 (плохо)\n"
      "Определитель матрицы = 0.47\n"
      "Критерий сферичности Бартлетта (n = 50): χ² = 35.612, df = 3, p = 9.05e-08\n"
      "Переменные с MSA ниже 0.5: нет\n";
  EXPECT_EQ(Summary(store, WithSeparator(".", 50)), expected);
  EXPECT_EQ(Summary(store, WithSeparator(",", 50)), WithDecimalComma(expected));
}

// χ² grows with n: past the digits a double holds, χ² and p are shown by
// those they have, up to the largest n that --n takes.
TEST(Summary, BartlettForHugeNumbersOfCases) {
  const MatrixStore store = NamedWorkedExample();
  const struct {
    std::int64_t n;
    std::string line;
  } cases[] = {
      {100000000000, "(n = 100000000000): χ² = 75502258425.664, df = 3, p = 3.9e-16395107098"},
      {1000000000000000, "(n = 1000000000000000): χ² = 7.55e+14, df = 3, p < 1e-10000000000000"},
      {INT64_MAX, "(n = 9223372036854775807): χ² = 6.96e+18, df = 3, p < 1e-10000000000000"},
  };
  for (const auto& c : cases) {
    const std::string line = "Критерий сферичности Бартлетта " + c.line + "\n";
    EXPECT_NE(Summary(store, WithSeparator(".", c.n)).find(line), std::string::npos) << line;
    EXPECT_NE(Summary(store, WithSeparator(",", c.n)).find(WithDecimalComma(line)), std::string::npos)
        << line;
  }
}

TEST(Summary, HarmanWithBartlettFarIntoTheTail) {
  // psych's cortest.bartlett gives p = 0 here; its log10 is -423.46.
  const MatrixStore store = HarmanStore();
  const std::string table =
      "1  0.864  хорошо\n"
      "2  0.816  хорошо\n"
      "3  0.858  хорошо\n"
      "4  0.887  хорошо\n"
      "5  0.780  удовлетворительно\n"
      "6  0.851  хорошо\n"
      "7  0.824  хорошо\n"
      "8  0.898  хорошо\n";
  const std::string expected =
      "Адекватность выборки для факторного анализа\n"
      "Переменных: 8, наблюдений: 305\n"
      "\n"
      "№    MSA  Оценка\n" +
      table +
      "\n"
      "КМО = 0.845 (хорошо)\n"
      "Определитель матрицы = 0.000967\n"
      "Критерий сферичности Бартлетта (n = 305): χ² = 2085.740, df = 28, p = 3.43e-424\n"
      "Переменные с MSA ниже 0.5: нет\n";
  EXPECT_EQ(Summary(store, WithSeparator(".", 305)), expected);
  EXPECT_EQ(Summary(store, WithSeparator(",", 305)), WithDecimalComma(expected));
}

TEST(Summary, WithoutCasesAfterAFailureAndWithWarnings) {
  SummaryOptions options;
  options.warnings = {"first warning", "second"};
  const std::string unknownCases = Summary(StoreOf(testing::kWorkedExample), options);
  EXPECT_NE(unknownCases.find("Переменных: 3, наблюдений: не указано\n"), std::string::npos);
  EXPECT_NE(unknownCases.find("Критерий сферичности Бартлетта не вычислен: число наблюдений не указано.\n"),
            std::string::npos);
  EXPECT_EQ(unknownCases.substr(unknownCases.find("\n\nПредупреждения")),
            "\n\nПредупреждения:\n  first warning\n  second\n");

  // Singular: no MSA, no KMO, and Bartlett's test refused in words, not NaN.
  const std::string singular = Summary(StoreOf(kSingular), WithSeparator(".", 100));
  EXPECT_NE(singular.find("1      —  не вычислено\n"), std::string::npos) << singular;
  EXPECT_NE(singular.find("КМО не вычислен: Invalid floating point operation.\n"), std::string::npos);
  EXPECT_NE(singular.find("Определитель матрицы = 0 (матрица вырождена)\n"), std::string::npos);
  EXPECT_NE(singular.find("Критерий сферичности Бартлетта не вычислен: матрица вырождена или не положительно "
                          "определена (разложение Холецкого не удаётся на переменной 2).\n"),
            std::string::npos)
      << singular;
  EXPECT_EQ(singular.find("nan"), std::string::npos);
}

TEST(Summary, VariablesBelowHalfAndTheDropSteps) {
  MatrixStore store = HarmanStore();
  SummaryOptions options;
  options.dropBelow = 0.8;
  const std::string text = Summary(store, options);
  EXPECT_EQ(text.substr(text.find("Переменные с MSA")),
            "Переменные с MSA ниже 0.5: нет\n"
            "\n"
            "Исключение переменных с MSA ниже 0.8:\n"
            "  шаг 1: переменная 5, MSA = 0.780; КМО после исключения = 0.835\n"
            "  шаг 2: переменная 6, MSA = 0.763; КМО после исключения = 0.838\n"
            "  шаг 3: переменная 7, MSA = 0.704; КМО после исключения = 0.857\n"
            "Оставлены переменные: 1, 2, 3, 4, 8 (КМО = 0.857, хорошо)\n");

  options.dropBelow = 0.5;
  const std::string nothing = Summary(store, options);
  EXPECT_NE(nothing.find("  исключать нечего: MSA всех переменных не ниже 0.5\n"
                         "Оставлены переменные: 1, 2, 3, 4, 5, 6, 7, 8 (КМО = 0.845, хорошо)\n"),
            std::string::npos);

  // Too few to drop any: the three named variables of the worked example.
  options.dropBelow = 0.52;
  options.separator = ",";
  const std::string few = Summary(NamedWorkedExample(), options);
  EXPECT_EQ(few.substr(few.find("Исключение")),
            "Исключение переменных с MSA ниже 0,52:\n"
            "  остановлено: MSA ниже 0,52 ещё есть, но должно остаться не меньше 3 переменных\n"
            "Оставлены переменные: 1 (рост), 2 (weight), 3 (возраст в годах) (КМО = 0,519, плохо)\n");

  // An uncorrelated variable has no MSA and is not listed as below 0.5.
  store = StoreOf({{1, 0, 0, 0}, {0, 1, 0.5, 0.5}, {0, 0.5, 1, 0}, {0, 0.5, 0, 1}});
  const std::string low = Summary(store, SummaryOptions());
  EXPECT_NE(low.find("1      —  не определено\n"), std::string::npos) << low;
  EXPECT_NE(low.find("Переменные с MSA ниже 0.5: 2, 3, 4\n"), std::string::npos) << low;
}

TEST(Smoothing, AnIndefiniteMatrixIsReplacedAndTheSummarySaysSo) {
  MatrixStore store = StoreOf(kIndefinite);
  const Outcome<SmoothingNote> note = SmoothStore(store);
  ASSERT_TRUE(note.ok());
  EXPECT_TRUE(note.value().Changed());
  EXPECT_TRUE(note.value().converged);
  EXPECT_EQ(note.value().tolerance, 1e-12);
  EXPECT_GT(note.value().maxChange, 0.1);
  // Every inverse-based check exists for the smoothed matrix.
  const Factorability checks = ComputeFactorability(store, {50, std::nullopt, note.value()});
  EXPECT_TRUE(checks.bartlett->ok());
  EXPECT_TRUE(checks.antiImage->ok());
  for (int i = 0; i < 3; ++i) EXPECT_EQ(store.CorrMatrix[i][i], 1.0);

  SummaryOptions options;
  options.smoothing = note.value();
  const std::string text = Summary(store, options);
  EXPECT_EQ(text.substr(0, text.find("Переменных")),
            "Адекватность выборки для факторного анализа\n"
            "Внимание: результаты рассчитаны по сглаженной матрице.\n"
            "Матрица не является положительно определённой корреляционной матрицей; взята ближайшая "
            "корреляционная матрица (допуск 1e-12, итераций: " +
                std::to_string(note.value().iterations) +
                ").\n"
                "Наибольшее изменение элемента: " +
                SignificantText(note.value().maxChange, 3) + " в ячейке (" +
                std::to_string(note.value().row + 1) + ", " + std::to_string(note.value().column + 1) +
                ").\n");
}

TEST(Smoothing, APositiveDefiniteMatrixIsLeftAlone) {
  // Upper triangle 0.6000001: the results take the lower one, and smoothing
  // leaves the matrix as it was read.
  MatrixStore store = StoreOf({{1, 0.6000001, 0.2}, {0.6, 1, 0.5}, {0.2, 0.5, 1}});
  const TReal2DArray read = store.CorrMatrix;
  const Outcome<SmoothingNote> note = SmoothStore(store);
  ASSERT_TRUE(note.ok());
  EXPECT_EQ(note.value().iterations, 0);
  EXPECT_EQ(note.value().maxChange, 0);
  EXPECT_EQ(store.CorrMatrix, read);
  const Json doc =
      Json::parse(JsonDocument(RecordSweep(store), ComputeFactorability(store, {{}, {}, note.value()})));
  EXPECT_EQ(doc["smoothing"], Json::parse(R"({"max_change": 0, "row": null, "column": null, "iterations": 0,
      "converged": true, "tolerance": 1e-12})"));
  SummaryOptions options;
  options.smoothing = note.value();
  EXPECT_NE(
      Summary(store, options).find("\nМатрица положительно определена: сглаживание не потребовалось.\n"),
      std::string::npos);

  MatrixStore notFinite = StoreOf({{1, NAN}, {NAN, 1}});
  const Outcome<SmoothingNote> refused = SmoothStore(notFinite);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.refusal().kind, RefusalKind::NotFinite);
}

TEST(FactorabilityJson, MembersReadBack) {
  MatrixStore store = NamedWorkedExample();
  const SweepRecord record = RecordSweep(store);
  const Factorability checks = ComputeFactorability(store, {50, 0.52, std::nullopt});
  const Json doc = Json::parse(JsonDocument(record, checks));
  EXPECT_EQ(doc["schema"], 4);
  EXPECT_EQ(doc["n"], 50);
  EXPECT_TRUE(doc["smoothing"].is_null());

  const Json& bartlett = doc["bartlett"];
  const SphericityTest& test = checks.bartlett->value();
  EXPECT_EQ(bartlett["chi2"].get<double>(), test.chi2);
  EXPECT_EQ(bartlett["df"], 3);
  EXPECT_EQ(bartlett["n"], 50);
  EXPECT_EQ(bartlett["p_value"].get<double>(), test.tail.pValue);
  EXPECT_EQ(bartlett["log10_p_value"].get<double>(), test.tail.log10PValue);
  EXPECT_NEAR(bartlett["ln_determinant"].get<double>(), std::log(0.47), 1e-15);

  const AntiImage& antiImage = checks.antiImage->value();
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      EXPECT_EQ(doc["anti_image_correlation"][i][j].get<double>(), antiImage.correlation[i][j]);
      EXPECT_EQ(doc["anti_image_covariance"][i][j].get<double>(), antiImage.covariance[i][j]);
    }
  }
  // Off the diagonal the negated partial correlation, on it the MSA.
  EXPECT_NEAR(doc["anti_image_correlation"][1][0].get<double>(), -static_cast<double>(testing::kWorkedP21),
              1e-15);
  EXPECT_NEAR(doc["anti_image_correlation"][0][0].get<double>(), testing::kWorkedMsa[0], 5e-5);

  EXPECT_EQ(doc["drop_below"], 0.52);
  EXPECT_TRUE(doc["drop_steps"].empty());
  EXPECT_EQ(doc["drop_stop"], "fewest_kept");
  ASSERT_EQ(doc["kept"].size(), 3u);
  EXPECT_EQ(doc["kept"][2]["variable"], 3);
  EXPECT_EQ(doc["kept"][2]["name"], "возраст в годах");
  EXPECT_TRUE(doc["error"].is_null());
}

// The document in parts is the document: the pairs of a large record in
// ranges made on threads of their own, the anti-image matrices (from 64
// variables on threads of their own too) as parts of their own between the
// members before and after them; refused, no matrix apart.
TEST(FactorabilityJson, PartsMakeTheDocument) {
  struct Case {
    MatrixStore store;
    bool matricesApart;
  };
  const std::vector<Case> cases = {{NamedWorkedExample(), true},
                                   {StoreOf(testing::RandomCorrelationMatrix(70, 7)), true},
                                   {StoreOf(testing::RandomCorrelationMatrix(200, 8)), true},
                                   {StoreOf({{1, 1}, {1, 1}}), false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.store.MatrixOrder);
    const SweepRecord record = RecordSweep(c.store);
    const Factorability checks = ComputeFactorability(c.store, {50, std::nullopt, std::nullopt});
    const std::vector<std::string> parts = JsonDocumentParts(record, checks);
    std::string joined;
    for (const std::string& part : parts) joined += part;
    EXPECT_EQ(joined, JsonDocument(record, checks));
    const auto before = std::find_if(parts.begin(), parts.end(), [](const std::string& part) {
      return part.ends_with("\"anti_image_correlation\": ");
    });
    ASSERT_EQ(before != parts.end(), c.matricesApart);
    if (c.matricesApart) {
      ASSERT_NE(before + 1, parts.end());
      EXPECT_TRUE(before[1].starts_with("[\n    [")) << before[1].substr(0, 40);
    }
  }
}

TEST(FactorabilityJson, DropStepsAndRefusals) {
  const MatrixStore harman = HarmanStore();
  const Json dropped =
      Json::parse(JsonDocument(RecordSweep(harman), ComputeFactorability(harman, {{}, 0.8, std::nullopt})));
  EXPECT_TRUE(dropped["bartlett"].is_null());
  ASSERT_EQ(dropped["drop_steps"].size(), 3u);
  const int removed[] = {5, 6, 7};
  for (int k = 0; k < 3; ++k) {
    const Json& step = dropped["drop_steps"][k];
    EXPECT_EQ(step["variable"], removed[k]);
    EXPECT_EQ(step["name"], std::to_string(removed[k]));
    EXPECT_LT(step["msa"].get<double>(), 0.8);
  }
  EXPECT_NEAR(dropped["drop_steps"][0]["msa"].get<double>(), 0.77961438842206321, 1e-12);  // psych's MSAi[5]
  EXPECT_EQ(dropped["drop_stop"], "all_adequate");
  std::vector<int> kept;
  for (const Json& item : dropped["kept"]) kept.push_back(item["variable"]);
  EXPECT_EQ(kept, (std::vector<int>{1, 2, 3, 4, 8}));
  for (const Json& item : dropped["kept"]) EXPECT_GE(item["msa"].get<double>(), 0.8);

  const MatrixStore singular = StoreOf(kSingular);
  const Json refused = Json::parse(
      JsonDocument(RecordSweep(singular), ComputeFactorability(singular, {100, 0.5, std::nullopt})));
  const std::string why =
      "the matrix is singular or not positive definite: the factorisation fails at variable 2 (pivot 0)";
  for (const char* member : {"bartlett", "anti_image_correlation", "anti_image_covariance", "drop_steps"}) {
    EXPECT_EQ(refused[member], Json({{"refused", why}})) << member;
  }
  EXPECT_TRUE(refused["kept"].is_null());

  // Too few cases for the multiplier n - 1 - (2p + 5) / 6.
  const MatrixStore example = StoreOf(testing::kWorkedExample);
  const Json fewCases =
      Json::parse(JsonDocument(RecordSweep(example), ComputeFactorability(example, {2, {}, std::nullopt})));
  EXPECT_EQ(fewCases["bartlett"]["refused"],
            "too few cases for Bartlett's test: n - 1 - (2p + 5) / 6 = -0.833333 is not positive");
}

TEST(AntiImageCsv, LongFormRowByRow) {
  MatrixStore store = StoreOf({{1, 0.5}, {0.5, 1}});
  store.VariableNames = {"a, b", "c"};
  const Outcome<AntiImage> antiImage = AntiImageMatrices(store.CorrMatrix);
  ASSERT_TRUE(antiImage.ok());
  // R^-1 = [4/3, -2/3; -2/3, 4/3]: covariance 1 / r^ii = 0.75 on the diagonal,
  // r^ij / (r^ii r^jj) = -0.375 off it; correlation -0.5 off it, MSA 0.5 on it.
  EXPECT_EQ(AntiImageCsv(RecordSweep(store), antiImage.value()),
            "row,column,row_name,column_name,correlation,covariance\n"
            "1,1,\"a, b\",\"a, b\",0.5,0.75\n"
            "1,2,\"a, b\",c,-0.5,-0.375\n"
            "2,1,c,\"a, b\",-0.5,-0.375\n"
            "2,2,c,c,0.5,0.75\n");
}

// psych 2.2.9 (R 4.2.2), every number printed with sprintf("%.17g"):
//   k <- KMO(r); b <- cortest.bartlett(r, n)
//   c(k$MSAi, k$MSA, b$chisq, b$df, b$p.value)
//   pchisq(b$chisq, b$df, lower.tail = FALSE, log.p = TRUE) / log(10)
// For Harman's sample b$p.value is 0: the p-value is below the smallest
// double (pValue 0 below).
TEST(AgainstPsych, AdequacyAndBartlett) {
  // Only the values this test compares; the anti-image matrices are the
  // stats tests'.
  const testing::PsychReference cases[] = {
      {"Data/harman_physical8.txt, n = 305",
       HarmanStore().CorrMatrix,
       305,
       {0.86431469970285901, 0.81629624969294567, 0.85765444475279273, 0.88666181097188779,
        0.77961438842206321, 0.85112147301746466, 0.8240440879974037, 0.89846890866386542},
       0.84546085066100296,
       {},
       {},
       2085.7404778752443,
       28,
       0,
       -423.46463441437766},
      {"the worked example, n = 50",
       testing::kWorkedExample,
       50,
       {0.52079566003616629, 0.51163840491601564, 0.53127236295978253},
       0.51872120813272837,
       {},
       {},
       35.611898558447209,
       3,
       9.0454623747095137e-08,
       -7.0435692285109068},
  };
  for (const testing::PsychReference& c : cases) {
    SCOPED_TRACE(c.name);
    const MatrixStore store = StoreOf(c.r);
    const SweepRecord record = RecordSweep(store);
    const std::vector<ItemAdequacy> items = PerItemAdequacy(record);
    ASSERT_EQ(items.size(), c.msa.size());
    const Factorability checks = ComputeFactorability(store, {c.n, std::nullopt, std::nullopt});
    const AntiImage& antiImage = checks.antiImage->value();
    for (std::size_t k = 0; k < c.msa.size(); ++k) {
      EXPECT_NEAR(static_cast<double>(*items[k].msa), c.msa[k], 1e-10) << k;
      EXPECT_NEAR(antiImage.correlation[k][k], c.msa[k], 1e-10) << k;
    }
    EXPECT_NEAR(static_cast<double>(*record.kmo), c.kmo, 1e-10);
    const SphericityTest& test = checks.bartlett->value();
    EXPECT_NEAR(test.chi2, c.chi2, 1e-10 * c.chi2);
    EXPECT_EQ(test.df, c.df);
    EXPECT_NEAR(test.tail.log10PValue, c.log10PValue, 1e-10 * -c.log10PValue);
    if (c.pValue == 0) {
      EXPECT_TRUE(test.tail.pValueIsUpperBound);
    } else {
      EXPECT_NEAR(test.tail.pValue, c.pValue, 1e-10 * c.pValue);
    }
  }
}

}  // namespace
}  // namespace qalt::output
