// The command-line outputs called directly: number text, the sweep record
// and per-item adequacy, the JSON and CSV writers, XML escaping and the
// heatmap's colours and layout.

#include <atomic>
#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "output/csv_output.h"
#include "output/json_output.h"
#include "output/ranges_text.h"
#include "output/svg_heatmap.h"
#include "output/svg_writer.h"
#include "report/number_text.h"
#include "report/report_writer.h"
#include "stats/factorability.h"
#include "stats/sweep.h"
#include "tests/cli/cli_fixtures.h"
#include "tests/stats/random_correlation.h"
#include "tests/stats/sweep_fixtures.h"

namespace qalt::output {
namespace {

using testing::StoreOf;
// Numbers read back with a 64-bit significand, so that full precision shows.
using Json =
    nlohmann::basic_json<std::map, std::vector, std::string, bool, std::int64_t, std::uint64_t, long double>;

TEST(NumberText, ShortestRoundTripWithAFullStop) {
  const struct {
    long double value;
    const char* text;
  } extended[] = {
      {0.1L, "0.1"},
      {-0.0L, "-0"},
      {1e-5L, "1e-05"},
      {1.0L / 3, "0.33333333333333333334"},  // 20 digits: beyond a double's 17
      {static_cast<double>(0.65), "0.6500000000000000222"},
  };
  for (const auto& c : extended) EXPECT_EQ(RoundTripText(c.value), c.text);
  EXPECT_EQ(RoundTripText(0.6), "0.6");
  EXPECT_EQ(RoundTripText(0.1 + 0.2), "0.30000000000000004");
  // At most 17 digits: the nearest double's shortest form, or 17 digits of
  // a value the double would lose.
  const struct {
    long double value;
    const char* text;
  } rounded[] = {
      {1.0L / 3, "0.3333333333333333"},
      {static_cast<double>(0.65), "0.65"},
      {-0.0L, "-0"},
      {1e-400L, "1e-400"},
      {-2.5e400L, "-2.5e+400"},
  };
  for (const auto& c : rounded) EXPECT_EQ(DoubleRoundTripText(c.value), c.text);
  EXPECT_EQ(SignificantText(1.0 / 6, 6), "0.166667");
  EXPECT_EQ(SignificantText(4.5e15, 6), "4.5e+15");
}

TEST(SweepRecord, WorkedExampleValuesSumsAndPerItemAdequacy) {
  const SweepRecord record = RecordSweep(StoreOf(testing::kWorkedExample));
  ASSERT_FALSE(record.failure);
  ASSERT_EQ(record.pairs.size(), 3u);
  const long double hand[] = {testing::kWorkedP21, testing::kWorkedP31, testing::kWorkedP32};
  const double r[] = {0.6, 0.2, 0.5};
  for (int k = 0; k < 3; ++k) {
    EXPECT_NEAR(record.pairs[k].p, hand[k], 1e-15L) << k;
    EXPECT_EQ(record.pairs[k].r, r[k]) << k;
  }
  EXPECT_NEAR(*record.kmo, 0.518721208132728343L, 1e-15L);

  const std::vector<ItemAdequacy> items = PerItemAdequacy(record);
  ASSERT_EQ(items.size(), 3u);
  for (int k = 0; k < 3; ++k) {
    EXPECT_NEAR(static_cast<double>(*items[k].msa), testing::kWorkedMsa[k], 5e-5) << k;
  }
  EXPECT_NEAR(items[0].sums.sumR, 0.4L, 1e-16L);
}

// The record's own sums give the sweep's, bit for bit, whether it runs the
// sweep itself or watches the one the text report runs.
TEST(SweepRecord, SumsAsTheSweepsAlsoBesideTheReport) {
  const MatrixStore store = StoreOf(testing::RandomCorrelationMatrix(12, 7));
  PairSweep sweep(store);
  testing::RecordingConsumer ignored;
  sweep.Run(ignored);
  const SweepRecord own = RecordSweep(store);
  EXPECT_EQ(own.sums.sumR, sweep.SumR());
  EXPECT_EQ(own.sums.sumAll, sweep.SumAll());
  EXPECT_EQ(*own.kmo, sweep.Kmo());

  struct Lines : LineView {
    void Clear() override {}
    void Append(const std::string&) override {}
  } lines;
  SweepRecorder recorder(store);
  WriteReport(store, lines, ".", kDefaultEngine, &recorder);
  const SweepRecord watched = std::move(recorder).Finish(std::nullopt);
  ASSERT_EQ(watched.pairs.size(), own.pairs.size());
  for (std::size_t k = 0; k < own.pairs.size(); ++k) EXPECT_EQ(watched.pairs[k].p, own.pairs[k].p);
  EXPECT_EQ(*watched.kmo, *own.kmo);

  // A failure in the report's sweep is put at the first pair not handed over.
  const MatrixStore failing = StoreOf({{1, 1, 0.2}, {1, 1, 0.5}, {0.2, 0.5, 1}});
  SweepRecorder failed(failing);
  std::optional<Error> failure;
  try {
    WriteReport(failing, lines, ".", kDefaultEngine, &failed);
  } catch (const Error& e) {
    failure = e;
  }
  const SweepRecord record = std::move(failed).Finish(failure);
  EXPECT_EQ(record.failedPair, (std::pair<int, int>{2, 0}));
  EXPECT_EQ(record.pairs.size(), 1u);
  EXPECT_FALSE(record.allPairsDone);
}

// A recorder that only counts the values gives the same outcome as one that
// keeps them: success, or a failure put at its pair; and no values.
TEST(SweepRecord, CountedValuesGiveTheKeptOnesOutcome) {
  struct Lines : LineView {
    void Clear() override {}
    void Append(const std::string&) override {}
  } lines;
  const auto record = [&](const MatrixStore& store, SweepRecorder::Values values) {
    SweepRecorder recorder(store, values);
    std::optional<Error> failure;
    try {
      WriteReport(store, lines, ".", kDefaultEngine, &recorder);
    } catch (const Error& e) {
      failure = e;
    }
    return std::move(recorder).Finish(failure);
  };
  // A sound matrix, a failing pair, and a KMO quotient of zero by zero.
  for (const MatrixStore& store :
       {StoreOf(testing::RandomCorrelationMatrix(12, 7)), StoreOf({{1, 1, 0.2}, {1, 1, 0.5}, {0.2, 0.5, 1}}),
        StoreOf({{1, 0, 0}, {0, 1, 0}, {0, 0, 1}})}) {
    const SweepRecord kept = record(store, SweepRecorder::Values::Kept);
    const SweepRecord counted = record(store, SweepRecorder::Values::Counted);
    EXPECT_TRUE(counted.pairs.empty());
    EXPECT_EQ(counted.sums.sumAll, 0);
    EXPECT_FALSE(counted.kmo);
    EXPECT_EQ(counted.allPairsDone, kept.allPairsDone);
    EXPECT_EQ(counted.failedPair, kept.failedPair);
    EXPECT_EQ(counted.failure.has_value(), kept.failure.has_value());
  }
}

// A variable uncorrelated with all others has 0 / 0 for its adequacy.
TEST(SweepRecord, AnUncorrelatedVariableHasNoAdequacy) {
  const SweepRecord record = RecordSweep(StoreOf({{1, 0, 0}, {0, 1, 0.5}, {0, 0.5, 1}}));
  const std::vector<ItemAdequacy> items = PerItemAdequacy(record);
  EXPECT_FALSE(items[0].msa);
  EXPECT_EQ(*items[1].msa, 0.5L);
  EXPECT_EQ(*items[2].msa, 0.5L);
}

TEST(JsonOutput, WorkedExampleHoldsEveryValueAsItsNearestDouble) {
  const SweepRecord record = RecordSweep(StoreOf(testing::kWorkedExample));
  // Read as a double reader reads it.
  const nlohmann::json doc = nlohmann::json::parse(JsonDocument(record));
  EXPECT_EQ(doc["schema"], 4);
  EXPECT_EQ(doc["order"], 3);
  ASSERT_EQ(doc["pairs"].size(), 3u);
  const int labels[][2] = {{2, 1}, {3, 1}, {3, 2}};
  for (int k = 0; k < 3; ++k) {
    const nlohmann::json& pair = doc["pairs"][k];
    EXPECT_EQ(pair["row"], labels[k][0]);
    EXPECT_EQ(pair["column"], labels[k][1]);
    // r is a double from the file, written to read back as that double.
    EXPECT_EQ(pair["r"].get<double>(), record.pairs[k].r);
    EXPECT_EQ(pair["partial"].get<double>(), static_cast<double>(record.pairs[k].p))
        << "p must read back as the double nearest it";
  }
  EXPECT_EQ(doc["kmo"].get<double>(), static_cast<double>(*record.kmo));
  EXPECT_EQ(doc["sum_r2"].get<double>(), static_cast<double>(record.sums.sumR));
  EXPECT_EQ(doc["sum_r2_p2"].get<double>(), static_cast<double>(record.sums.sumAll));
  ASSERT_EQ(doc["msa"].size(), 3u);
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(doc["msa"][k]["variable"], k + 1);
    EXPECT_NEAR(doc["msa"][k]["msa"].get<double>(), testing::kWorkedMsa[k], 5e-5);
  }
  EXPECT_TRUE(doc["error"].is_null());
}

TEST(JsonOutput, FailuresNameWhereTheyArose) {
  // C(2, 2) = 0 and C(2, 0) = 0.3: pair (2, 0), labels (3, 1), divides by zero.
  const Json pairFailure =
      Json::parse(JsonDocument(RecordSweep(StoreOf({{1, 1, 0.2}, {1, 1, 0.5}, {0.2, 0.5, 1}}))));
  EXPECT_EQ(pairFailure["pairs"].size(), 1u);
  EXPECT_NEAR(pairFailure["pairs"][0]["partial"].get<double>(), 1.0606601717798212, 1e-15);
  EXPECT_TRUE(pairFailure["kmo"].is_null());
  EXPECT_TRUE(pairFailure["msa"].is_null());
  // Without notes the document knows no cause.
  EXPECT_EQ(pairFailure["error"], Json::parse(R"({"message": "Floating point division by zero",
      "cause": [], "variables": [],
      "at": "pair", "row": 3, "column": 1, "row_name": "3", "column_name": "1", "i": 2, "j": 0})"));

  // Every p of the identity is zero (+0: C(1, 0) is -0): the table is whole,
  // the quotient fails.
  const std::string identity = JsonDocument(RecordSweep(StoreOf({{1, 0}, {0, 1}})));
  EXPECT_EQ(
      identity,
      "{\n"
      "  \"schema\": 4,\n"
      "  \"order\": 2,\n"
      "  \"n\": null,\n"
      "  \"missing\": null,\n"
      "  \"variables\": [\"1\", \"2\"],\n"
      "  \"pairs\": [\n"
      "    {\"row\": 2, \"column\": 1, \"row_name\": \"2\", \"column_name\": \"1\", \"r\": 0, "
      "\"partial\": 0, \"error_bound\": null, \"certain\": false}\n"
      "  ],\n"
      "  \"sum_r2\": 0,\n"
      "  \"sum_r2_p2\": 0,\n"
      "  \"kmo\": null,\n"
      "  \"kmo_error_bound\": null,\n"
      "  \"kmo_certain\": false,\n"
      "  \"msa\": [\n"
      "    {\"variable\": 1, \"name\": \"1\", \"msa\": null, \"sum_r2\": 0, \"sum_r2_p2\": 0},\n"
      "    {\"variable\": 2, \"name\": \"2\", \"msa\": null, \"sum_r2\": 0, \"sum_r2_p2\": 0}\n"
      "  ],\n"
      "  \"smoothing\": null,\n"
      "  \"bartlett\": null,\n"
      "  \"anti_image_correlation\": null,\n"
      "  \"anti_image_covariance\": null,\n"
      "  \"drop_below\": null,\n"
      "  \"drop_steps\": null,\n"
      "  \"drop_stop\": null,\n"
      "  \"kept\": null,\n"
      "  \"reference_pairs\": {\"count\": 1, \"whole_sweep\": false, \"near_boundary\": 0, "
      "\"uncertain_cofactors\": 0, \"possible_overflow\": 0, \"exact_sums\": 0, \"two_variables\": 1},\n"
      "  \"warnings\": [],\n"
      "  \"error\": {\"message\": \"Invalid floating point operation\", \"cause\": [], \"variables\": [], "
      "\"at\": \"kmo\"}\n"
      "}\n");

  const Json empty = Json::parse(JsonDocument(RecordSweep(StoreOf({}))));
  EXPECT_TRUE(empty["pairs"].empty());
  EXPECT_TRUE(empty["msa"].empty());
  EXPECT_EQ(empty["error"]["at"], "kmo");
}

TEST(JsonOutput, QuotedStrings) {
  const struct {
    const char* text;
    const char* quoted;
  } cases[] = {
      {"plain", "\"plain\""},
      {"say \"1\\2\"", "\"say \\\"1\\\\2\\\"\""},
      {"tab\tline\n\x01", "\"tab\\u0009line\\u000a\\u0001\""},
      {"\xD0\x9A\xD0\x9C\xD0\x9E", "\"\xD0\x9A\xD0\x9C\xD0\x9E\""},  // UTF-8 as it is
  };
  for (const auto& c : cases) EXPECT_EQ(JsonQuoted(c.text), c.quoted) << c.text;
}

TEST(CsvOutput, WorkedExampleAndAFailure) {
  // Exact digits: the reference engine's, the definition of the results.
  const SweepRecord record = RecordSweep(StoreOf({{1, 0.3}, {0.7, 1}}), Engine::Reference);
  // The asymmetric pair: p from the upper entry through C(1, 0), r the lower one.
  EXPECT_EQ(CsvText(record),
            "row,column,row_name,column_name,r,partial,error_bound,certain\n2,1,2,1,0.7,0.3,,false\n");
  const SweepRecord failed =
      RecordSweep(StoreOf({{1, 1.5, 0.2}, {1.5, 1, 0.5}, {0.2, 0.5, 1}}), Engine::Reference);
  EXPECT_EQ(CsvText(failed),
            "row,column,row_name,column_name,r,partial,error_bound,certain\n"
            "2,1,2,1,1.5,1.649915822768611,,false\n");
  EXPECT_EQ(failed.failure->message(), "Invalid floating point operation");
}

// Names as readers of tables and raw data leave them: delimiters, quotes,
// Cyrillic, XML's special characters, and one that the file left empty.
MatrixStore NamedStore() {
  MatrixStore store = StoreOf(testing::kWorkedExample);
  store.VariableNames = {"weight, kg", "say \"hi\"", "\xD0\xA0\xD0\xBE\xD1\x81\xD1\x82 <cm> & 'x'"};
  store.CaseCount = 120;
  return store;
}

TEST(SweepRecord, CarriesTheNamesAndTheNumberOfCases) {
  const SweepRecord named = RecordSweep(NamedStore());
  EXPECT_EQ(named.names, NamedStore().VariableNames);
  EXPECT_EQ(named.cases, 120);

  MatrixStore partly = StoreOf(testing::kWorkedExample);
  partly.VariableNames = {"a", ""};  // a name left empty, and none for the third
  const SweepRecord record = RecordSweep(partly);
  EXPECT_EQ(record.names, (std::vector<std::string>{"a", "2", "3"}));
  EXPECT_FALSE(record.cases);
}

TEST(JsonOutput, NamesBesideEveryNumber) {
  const Json doc = Json::parse(JsonDocument(RecordSweep(NamedStore())));
  const std::vector<std::string> names = NamedStore().VariableNames;
  EXPECT_EQ(doc["n"], 120);
  EXPECT_EQ(doc["variables"].get<std::vector<std::string>>(), names);
  const int labels[][2] = {{2, 1}, {3, 1}, {3, 2}};
  for (int k = 0; k < 3; ++k) {
    const Json& pair = doc["pairs"][k];
    EXPECT_EQ(pair["row"], labels[k][0]);
    EXPECT_EQ(pair["column"], labels[k][1]);
    EXPECT_EQ(pair["row_name"], names[labels[k][0] - 1]);
    EXPECT_EQ(pair["column_name"], names[labels[k][1] - 1]);
    EXPECT_FALSE(pair.contains("p"));
  }
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(doc["msa"][k]["variable"], k + 1);
    EXPECT_EQ(doc["msa"][k]["name"], names[k]);
  }

  MatrixStore failing = StoreOf({{1, 1, 0.2}, {1, 1, 0.5}, {0.2, 0.5, 1}});
  failing.VariableNames = {"x", "y", "\xD0\x96"};
  const Json failed = Json::parse(JsonDocument(RecordSweep(failing)));
  EXPECT_EQ(failed["error"]["row_name"], "\xD0\x96");
  EXPECT_EQ(failed["error"]["column_name"], "x");
  EXPECT_TRUE(failed["n"].is_null());
}

TEST(CsvOutput, NamesQuotedOnlyWhenTheyMustBe) {
  const struct {
    const char* name;
    const char* field;
  } cases[] = {
      {"plain name", "plain name"},
      {"a,b", "\"a,b\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"two\nlines", "\"two\nlines\""},
      {"cr\r", "\"cr\r\""},
      {"\xD0\xA0\xD0\xBE\xD1\x81\xD1\x82; <cm>", "\xD0\xA0\xD0\xBE\xD1\x81\xD1\x82; <cm>"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(CsvField(c.name), c.field) << c.name;

  const std::string csv = CsvText(RecordSweep(NamedStore(), Engine::Reference));
  EXPECT_EQ(csv.substr(0, csv.find('\n')), "row,column,row_name,column_name,r,partial,error_bound,certain");
  const char* const rows[] = {
      "\n2,1,\"say \"\"hi\"\"\",\"weight, kg\",0.6,0.5892556509887895,,false\n",
      "\n3,2,\xD0\xA0\xD0\xBE\xD1\x81\xD1\x82 <cm> & 'x',\"say \"\"hi\"\"\",0.5,",
  };
  for (const char* row : rows) EXPECT_NE(csv.find(row), std::string::npos) << row;
}

// Ranges cover [0, count) once, in order, none longer than asked, with a
// count that fills its ranges and ones that leave a short last range or
// need none; a range that throws fails its own part only.
TEST(TextRanges, CoverEveryLineOnceInOrder) {
  const struct {
    std::size_t count, rangeSize;
    const char* texts;
  } cases[] = {
      {0, 4, "[0,0)"},
      {1, 4, "[0,1)"},
      {4, 4, "[0,4)"},
      {5, 4, "[0,4)[4,5)"},
      {12, 4, "[0,4)[4,8)[8,12)"},
      {3, 1, "[0,1)[1,2)[2,3)"},
      {2, 0, "[0,1)[1,2)"},
  };
  const auto range = [](std::size_t begin, std::size_t end) {
    return "[" + std::to_string(begin) + "," + std::to_string(end) + ")";
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.count << " lines in ranges of " << c.rangeSize);
    EXPECT_EQ(JoinedParts(TextsInRanges(std::make_shared<TextMaker>(2), c.count, c.rangeSize, range)),
              c.texts);
  }
  TextParts parts =
      TextsInRanges(std::make_shared<TextMaker>(2), 12, 4, [&](std::size_t begin, std::size_t end) {
        if (begin == 4) throw std::runtime_error("no memory");
        return range(begin, end);
      });
  ASSERT_EQ(parts.Size(), 3u);
  EXPECT_EQ(parts.Take(0), "[0,4)");
  EXPECT_THROW(parts.Take(1), std::runtime_error);
  EXPECT_EQ(parts.Take(2), "[8,12)");
}

// A writer slower than the makers holds only the look-ahead's texts at once,
// not the whole output: the makers wait until the writer needs more. Taking
// a part far ahead lets the makers reach it.
TEST(TextRanges, MakersWaitForTheWriter) {
  constexpr std::size_t kThreads = 2, kRanges = 1000;
  const std::size_t window = kThreads * TextMaker::kAheadPerThread;
  std::atomic<std::size_t> made{0};
  TextParts parts =
      TextsInRanges(std::make_shared<TextMaker>(kThreads), kRanges, 1, [&](std::size_t begin, std::size_t) {
        ++made;
        return std::to_string(begin);
      });
  for (std::size_t k = 0; k < kRanges / 2; ++k) {
    EXPECT_EQ(parts.Take(k), std::to_string(k));
    EXPECT_LE(made.load(), k + window + kThreads) << "after taking part " << k;
  }
  EXPECT_EQ(parts.Take(kRanges - 1), std::to_string(kRanges - 1));
}

// Orders whose pairs fill one range, just more than one, and many: every
// pair once, in sweep order, a whole line each, in CSV and in JSON.
TEST(CsvOutput, EveryPairOnceInSweepOrderAtAnyOrder) {
  for (const int order : {2, 64, 65, 91, 150}) {
    SCOPED_TRACE(order);
    const SweepRecord record = RecordSweep(StoreOf(testing::RandomCorrelationMatrix(order, 11)));
    const std::string csv = CsvText(record);
    const Json doc = Json::parse(JsonDocument(record));
    ASSERT_EQ(doc["pairs"].size(), record.pairs.size());
    std::size_t start = csv.find('\n') + 1;
    for (std::size_t k = 0; k < record.pairs.size(); ++k) {
      const std::size_t end = csv.find('\n', start);
      ASSERT_NE(end, std::string::npos) << "pair " << k;
      const std::string labels =
          std::to_string(record.pairs[k].i + 1) + "," + std::to_string(record.pairs[k].j + 1);
      ASSERT_EQ(csv.substr(start, labels.size() + 1), labels + ",") << "pair " << k;
      EXPECT_EQ(doc["pairs"][k]["row"], record.pairs[k].i + 1);
      EXPECT_EQ(doc["pairs"][k]["column"], record.pairs[k].j + 1);
      start = end + 1;
    }
    EXPECT_EQ(start, csv.size());
  }
}

TEST(XmlEscaping, EntitiesAndMalformedText) {
  const std::string fffd = "\xEF\xBF\xBD";
  // clang-format off
  const struct {
    std::string text;
    std::string escaped;
  } cases[] = {
      {"a<b & c>\"d'", "a&lt;b &amp; c&gt;&quot;d&apos;"},
      {"tab\tLF\nCR\r", "tab\tLF\nCR\r"},
      {"\x01\x1F", fffd + fffd},                              // controls XML forbids
      {"\xD0\x9A\xE2\x82\xAC\xF0\x9F\x98\x80", "\xD0\x9A\xE2\x82\xAC\xF0\x9F\x98\x80"},
      {"\xD0", fffd},                                         // cut short
      {"\xC0\xAF", fffd + fffd},                              // overlong "/"
      {"\xED\xA0\x80", fffd + fffd + fffd},                   // a surrogate
      {"\xEF\xBF\xBE", fffd},                                 // U+FFFE
      {"\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},        // beyond U+10FFFF
      {"\xFF" "ok", fffd + "ok"},
  };
  // clang-format on
  for (const auto& c : cases) EXPECT_EQ(XmlEscaped(c.text), c.escaped) << c.text;
}

TEST(SvgWriter, NestsAndEscapes) {
  SvgWriter svg(10, 20);
  svg.Open("g", {{"fill", "a\"b"}});
  svg.Empty("rect", {{"width", "5"}});
  svg.Text("text", {}, "1 < 2");
  EXPECT_EQ(svg.Finish(),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"20\" viewBox=\"0 0 10 20\">\n"
            "<g fill=\"a&quot;b\">\n"
            "<rect width=\"5\"/>\n"
            "<text>1 &lt; 2</text>\n"
            "</g>\n"
            "</svg>\n");
}

TEST(Heatmap, DivergingColoursClampedAtTheEnds) {
  const Rgb white = {255, 255, 255};
  const struct {
    long double p;
    Rgb colour;
  } cases[] = {
      {0, white},
      {-0.0L, white},
      {1, kPositiveEnd},
      {-1, kNegativeEnd},
      {1.65L, kPositiveEnd},  // beyond 1: clamped in colour only
      {-7, kNegativeEnd},
      {0.5L, {217, 140, 149}},  // halfway to red, rounded half up
      {-0.5L, {144, 179, 214}},
  };
  for (const auto& c : cases) EXPECT_EQ(HeatmapColour(c.p), c.colour) << static_cast<double>(c.p);
}

TEST(Heatmap, LayoutScalesCellsAndThinsLabels) {
  const HeatmapLayout small = LayoutHeatmap(3);
  EXPECT_EQ(small.cell, 48);
  EXPECT_EQ(small.labelStep, 1);
  EXPECT_TRUE(small.valuesInCells);

  const HeatmapLayout large = LayoutHeatmap(256);
  EXPECT_EQ(large.cell, 4);
  EXPECT_EQ(large.labelStep, 5);  // labels 5, 10, ... stand 20 pixels apart
  EXPECT_FALSE(large.valuesInCells);
  EXPECT_EQ(large.plotSize, 255 * 4);
  EXPECT_GT(large.width, large.legendLeft);
  EXPECT_GT(large.height, large.plotTop + large.plotSize);
  EXPECT_LT(large.width, 1300);
  EXPECT_LT(large.height, 1300);
}

TEST(Heatmap, CaptionAndTitle) {
  const SweepRecord record = RecordSweep(StoreOf(testing::kWorkedExample));
  const std::string svg = HeatmapSvg(record, "a<b>&c.txt");
  EXPECT_NE(svg.find("<title>Partial correlations, a&lt;b&gt;&amp;c.txt</title>"), std::string::npos);
  EXPECT_NE(svg.find(">KMO = 0.519</text>"), std::string::npos);
  EXPECT_NE(svg.find("<title>p(3, 1) = -0.144</title>"), std::string::npos);

  const SweepRecord failed = RecordSweep(StoreOf({{1, 1, 0.2}, {1, 1, 0.5}, {0.2, 0.5, 1}}));
  const std::string partial = HeatmapSvg(failed, "f.txt");
  EXPECT_NE(partial.find(">KMO not computed: Floating point division by zero at pair (3, 1); "
                         "grey cells were not computed</text>"),
            std::string::npos);
  EXPECT_NE(partial.find("<title>p(3, 2) not computed</title>"), std::string::npos);
}

TEST(Heatmap, AxesCarryTheNamesEscapedAndShortened) {
  MatrixStore store = NamedStore();
  const std::string longName =
      "\xD0\x94\xD0\xBB\xD0\xB8\xD0\xBD\xD0\xBD\xD0\xBE\xD0\xB5 "
      "name of twenty-six";  // 26 characters, Cyrillic first
  store.VariableNames[0] = longName;
  const std::string svg = HeatmapSvg(RecordSweep(store), "m<1>.csv");
  EXPECT_NE(svg.find("<title>Partial correlations, m&lt;1&gt;.csv</title>"), std::string::npos);
  const std::string shortened =
      "\xD0\x94\xD0\xBB\xD0\xB8\xD0\xBD\xD0\xBD\xD0\xBE\xD0\xB5 name of\xE2\x80\xA6";
  EXPECT_EQ(AxisLabel(longName), shortened);
  EXPECT_NE(svg.find(">" + shortened + "</text>"), std::string::npos);  // column 1
  EXPECT_NE(svg.find(">say &quot;hi&quot;</text>"), std::string::npos);
  EXPECT_NE(svg.find(">\xD0\xA0\xD0\xBE\xD1\x81\xD1\x82 &lt;cm&gt; &amp; &apos;x&apos;</text>"),
            std::string::npos);
  // The tooltip names the pair whole.
  EXPECT_NE(svg.find("<title>p(\xD0\xA0\xD0\xBE\xD1\x81\xD1\x82 &lt;cm&gt; &amp; &apos;x&apos;, " + longName +
                     ") = -0.144</title>"),
            std::string::npos);

  const struct {
    std::string name;
    std::string label;
  } labels[] = {
      {"sixteen chars ok", "sixteen chars ok"},
      {"seventeen chars!!", "seventeen chars\xE2\x80\xA6"},
      {std::string(20, 'x'), std::string(15, 'x') + "\xE2\x80\xA6"},
      {"", ""},
  };
  for (const auto& c : labels) EXPECT_EQ(AxisLabel(c.name), c.label) << c.name;
}

// The plot moves over for long labels, and numbers keep the layout they had.
TEST(Heatmap, LayoutMakesRoomForTheWidestLabel) {
  const HeatmapLayout numbers = LayoutHeatmap(3);
  EXPECT_EQ(LayoutHeatmap(std::vector<std::string>{"1", "2", "3"}).plotLeft, numbers.plotLeft);
  const std::string wide = AxisLabel(std::string(40, 'W'));
  const HeatmapLayout named = LayoutHeatmap(std::vector<std::string>{wide, wide, wide});
  EXPECT_GE(named.labelWidth, 15 * 12);  // a W is about 11.9 pixels at 12
  EXPECT_GE(named.plotLeft, named.labelWidth);
  EXPECT_EQ(named.cell, numbers.cell);
  EXPECT_GE(named.height, named.plotTop + named.plotSize + named.labelWidth);  // upright labels below
  EXPECT_GT(named.width, named.legendLeft);
}

}  // namespace
}  // namespace qalt::output
