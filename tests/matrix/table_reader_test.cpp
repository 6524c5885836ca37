// Delimited correlation matrices, written as R, pandas, a spreadsheet and a
// TSV export write them, and the guess between them and matrix files.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "matrix/input_file.h"
#include "reader_test_support.h"

namespace qalt {
namespace {

using testing_support::FailsWith;

// The store starts fresh and the loader picks the format, so each test that goes through here
// checks the guess as well as the parsing.
MatrixStore ReadGuessed(std::string_view bytes) {
  MatrixStore store;
  LoadInputBytes(bytes, InputFormat::Guess, {}, store);
  return store;
}

// Three different values off the diagonal, so a cell stored under the wrong pair of variables
// shows.
const TReal2DArray kRows = {{1, 0.6, 0.2}, {0.6, 1, 0.5}, {0.2, 0.5, 1}};
const std::vector<std::string> kNames = {"height", "weight", "age"};

TEST(DelimitedTable, ExportsOfTheUsualTools) {
  // clang-format off
  const struct { const char* name; std::string bytes; std::vector<std::string> names; } cases[] = {
      {"R write.csv(cor(x))",
       "\"\",\"height\",\"weight\",\"age\"\n\"height\",1,0.6,0.2\n\"weight\",0.6,1,0.5\n"
       "\"age\",0.2,0.5,1\n",
       kNames},
      {"R write.csv2", "\"\";\"height\";\"weight\";\"age\"\n\"height\";1;0,6;0,2\n\"weight\";0,6;1;0,5\n"
                       "\"age\";0,2;0,5;1\n",
       kNames},
      {"pandas DataFrame.corr().to_csv()",
       ",height,weight,age\nheight,1.0,0.6,0.2\nweight,0.6,1.0,0.5\nage,0.2,0.5,1.0\n", kNames},
      {"spreadsheet, semicolons and decimal commas, BOM, CR LF",
       "\xEF\xBB\xBF;height;weight;age\r\nheight;1;0,6;0,2\r\nweight;0,6;1;0,5\r\nage;0,2;0,5;1\r\n",
       kNames},
      {"TSV", "\theight\tweight\tage\nheight\t1\t0.6\t0.2\nweight\t0.6\t1\t0.5\nage\t0.2\t0.5\t1\n",
       kNames},
      {"header only", "height,weight,age\r\n1,0.6,0.2\r\n0.6,1,0.5\r\n0.2,0.5,1\r\n", kNames},
      {"row names only", "height;1;0,6;0,2\nweight;0,6;1;0,5\nage;0,2;0,5;1", kNames},
      {"header without a corner", "height\tweight\tage\nheight\t1\t.6\t.2\nweight\t.6\t1\t.5\nage\t.2\t.5\t1\n",
       kNames},
      {"headerless, tabs (first token an integer)", "1\t0.6\t0.2\n0.6\t1\t0.5\n0.2\t0.5\t1\n", {}},
      {"headerless, semicolons", "1;0,6;0,2\n0,6;1;0,5\n0,2;0,5;1\n\n\n", {}},
      {"pandas with numbered columns", ",0,1,2\n0,1.0,0.6,0.2\n1,0.6,1.0,0.5\n2,0.2,0.5,1.0\n",
       {"0", "1", "2"}},
      {"spaces around cells, exponents", " a , b , c \n a ,1, 6e-1 ,+2E-1\nb, 0.6 ,1,0.5\nc,0.2,0.5,1\n",
       {"a", "b", "c"}},
      {"pandas corr().to_csv(quoting=csv.QUOTE_ALL)",
       "\"\",\"height\",\"weight\",\"age\"\n\"height\",\"1.0\",\"0.6\",\"0.2\"\n"
       "\"weight\",\"0.6\",\"1.0\",\"0.5\"\n\"age\",\"0.2\",\"0.5\",\"1.0\"\n",
       kNames},
  };
  // clang-format on
  for (const auto& c : cases) {
    const MatrixStore store = ReadGuessed(c.bytes);
    EXPECT_EQ(store.MatrixOrder, 3) << c.name;
    EXPECT_EQ(store.CorrMatrix, kRows) << c.name;
    EXPECT_EQ(store.VariableNames, c.names) << c.name;
    EXPECT_FALSE(store.CaseCount.has_value()) << c.name;
  }
}

TEST(DelimitedTable, NamesAsWritten) {
  // clang-format off
  const struct { const char* name; std::string bytes; std::vector<std::string> names; } cases[] = {
      {"delimiters, quotes and a line end in quotes",
       "\"\",\"a,b\",\"say \"\"hi\"\"\",\"two\nlines\"\n\"a,b\",1,0,0\n\"say \"\"hi\"\"\",0,1,0\n"
       "\"two\nlines\",0,0,1\n",
       {"a,b", "say \"hi\"", "two\nlines"}},
      {"UTF-8 Cyrillic", ",рост,вес\nрост,1,0.5\nвес,0.5,1\n", {"рост", "вес"}},
      {"Windows-1251 Cyrillic", ";\xF0\xEE\xF1\xF2;\xE2\xE5\xF1\r\n\xF0\xEE\xF1\xF2;1;0,5\r\n\xE2\xE5\xF1;0,5;1\r\n",
       {"рост", "вес"}},
      {"quoted numbers are names", "\"1\",\"2\"\n1,0.5\n0.5,1\n", {"1", "2"}},
      // An unnamed variable among named ones, by the column of its values.
      {"an empty header cell", "a,,2\n1,0.5,0.2\n0.5,1,0.3\n0.2,0.3,1\n", {"a", "column 2", "2"}},
      {"an empty header cell over row names", ",a,\na,1,0.5\n,0.5,1\n", {"a", "column 3"}},
      {"an empty row name", "a;1;0\n;0;1\n", {"a", "column 3"}},
  };
  // clang-format on
  for (const auto& c : cases) {
    const MatrixStore store = ReadGuessed(c.bytes);
    EXPECT_EQ(store.VariableNames, c.names) << c.name;
    EXPECT_EQ(store.MatrixOrder, static_cast<int>(c.names.size())) << c.name;
  }
}

// An integer at the start does not settle the format: 2 1 over 3 4, with tabs, is a square table,
// while 2 0 followed by two more rows of two is not square and stays a matrix file. The literal
// with the BOM is split because a hex escape takes every hex digit that follows, so \xBF and 2
// would run together.
TEST(DelimitedTable, TheGuessKeepsEveryMatrixFileAsItReads) {
  // clang-format off
  const struct { std::string_view bytes; InputFormat format; } cases[] = {
      {"3\r\n1.0 0.6 0.2\r\n0.6 1.0 0.5\r\n0.2 0.5 1.0\r\n", InputFormat::Qalt},
      {"3 variables: A, B, C\r\n1\t.6\t.2\r\n.6 1 .5\r\n.2 .5 1\r\n", InputFormat::Qalt},
      {"2\t0\r\n1\t0.5\r\n0.5\t1\r\n", InputFormat::Qalt},  // three rows of two: not square
      {"1\r\n5\r\n", InputFormat::Qalt},
      {"", InputFormat::Qalt},
      {" \t\r\n\f\v \r\n", InputFormat::Qalt},  // separators only: order 0
      {",,\r\n", InputFormat::Table},
      {"0,5 1\r\n", InputFormat::Table},  // failed before, "Invalid numeric input"
      {"\xEF\xBB\xBF" "2\r\n1 0\r\n0 1\r\n", InputFormat::Qalt},
      {"x\r\n", InputFormat::Qalt},
      {"2\t1\r\n3\t4\r\n", InputFormat::Table},
      {"a,b\n1,0\n0,1\n", InputFormat::Table},
  };
  // clang-format on
  for (const auto& c : cases) EXPECT_EQ(GuessedFormat(c.bytes), c.format) << c.bytes;
}

TEST(DelimitedTable, BadTablesNameWhereTheyGoWrong) {
  // clang-format off
  const struct { std::string bytes; const char* message; } cases[] = {
      {",a,b\na,1,0.5\n", "The table ends after 1 rows of values, but has 2 columns; a correlation matrix is square"},
      {",a,b\na,1,0.5\nb,0.5,1\nc,0,0\n", "Line 4: more rows than the 2 columns of values; a correlation matrix is square"},
      {"a,b\n1,0.5\n0.5,1\n0,0\n", "Line 4: more rows than the 2 columns of values; a correlation matrix is square"},
      {",a,b\na,1,0.5\nb,0.5\n", "Line 3: 2 cells, but line 1 has 3"},
      {",a,b\na,1,0.5\nc,0.5,1\n", "Line 3, column 1: the row's name \"c\" differs from the header's name \"b\" for variable 2"},
      {",a,\na,1,0.5\nc,0.5,1\n", "Line 3, column 1: the row's name \"c\" differs from the header's empty column 3 for variable 2"},
      {",a,b\na,1,0.5\n,0.5,1\n", "Line 3, column 1: the row's empty name differs from the header's name \"b\" for variable 2"},
      {",a,b\na,1,x\nb,0.5,1\n", "Line 2, column 3: \"x\" is not a number"},
      {";a;b\na;1;0.5.1\nb;0,5;1\n", "Line 2, column 3: \"0.5.1\" is not a number"},
      {",a,b\na,1,0,5\nb,0.5,1\n", "Line 2: 4 cells, but line 1 has 3"},
      {"a,b\n1,0.5\n0.5,1,0\n", "Line 3: 3 cells, but line 2 has 2"},
      {",a,a\na,1,0.5\na,0.5,1\n", "Line 1, column 3: the name \"a\" is repeated (first in column 2)"},
      {"a,1,0.5\na,0.5,1\n", "Line 2, column 1: the name \"a\" is repeated (first on line 1)"},
      {",a,b\na,1,1e400\nb,0.5,1\n", "Line 2, column 3: \"1e400\" is beyond the range of a double"},
      {",\"a,b\n", "Line 1, column 2: a quote that is never closed"},
      {",\"a\"b,c\n", "Line 1, column 2: text after the closing quote"},
      {",a,b,c\na,1,0.5\n", "Line 2: 3 cells, but line 1 has 4"},
      {"a,b,c\n1,0.5\n", "Line 1: the header names 3 variables, but line 2 has 2 values"},
      {",a,b\n", "Line 1: a header, but no rows of values"},
      {",a,b\na,1," + std::string(5000, '1') + "\n", "Line 2, column 3: a cell of more than 4096 bytes"},
      {"a,,column 2\n1,0.5,0.2\n0.5,1,0.3\n0.2,0.3,1\n",
       "Line 1, column 2: variable 2 has no name, and the name it would be given, \"column 2\", is variable 3's"},
      {",a,b\na,1,0.5\nb,0.5\x1A,1\n", "Line 3, column 2: a Ctrl-Z byte (0x1A); a table or data file ends only at its end"},
      {",a,b\na,1,0.5\n\x1A" "b,0.5,1\n", "Line 3, column 1: a Ctrl-Z byte (0x1A); a table or data file ends only at its end"},
      {",a,b\na,1,\x1B[2J\nb,0.5,1\n", "Line 2, column 3: \"\\x1b[2J\" is not a number"},
      {",a,\"b\x7F\"\na,1,0.5\nc,0.5,1\n",
       "Line 3, column 1: the row's name \"c\" differs from the header's name \"b\\x7f\" for variable 2"},
  };
  // clang-format on
  for (const auto& c : cases) {
    MatrixStore store;
    store.MatrixOrder = 1;
    store.CorrMatrix = {{7}};
    EXPECT_TRUE(FailsWith([&] { LoadInputBytes(c.bytes, InputFormat::Table, {}, store); },
                          ErrorKind::TableFormat, c.message))
        << c.bytes.substr(0, 40);
    EXPECT_EQ(store.CorrMatrix, (TReal2DArray{{7}})) << "the store is left as it was";
  }
}

TEST(DelimitedTable, AGuessedTableWithAQuoteNeverClosedSaysWhere) {
  // clang-format off
  const struct { std::string bytes; const char* message; } cases[] = {
      {"\"a,b\n1,0.5\n0.5,1\n", "Line 1, column 1: a quote that is never closed"},
      {"a,\"b\n1,0.5\n0.5,1\n", "Line 1, column 2: a quote that is never closed"},
      {"a;b\n1;\"0,5\n0,5;1\n", "Line 2, column 2: a quote that is never closed"},
  };
  // clang-format on
  for (const auto& c : cases) {
    EXPECT_TRUE(FailsWith([&] { ReadGuessed(c.bytes); }, ErrorKind::TableFormat, c.message)) << c.bytes;
  }
}

TEST(DelimitedTable, AHeaderlessTableBeforeACtrlZIsRefusedAsATable) {
  EXPECT_TRUE(FailsWith([&] { ReadGuessed("1\t0.5\r\n0.5\t1\r\n\x1A"); }, ErrorKind::TableFormat,
                        "Line 3, column 1: a Ctrl-Z byte (0x1A); a table or data file ends only at its end"));
  // Before the table is whole, the file keeps the matrix-file rules.
  EXPECT_EQ(GuessedFormat("1\t0.5\r\n0.5\x1A\t1\r\n"), InputFormat::Qalt);
}

// A million commas make 1,000,001 empty cells. The message gives the limit and not the number
// found, so it needs no count of the whole line.
TEST(DelimitedTable, AMillionColumnsAreRefusedEarly) {
  std::string header(1'000'000, ',');
  EXPECT_TRUE(FailsWith([&] { ReadGuessed(header + "\n"); }, ErrorKind::TooManyVariables,
                        "Line 1: more than 4096 variables; at most 4096 are supported"));
}

TEST(DelimitedTable, UpToFourThousandVariablesAreRead) {
  constexpr int kOrder = 300;
  std::string text;
  for (int i = 0; i < kOrder; ++i) {
    for (int j = 0; j < kOrder; ++j) text += (j ? "," : "") + std::string(i == j ? "1" : "0");
    text += "\n";
  }
  const MatrixStore store = ReadGuessed(text);
  // Fatal, so that a wrong order ends the test before the indexing below reaches for row and
  // column 299.
  ASSERT_EQ(store.MatrixOrder, kOrder);
  EXPECT_EQ(store.CorrMatrix[299][299], 1);
  EXPECT_EQ(store.CorrMatrix[0][299], 0);
}

// With the format given, the text of a table fails as a number instead of being read as a table.
// The second text, which the guess takes for a table, gives order 2 from its first token; the 1
// after it is not stored, 3 4 becomes the first row and the missing second row stays zero.
TEST(DelimitedTable, TheQaltOverrideKeepsTheMatrixRules) {
  MatrixStore store;
  EXPECT_TRUE(testing_support::FailsWithInvalidNumericInput(
      [&] { LoadInputBytes(",a,b\na,1,0.5\nb,0.5,1\n", InputFormat::Qalt, {}, store); }));
  LoadInputBytes("2\t1\r\n3\t4\r\n", InputFormat::Qalt, {}, store);
  EXPECT_EQ(store.CorrMatrix, (TReal2DArray{{3, 4}, {0, 0}}));
}

}  // namespace
}  // namespace qalt
